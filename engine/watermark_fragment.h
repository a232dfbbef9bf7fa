// The watermark fragment: a finished piece of PDF page content that the
// printer driver draws onto every page (printer value `watermark`), built
// from the Text Watermark page's values and read back to fill that page.
//
//   "<mode> Tr <grey> <g|G> .7071 .7071 -.7071 .7071 <tx> <ty> cm BT (<text>)Tj ET"
//
// The fragment holds no font: the driver takes `watermarkFontName` and
// `watermarkFontSize`. The placement centres the text on a line through the
// middle of an A4 page turned by 45 degrees, so it needs the text's width;
// the engine does no drawing, so the caller measures it (options/
// watermark_width.h, through the GDI layer) and passes it in, -1 when it
// could not be measured.
//
// Text encoding: callers hold UTF-8; the driver reads the string's bytes as
// Windows-1252, as the Windows faces are encoded. The fragment therefore
// carries the text as Windows-1252 bytes, written as octal escapes above
// 0x7E so the stored value stays plain ASCII. A backslash and a parenthesis
// without its partner are escaped too, as a PDF literal string needs;
// balanced parentheses stay as typed ("A(B)" is stored as "(A(B))").
// Characters Windows-1252 lacks become '?'.
#pragma once

#include <cstddef>
#include <string>

namespace vellora {

// The twelve watermark faces, in list order; the name is both what the
// page shows and what `watermarkFontName` stores.
inline constexpr std::size_t kWatermarkFaceCount = 12;
extern const char* const kWatermarkFaces[kWatermarkFaceCount];
// Index of `name` compared without regard to case, or -1.
int watermarkFaceIndex(const std::string& name);

// Rendering modes of the fragment (the PDF text rendering mode).
inline constexpr int kWatermarkFill = 0;
inline constexpr int kWatermarkStroke = 1;

// What a fragment reads back as (face and size have values of their own).
struct WatermarkFields {
  int mode = kWatermarkStroke;
  int grey = 90;     // percent, 0 black ... 100 white
  std::string text;  // UTF-8
};

// The horizontal offset for a text `width` points wide (281 for -1).
int watermarkTx(double width);
// The vertical offset, the same for every text.
int watermarkTy();

// The grey level as the fragment writes it: one decimal, where a factor
// ending in 5 rounds down (25 gives "0.2", 100 gives "1.0").
std::string watermarkGreyText(int grey);

// The fragment for a UTF-8 `text` `width` points wide; empty for an empty
// text (no watermark).
std::string buildWatermarkFragment(const std::string& text, int mode, int grey, double width);

// Reads a fragment back. An empty one gives mode 1, grey 90 and no text;
// without " Tr " the grey stays 90 and the text empty.
WatermarkFields readWatermarkFragment(const std::string& fragment);

// The text as the driver's font sees it: Windows-1252 bytes ('?' for what
// it lacks), and back to UTF-8. The width is measured on these bytes.
std::string utf8ToWindows1252(const std::string& utf8);
std::string windows1252ToUtf8(const std::string& bytes);

// The text inside a PDF literal string: escaped (see above) and unescaped.
std::string escapePdfStringText(const std::string& windows1252);
std::string unescapePdfStringText(const std::string& escaped);

}  // namespace vellora
