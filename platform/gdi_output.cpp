// Where the GDI layer's output goes besides bitmaps: the debug-output
// channel for trace lines, and PNG and PPM files of a bitmap.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gdi_internal.h"

namespace vellora::gdi {
namespace {

constexpr const char* kDebugVariable = "VELLORA_DEBUG_OUTPUT";

struct DebugChannel {
  std::mutex mutex;
  DebugOutputHook hook = nullptr;
  void* userData = nullptr;
};

DebugChannel& channel() {
  static DebugChannel c;
  return c;
}

bool variableEnabled(const char** value) {
  const char* v = std::getenv(kDebugVariable);
  if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0) return false;
  *value = v;
  return true;
}

// Closes the file on every path; the result says whether everything,
// including the close, succeeded.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool ok() const { return file_ != nullptr && !failed_; }
  std::FILE* stream() const { return file_; }
  void write(const void* data, std::size_t length) {
    if (file_ == nullptr || failed_) return;
    if (std::fwrite(data, 1, length, file_) != length) failed_ = true;
  }
  bool close() {
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed && !failed_;
  }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

// An ARGB32 pixel (Cairo rows are 4-byte aligned) as the bytes R, G, B in
// memory order, in the low three bytes of a little-endian word.
inline uint32_t rgbBytes(uint32_t argb) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PPM rows are packed for little-endian words");
  return __builtin_bswap32(argb) >> 8;
}

// One row of ARGB32 pixels as packed RGB bytes (3 × width).
void convertRow(const unsigned char* row, int width, unsigned char* out) {
  const uint32_t* in = reinterpret_cast<const uint32_t*>(row);
  int x = 0;
  // Four pixels into three words: q = R | G << 8 | B << 16 of each. Three
  // separate stores: one array copied at once would stall on store
  // forwarding.
  for (; x + 4 <= width; x += 4, out += 12) {
    const uint32_t q0 = rgbBytes(in[x]), q1 = rgbBytes(in[x + 1]);
    const uint32_t q2 = rgbBytes(in[x + 2]), q3 = rgbBytes(in[x + 3]);
    const uint32_t w0 = q0 | q1 << 24, w1 = q1 >> 8 | q2 << 16, w2 = q2 >> 16 | q3 << 8;
    std::memcpy(out, &w0, 4);
    std::memcpy(out + 4, &w1, 4);
    std::memcpy(out + 8, &w2, 4);
  }
  for (; x < width; ++x, out += 3) {
    const uint32_t argb = in[x];
    out[0] = static_cast<unsigned char>(argb >> 16);
    out[1] = static_cast<unsigned char>(argb >> 8);
    out[2] = static_cast<unsigned char>(argb);
  }
}

// libpng reports errors by longjmp: nothing with a destructor lives in
// this function, and the caller owns the file and the row buffer.
bool encodePng(std::FILE* file, const BitmapPixels& pixels, unsigned char* rowBuffer) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Pages are mostly flat colour: the fastest deflate level with the Sub
  // filter gives files close to the default settings' in a fraction of the
  // time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < pixels.height; ++y) {
    convertRow(pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride, pixels.width, rowBuffer);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  DebugChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.hook != nullptr) c.hook(text, c.userData);
  const char* target = nullptr;
  if (!variableEnabled(&target)) return;
  if (std::strcmp(target, "1") == 0 || std::strcmp(target, "stderr") == 0) {
    std::fputs(text, stderr);
    return;
  }
  if (std::FILE* file = std::fopen(target, "a")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

void setDebugOutputHook(DebugOutputHook hook, void* userData) {
  DebugChannel& c = channel();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.hook = hook;
  c.userData = userData;
}

bool debugOutputEnabled() {
  DebugChannel& c = channel();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.hook != nullptr) return true;
  }
  const char* unused = nullptr;
  return variableEnabled(&unused);
}

bool writeBitmapPng(HBITMAP bitmap, const std::string& path) {
  BitmapPixels pixels;
  if (!getBitmapPixels(bitmap, &pixels)) return false;
  OutputFile file(path);
  if (!file.ok()) return false;
  // RGB without alpha: bitmaps are opaque, and an RGB file is what viewers
  // and comparison tools expect.
  std::unique_ptr<unsigned char[]> row(new unsigned char[static_cast<std::size_t>(pixels.width) * 3]);
  const bool encoded = encodePng(file.stream(), pixels, row.get());
  return file.close() && encoded;
}

bool writeBitmapPpm(HBITMAP bitmap, const std::string& path) {
  BitmapPixels pixels;
  if (!getBitmapPixels(bitmap, &pixels)) return false;
  char header[64];
  const int headerLength =
      std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", pixels.width, pixels.height);
  OutputFile file(path);
  file.write(header, static_cast<std::size_t>(headerLength));
  // Rows are converted into a buffer that stays in the cache and written in
  // chunks of about 64 KiB: a page-sized buffer would be fresh memory for
  // every page, and row-sized writes would be a system call per row.
  const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * 3;
  const std::size_t rowsPerChunk = std::max<std::size_t>(1, (std::size_t{64} << 10) / rowBytes);
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[rowsPerChunk * rowBytes]);
  std::size_t rowsInChunk = 0;
  for (int y = 0; y < pixels.height && file.ok(); ++y) {
    convertRow(pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride, pixels.width,
               chunk.get() + rowsInChunk * rowBytes);
    if (++rowsInChunk == rowsPerChunk || y + 1 == pixels.height) {
      file.write(chunk.get(), rowsInChunk * rowBytes);
      rowsInChunk = 0;
    }
  }
  return file.close();
}

}  // namespace vellora::gdi
