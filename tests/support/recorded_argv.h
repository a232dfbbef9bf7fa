// Reading what argv_recorder (a helper program built beside the tests)
// wrote: its working folder, then its argument vector, one a line.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace vellora::testing {

// The argument vector argv_recorder wrote (first line, the working folder,
// dropped or given to `cwd`).
inline std::vector<std::string> recordedArgv(const std::string& path, std::string* cwd = nullptr) {
  std::vector<std::string> lines = splitLines(readFile(path));
  if (lines.empty()) return lines;
  if (cwd) *cwd = lines.front();
  lines.erase(lines.begin());
  return lines;
}

}  // namespace vellora::testing
