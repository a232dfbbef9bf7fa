/*
 * Converts between Cairo's 32-bit pixel buffers and the plain Image of 0x00RRGGBB values, and
 * measures those images for renderer tests. loadPng paints a decoded PNG over white on an RGB24
 * surface and passes that buffer to imageFromArgb. savePng copies pixels the other way into a new
 * RGB24 surface and writes it out. channelDistance, the largest per-channel gap, is the measure
 * used by countNear and compareImages, and countInk and inkBounds share the darkness test isInk.
 * Every box probe goes through forBox, which clips the box to the image before visiting pixels.
 */
#include "tests/render/image_compare.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vellora::testing {

// Rows start stride bytes apart, and stride can be larger than width × 4, so each row is located
// by stride rather than by width. Null data or a non-positive size returns an image with width,
// height and pixels all empty.
Image imageFromArgb(const unsigned char* data, int width, int height, int stride) {
  Image image;
  if (data == nullptr || width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  // The cast to size_t comes before the multiply so that a large width × height is not computed in
  // int.
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t argb;
      // memcpy reads the four bytes as one native-order uint32_t without an unaligned or
      // type-punned load. The mask clears the top byte, which holds alpha or nothing.
      std::memcpy(&argb, row + x * 4, 4);
      image.pixels[static_cast<std::size_t>(y) * width + x] = argb & 0xFFFFFF;
    }
  }
  return image;
}

Image loadPng(const std::string& path) {
  // Cairo reports a failed read through the surface's status rather than a null pointer, so the
  // surface is checked here and destroyed on both paths.
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Image image;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Draw onto white so a PNG with alpha compares as it would be seen.
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    // RGB24 has no alpha. Painting white first makes transparent pixels come out white instead of
    // black.
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(flat);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The surface is flushed before its memory is read so that pending drawing has landed.
    cairo_surface_flush(flat);
    image = imageFromArgb(cairo_image_surface_get_data(flat), w, h, cairo_image_surface_get_stride(flat));
    cairo_surface_destroy(flat);
  }
  cairo_surface_destroy(surface);
  return image;
}

bool savePng(const Image& image, const std::string& path) {
  if (image.empty()) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = image.at(x, y);
      // The top byte of an Image pixel is zero, and RGB24 ignores that byte anyway.
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &v, 4);
    }
  }
  // Cairo is told that the memory was written directly, so the PNG writer sees the new pixels.
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Example: 0xFF8000 against 0xF08010 gives channel gaps 15, 0 and 16, so the distance is 16.
int channelDistance(uint32_t a, uint32_t b) {
  return std::max({std::abs(red(a) - red(b)), std::abs(green(a) - green(b)), std::abs(blue(a) - blue(b))});
}

namespace {
// Clipping makes boxes that reach past the edges safe to pass. An empty or inverted box visits no
// pixel.
template <typename Visit>
void forBox(const Image& image, int left, int top, int right, int bottom, Visit visit) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.width);
  bottom = std::min(bottom, image.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) visit(x, y, image.at(x, y));
}
// Example with level 160: 0x909090 (brightest channel 144) counts as ink, while 0xA00000
// (brightest channel 160) does not.
bool isInk(uint32_t rgb, int level) { return std::max({red(rgb), green(rgb), blue(rgb)}) < level; }
}  // namespace

int countNear(const Image& image, int left, int top, int right, int bottom, uint32_t rgb, int tolerance) {
  int n = 0;
  forBox(image, left, top, right, bottom,
         [&](int, int, uint32_t p) { n += channelDistance(p, rgb) <= tolerance; });
  return n;
}

int countInk(const Image& image, int left, int top, int right, int bottom, int level) {
  int n = 0;
  forBox(image, left, top, right, bottom, [&](int, int, uint32_t p) { n += isInk(p, level); });
  return n;
}

bool inkBounds(const Image& image, int left, int top, int right, int bottom, int* inkLeft, int* inkTop,
               int* inkRight, int* inkBottom, int level) {
  // l and t start past any valid coordinate and r and b start at -1, so r is still -1 only when no
  // ink was visited. The bounds are inclusive. The output pointers are left untouched on false.
  int l = image.width, t = image.height, r = -1, b = -1;
  forBox(image, left, top, right, bottom, [&](int x, int y, uint32_t p) {
    if (!isInk(p, level)) return;
    l = std::min(l, x);
    t = std::min(t, y);
    r = std::max(r, x);
    b = std::max(b, y);
  });
  if (r < 0) return false;
  *inkLeft = l;
  *inkTop = t;
  *inkRight = r;
  *inkBottom = b;
  return true;
}

ImageDifference compareImages(const Image& a, const Image& b, int threshold) {
  ImageDifference d;
  // Empty images never count as the same size, so the divisions below never divide by zero.
  d.sameSize = a.width == b.width && a.height == b.height && !a.empty();
  if (!d.sameSize) return d;
  double total = 0;
  std::size_t off = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int distance = channelDistance(a.pixels[i], b.pixels[i]);
    total += distance;
    // A distance equal to the threshold does not count as off.
    off += distance > threshold;
  }
  // Example: four pixels at distances 0, 0, 10 and 100 with threshold 64 give a mean of 27.5 and
  // fractionOff 0.25.
  d.meanDistance = total / static_cast<double>(a.pixels.size());
  d.fractionOff = static_cast<double>(off) / static_cast<double>(a.pixels.size());
  return d;
}

}  // namespace vellora::testing
