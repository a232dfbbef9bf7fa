#include "render/page_bitmap_cache.h"

#include <cstdio>
#include <cstdlib>

namespace vellora {

PageBitmapCache::Entry* PageBitmapCache::find(int pageIndex) {
  for (auto& entry : entries_) {
    if (entry->pageIndex == pageIndex) return entry.get();
  }
  return nullptr;
}

PageBitmapCache::Entry* PageBitmapCache::get(gdi::HDC reference, int pageIndex, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // 64-bit: a large page at a high zoom times many entries overflows 32 bits.
  const int64_t pixels = int64_t{width} * height;
  if (!entries_.empty() && pixels * static_cast<int64_t>(entries_.size() + 1) > budget_)
    return reuse(reference, pageIndex, width, height);

  auto entry = std::make_unique<Entry>();
  entry->bitmap.reset(gdi::CreateCompatibleBitmap(reference, width, height));
  if (!entry->bitmap) return nullptr;
  entry->dc.reset(gdi::CreateCompatibleDC(reference));
  if (!entry->dc || gdi::SelectObject(entry->dc.get(), entry->bitmap.get()) == nullptr) return nullptr;
  // A new bitmap gets the same colour as a reused one, so the pixel row and
  // column outside the page look alike on every entry.
  const gdi::RECT all{0, 0, width, height};
  gdi::FillRect(entry->dc.get(), &all, gdi::systemColourBrushValue(gdi::COLOR_INACTIVECAPTION));
  entry->pageIndex = pageIndex;
  entry->width = width;
  entry->height = height;
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 1 : entries_.size() * 2);
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

PageBitmapCache::Entry* PageBitmapCache::reuse(gdi::HDC reference, int pageIndex, int width, int height) {
  Entry* farthest = nullptr;
  int64_t distance = -1;
  for (auto& entry : entries_) {
    const int64_t d = std::llabs(int64_t{entry->pageIndex} - pageIndex);
    if (d > distance) {
      distance = d;
      farthest = entry.get();
    }
  }
  if (gdi::debugOutputEnabled()) {
    char line[64];
    std::snprintf(line, sizeof line, "removeing page %d from cache\n", farthest->pageIndex);
    gdi::OutputDebugStringA(line);
  }
  if (farthest->width != width || farthest->height != height) {
    gdi::UniqueObject<gdi::Bitmap> bitmap(gdi::CreateCompatibleBitmap(reference, width, height));
    // Without a new bitmap the entry keeps its old one and its old page.
    if (!bitmap || gdi::SelectObject(farthest->dc.get(), bitmap.get()) == nullptr) return nullptr;
    farthest->bitmap = std::move(bitmap);  // the old one, now deselected, is deleted
    farthest->width = width;
    farthest->height = height;
  }
  const gdi::RECT all{0, 0, width, height};
  gdi::FillRect(farthest->dc.get(), &all, gdi::systemColourBrushValue(gdi::COLOR_INACTIVECAPTION));
  farthest->pageIndex = pageIndex;
  return farthest;
}

}  // namespace vellora
