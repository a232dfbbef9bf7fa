// Waiting on a condition instead of sleeping a fixed time.
#pragma once

#include <functional>

namespace vellora::testing {

// Generous: the machine may be loaded; a passing test never waits this long.
inline constexpr int kPatienceMs = 15000;

// Polls `condition` every few milliseconds; true as soon as it holds, false
// when it still does not after timeoutMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kPatienceMs);

}  // namespace vellora::testing
