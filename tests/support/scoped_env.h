// Environment variables for a scope. Every set() and unset() is undone when
// the object goes (in reverse order), so a test that stops at a failed
// assertion leaves the environment as it found it. As a member of a test
// fixture it undoes its changes after TearDown.
#pragma once

#include <string>
#include <vector>

namespace vellora::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // A null value unsets the variable.
  ScopedEnv(const std::string& name, const char* value) { set(name, value); }
  ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // A null value unsets the variable.
  void set(const std::string& name, const char* value);
  void set(const std::string& name, const std::string& value) { set(name, value.c_str()); }
  void unset(const std::string& name) { set(name, nullptr); }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

}  // namespace vellora::testing
