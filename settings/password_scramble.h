// The stored form of the document passwords (sd_op, sd_up): the password
// with its terminating NUL, enciphered with RC4 under the password
// scrambling key, written as lowercase hex. This is obfuscation for
// compatibility with the stored form, not protection: the key is readable
// by every user of the machine.
#pragma once

#include <string>

namespace vellora::settings {

// Empty stays empty; otherwise 2 * (length + 1) hex digits.
std::string scramblePassword(const std::string& password, const std::string& key);

// Every two hex digits are one byte; reading stops at the first pair that
// is not hex. The text ends at the first NUL byte. Empty gives empty.
std::string unscramblePassword(const std::string& stored, const std::string& key);

}  // namespace vellora::settings
