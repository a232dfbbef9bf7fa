// Helpers shared by the mail and platform-process tests: waiting on a
// condition instead of sleeping, reading recorder files, scoped variables.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace vellora::testing {

// Generous: the machine may be loaded; a passing test never waits this long.
inline constexpr int kPatienceMs = 15000;

// Polls `condition` every few milliseconds; true as soon as it holds.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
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

inline bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The argument vector argv_recorder wrote (first line, the working folder, dropped).
inline std::vector<std::string> recordedArgv(const std::string& path, std::string* cwd = nullptr) {
  std::vector<std::string> lines = splitLines(readFile(path));
  if (lines.empty()) return lines;
  if (cwd) *cwd = lines.front();
  lines.erase(lines.begin());
  return lines;
}

// Sets an environment variable for a scope (unset restores absence).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value, bool unset = false) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (unset) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace vellora::testing
