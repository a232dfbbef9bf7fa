#include "options/watermark_width.h"

#include <cstring>

#include "engine/watermark_fragment.h"
#include "platform/gdi.h"

namespace vellora::options {

double measureWatermarkText(const std::string& face, int size, const std::string& text) {
  namespace g = vellora::gdi;
  g::ScreenDc screen;
  if (screen.get() == nullptr) return -1;
  // Measured in twips: a font 20 units per point, the extent × 0.05 back in
  // points, so the width keeps the precision of a large font.
  g::LOGFONTA logFont;
  logFont.lfHeight = size * 20;
  logFont.lfOutPrecision = g::OUT_TT_ONLY_PRECIS;
  logFont.lfQuality = 2;  // PROOF_QUALITY
  std::strncpy(logFont.lfFaceName, face.c_str(), g::LF_FACESIZE - 1);
  g::UniqueObject<g::Font> font(g::CreateFontIndirectA(&logFont));
  if (!font) return -1;
  g::HFONT previous = g::SelectObject(screen.get(), font.get());
  const std::string bytes = utf8ToWindows1252(text);
  g::SIZE extent;
  const bool measured =
      g::GetTextExtentPoint32A(screen.get(), bytes.data(), static_cast<int>(bytes.size()), &extent);
  g::SelectObject(screen.get(), previous);
  return measured ? extent.cx * 0.05 : -1;
}

std::string makeWatermarkFragment(const std::string& text, const std::string& face, int size, int mode,
                                  int grey) {
  if (text.empty()) return {};
  return buildWatermarkFragment(text, mode, grey, measureWatermarkText(face, size, text));
}

}  // namespace vellora::options
