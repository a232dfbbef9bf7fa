/*
 * Shows the pages of a PdfEngine document in a scroll area, using PageLayout for positions and a
 * PagePainter cache for bitmaps, and turns the mouse into selection, rubber-band selection and
 * drag-to-move. setDocument rebuilds the layout, selection and painter while keeping the relative
 * scroll position. paintEvent draws the visible pages, rendering them in time slices when they all
 * fit the cache, and posts another paint while pages are missing. Mouse handling is a small state
 * machine: a press enters Pressed, and a move turns that into Dragging when something is selected
 * or into Banding otherwise. On release a band selects its pages, and a drag asks via a message
 * box before calling the move handler.
 */
#include "editor/page_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gdi.h"
#include "platform/message_box.h"
#include "viewer/strings.h"

namespace vellora::editor {

namespace {

QColor colourOf(gdi::COLORREF colour) {
  return QColor(gdi::GetRValue(colour), gdi::GetGValue(colour), gdi::GetBValue(colour));
}

QColor background() { return colourOf(gdi::GetSysColor(gdi::COLOR_INACTIVECAPTION)); }

const QColor kSelectionColour(0, 0, 200);
constexpr int kLinePixels = 12;

}  // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setMouseTracking(false);
  setFrameShape(QFrame::StyledPanel);  // the client edge
  setFocusPolicy(Qt::StrongFocus);
}

PageView::~PageView() = default;

ClientArea PageView::clientArea() const {
  ClientArea area;
  area.width = viewport()->width();
  area.height = viewport()->height();
  area.originX = horizontalScrollBar()->value();
  area.originY = verticalScrollBar()->value();
  return area;
}

void PageView::setDocument(PdfEngine* document, double zoom, int columns, bool showNumbers) {
  // The scroll positions are kept as fractions of the content size, so the same part of the
  // document stays in view across a zoom change: a value of 500 out of 2000 is 0.25, which becomes
  // 1000 when the new height is 4000.
  const double oldHeight = layout_.contentHeight();
  const double fraction = oldHeight > 0 ? verticalScrollBar()->value() / oldHeight : 0.0;
  const double oldWidth = layout_.contentWidth();
  const double fractionX = oldWidth > 0 ? horizontalScrollBar()->value() / oldWidth : 0.0;

  document_ = document;
  showNumbers_ = showNumbers;
  // Any press, band or drag in progress refers to the old layout, so it is dropped.
  mode_ = Mode::Idle;
  band_ = QRect();
  dropTarget_ = DropTarget{};
  wasSelected_ = false;
  unsetCursor();

  const double dpiX = logicalDpiX(), dpiY = logicalDpiY();
  PageRenderer* renderer = document != nullptr ? pageRendererOf(*document) : nullptr;
  std::vector<PageSize> sizes;
  const int count = renderer != nullptr ? document->pageCount() : 0;
  sizes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double width = 0, height = 0;
    // A page whose size cannot be read is laid out as 0 × 0.
    if (!renderer->pageSize(i, &width, &height)) width = height = 0;
    sizes.push_back(PageSize{static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))});
  }
  layout_.setPages(std::move(sizes), zoom, columns, dpiX, dpiY);
  // The selection is emptied and sized to the layout, which is empty when the zoom or the
  // resolution is not positive.
  selection_.assign(static_cast<std::size_t>(layout_.pageCount()), 0);
  painter_ = renderer != nullptr ? std::make_unique<PagePainter>(renderer, dpiX, dpiY, zoom) : nullptr;

  // The ranges must be updated before the values are set, or setValue would clamp the values to
  // the old ranges.
  updateScrollBars();
  verticalScrollBar()->setValue(static_cast<int>(std::lround(fraction * layout_.contentHeight())));
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(fractionX * layout_.contentWidth())));
  viewport()->update();
}

