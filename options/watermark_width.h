// The width of a watermark text as the driver will draw it, measured through
// the GDI layer with the fonts the renderer uses (fontconfig: the Liberation
// fonts answer for Arial, Times New Roman and Courier New).
#pragma once

#include <string>

namespace vellora::options {

// Width in points of UTF-8 `text` in watermark face `face` at `size`
// points; -1 when no screen context or font can be had.
double measureWatermarkText(const std::string& face, int size, const std::string& text);

// The fragment for the page's values, measured as above.
std::string makeWatermarkFragment(const std::string& text, const std::string& face, int size, int mode,
                                  int grey);

}  // namespace vellora::options
