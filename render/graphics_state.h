// The graphics state of the content interpreter and the matrix arithmetic
// it needs. Matrices are PDF's [a b c d e f], applied to row vectors:
// (x, y) → (x·a + y·c + e, x·b + y·d + f).
#pragma once

#include <cstdint>

namespace vellora {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m × n: first m, then n.
inline Matrix multiply(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

inline void transformPoint(const Matrix& m, double x, double y, double* outX, double* outY) {
  *outX = x * m.a + y * m.c + m.e;
  *outY = x * m.b + y * m.d + m.f;
}

// Colour references: red in the low byte, then green, then blue.
using ColourRef = uint32_t;
// The colour of a state before any colour operator set one.
inline constexpr ColourRef kNoColour = static_cast<ColourRef>(-2);

// A colour component (0..1, clamped) as a byte: × 255 + 0.5, truncated.
uint8_t colourComponent(double level);
ColourRef rgbColour(double r, double g, double b);
ColourRef grayColour(double level);

struct GraphicsState {
  Matrix ctm;
  Matrix textMatrix;
  ColourRef fillColour = kNoColour;
  ColourRef strokeColour = kNoColour;
  double lineWidth = 1.0;
  // Text positioning by lines: the start of the current line (Td, TD, T*,
  // Tm set it; the text matrix starts there) and the leading T* moves by.
  Matrix textLineMatrix;
  double leading = 0;
};

}  // namespace vellora
