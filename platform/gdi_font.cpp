// Fonts of the GDI layer: Windows face names to fontconfig faces, cell
// metrics as Windows measures them, and the text encodings TextOutA draws.
//
// A Windows font height is a cell height (ascent + descent as the font's
// OS/2 table gives them, usWinAscent + usWinDescent) when positive and an em
// height when negative; text is placed by the top of its cell. Both need the
// face's Windows metrics, which is why every face is opened once here and
// its metrics kept beside it.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi_internal.h"
#include "platform/text_encoding.h"

namespace vellora::gdi {
namespace {

bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && endsWithIgnoringCase(a, b);
}

void trimRight(std::string& s, const char* characters) {
  while (!s.empty() && std::strchr(characters, s.back()) != nullptr) s.pop_back();
}

// PostScript-style names that fontconfig does not know by themselves.
struct FamilyAlias {
  const char* from;
  const char* to;
};
constexpr FamilyAlias kFamilyAliases[] = {
    {"TimesNewRoman", "Times New Roman"}, {"TimesNewRomanPS", "Times New Roman"},
    {"CourierNew", "Courier New"},        {"CourierNewPS", "Courier New"},
    {"ArialNarrow", "Arial Narrow"},      {"Times", "Times New Roman"},
};

// The family part of a Windows face name, with the style words that the
// name carries ("Arial Bold", "Courier New Bold Italic", "Arial,Bold",
// "Arial-BoldMT") moved into the flags, and the subset tag of an embedded
// font ("ABCDEF Verdana-") dropped.
std::string familyFromFaceName(const char* faceName, bool* bold, bool* italic) {
  std::string name(faceName, strnlen(faceName, LF_FACESIZE));
  std::replace(name.begin(), name.end(), '+', ' ');
  // Subset tag: six capital letters and a separator.
  if (name.size() > 7 && (name[6] == ' ' || name[6] == '+') &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.erase(0, 7);
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  for (;;) {
    trimRight(name, " ,-");
    if (endsWithIgnoringCase(name, "PSMT")) {
      name.resize(name.size() - 4);
    } else if (endsWithIgnoringCase(name, "MT") && name.size() > 2) {
      name.resize(name.size() - 2);
    } else if (endsWithIgnoringCase(name, "Bold")) {
      name.resize(name.size() - 4);
      *bold = true;
    } else if (endsWithIgnoringCase(name, "Italic")) {
      name.resize(name.size() - 6);
      *italic = true;
    } else if (endsWithIgnoringCase(name, "Oblique")) {
      name.resize(name.size() - 7);
      *italic = true;
    } else if (endsWithIgnoringCase(name, "Regular")) {
      name.resize(name.size() - 7);
    } else {
      break;
    }
  }
  for (const FamilyAlias& alias : kFamilyAliases) {
    if (equalsIgnoringCase(name, alias.from)) return alias.to;
  }
  return name;
}

// Reads the Windows cell metrics; hhea values when the face has no OS/2 table.
void readCellMetrics(cairo_font_face_t* face, ResolvedFace* out) {
  cairo_matrix_t size, ctm;
  cairo_matrix_init_scale(&size, 1000, 1000);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
    FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
    if (ft != nullptr && ft->units_per_EM > 0) {
      const double units = ft->units_per_EM;
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
      if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        out->ascentPerEm = os2->usWinAscent / units;
        out->descentPerEm = os2->usWinDescent / units;
      } else if (ft->ascender - ft->descender > 0) {
        out->ascentPerEm = ft->ascender / units;
        out->descentPerEm = -ft->descender / units;
      }
    }
    if (ft != nullptr) cairo_ft_scaled_font_unlock_face(scaled);
  }
  cairo_scaled_font_destroy(scaled);
}

struct FaceCache {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<ResolvedFace>> faces;
  ~FaceCache() {
    for (auto& entry : faces) {
      if (entry.second) cairo_font_face_destroy(entry.second->face);
    }
  }
};

FaceCache& faceCache() {
  static FaceCache cache;
  return cache;
}

