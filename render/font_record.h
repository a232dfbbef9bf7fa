// A page font as the renderer draws it: the resource name the content
// streams select it by, and the Windows face with bold and italic flags.
#pragma once

#include <string_view>

namespace vellora {

struct FontRecord {
  static constexpr int kNameCapacity = 100;  // 99 bytes and the terminator
  char resourceName[kNameCapacity] = {};     // key in the page's /Font, without '/'
  char faceName[kNameCapacity] = {};
  bool bold = false;
  bool italic = false;
};

// The Windows face of a base-14 font name (case-insensitive), or null.
const char* base14Face(std::string_view baseFontName);

// Builds the record of one /Font entry. Both names come without their '/'
// and are cut to 99 bytes. A base-14 name takes the table's face with the
// flags clear (the style is in the face name). Any other name turns '+'
// into spaces and is cut at its first digit; then "Italic" and "Bold" are
// cut off and set their flags ("ABCDEF+Verdana-BoldItalic" gives
// "ABCDEF Verdana-", bold, italic).
FontRecord makeFontRecord(std::string_view resourceName, std::string_view baseFontName);

}  // namespace vellora
