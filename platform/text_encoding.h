// Windows-1252, the system code page the stored texts use, and UTF-8, which
// fontconfig, Cairo and the desktop speak. Header only: the engine, the GDI
// layer and the driver convert texts with the same table.
#pragma once

#include <cstdint>
#include <string>

namespace vellora::platform {

// Unicode code points of Windows-1252 0x80..0x9F (0 where the code page
// leaves a hole); every other byte is its own code point.
inline constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code point of a Windows-1252 byte; 0 for a hole.
inline uint32_t windows1252ToUnicode(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c;
}

// Appends `code` (at most 0x10FFFF) as UTF-8.
inline void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace vellora::platform
