/*
 * Turns a page's /Font entry into a FontRecord: base-14 names map to a fixed Windows face, other
 * names are trimmed into a face name with bold and italic taken from it.
 */
#include "render/font_record.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vellora {
namespace {

struct Base14Face {
  const char* pdfName;
  const char* windowsFace;
};

constexpr Base14Face kBase14Faces[] = {
    {"Helvetica", "Arial"},
    {"Helvetica-Bold", "Arial Bold"},
    {"Helvetica-BoldOblique", "Arial Bold Italic"},
    {"Helvetica-Oblique", "Arial Italic"},
    {"Courier", "Courier New"},
    {"Courier-Bold", "Courier New Bold"},
    {"Courier-BoldOblique", "Courier New Bold Italic"},
    {"Courier-Oblique", "Courier New Italic"},
    {"Times-Roman", "Times New Roman"},
    {"Times-Bold", "Times New Roman Bold"},
    {"Times-BoldItalic", "Times New Roman Bold Italic"},
    {"Times-Italic", "Times New Roman Italic"},
    {"Symbol", "Symbol"},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Copies at most kNameCapacity - 1 bytes and always terminates, so `to` must hold kNameCapacity
// bytes.
void copyCut(std::string_view from, char* to) {
  const std::size_t n = std::min<std::size_t>(from.size(), FontRecord::kNameCapacity - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Cuts `face` where `word` first occurs; true when it did.
bool cutAt(char* face, const char* word) {
  // strstr is case-sensitive and everything from the match on is dropped.
  char* found = std::strstr(face, word);
  if (found == nullptr) return false;
  *found = '\0';
  return true;
}

}  // namespace

const char* base14Face(std::string_view baseFontName) {
  for (const Base14Face& entry : kBase14Faces) {
    if (equalsIgnoringCase(baseFontName, entry.pdfName)) return entry.windowsFace;
  }
  return nullptr;
}

FontRecord makeFontRecord(std::string_view resourceName, std::string_view baseFontName) {
  FontRecord record;
  copyCut(resourceName, record.resourceName);
  copyCut(baseFontName, record.faceName);
  // The table is looked up with the name as the record holds it.
  if (const char* face = base14Face(record.faceName)) {
    copyCut(face, record.faceName);
    return record;
  }
  // Only the first digit matters: "Arial7Bold" becomes "Arial".
  for (char* p = record.faceName; *p != '\0'; ++p) {
    if (*p == '+') *p = ' ';
    if (*p >= '0' && *p <= '9') {
      *p = '\0';
      break;
    }
  }
  // Italic is cut first: "Verdana-BoldItalic" loses "Italic", then "Bold", giving "Verdana-". The
  // reverse order would drop "Italic" with "Bold" and never set italic.
  record.italic = cutAt(record.faceName, "Italic");
  record.bold = cutAt(record.faceName, "Bold");
  return record;
}

}  // namespace vellora