void PageView::updateScrollBars() {
  const QSize size = viewport()->size();
  const int height = static_cast<int>(std::ceil(layout_.contentHeight()));
  const int width = static_cast<int>(std::ceil(std::max(0.0, layout_.contentWidth())));
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  v->setRange(0, std::max(0, height - size.height()));
  h->setRange(0, std::max(0, width - size.width()));
  // A line is 12 pixels; a page the tallest (widest) page's size in
  // points taken as pixels, no more than the whole.
  v->setSingleStep(kLinePixels);
  h->setSingleStep(kLinePixels);
  // A tallest page of 792 points in 5000 pixels of content gives a page step of 792.
  v->setPageStep(std::max(1, std::min(layout_.maxHeight(), std::max(1, height))));
  h->setPageStep(std::max(1, std::min(layout_.maxWidth(), std::max(1, width))));
}

void PageView::scrollToPage(int index) {
  if (index < 0 || index >= layout_.pageCount()) return;
  // Scrolls only vertically, to the top of the page's row.
  verticalScrollBar()->setValue(static_cast<int>(std::lround(layout_.rowTopPixels(layout_.rowOf(index)))));
  viewport()->update();
}

void PageView::setSelection(const Selection& selection) {
  selection_ = selection;
  // Pads with unselected pages, or truncates, to the layout's page count.
  selection_.resize(static_cast<std::size_t>(layout_.pageCount()), 0);
  viewport()->update();
}

void PageView::clearSelection() {
  std::fill(selection_.begin(), selection_.end(), 0);
  wasSelected_ = false;
  viewport()->update();
}

void PageView::selectAll() {
  std::fill(selection_.begin(), selection_.end(), 1);
  viewport()->update();
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  viewport()->update();
}

// The scroll bars hold the origin that clientArea reads at paint time, so a repaint is all a
// scroll needs.
void PageView::scrollContentsBy(int, int) { viewport()->update(); }

