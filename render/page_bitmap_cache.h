// The bitmaps of the pages a page view has drawn, each in its own memory
// device context, bounded by a pixel budget. When a new bitmap would exceed
// the budget, the entry of the page farthest from the requested one is
// reused, so scrolling keeps the pages around the view.
//
// The budget counts pixels and assumes every entry has the requested size:
// at zoom 1 on a 96 dpi screen an A4 page is 794 × 1124 pixels, so five fit
// in the default budget.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi.h"

namespace vellora {

class PageBitmapCache {
 public:
  static constexpr int64_t kPixelBudget = 0x500000;  // 5,242,880 pixels

  struct Entry {
    // Declared before the context, so the context (which holds the bitmap
    // selected) goes first and the bitmap can then be deleted.
    gdi::UniqueObject<gdi::Bitmap> bitmap;
    gdi::UniqueDc dc;
    int pageIndex = -1;
    int width = 0;
    int height = 0;
  };

  explicit PageBitmapCache(int64_t pixelBudget = kPixelBudget) : budget_(pixelBudget) {}

  // The first entry holding the page, or null. Borrowed.
  Entry* find(int pageIndex);
  // An entry with a bitmap of that size that now belongs to the page; the
  // caller draws its content. The bitmap is filled with the inactive
  // caption colour first. Null when no bitmap of that size can be made.
  Entry* get(gdi::HDC reference, int pageIndex, int width, int height);
  // Deletes every entry (the view lays its pages out anew).
  void clear() { entries_.clear(); }

  std::size_t size() const { return entries_.size(); }
  const Entry* entry(std::size_t i) const { return i < entries_.size() ? entries_[i].get() : nullptr; }
  int64_t pixelBudget() const { return budget_; }

 private:
  Entry* reuse(gdi::HDC reference, int pageIndex, int width, int height);

  int64_t budget_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace vellora
