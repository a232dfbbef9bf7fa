// The text watermark: the fragment stored in the printer key (a piece of page
// content that places and draws the diagonal text) drawn over every page
// with the stored face and size.
//
// The fragment is outside input: its text was typed by a user and stored
// unescaped, so "A(B" or a stray backslash would break the page's content if
// copied blindly, and a hand-edited value could hold any operator. The
// driver therefore reads it by the stored form (operators that set colour,
// rendering mode, line width, text state and the matrix, then "BT (text)Tj
// ET"), writes the operators as stored and the text as a properly escaped
// string. A fragment of another shape is not drawn (the job goes on and
// says so).
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace vellora::driver {

struct WatermarkFragment {
  std::string operators;  // the part before "BT", token by token as stored
  std::string text;       // the text between "BT (" and the closing ")Tj ET"
};

// False when the fragment does not have the stored shape.
bool parseWatermarkFragment(const std::string& fragment, WatermarkFragment& parsed);

// A face of the options page and how it is found on this system: the
// Windows faces map to the metric-compatible Liberation fonts.
struct WatermarkFace {
  const char* family;
  bool bold;
  bool italic;
};
WatermarkFace watermarkFaceFor(const std::string& faceName);

// The text as UTF-8 for drawing: bytes that are not UTF-8 are read as
// Latin-1, control characters are dropped.
std::string watermarkTextForDrawing(const std::string& text);

// Makes a form XObject in `pdf` that draws the watermark: the stored
// operators, then the text in the face (embedded and subset) at the size.
// False with `problem` when the fragment is not understood or nothing could
// be drawn; `form` is then unchanged.
bool makeWatermarkForm(QPDF& pdf, const std::string& fragment, const std::string& faceName, uint32_t size,
                       QPDFObjectHandle& form, std::string* problem);

}  // namespace vellora::driver