void PageView::paintPage(QPainter& painter, const PagePlace& place, QElapsedTimer& slice, bool* pending) {
  const PageBitmapCache::Entry* entry = painter_ ? painter_->cache().find(place.index) : nullptr;
  // A page is rendered only when it is not cached and either slicing is off (the timer was never
  // started) or the slice still has time left.
  if (entry == nullptr && painter_ && (!slice.isValid() || slice.elapsed() < kRenderSliceMs)) {
    entry = painter_->paint(place.index);
    ++pagesRendered_;
  }
  int width = place.width, height = place.height;
  gdi::BitmapPixels pixels;
  if (entry != nullptr && gdi::getBitmapPixels(entry->bitmap.get(), &pixels)) {
    const QImage image(pixels.data, pixels.width, pixels.height, pixels.stride, QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(place.left, place.top, image);
    // The frame and the number follow the cached bitmap's real size, which can differ from the
    // layout's size.
    width = pixels.width;
    height = pixels.height;
  } else {
    // Not rendered yet: a blank sheet in its place until the next paint.
    painter.fillRect(place.left, place.top, width, height, Qt::white);
    // Only a page with no cache entry asks for another paint; an entry whose pixels cannot be read
    // stays white.
    if (entry == nullptr) *pending = true;
  }
  if (place.index < static_cast<int>(selection_.size()) && selection_[static_cast<std::size_t>(place.index)]) {
    painter.setPen(QPen(kSelectionColour, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(place.left - 1, place.top - 1), QPoint(place.left + width + 1, place.top + height)));
  }
  if (showNumbers_) {
    const std::string number = std::to_string(place.index + 1);
    // The number's start is moved 10 pixels left of the centre per digit, so "12" starts 20 pixels
    // left of it. y is the baseline, which puts the text 2 pixels below the page.
    const int x = place.left + width / 2 - 10 * static_cast<int>(number.size());
    const int y = place.top + height + 2 + painter.fontMetrics().ascent();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(x, y, QString::fromStdString(number));
  }
}

void PageView::paintDropLine(QPainter& painter, const ClientArea& area) {
  if (mode_ != Mode::Dragging || !dropTarget_.found) return;
  // The line appears only where a release would ask, by the same rule the release uses.
  const MoveQuestion question =
      moveQuestion(selection_, dropTarget_.page, dropPoint_.x(), dropTarget_.centreX, layout_.pageCount());
  if (!question.ask) return;
  const bool before = question.target < 0;
  const PagePlace page = layout_.place(before ? 0 : question.target, area);
  const int halfGapX = static_cast<int>(layout_.gap() * layout_.scaleX() / 2);
  const int halfGapY = static_cast<int>(layout_.gap() * layout_.scaleY() / 2);
  painter.setPen(QPen(kSelectionColour, 3));
  // With a single column the line is horizontal, in the gap above page 0 or below the target; with
  // more columns it is vertical, in the gap to the left or right.
  if (layout_.columns() == 1) {
    const int y = before ? page.top - halfGapY : page.top + page.height + halfGapY;
    painter.drawLine(page.left - 10, y, page.left + page.width + 10, y);
  } else {
    const int x = before ? page.left - halfGapX : page.left + page.width + halfGapX;
    painter.drawLine(x, page.top - 4, x, page.top + page.height + 4);
  }
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), background());
  renderPending_ = false;
  if (document_ == nullptr || layout_.pageCount() == 0) return;

  const ClientArea area = clientArea();
  const std::vector<PagePlace> pages = layout_.visiblePages(area);
  // Pages are rendered in slices only when every visible page fits in the
  // cache at once; otherwise a later slice would evict an earlier one and
  // the view would never settle, so everything is rendered now.
  QElapsedTimer slice;
  if (painter_) {
    int64_t largest = 0;
    for (const PagePlace& p : pages) largest = std::max<int64_t>(largest, int64_t{p.width} * p.height);
    // Six pages of up to 800 × 1000 make 4.8 million pixels. Only if that fits the cache's budget
    // does the timer start; otherwise it stays invalid and paintPage renders every page now.
    if (largest * static_cast<int64_t>(pages.size()) <= painter_->cache().pixelBudget()) slice.start();
  }
  bool pending = false;
  for (const PagePlace& place : pages) paintPage(painter, place, slice, &pending);
  paintDropLine(painter, area);
  if (!band_.isNull()) {
    QPen pen(Qt::black, 2, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(band_);
  }
  if (pending) {
    renderPending_ = true;
    // The update is posted through the event loop, so input is handled between slices. Because the
    // viewport is the context object, the call is dropped if the viewport is destroyed first.
    QTimer::singleShot(0, viewport(), [v = viewport()] { v->update(); });
  }
}

