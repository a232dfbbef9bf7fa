// A page view of the editor: the pages of the document in rows, drawn by
// our renderer into a page bitmap cache and copied from there, with the
// selection, the rubber band and drag-to-move.
//
// Interaction states (one at a time; the mouse is grabbed from press to
// release):
//   1. idle --left press--> pressed: the click rules change the selection
//      (a plain press on one of several selected pages waits for the
//      release, so the pages can be dragged together); wasSelected_
//      remembers whether anything is selected now.
//   2. pressed --move, nothing selected--> banding: the band runs from the
//      first move's position to the mouse.
//   3. pressed --move beyond the drag distance, something selected-->
//      dragging: the drop target is followed and a line shows where the
//      pages would land.
//   4. banding --release--> idle: the pages under the band become the
//      selection.
//   5. dragging --release--> idle: the move question (if one is due) and
//      the move handler on Yes.
//   6. pressed --release--> idle (a waiting plain click takes effect).
// setDocument() returns to idle from any state.
//
// Painting: only the rows that intersect the viewport are visited. A page
// without a cached bitmap is rendered while the paint's time slice lasts;
// the rest get a blank sheet and another paint is queued, so a long
// document never blocks the window and the visible pages come first.
// Qt's backing store is the back buffer; the viewport paints every pixel
// itself, so nothing is erased first and nothing flickers.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

#include "editor/page_layout.h"
#include "editor/page_selection.h"
#include "render/page_raster.h"

namespace vellora::editor {

class PageView : public QAbstractScrollArea {
 public:
  explicit PageView(QWidget* parent = nullptr);
  ~PageView() override;

  // Lays the document out afresh: empties the cache and the selection and
  // keeps the relative scroll position. Null: no document.
  void setDocument(PdfEngine* document, double zoom, int columns, bool showNumbers);
  // Makes the row of the page the top of the view.
  void scrollToPage(int index);

  const Selection& selection() const { return selection_; }
  void setSelection(const Selection& selection);
  void clearSelection();
  void selectAll();
  int pageCount() const { return layout_.pageCount(); }
  const PageLayout& layout() const { return layout_; }
  ClientArea clientArea() const;

  // A plain click on a page (the frame scrolls the other view to it).
  void setPageClickedHandler(std::function<void(int)> handler) { pageClicked_ = std::move(handler); }
  // A confirmed drop: move the selection after the page (-1: the start).
  void setMoveHandler(std::function<void(const Selection&, int)> handler) { move_ = std::move(handler); }

  // Paints taken and pages rendered so far (for the benchmark and tests).
  int pagesRendered() const { return pagesRendered_; }
  bool renderPending() const { return renderPending_; }
  // The time one paint may spend rendering uncached pages.
  static constexpr int kRenderSliceMs = 30;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  enum class Mode { Idle, Pressed, Banding, Dragging };

  void updateScrollBars();
  void paintPage(class QPainter& painter, const PagePlace& place, QElapsedTimer& slice, bool* pending);
  void paintDropLine(QPainter& painter, const ClientArea& area);
  void endInteraction();

  PdfEngine* document_ = nullptr;
  bool showNumbers_ = false;
  PageLayout layout_;
  Selection selection_;
  std::unique_ptr<PagePainter> painter_;

  Mode mode_ = Mode::Idle;
  bool wasSelected_ = false;
  QPoint pressPoint_;
  int narrowOnRelease_ = -1;  // the page a plain press hit among several selected
  QPoint bandStart_;
  QRect band_;  // empty: none
  QPoint dropPoint_;
  DropTarget dropTarget_;

  bool renderPending_ = false;
  int pagesRendered_ = 0;

  std::function<void(int)> pageClicked_;
  std::function<void(const Selection&, int)> move_;
};

}  // namespace vellora::editor
