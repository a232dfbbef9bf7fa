/*
 * Turns document passwords into their stored hex form and back, using RC4 under the key the caller
 * passes. Unscrambling runs the same RC4 transform over the decoded bytes, because RC4 under one
 * key undoes itself.
 */
#include "settings/password_scramble.h"

#include <cstdint>
#include <vector>

#include "security/rc4.h"

namespace vellora::settings {

namespace {

// -1 marks a character that is not hex, and decoding stops there.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string scramblePassword(const std::string& password, const std::string& key) {
  // Without a key nothing can be stored safely; the empty form means "no password".
  if (password.empty() || key.empty()) return {};
  std::vector<uint8_t> bytes(password.begin(), password.end());
  // The added NUL turns "ab" into 3 bytes and 6 hex digits, and marks the end that
  // unscramblePassword looks for.
  bytes.push_back(0);
  rc4Transform(reinterpret_cast<const uint8_t*>(key.data()), key.size(), bytes.data(), bytes.data(),
               bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string unscramblePassword(const std::string& stored, const std::string& key) {
  if (stored.empty() || key.empty()) return {};
  std::vector<uint8_t> bytes;
  // The test i + 1 < size drops a lone trailing digit: "abc" decodes to one byte.
  for (size_t i = 0; i + 1 < stored.size(); i += 2) {
    int high = hexDigit(stored[i]), low = hexDigit(stored[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  rc4Transform(reinterpret_cast<const uint8_t*>(key.data()), key.size(), bytes.data(), bytes.data(),
               bytes.size());
  std::string password;
  for (uint8_t b : bytes) {
    // A password that itself holds a NUL byte comes back cut at that byte.
    if (b == 0) break;
    password += static_cast<char>(b);
  }
  return password;
}

}  // namespace vellora::settings
