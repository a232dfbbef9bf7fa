// A private machine root for one test: a fresh folder, VELLORA_ROOT pointing
// at it while the object lives, removed afterwards.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scoped_env.h"

namespace vellora::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  ScopedEnv root_;
};

// Runs a program with arguments (no shell) and returns its exit status, or
// -1 when it could not run; standard output goes to `out` when given.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);

// Path of a program built beside the tests (build/bin).
std::string programPath(const std::string& name);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// The lines of `text` without their "\n"; a last line without one counts.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace vellora::testing
