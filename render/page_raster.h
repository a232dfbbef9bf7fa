// Pages as a page view draws them: the bitmap size and device matrix for a
// page at a resolution and zoom, and a painter that renders pages of an
// engine's document into page bitmaps from a PageBitmapCache. The render
// command, the benchmarks and the tests go through the same steps as the
// editor's views, so what they show is what the editor shows.
#pragma once

#include <memory>

#include "engine/pdf_engine.h"
#include "platform/gdi.h"
#include "render/gdi_device.h"
#include "render/graphics_state.h"
#include "render/page_bitmap_cache.h"
#include "render/page_renderer.h"

namespace vellora {

struct PageRaster {
  int width = 0;        // pixels: round(width × dpiX / 72 × zoom) + 1
  int height = 0;       // round(height × dpiY / 72 × zoom) + 1
  Matrix deviceMatrix;  // [s 0 0 -s 0 H·s], s = dpiY / 72 × zoom: y flipped, origin at the top left
};

// False when the size does not make a bitmap (not finite, not positive, or
// beyond what an int holds).
bool pageRaster(double widthPoints, double heightPoints, double dpiX, double dpiY, double zoom,
                PageRaster* out);

// An engine whose document handler is a PageRenderer (it reads the file
// and draws its pages), as the viewer holds one.
PdfEngine::HandlerFactory pageRendererFactory();
// The engine's renderer; null when the engine was made without one or has
// loaded nothing yet.
PageRenderer* pageRendererOf(const PdfEngine& engine);

class PagePainter {
 public:
  PagePainter(PageRenderer* renderer, double dpiX, double dpiY, double zoom,
              int64_t pixelBudget = PageBitmapCache::kPixelBudget);
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;

  // The cache entry holding the page, rendered now unless it was cached.
  // Null when the page does not exist or no bitmap of its size can be made.
  // `complete` (optional) tells whether the page's content was read to its
  // end; a cached page counts as complete.
  const PageBitmapCache::Entry* paint(int pageIndex, bool* complete = nullptr);
  PageBitmapCache& cache() { return cache_; }

 private:
  PageRenderer* renderer_;
  double dpiX_, dpiY_, zoom_;
  PageBitmapCache cache_;
  gdi::HDC target_ = nullptr;
  GdiDevice device_;
  gdi::ScreenDc screen_;
};

}  // namespace vellora
