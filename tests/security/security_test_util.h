// Child processes with both outputs, over the shared test support, and the
// few readings of a file's bytes the encryption tests compare.
#pragma once

#include "tests/support/temp_root.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vellora::securitytest {

struct ProcessResult {
  int exitCode = -1;  // -1 when the program could not run or died of a signal
  std::string out;
  std::string err;
};

inline ProcessResult runProcess(const std::vector<std::string>& arguments) {
  ProcessResult result;
  result.exitCode = vellora::testing::runProgram(arguments, &result.out, &result.err);
  return result;
}

// The hex digits of `text` (lower case), as a link's /URI is written.
inline std::string toHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Byte offsets of the entries of the file's (last) table, by object number
// (0 for free entries).
inline std::vector<long long> tableOffsets(const std::string& pdf) {
  std::vector<long long> offsets;
  std::size_t at = pdf.rfind("\nxref");
  if (at == std::string::npos) return offsets;
  at = pdf.find('\n', at + 1) + 1;
  long long first = 0, count = 0;
  if (std::sscanf(pdf.c_str() + at, "%lld %lld", &first, &count) != 2) return offsets;
  at = pdf.find('\n', at) + 1;
  for (long long k = 0; k < count; ++k, at += 20) {
    long long offset = std::atoll(pdf.substr(at, 10).c_str());
    offsets.push_back(pdf[at + 17] == 'n' ? offset : 0);
  }
  return offsets;
}

}  // namespace vellora::securitytest
