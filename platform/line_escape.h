// A text made fit for a one-line record: line feeds, carriage returns and
// backslashes written as \n, \r and \\ (the escapes a desktop entry's values
// use too), so a record never spans lines and reads back unambiguously.
// Header only: small programs and test helpers include it without linking.
#pragma once

#include <string>
#include <string_view>

namespace vellora::platform {

inline std::string escapeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

}  // namespace vellora::platform
