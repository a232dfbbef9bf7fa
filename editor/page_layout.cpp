/*
 * Turns page sizes in points into page rectangles in client pixels. setPages stores the sizes, the
 * per-axis scales and the cumulative row tops in points. visiblePages binary-searches those row
 * tops for the first row that reaches into the client area and has visitRow emit one PagePlace per
 * page of each row until a row starts below the client. hitPage, pagesInBand and dropTarget all
 * test against that visible list; place lays out the one row of any page, visible or not.
 */
#include "editor/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellora::editor {

namespace {

int roundToInt(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// rowTops_ always starts with a single 0, so after the loop it holds one more entry than there are
// rows; clearing sizes_ on a bad zoom or resolution (NaN included) leaves just that 0 and a row
// count of 0.
void PageLayout::setPages(std::vector<PageSize> sizes, double zoom, int columns, double dpiX, double dpiY) {
  sizes_ = std::move(sizes);
  rowTops_.assign(1, 0.0);
  maxWidth_ = maxHeight_ = 0;
  zoom_ = zoom;
  columns_ = columns < 1 ? 1 : columns;
  if (!(zoom > 0) || !(dpiX > 0) || !(dpiY > 0)) sizes_.clear();
  // At zoom 0.1 the gap is 200 points, which at 96 dpi is 200 × 0.1 × 96 / 72 ≈ 26.7 pixels, the
  // same as 20 points at zoom 1.
  gap_ = zoom < 0.2 && zoom > 0 ? 20.0 / zoom : 20.0;
  sx_ = zoom * dpiX / 72.0;
  s_ = zoom * dpiY / 72.0;
  for (const PageSize& size : sizes_) {
    maxWidth_ = std::max(maxWidth_, size.width);
    maxHeight_ = std::max(maxHeight_, size.height);
  }
  const std::size_t count = sizes_.size();
  // Each row takes up to columns_ pages, and the last row may be partial; with two columns,
  // heights 792 and 612 and a gap of 20, the first row is 812 tall and rowTops_ becomes {0, 812,
  // …}.
  for (std::size_t first = 0; first < count; first += static_cast<std::size_t>(columns_)) {
    double rowHeight = 0;
    for (std::size_t i = first; i < count && i < first + static_cast<std::size_t>(columns_); ++i)
      rowHeight = std::max(rowHeight, sizes_[i].height + gap_);
    rowTops_.push_back(rowTops_.back() + rowHeight);
  }
}

double PageLayout::contentWidth() const {
  // Every column is counted as wide as the widest page: maxWidth 612, gap 20, two columns and a
  // scale of 1 give 632 × 2 − 20 = 1244 pixels.
  return (maxWidth_ + gap_) * columns_ * sx_ - gap_ * sx_;
}

int PageLayout::xStart(int clientWidth) const {
  const double width = contentWidth();
  // With a client width of 1400 and a content width of 1244, the pages start at (1400 − 1244) / 2
  // = 78.
  if (roundToInt(width) < clientWidth) return static_cast<int>((clientWidth - width) / 2);
  return 0;
}

double PageLayout::rowTopPixels(int row) const {
  if (row < 0 || row >= static_cast<int>(rowTops_.size())) return 0;
  return rowTops_[static_cast<std::size_t>(row)] * s_;
}

void PageLayout::visitRow(int row, const ClientArea& area, std::vector<PagePlace>* out) const {
  // The top is rounded once for the row, so all pages in a row share it; left keeps accumulating
  // as a double and is rounded per page, so rounding errors do not add up across the row.
  const int top = roundToInt(rowTops_[static_cast<std::size_t>(row)] * s_) - area.originY;
  double left = xStart(area.width) - area.originX;
  const int first = row * columns_;
  const int end = std::min(first + columns_, pageCount());
  for (int i = first; i < end; ++i) {
    const PageSize& size = sizes_[static_cast<std::size_t>(i)];
    PagePlace place;
    place.index = i;
    place.left = roundToInt(left);
    place.top = top;
    place.width = roundToInt(size.width * sx_) + 1;
    place.height = roundToInt(size.height * s_) + 1;
    out->push_back(place);
    // Each page advances by its own width plus the gap, not by maxWidth_.
    left += (size.width + gap_) * sx_;
  }
}

std::vector<PagePlace> PageLayout::visiblePages(const ClientArea& area) const {
  std::vector<PagePlace> out;
  const int rows = rowCount();
  if (rows <= 0 || area.height <= 0) return out;
  // The first row whose bottom lies below the client's top edge.
  const double topPoints = area.originY / s_;
  // The search runs over the row bottoms. With rowTops_ {0, 812, 1624}, a scale of 1 and originY
  // 900, it finds 1624 at index 2, so the walk starts at row 1. An origin past the end gives row
  // == rows, and no row is visited.
  auto firstBelow = std::upper_bound(rowTops_.begin() + 1, rowTops_.end(), topPoints);
  int row = static_cast<int>(firstBelow - rowTops_.begin()) - 1;
  for (; row < rows; ++row) {
    const double rowTop = rowTops_[static_cast<std::size_t>(row)] * s_ - area.originY;
    const double rowBottom = rowTops_[static_cast<std::size_t>(row) + 1] * s_ - area.originY;
    // Rows are in order, so the first row whose top lies at or below the client's bottom ends the
    // walk.
    if (rowTop >= area.height) break;
    if (rowBottom <= 0) continue;
    visitRow(row, area, &out);
  }
  return out;
}

PagePlace PageLayout::place(int page, const ClientArea& area) const {
  if (page < 0 || page >= pageCount()) return {};
  std::vector<PagePlace> row;
  visitRow(rowOf(page), area, &row);
  // visitRow emits the pages of one row in order, so page % columns_ is this page's slot in it.
  return row[static_cast<std::size_t>(page % columns_)];
}

int PageLayout::hitPage(const ClientArea& area, int x, int y) const {
  for (const PagePlace& p : visiblePages(area))
    if (p.containsStrictly(x, y)) return p.index;
  return -1;
}

std::vector<int> PageLayout::pagesInBand(const ClientArea& area, int x1, int y1, int x2, int y2) const {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  std::vector<int> out;
  for (const PagePlace& p : visiblePages(area)) {
    // Rectangles intersect when they overlap with a positive area, as the
    // system's rectangle intersection counts it.
    if (left < p.left + p.width && p.left < right && top < p.top + p.height && p.top < bottom)
      out.push_back(p.index);
  }
  return out;
}

DropTarget PageLayout::dropTarget(const ClientArea& area, int x, int y) const {
  DropTarget best;
  const std::vector<PagePlace> pages = visiblePages(area);
  // Distances are compared strictly, so on a tie the earlier page wins. A page whose centre is
  // farther away than width × height pixels is never chosen.
  int64_t bestDistance = int64_t{area.width} * area.height;
  const PagePlace* winner = nullptr;
  for (const PagePlace& p : pages) {
    const double dx = p.centreX() - x, dy = p.centreY() - y;
    const int64_t distance = std::llround(std::sqrt(dx * dx + dy * dy));
    if (distance < bestDistance) {
      bestDistance = distance;
      winner = &p;
    }
  }
  if (winner == nullptr) return best;
  best.found = true;
  best.page = winner->index;
  best.centreX = winner->centreX();
  best.centreY = winner->centreY();
  // When the drop point is left of the nearest centre, the target becomes the previous page. The
  // dragged pages then go after that page, which means before the nearest one. The previous page
  // may be out of sight, which is why place is used rather than the visible list.
  if (winner->centreX() > x && winner->index > 0) {
    const PagePlace previous = place(winner->index - 1, area);
    best.page = previous.index;
    best.centreX = previous.centreX();
    best.centreY = previous.centreY();
  }
  return best;
}

}  // namespace vellora::editor
