/*
 * Turns a page size in points into a bitmap size and a device matrix, and paints pages into cached
 * bitmaps. PagePainter::paint returns a cached entry unchanged. Otherwise it sizes the page with
 * pageRaster, takes an entry from the cache, resets the renderer's state and device matrix, and
 * renders through a GdiDevice whose target is the entry's context only while renderPage runs.
 */
#include "render/page_raster.h"

#include <cmath>
#include <limits>

namespace vellora {

bool pageRaster(double widthPoints, double heightPoints, double dpiX, double dpiY, double zoom,
                PageRaster* out) {
  const double sx = dpiX / 72.0 * zoom;
  const double s = dpiY / 72.0 * zoom;
  // The size is rounded half up, then one pixel is added: an A4 page of 595 × 842 points at 96 dpi
  // and zoom 1 gives 793.83, truncated to 793 plus one is 794, and 1123.17 gives 1124.
  const double w = widthPoints * sx + 0.5;
  const double h = heightPoints * s + 0.5;
  if (!(w >= 0.5 && h >= 0.5) || w > std::numeric_limits<int>::max() - 2 ||
      h > std::numeric_limits<int>::max() - 2)
    return false;
  out->width = static_cast<int>(w) + 1;
  out->height = static_cast<int>(h) + 1;
  out->deviceMatrix = Matrix{s, 0, 0, -s, 0, heightPoints * s};
  return true;
}

PdfEngine::HandlerFactory pageRendererFactory() {
  return [] { return std::unique_ptr<OperatorHandler>(new PageRenderer()); };
}

PageRenderer* pageRendererOf(const PdfEngine& engine) {
  return dynamic_cast<PageRenderer*>(engine.handler());
}

PagePainter::PagePainter(PageRenderer* renderer, double dpiX, double dpiY, double zoom, int64_t pixelBudget)
    : renderer_(renderer), dpiX_(dpiX), dpiY_(dpiY), zoom_(zoom), cache_(pixelBudget), device_(&target_) {}

const PageBitmapCache::Entry* PagePainter::paint(int pageIndex, bool* complete) {
  if (complete != nullptr) *complete = true;
  if (renderer_ == nullptr) return nullptr;
  if (const PageBitmapCache::Entry* cached = cache_.find(pageIndex)) return cached;
  double width = 0, height = 0;
  PageRaster raster;
  if (!renderer_->pageSize(pageIndex, &width, &height) ||
      !pageRaster(width, height, dpiX_, dpiY_, zoom_, &raster))
    return nullptr;
  PageBitmapCache::Entry* entry = cache_.get(screen_.get(), pageIndex, raster.width, raster.height);
  if (entry == nullptr) return nullptr;
  target_ = entry->dc.get();
  renderer_->resetState();
  renderer_->setDeviceMatrix(raster.deviceMatrix);
  const bool ok = renderer_->renderPage(&device_, pageIndex);
  target_ = nullptr;
  if (complete != nullptr) *complete = ok;
  return entry;
}

}  // namespace vellora
