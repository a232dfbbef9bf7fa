// The encrypted-file writer: turns a finished single-revision PDF file of the
// product's own form into a copy protected with the standard security handler
// (revision 2, 40-bit RC4, or revision 3, 128-bit RC4), as a stream filter
// that keeps every object's byte offset.
//
// The protection is weak by today's measure (RC4 and MD5); it is what every
// PDF reader opens, which is why it is used.
#pragma once

#include "security/security_settings.h"

#include <cstdint>
#include <string>

namespace vellora {

// Reads inputPath and writes the encrypted copy to outputPath (created or
// truncated). keyLength is 5 or 16 (bytes). Returns true when the encrypted
// file was written completely, false otherwise; then a partial output may remain, and
// the caller decides what to do with it (this routine never deletes or
// renames files). The input is never written; an output path naming the
// input file itself is refused. Each call holds all of its state, so calls
// on different threads do not disturb each other.
bool encryptFile(const std::string& inputPath, const std::string& outputPath, const std::string& userPassword,
                 const std::string& ownerPassword, std::int32_t permissions, int keyLength);

// The same with the passwords, permissions and key length of `settings`
// (its `enabled` flag is the caller's business).
bool encryptFile(const std::string& inputPath, const std::string& outputPath,
                 const SecuritySettings& settings);

// The same with the file identifier's generator seeded by `seed`, so that a
// test gets the same bytes for the same input.
bool encryptFileWithSeed(const std::string& inputPath, const std::string& outputPath,
                         const std::string& userPassword, const std::string& ownerPassword,
                         std::int32_t permissions, int keyLength, std::uint64_t seed);

// The same with `workers` threads encrypting streams beside the caller's
// (0: none, the caller encrypts as it copies). The bytes written are the
// same for any number; encryptFileWithSeed takes one per core for files
// large enough to gain from them. Memory stays bounded either way.
bool encryptFileWithWorkers(const std::string& inputPath, const std::string& outputPath,
                            const std::string& userPassword, const std::string& ownerPassword,
                            std::int32_t permissions, int keyLength, std::uint64_t seed, unsigned workers);

// The seed encryptFile uses: the current time in seconds mixed with fresh
// entropy, so two files encrypted within the same second get different
// identifiers (and therefore different keys).
std::uint64_t makeFileIdSeed();

}  // namespace vellora
