// Where the GDI layer's output goes besides bitmaps: the debug-output
// channel for trace lines, and PNG and PPM files of a bitmap.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<OutputFile*>(closure);
  file->write(data, length);
  return file->ok() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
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
  // The same pixels seen without alpha: bitmaps are opaque, and an RGB file
  // is what viewers and comparison tools expect.
  cairo_surface_t* rgb = cairo_image_surface_create_for_data(pixels.data, CAIRO_FORMAT_RGB24, pixels.width,
                                                             pixels.height, pixels.stride);
  OutputFile file(path);
  bool ok = file.ok() && cairo_surface_status(rgb) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_write_to_png_stream(rgb, writeToFile, &file) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(rgb);
  return file.close() && ok;
}

bool writeBitmapPpm(HBITMAP bitmap, const std::string& path) {
  BitmapPixels pixels;
  if (!getBitmapPixels(bitmap, &pixels)) return false;
  OutputFile file(path);
  char header[64];
  const int headerLength = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", pixels.width, pixels.height);
  file.write(header, static_cast<std::size_t>(headerLength));
  std::string row(static_cast<std::size_t>(pixels.width) * 3, '\0');
  for (int y = 0; y < pixels.height && file.ok(); ++y) {
    const unsigned char* in = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.stride;
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t argb;
      std::memcpy(&argb, in + x * 4, 4);
      row[x * 3] = static_cast<char>((argb >> 16) & 0xFF);
      row[x * 3 + 1] = static_cast<char>((argb >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>(argb & 0xFF);
    }
    file.write(row.data(), row.size());
  }
  return file.close();
}

}  // namespace vellora::gdi
