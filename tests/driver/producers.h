// Input for the driver's tests and benchmarks from real producers: Cairo
// (called through its C API here), Ghostscript and groff (run as programs).
// Nothing here writes PDF by hand.
#pragma once

#include <string>

namespace vellora::testing {

struct CairoDocument {
  int pages = 1;
  int textLines = 30;       // lines of text per page, the first "Page N"
  std::string linkUri;      // a link on page 1 when not empty
  int imagePixelsWide = 0;  // a photo-like image on every page when > 0
  int imagePixelsHigh = 0;
  double imageWidthPt = 360;  // drawn at this size (so the resolution is pixels / inches)
  double imageHeightPt = 240;
  double red = -1, green = 0, blue = 0;  // red >= 0: the whole page filled with this colour first
  double width = 595, height = 842;
  double textTop = 72;  // baseline of the first line, from the top
};

// Writes a Cairo PDF; false when Cairo failed.
bool makeCairoPdf(const std::string& path, const CairoDocument& document);

// The text of line `line` (from 0) on page `page` (from 1) of a Cairo document.
std::string cairoLineText(int page, int line);

// groff's man-page output of a small page with a link text, as PostScript
// (-Tps) or PDF (-Tpdf). False when groff is missing or failed.
bool makeGroffOutput(const std::string& path, bool pdf, int pages = 2);

// Ghostscript's pdfwrite run on `input`; false when it failed.
bool ghostscriptPdf(const std::string& input, const std::string& output);

// True when a program can be found on $PATH.
bool haveProgram(const std::string& name);

}  // namespace vellora::testing
