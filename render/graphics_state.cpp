#include "render/graphics_state.h"

#include <cmath>

namespace vellora {

uint8_t colourComponent(double level) {
  // Out-of-range levels (and NaN) are clamped rather than wrapped, so a
  // stray 1.2 stays full intensity instead of turning dark.
  if (!(level > 0)) return 0;
  if (level >= 1) return 255;
  return static_cast<uint8_t>(level * 255 + 0.5);
}

ColourRef rgbColour(double r, double g, double b) {
  return static_cast<ColourRef>(colourComponent(r)) | static_cast<ColourRef>(colourComponent(g)) << 8 |
         static_cast<ColourRef>(colourComponent(b)) << 16;
}

ColourRef grayColour(double level) {
  const ColourRef v = colourComponent(level);
  return v | v << 8 | v << 16;
}

}  // namespace vellora
