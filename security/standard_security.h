// Key material of the PDF standard security handler, revisions 2 (40-bit
// RC4) and 3 (128-bit RC4): Algorithms 3.1 to 3.5 of the PDF Reference 1.4.
//
// This protection is weak by today's measure (RC4, MD5, short keys); it is
// written because every PDF reader understands it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellora {

inline constexpr int kKeyLength40 = 5;
inline constexpr int kKeyLength128 = 16;
inline constexpr std::size_t kFileIdLength = 16;

// True for the two key lengths the handler writes: 5 and 16 bytes.
bool isSupportedKeyLength(int keyLength);

// The values written into the Encrypt dictionary and the key derived from
// them for one file.
struct StandardSecurityKeys {
  int keyLength = kKeyLength40;
  std::uint8_t fileId[kFileIdLength] = {};
  std::uint8_t ownerValue[32] = {};  // O
  std::uint8_t userValue[32] = {};   // U (revision 3: 16 bytes, then 16 zeros)
  std::uint8_t fileKey[16] = {};     // first keyLength bytes used
};

// Passwords are used as their bytes, truncated to 32 and padded with the
// standard padding string. An empty owner password means the user password.
// Returns false (keys untouched) when keyLength is not 5 or 16.
bool computeStandardSecurityKeys(std::string_view userPassword, std::string_view ownerPassword,
                                 std::int32_t permissions, int keyLength,
                                 const std::uint8_t fileId[kFileIdLength], StandardSecurityKeys& keys);

// Algorithm 3.1: the RC4 key of one object, min(keyLength + 5, 16) bytes
// written to objectKey; returns that length.
std::size_t computeObjectKey(const StandardSecurityKeys& keys, std::uint32_t objectNumber,
                             std::uint16_t generation, std::uint8_t objectKey[16]);

}  // namespace vellora
