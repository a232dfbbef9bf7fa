// The page bitmap cache: its budget, which entry it reuses, and what a
// reused entry looks like.
#include "render/page_bitmap_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora {
namespace {

void collect(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

// Captures the debug-output lines while it lives.
class DebugLines {
 public:
  DebugLines() { gdi::setDebugOutputHook(collect, &text_); }
  ~DebugLines() { gdi::setDebugOutputHook(nullptr, nullptr); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

TEST(PageBitmapCacheTest, TenPagesAtTheLimitReuseTheFarthestEntry) {
  // Ten 100 × 100 entries fill a budget of 100,000 pixels exactly.
  PageBitmapCache cache(100000);
  gdi::ScreenDc screen;
  for (int page = 0; page < 10; ++page) ASSERT_NE(nullptr, cache.get(screen.get(), page, 100, 100));
  ASSERT_EQ(10u, cache.size());
  const PageBitmapCache::Entry* holderOf0 = cache.find(0);

  DebugLines lines;
  PageBitmapCache::Entry* forPage10 = cache.get(screen.get(), 10, 100, 100);
  EXPECT_EQ(holderOf0, forPage10);
  EXPECT_EQ(10u, cache.size());
  EXPECT_EQ(nullptr, cache.find(0));
  EXPECT_EQ(forPage10, cache.find(10));

  // Page 0 again: now the entry of page 10 is the farthest.
  EXPECT_EQ(forPage10, cache.get(screen.get(), 0, 100, 100));
  EXPECT_EQ("removeing page 0 from cache\nremoveing page 10 from cache\n", lines.text());

  // From page 5, page 0 (5 away) is the farthest.
  EXPECT_EQ(forPage10, cache.get(screen.get(), 5, 100, 100));
}

TEST(PageBitmapCacheTest, TiesGoToTheFirstEntryInListOrder) {
  PageBitmapCache cache(30000);
  gdi::ScreenDc screen;
  cache.get(screen.get(), 3, 100, 100);
  cache.get(screen.get(), 7, 100, 100);
  cache.get(screen.get(), 4, 100, 100);
  // Page 5: pages 3 and 7 are both 2 away; 3 comes first.
  EXPECT_EQ(cache.entry(0), cache.get(screen.get(), 5, 100, 100));
}

TEST(PageBitmapCacheTest, OneOversizedPageAlwaysGetsTheFirstEntry) {
  PageBitmapCache cache(1000);
  gdi::ScreenDc screen;
  PageBitmapCache::Entry* first = cache.get(screen.get(), 0, 100, 100);
  ASSERT_NE(nullptr, first);
  for (int page = 1; page < 5; ++page) EXPECT_EQ(first, cache.get(screen.get(), page, 100, 100));
  EXPECT_EQ(1u, cache.size());
}

TEST(PageBitmapCacheTest, AReusedEntryGetsTheRequestedSizeAndTheCaptionColour) {
  PageBitmapCache cache(1);
  gdi::ScreenDc screen;
  PageBitmapCache::Entry* entry = cache.get(screen.get(), 0, 40, 30);
  const gdi::HBITMAP firstBitmap = entry->bitmap.get();
  gdi::UniqueObject<gdi::Brush> red(gdi::CreateSolidBrush(gdi::RGB(255, 0, 0)));
  const gdi::RECT all{0, 0, 40, 30};
  gdi::FillRect(entry->dc.get(), &all, red.get());

  // Same size: the bitmap stays, its content is painted over.
  ASSERT_EQ(entry, cache.get(screen.get(), 1, 40, 30));
  EXPECT_EQ(firstBitmap, entry->bitmap.get());
  EXPECT_EQ(gdi::GetSysColor(gdi::COLOR_INACTIVECAPTION), gdi::GetPixel(entry->dc.get(), 39, 29));

  // Another size: a new bitmap of that size in the same context.
  ASSERT_EQ(entry, cache.get(screen.get(), 2, 50, 20));
  int w = 0, h = 0;
  gdi::getBitmapSize(gdi::currentBitmap(entry->dc.get()), &w, &h);
  EXPECT_EQ(50, w);
  EXPECT_EQ(20, h);
  EXPECT_EQ(gdi::GetSysColor(gdi::COLOR_INACTIVECAPTION), gdi::GetPixel(entry->dc.get(), 49, 19));
  EXPECT_EQ(2, entry->pageIndex);
}

TEST(PageBitmapCacheTest, BudgetHoldsAndClearEmpties) {
  PageBitmapCache cache;  // the default budget: five A4 pages at 96 dpi
  gdi::ScreenDc screen;
  for (int page = 0; page < 40; ++page) ASSERT_NE(nullptr, cache.get(screen.get(), page, 795, 1124));
  EXPECT_EQ(5u, cache.size());
  int64_t pixels = 0;
  for (std::size_t i = 0; i < cache.size(); ++i)
    pixels += int64_t{cache.entry(i)->width} * cache.entry(i)->height;
  EXPECT_LE(pixels, PageBitmapCache::kPixelBudget);
  cache.clear();
  EXPECT_EQ(0u, cache.size());
  EXPECT_EQ(nullptr, cache.find(39));
  // Sizes no bitmap can have give no entry.
  EXPECT_EQ(nullptr, cache.get(screen.get(), 0, 0, 10));
  EXPECT_EQ(nullptr, cache.get(screen.get(), 0, 40000, 40000));
}

}  // namespace
}  // namespace vellora
