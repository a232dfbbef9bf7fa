// Where a page view puts its pages, as a function of the page sizes, the
// zoom, the number of columns, the screen resolution, the client size and
// the scroll position; and the hit tests that painting and the mouse share.
//
// Pages are laid out in rows of `columns` pages. Every page is followed by
// a gap (20 points, or 20 / zoom below 20 %, so thumbnails and a 10 % page
// view get the same gap on screen) to its right and below. A row is as
// tall as its tallest page plus the gap. Content narrower than the client
// area is centred; wider content starts at the left edge.
//
// All positions here are client pixels; the view's origin (the scroll
// position) is given in content pixels. Only the rows that intersect the
// client area are visited, so a walk costs the visible pages, not the
// document (the row is found by a binary search over the row tops).
#pragma once

#include <cstdint>
#include <vector>

namespace vellora::editor {

struct PageSize {
  int width = 0;  // points, rounded
  int height = 0;
};

struct PagePlace {
  int index = -1;
  int left = 0;  // client pixels
  int top = 0;
  int width = 0;  // the page bitmap: round(points × scale) + 1
  int height = 0;
  int centreX() const { return left + width / 2; }
  int centreY() const { return top + height / 2; }
  bool containsStrictly(int x, int y) const {
    return x > left && x < left + width && y > top && y < top + height;
  }
};

struct ClientArea {
  int width = 0;
  int height = 0;
  int originX = 0;  // scroll position in content pixels
  int originY = 0;
};

// The drop target of a drag: the page after which the dragged pages would
// go, and the centre the confirmation compares the drop point with.
struct DropTarget {
  bool found = false;
  int page = -1;
  int centreX = 0;
  int centreY = 0;
};

class PageLayout {
 public:
  // Lays the pages out afresh; a zoom or resolution that is not positive
  // gives an empty layout.
  void setPages(std::vector<PageSize> sizes, double zoom, int columns, double dpiX, double dpiY);

  int pageCount() const { return static_cast<int>(sizes_.size()); }
  const PageSize& pageSize(int index) const { return sizes_[static_cast<std::size_t>(index)]; }
  double zoom() const { return zoom_; }
  int columns() const { return columns_; }
  double gap() const { return gap_; }  // points
  int maxWidth() const { return maxWidth_; }
  int maxHeight() const { return maxHeight_; }
  double totalHeight() const { return rowTops_.empty() ? 0 : rowTops_.back(); }  // points
  double scaleX() const { return sx_; }  // pixels per point, zoom included
  double scaleY() const { return s_; }

  // The content in pixels: the width of a full row without its last gap,
  // and the height of all rows.
  double contentWidth() const;
  double contentHeight() const { return totalHeight() * s_; }
  int xStart(int clientWidth) const;

  int rowCount() const { return static_cast<int>(rowTops_.size()) - 1; }
  int rowOf(int page) const { return columns_ > 0 ? page / columns_ : 0; }
  double rowTopPixels(int row) const;  // content pixels

  // The pages of the rows that intersect the client area, in page order.
  std::vector<PagePlace> visiblePages(const ClientArea& area) const;
  // The place of any page, visible or not (client pixels).
  PagePlace place(int page, const ClientArea& area) const;

  // The first visible page whose bitmap strictly contains the point; -1.
  int hitPage(const ClientArea& area, int x, int y) const;
  // The visible pages whose bitmap intersects the band (any corner order).
  std::vector<int> pagesInBand(const ClientArea& area, int x1, int y1, int x2, int y2) const;
  // The visible page whose centre is nearest to the drop point; when that
  // centre lies right of the point and the page is not the first, the page
  // before it takes its place.
  DropTarget dropTarget(const ClientArea& area, int x, int y) const;

 private:
  void visitRow(int row, const ClientArea& area, std::vector<PagePlace>* out) const;

  std::vector<PageSize> sizes_;
  std::vector<double> rowTops_;  // points; rowTops_[r] = top of row r, last = total height
  double zoom_ = 1;
  int columns_ = 1;
  double gap_ = 20;
  int maxWidth_ = 0;
  int maxHeight_ = 0;
  double sx_ = 1, s_ = 1;
};

}  // namespace vellora::editor
