/*
 * Polls a condition against the monotonic clock and sleeps 5 ms between tries. The condition is
 * checked before any time is measured, so even a zero timeout gives it one try.
 */
#include "tests/support/wait_for.h"

#include <time.h>

namespace vellora::testing {

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (condition()) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (elapsed > timeoutMs) return false;
    timespec nap{0, 5 * 1000000L};
    nanosleep(&nap, nullptr);
  }
}

}  // namespace vellora::testing
