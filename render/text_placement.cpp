// Text placement on the device.
//
// The escapement and the height come from the whole transform, not from the
// text matrix alone: with the y axis flipped by the device matrix, a text
// matrix [0 1 -1 0] runs the text up the page, which is escapement +900 on
// the device; and a turned line keeps its size instead of shrinking to the
// vertical share of its height.
#include <cmath>

#include "render/drawing_device.h"

namespace vellora {

TextPlacement placeText(const RenderState& state) {
  TextPlacement p;
  const GraphicsState* gs = state.current();
  const Matrix text = gs != nullptr ? gs->textMatrix : Matrix{};
  const Matrix ctm = gs != nullptr ? gs->ctm : Matrix{};
  const Matrix full = multiply(multiply(text, ctm), state.deviceMatrix);
  p.originX = full.e;
  p.originY = full.f;

  // Device y grows downwards, so counter-clockwise is towards -y.
  const double degrees = std::atan2(-full.b, full.a) * 180.0 / M_PI;
  if (std::isfinite(degrees)) {
    long tenths = std::lround(degrees * 10);
    // Nearly vertical lines are set vertical, as rounding would leave them
    // a tenth of a degree off.
    if (tenths > 840 && tenths < 920) tenths = 900;
    if (tenths < -840 && tenths > -920) tenths = -900;
    if (tenths <= -1800) tenths += 3600;
    p.escapement = static_cast<int>(tenths);
  }

  const double up = std::hypot(full.c, full.d);
  p.height = std::fabs(state.fontSize * up);
  if (!std::isfinite(p.height)) p.height = 0;
  const double angle = p.escapement / 10.0 * M_PI / 180.0;
  p.x = p.originX - p.height * std::sin(angle);
  p.y = p.originY - p.height * std::cos(angle);
  return p;
}

}  // namespace vellora
