// The text of one monitor build. `spoolqnt` (VELLORA_MONITOR_WIDE) keeps its
// text as UTF-16 and converts at the edges (registry, file names, messages,
// command lines); `spoolq95` keeps 8-bit text. The system's 8-bit code page
// is UTF-8 here, so the 8-bit build's conversions are no-ops.
#pragma once

#include <string>

#include "platform/spooler_monitor.h"

namespace vellora::monitor {

#ifdef VELLORA_MONITOR_WIDE
using tchar = char16_t;
#define MT(s) u##s
inline constexpr bool kWideBuild = true;
#else
using tchar = char;
#define MT(s) s
inline constexpr bool kWideBuild = false;
#endif

using TString = std::basic_string<tchar>;

// To and from the 8-bit (UTF-8) form used at the edges.
inline std::string narrow(const TString& text) {
#ifdef VELLORA_MONITOR_WIDE
  return platform::utf16ToUtf8(text);
#else
  return text;
#endif
}

inline TString widen(const std::string& text) {
#ifdef VELLORA_MONITOR_WIDE
  return platform::utf8ToUtf16(text);
#else
  return text;
#endif
}

inline TString fromArg(const tchar* text) { return text ? TString(text) : TString(); }

// At most `maxChars` characters, never cutting a character in two (a UTF-16
// surrogate pair, a UTF-8 sequence).
inline TString limited(TString text, size_t maxChars) {
  if (text.size() <= maxChars) return text;
  size_t cut = maxChars;
#ifdef VELLORA_MONITOR_WIDE
  if (cut > 0 && text[cut] >= 0xDC00 && text[cut] < 0xE000) --cut;
#else
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
#endif
  text.resize(cut);
  return text;
}

}  // namespace vellora::monitor
