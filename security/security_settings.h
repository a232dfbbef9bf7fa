// The protection settings of an output file: whether to encrypt it, the two
// passwords, the permission value P and the RC4 key length in bytes.
#pragma once

#include <cstdint>
#include <string>

namespace vellora {

struct SecuritySettings {
  bool enabled = false;
  std::string ownerPassword;
  std::string userPassword;
  int32_t permissions = -64;  // P of the standard security handler
  int keyLength = 5;          // 5 (40 bit) or 16 (128 bit)
};

}  // namespace vellora
