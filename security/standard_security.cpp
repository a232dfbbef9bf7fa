/*
 * Derives the standard security handler's values from the passwords, the permission value and the
 * file identifier: the owner value O, the file key and the user value U. It then derives
 * per-object RC4 keys from the file key. computeStandardSecurityKeys must run first, since
 * computeObjectKey reads keyLength and fileKey from its result. Key length 5 uses one digest and
 * one RC4 pass. Key length 16 adds 50 rehashes of each digest and 19 more RC4 passes. Intermediate
 * buffers are wiped before returning.
 */
#include "security/standard_security.h"

#include "security/md5.h"
#include "security/rc4.h"
#include "security/wipe.h"

#include <cstring>

namespace vellora {
namespace {

const std::uint8_t kPadding[32] = {0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e,
                                   0x56, 0xff, 0xfa, 0x01, 0x08, 0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68,
                                   0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

// Passwords longer than 32 bytes are cut at 32. Shorter ones are completed from the start of
// kPadding; for example, a 10-byte password takes kPadding's first 22 bytes.
void padPassword(std::string_view password, std::uint8_t out[32]) {
  std::size_t n = password.size() < 32 ? password.size() : 32;
  std::memcpy(out, password.data(), n);
  std::memcpy(out + n, kPadding, 32 - n);
}

// Revision 3 runs 19 further RC4 passes, each with the key's bytes XOR the pass number.
void rc4ExtraPasses(const std::uint8_t* key, std::size_t keyLength, std::uint8_t* data, std::size_t count) {
  // Sixteen bytes covers both supported key lengths. For example, on pass 3 a key byte 0x10
  // becomes 0x13.
  std::uint8_t passKey[16];
  for (int pass = 1; pass <= 19; ++pass) {
    for (std::size_t k = 0; k < keyLength; ++k) passKey[k] = std::uint8_t(key[k] ^ pass);
    rc4Transform(passKey, keyLength, data, data, count);
  }
  wipeMemory(passKey, sizeof passKey);
}

// Algorithm 3.3.
void computeOwnerValue(std::string_view userPassword, std::string_view ownerPassword, int keyLength,
                       std::uint8_t out[32]) {
  std::uint8_t padded[32];
  // An empty owner password falls back to the user password.
  padPassword(ownerPassword.empty() ? userPassword : ownerPassword, padded);
  std::uint8_t digest[kMd5DigestLength];
  md5Digest(padded, sizeof padded, digest);
  if (keyLength == kKeyLength128)
    for (int k = 0; k < 50; ++k) md5Digest(digest, sizeof digest, digest);

  padPassword(userPassword, padded);
  // The first keyLength bytes of the digest, rehashed 50 times on the 16-byte path, form the RC4
  // key that turns the padded user password into O.
  rc4Transform(digest, std::size_t(keyLength), padded, out, 32);
  if (keyLength == kKeyLength128) rc4ExtraPasses(digest, std::size_t(keyLength), out, 32);
  wipeMemory(padded, sizeof padded);
  wipeMemory(digest, sizeof digest);
}

}  // namespace

bool isSupportedKeyLength(int keyLength) { return keyLength == kKeyLength40 || keyLength == kKeyLength128; }

bool computeStandardSecurityKeys(std::string_view userPassword, std::string_view ownerPassword,
                                 std::int32_t permissions, int keyLength,
                                 const std::uint8_t fileId[kFileIdLength], StandardSecurityKeys& keys) {
  if (!isSupportedKeyLength(keyLength)) return false;
  // Value-initializing clears anything left from an earlier call, so on the 16-byte path the bytes
  // of userValue after the 16 written stay zero.
  keys = StandardSecurityKeys{};
  keys.keyLength = keyLength;
  std::memcpy(keys.fileId, fileId, kFileIdLength);
  computeOwnerValue(userPassword, ownerPassword, keyLength, keys.ownerValue);

  // Algorithm 3.2: padded user password, O, P least significant byte first, file identifier.
  std::uint8_t padded[32];
  padPassword(userPassword, padded);
  // For example, permissions -64 is 0xFFFFFFC0 as unsigned, giving the bytes C0 FF FF FF.
  const std::uint32_t p = std::uint32_t(permissions);
  const std::uint8_t pBytes[4] = {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16),
                                  std::uint8_t(p >> 24)};
  Md5Context context;
  md5Init(context);
  md5Update(context, padded, sizeof padded);
  md5Update(context, keys.ownerValue, sizeof keys.ownerValue);
  md5Update(context, pBytes, sizeof pBytes);
  md5Update(context, keys.fileId, kFileIdLength);
  std::uint8_t digest[kMd5DigestLength];
  md5Final(context, digest);
  if (keyLength == kKeyLength128)
    for (int k = 0; k < 50; ++k) md5Digest(digest, sizeof digest, digest);
  // Key length 5 keeps the first 5 bytes of the single digest; key length 16 keeps all of the
  // digest after 50 rehashes.
  std::memcpy(keys.fileKey, digest, std::size_t(keyLength));

  if (keyLength == kKeyLength40) {
    // Algorithm 3.4: the padding string under the file key.
    rc4Transform(keys.fileKey, std::size_t(keyLength), kPadding, keys.userValue, 32);
  } else {
    // Algorithm 3.5: digest of padding and identifier, 20 RC4 passes, 16 zero bytes after.
    md5Init(context);
    md5Update(context, kPadding, sizeof kPadding);
    md5Update(context, keys.fileId, kFileIdLength);
    md5Final(context, keys.userValue);
    rc4Transform(keys.fileKey, std::size_t(keyLength), keys.userValue, keys.userValue, 16);
    rc4ExtraPasses(keys.fileKey, std::size_t(keyLength), keys.userValue, 16);
  }
  wipeMemory(padded, sizeof padded);
  wipeMemory(digest, sizeof digest);
  return true;
}

std::size_t computeObjectKey(const StandardSecurityKeys& keys, std::uint32_t objectNumber,
                             std::uint16_t generation, std::uint8_t objectKey[16]) {
  // The buffer holds up to 16 file-key bytes plus 3 object-number bytes and 2 generation bytes,
  // each low byte first. For example, object 0x012345 with generation 0 appends 45 23 01 00 00.
  std::uint8_t material[16 + 5];
  const std::size_t n = std::size_t(keys.keyLength);
  std::memcpy(material, keys.fileKey, n);
  material[n] = std::uint8_t(objectNumber);
  material[n + 1] = std::uint8_t(objectNumber >> 8);
  material[n + 2] = std::uint8_t(objectNumber >> 16);
  material[n + 3] = std::uint8_t(generation);
  material[n + 4] = std::uint8_t(generation >> 8);
  std::uint8_t digest[kMd5DigestLength];
  md5Digest(material, n + 5, digest);
  // Key length 5 gives a 10-byte object key. Key length 16 gives 21 bytes of material, capped at
  // the digest's 16. The caller gets this length back to use as the RC4 key length.
  const std::size_t length = n + 5 < 16 ? n + 5 : 16;
  std::memcpy(objectKey, digest, length);
  wipeMemory(material, sizeof material);
  wipeMemory(digest, sizeof digest);
  return length;
}

}  // namespace vellora