void PageView::keyPressEvent(QKeyEvent* event) {
  QScrollBar* v = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Up:
      // Up and Down with Alt or Control are left to the base class, not scrolled here.
      if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) break;
      v->setValue(std::max(0, v->value() - v->singleStep()));
      return;
    case Qt::Key_Down:
      if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) break;
      v->setValue(v->value() + v->singleStep());
      return;
    case Qt::Key_PageUp:
      // A value outside the range is clamped by the scroll bar.
      v->setValue(v->value() - v->pageStep());
      return;
    case Qt::Key_PageDown:
      v->setValue(v->value() + v->pageStep());
      return;
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void PageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    clearSelection();
    return;
  }
  if (event->button() != Qt::LeftButton || document_ == nullptr) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  const int hit = layout_.hitPage(clientArea(), pos.x(), pos.y());
  band_ = QRect();
  ClickModifier modifier = ClickModifier::None;
  if (event->modifiers() & Qt::ShiftModifier)
    modifier = ClickModifier::Shift;
  else if (event->modifiers() & Qt::ControlModifier)
    modifier = ClickModifier::Control;
  // Only a press on a page without modifiers, or a Shift press with nothing selected (which
  // applyClick treats as a plain click), is reported to pageClicked_; Control presses are not.
  const bool plain = hit >= 0 && (modifier == ClickModifier::None ||
                                  (modifier == ClickModifier::Shift && lowestSelected(selection_) < 0));
  // A plain press on one of several selected pages keeps them all, so they
  // can be dragged together; a release without a drag narrows the selection
  // to that page, as the click would have.
  narrowOnRelease_ = -1;
  if (modifier == ClickModifier::None && hit >= 0 && selection_[static_cast<std::size_t>(hit)] &&
      selectedPages(selection_).size() > 1)
    narrowOnRelease_ = hit;
  else
    applyClick(selection_, hit, modifier);
  if (plain && pageClicked_) pageClicked_(hit);
  viewport()->update();
  // This decides what a following move does: a press beside the pages clears the selection and so
  // starts a band, while a press on a page leaves it selected and so starts a drag.
  wasSelected_ = anySelected(selection_);
  mode_ = Mode::Pressed;
  pressPoint_ = pos;
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  // Moves without the left button, or after the interaction ended, drop any band.
  if (!(event->buttons() & Qt::LeftButton) || mode_ == Mode::Idle) {
    band_ = QRect();
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (mode_ == Mode::Pressed) {
    if (wasSelected_) {
      // A small tremble of the hand during a click is no drag.
      if ((pos - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
      mode_ = Mode::Dragging;
      setCursor(Qt::DragMoveCursor);
    } else {
      mode_ = Mode::Banding;
      // The band starts at the first move's position, not at the press point.
      bandStart_ = pos;
    }
  }
  if (mode_ == Mode::Dragging) {
    // Near the edges the view scrolls, so pages out of sight can be reached.
    QScrollBar* v = verticalScrollBar();
    // The view scrolls one line per move event while the pointer is above or below the viewport.
    if (pos.y() < 0) v->setValue(v->value() - v->singleStep());
    if (pos.y() >= viewport()->height()) v->setValue(v->value() + v->singleStep());
    dropPoint_ = pos;
    // The target is kept so that paintDropLine can draw where the pages would go.
    dropTarget_ = layout_.dropTarget(clientArea(), pos.x(), pos.y());
  } else {
    band_ = QRect(bandStart_, pos).normalized();
  }
  viewport()->update();
}

void PageView::endInteraction() {
  mode_ = Mode::Idle;
  band_ = QRect();
  dropTarget_ = DropTarget{};
  unsetCursor();
  viewport()->update();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || document_ == nullptr) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  // endInteraction clears the mode and the band, so both are copied before it runs.
  const Mode mode = mode_;
  const QRect band = band_;
  endInteraction();
  // The selection is narrowed only when the press turned into neither a drag nor a band.
  if (mode == Mode::Pressed && narrowOnRelease_ >= 0) {
    applyClick(selection_, narrowOnRelease_, ClickModifier::None);
    wasSelected_ = true;
  }
  narrowOnRelease_ = -1;
  if (mode == Mode::Banding) {
    std::fill(selection_.begin(), selection_.end(), 0);
    // A QRect's right and bottom are inclusive, while pagesInBand compares with exclusive edges,
    // so 1 is added to each.
    for (int page : layout_.pagesInBand(clientArea(), band.left(), band.top(), band.right() + 1, band.bottom() + 1))
      selection_[static_cast<std::size_t>(page)] = 1;
    wasSelected_ = anySelected(selection_);
    viewport()->update();
  } else if (mode == Mode::Dragging) {
    const DropTarget target = layout_.dropTarget(clientArea(), pos.x(), pos.y());
    if (!target.found || layout_.pageCount() <= 1) return;
    const MoveQuestion question =
        moveQuestion(selection_, target.page, pos.x(), target.centreX, layout_.pageCount());
    if (!question.ask) return;
    const int answer = platform::showMessageBox(question.text, viewer::viewerString(viewer::kStrMovingPages),
                                                platform::kMbYesNo | platform::kMbIconQuestion);
    // The handler gets a copy of the selection, not selection_ itself.
    if (answer == platform::kIdYes && move_) move_(Selection(selection_), question.target);
  }
}

}  // namespace vellora::editor