std::unique_ptr<ResolvedFace> matchFace(const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (matched == nullptr) return nullptr;

  auto resolved = std::make_unique<ResolvedFace>();
  FcChar8* matchedFamily = nullptr;
  if (FcPatternGetString(matched, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily != nullptr)
    resolved->family = reinterpret_cast<const char*>(matchedFamily);
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  FcBool embolden = FcFalse;
  FcPatternGetInteger(matched, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(matched, FC_SLANT, 0, &slant);
  FcPatternGetBool(matched, FC_EMBOLDEN, 0, &embolden);
  resolved->bold = weight >= FC_WEIGHT_DEMIBOLD || embolden;
  resolved->italic = slant != FC_SLANT_ROMAN || FcPatternGet(matched, FC_MATRIX, 0, nullptr) == FcResultMatch;
  resolved->face = cairo_ft_font_face_create_for_pattern(matched);
  FcPatternDestroy(matched);
  if (cairo_font_face_status(resolved->face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(resolved->face);
    return nullptr;
  }
  readCellMetrics(resolved->face, resolved.get());
  return resolved;
}

// Adobe Symbol encoding for the codes that have a Unicode counterpart; 0 for none.
constexpr uint16_t kSymbolHigh[96] = {
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190,
    0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026,
    0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282,
    0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0,
    0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0, 0x2321, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

uint32_t symbolToUnicode(unsigned char c) {
  switch (c) {
    case 0x22: return 0x2200;
    case 0x24: return 0x2203;
    case 0x27: return 0x220B;
    case 0x2A: return 0x2217;
    case 0x2D: return 0x2212;
    case 0x40: return 0x2245;
    case 0x5C: return 0x2234;
    case 0x5E: return 0x22A5;
    case 0x60: return 0x203E;
    case 0x7E: return 0x223C;
    default: break;
  }
  // Greek letters in the Latin positions of the Symbol font.
  static constexpr uint16_t kCapitals[26] = {
      0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C,
      0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
  static constexpr uint16_t kSmall[26] = {
      0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
      0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
  if (c >= 'A' && c <= 'Z') return kCapitals[c - 'A'];
  if (c >= 'a' && c <= 'z') return kSmall[c - 'a'];
  if (c >= 0x20 && c < 0x7F) return c;
  if (c >= 0xA0) return kSymbolHigh[c - 0xA0];
  return 0;
}

// Control characters draw nothing.
uint32_t drawnWindows1252ToUnicode(unsigned char c) {
  return c < 0x20 || c == 0x7F ? 0 : platform::windows1252ToUnicode(c);
}

}  // namespace

const ResolvedFace* resolveFace(const char* faceName, bool bold, bool italic) {
  std::string family = familyFromFaceName(faceName, &bold, &italic);
  std::string key;
  key.reserve(family.size() + 3);
  for (char c : family) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  key += bold ? "|b" : "|-";
  key += italic ? "i" : "-";

  FaceCache& cache = faceCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.faces.find(key);
  if (found != cache.faces.end()) return found->second.get();
  std::unique_ptr<ResolvedFace> resolved = matchFace(family, bold, italic);
  if (resolved) resolved->symbolEncoding = equalsIgnoringCase(family, "Symbol");
  // A failed match is remembered too, so it is not retried for every string.
  const ResolvedFace* result = resolved.get();
  cache.faces.emplace(std::move(key), std::move(resolved));
  return result;
}

std::string textToUtf8(const char* text, int length, bool symbolEncoding) {
  std::string out;
  out.reserve(static_cast<std::size_t>(length) + 8);
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const uint32_t code = symbolEncoding ? symbolToUnicode(c) : drawnWindows1252ToUnicode(c);
    if (code != 0) platform::appendUtf8(out, code);
  }
  return out;
}

Font::~Font() {
  if (scaled != nullptr) cairo_scaled_font_destroy(scaled);
}

std::unique_ptr<Font> makeFont(const LOGFONTA& logFont, bool isStock) {
  // Beyond this a glyph is no longer a character but a poster; it also keeps
  // FreeType's fixed-point sizes in range.
  constexpr double kLargestEm = 32767;
  const bool bold = logFont.lfWeight >= 600;
  const ResolvedFace* resolved = resolveFace(logFont.lfFaceName, bold, logFont.lfItalic != 0);
  if (resolved == nullptr) return nullptr;

  auto font = std::make_unique<Font>(isStock);
  font->logFont = logFont;
  font->logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
  font->resolved = resolved;
  const double cellPerEm = resolved->ascentPerEm + resolved->descentPerEm;
  double em = 12;
  if (logFont.lfHeight > 0) em = logFont.lfHeight / cellPerEm;
  if (logFont.lfHeight < 0) em = -static_cast<double>(logFont.lfHeight);
  em = std::min(em, kLargestEm);
  font->emPixels = em;
  font->ascentPixels = em * resolved->ascentPerEm;
  font->cellPixels = em * cellPerEm;
  font->angle = logFont.lfEscapement / 10.0 * M_PI / 180.0;

  cairo_matrix_t size, ctm;
  cairo_matrix_init_scale(&size, em, em);
  cairo_matrix_init_rotate(&ctm, -font->angle);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(
      options, logFont.lfQuality == NONANTIALIASED_QUALITY ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  font->scaled = cairo_scaled_font_create(resolved->face, &size, &ctm, options);
  cairo_font_options_destroy(options);
  return font;
}

bool describeFont(HFONT font, FontResolution* out) {
  if (font == nullptr || out == nullptr || font->resolved == nullptr) return false;
  out->family = font->resolved->family;
  out->bold = font->resolved->bold;
  out->italic = font->resolved->italic;
  out->emPixels = font->emPixels;
  out->ascentPixels = font->ascentPixels;
  return true;
}

}  // namespace vellora::gdi
