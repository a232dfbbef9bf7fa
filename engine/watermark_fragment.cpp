#include "engine/watermark_fragment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text_encoding.h"

namespace vellora {

const char* const kWatermarkFaces[kWatermarkFaceCount] = {
    "Arial",
    "Arial Bold",
    "Arial Bold Italic",
    "Courier New",
    "Courier New Bold",
    "Courier New Bold Italic",
    "Courier New Italic",
    "Times New Roman",
    "Times New Roman Bold",
    "Times New Roman Bold Italic",
    "Times New Roman Italic",
    "Symbol",
};

namespace {

// 45 degrees as the fragment's placement has always used it; with this
// value and truncation the offsets are 297 (ty) and 281 (tx for width -1).
constexpr double kAngle = 0.785398;
constexpr double kHalfPageWidth = 297.5;
constexpr double kHalfPageHeight = 421;

bool equalsIgnoringCase(const char* a, const std::string& b) {
  std::size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The next code point of UTF-8 text; a malformed byte counts as U+FFFD.
uint32_t nextCodePoint(const std::string& s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = byte(i + static_cast<std::size_t>(k));
    if ((t & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (t & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return code;
}

// The leading integer, as atoi reads it (0 when there is none).
int leadingInteger(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p < end && *p == '+') ++p;
  int value = 0;
  std::from_chars(p, end, value);
  return value;
}

// The leading decimal number, as atof reads it, but independent of the
// locale (a German locale would otherwise stop at the '.').
double leadingNumber(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p < end && *p == '+') ++p;
  double value = 0;
  std::from_chars(p, end, value, std::chars_format::general);
  return value;
}

// Where the literal string that starts at `open` (just after its '(')
// ends: the index of its closing ')', or npos when it does not close.
std::size_t literalStringEnd(const std::string& s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::string::npos;
}

}  // namespace

int watermarkFaceIndex(const std::string& name) {
  for (std::size_t i = 0; i < kWatermarkFaceCount; ++i)
    if (equalsIgnoringCase(kWatermarkFaces[i], name)) return static_cast<int>(i);
  return -1;
}

int watermarkTx(double width) {
  return static_cast<int>((kHalfPageWidth - (width * 0.5 - 100)) * std::cos(kAngle));
}

int watermarkTy() { return static_cast<int>(std::sin(kAngle) * kHalfPageHeight); }

std::string watermarkGreyText(int grey) {
  // The factor is the single-precision 0.01, a little below 0.01, so the
  // tenth is rounded from just below a half: 25 gives 0.2, 95 gives 0.9.
  const double level = grey * static_cast<double>(0.01f);
  char buffer[32];
  // to_chars does not follow the locale: the fragment is PDF, always '.'.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, level, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

std::string buildWatermarkFragment(const std::string& text, int mode, int grey, double width) {
  if (text.empty()) return {};
  std::string fragment = std::to_string(mode) + " Tr " + watermarkGreyText(grey) + (mode == 0 ? " g" : " G") +
                         " .7071 .7071 -.7071 .7071 " + std::to_string(watermarkTx(width)) + " " +
                         std::to_string(watermarkTy()) + " cm BT (" +
                         escapePdfStringText(utf8ToWindows1252(text)) + ")Tj ET";
  return fragment;
}

WatermarkFields readWatermarkFragment(const std::string& fragment) {
  WatermarkFields fields;
  if (fragment.empty()) return fields;
  const char* begin = fragment.data();
  const char* end = begin + fragment.size();
  fields.mode = leadingInteger(begin, end);
  std::size_t tr = fragment.find(" Tr ");
  if (tr == std::string::npos) return fields;
  // A stored grey outside 0..1 (or not a number at all) is no level the
  // sheet can show; it is held to the range before it becomes an integer.
  const double level = leadingNumber(begin + tr + 4, end);
  fields.grey = static_cast<int>(std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0) * 100);
  std::size_t bt = fragment.find("BT (", tr);
  if (bt == std::string::npos) return fields;
  std::size_t start = bt + 4;
  // A string closed by its own rules and followed by Tj is the text; older
  // fragments with an unescaped lone parenthesis take the first ")Tj ET".
  std::size_t close = literalStringEnd(fragment, start);
  if (close == std::string::npos || fragment.compare(close, 6, ")Tj ET") != 0) {
    close = fragment.find(")Tj ET", start);
    if (close == std::string::npos) return fields;
  }
  fields.text = windows1252ToUtf8(unescapePdfStringText(fragment.substr(start, close - start)));
  return fields;
}

std::string utf8ToWindows1252(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t code = nextCodePoint(utf8, i);
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      out += static_cast<char>(code);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (platform::kWindows1252High[k] != 0 && platform::kWindows1252High[k] == code)
        mapped = static_cast<char>(0x80 + k);
    out += mapped;
  }
  return out;
}

std::string windows1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    uint32_t code = platform::windows1252ToUnicode(static_cast<unsigned char>(c));
    if (code != 0) platform::appendUtf8(out, code);
  }
  return out;
}

std::string escapePdfStringText(const std::string& text) {
  // Pair the parentheses first: only a lone one needs its backslash.
  std::vector<bool> lone(text.size(), false);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      open.push_back(i);
    } else if (text[i] == ')') {
      if (open.empty())
        lone[i] = true;
      else
        open.pop_back();
    }
  }
  for (std::size_t i : open) lone[i] = true;

  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || lone[i]) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c > 0x7E) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescapePdfStringText(const std::string& escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '\\' || i + 1 >= escaped.size()) {
      if (c != '\\') out += c;
      continue;
    }
    char e = escaped[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '\r':  // a line continuation
        if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0';
          for (int k = 0; k < 2 && i + 1 < escaped.size() && escaped[i + 1] >= '0' && escaped[i + 1] <= '7';
               ++k)
            value = value * 8 + (escaped[++i] - '0');
          out += static_cast<char>(value & 0xFF);
        } else {
          out += e;  // \\, \(, \) and unknown escapes stand for the character
        }
    }
  }
  return out;
}

}  // namespace vellora
