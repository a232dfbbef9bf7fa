// MD5 message digest (RFC 1321), our own implementation.
//
// MD5 is broken as a cryptographic hash; it is here only because the PDF
// standard security handler is built on it (PDF compatibility).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellora {

inline constexpr std::size_t kMd5DigestLength = 16;

struct Md5Context {
  std::uint32_t state[4];   // chaining words A, B, C, D
  std::uint32_t count[2];   // number of bits hashed, low word first
  std::uint8_t buffer[64];  // pending bytes of the current block
};

void md5Init(Md5Context& context);
void md5Update(Md5Context& context, const void* data, std::size_t count);
// Writes the 16-byte digest, then wipes the context with zeros; call
// md5Init again before reusing it.
void md5Final(Md5Context& context, std::uint8_t digest[kMd5DigestLength]);

// One-shot digest. `digest` may overlap `data` (a digest can be rehashed in place).
void md5Digest(const void* data, std::size_t count, std::uint8_t digest[kMd5DigestLength]);

}  // namespace vellora
