// Images for renderer tests: loading PNGs (ours, references, mutool's),
// pixel probes, and comparison with a tolerance, so anti-aliasing noise
// passes and a shifted line of text or a wrong colour does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::testing {

// Opaque RGB pixels, 0x00RRGGBB, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
};

// ARGB32 pixels (Cairo's layout) as an Image; alpha is dropped.
Image imageFromArgb(const unsigned char* data, int width, int height, int stride);
// Empty image when the file cannot be read.
Image loadPng(const std::string& path);
bool savePng(const Image& image, const std::string& path);

inline int red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
inline int green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
inline int blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }
// Largest difference of the three channels.
int channelDistance(uint32_t a, uint32_t b);

// Pixels in [left, right) × [top, bottom) (clipped to the image) whose colour
// lies within `tolerance` of `rgb`.
int countNear(const Image& image, int left, int top, int right, int bottom, uint32_t rgb, int tolerance);
// Pixels in the box whose brightest channel is below `level`: dark ink on
// white.
int countInk(const Image& image, int left, int top, int right, int bottom, int level = 160);
// Bounding box of ink (see countInk) in the box; false when there is none.
bool inkBounds(const Image& image, int left, int top, int right, int bottom, int* inkLeft, int* inkTop,
               int* inkRight, int* inkBottom, int level = 160);

struct ImageDifference {
  bool sameSize = false;
  double meanDistance = 0;  // mean channel distance over all pixels
  double fractionOff = 0;   // share of pixels farther apart than the threshold
};
ImageDifference compareImages(const Image& a, const Image& b, int threshold = 64);

}  // namespace vellora::testing
