/*
 * Records each variable's earlier value, or its absence, before changing it. The destructor
 * replays those records newest first, so a name set twice ends as it began.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace vellora::testing {

void ScopedEnv::set(const std::string& name, const char* value) {
  const char* old = std::getenv(name.c_str());
  saved_.push_back(Saved{name, old != nullptr, old ? old : ""});
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->had) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
}

}  // namespace vellora::testing
