// The editor over a long printed document: time from Edit to the first
// painted thumbnails and zoomed page, the thumbnail view scrolled from top
// to bottom one line per frame (and back over pages still cached), peak
// memory against the cache budget, and a move of 500 pages with its undo.
//
//   bench_editor [pages]        (default 1000; runs on the offscreen platform)
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/edit_session.h"
#include "editor/editor_frame.h"
#include "editor/page_view.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "viewer/viewer_state.h"

using namespace vellora;

namespace {

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Frames {
  std::vector<double> cached, rendering;
  void add(double t, bool rendered) { (rendered ? rendering : cached).push_back(t); }
};

void report(const char* name, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-34s  (none)\n", name);
    return;
  }
  std::sort(v.begin(), v.end());
  const double median = v[v.size() / 2];
  const double p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  std::printf("%-34s  frames %6zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", name, v.size(), median, p99,
              v.back());
}

// One step per frame: move the bar, paint at once, time the paint.
void scroll(editor::PageView* view, int from, int to, Frames* frames) {
  QScrollBar* bar = view->verticalScrollBar();
  const int step = bar->singleStep() * (to >= from ? 1 : -1);
  bar->setValue(from);
  for (int value = from; to >= from ? value <= to : value >= to; value += step) {
    bar->setValue(value);
    const int before = view->pagesRendered();
    QElapsedTimer t;
    t.start();
    view->viewport()->repaint();
    frames->add(ms(t), view->pagesRendered() != before);
    // Finish what a time slice left for later before the next step.
    while (view->renderPending()) view->viewport()->repaint();
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  QApplication app(argc, argv);

  char folder[] = "/tmp/bench_editor_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/printed.pdf";
  testing::FixtureOptions options;
  options.pages = pages;
  options.flate = true;
  if (!testing::writeProductPdf(path, options)) return 1;

  viewer::ViewerState state;
  state.navPath = path;
  state.docName = "bench";
  if (!state.document.load(path)) return 1;
  const long rssLoaded = peakRssKb();
  std::printf("document: %d pages, %d bytes; peak RSS after load %ld KiB\n", pages, state.document.imageLength(),
              rssLoaded);

  // Edit: build the window, show it, paint both panes. The first window of
  // the process also pays for Qt's and fontconfig's start (the viewer's
  // window has paid for it before anyone chooses Edit), so Edit is timed
  // twice: cold, and again as the viewer's second Edit.
  editor::EditorFrame* frame = nullptr;
  editor::PageView* thumbnails = nullptr;
  editor::PageView* zoomed = nullptr;
  for (const char* pass : {"cold", "warm"}) {
    delete frame;
    QElapsedTimer edit;
    edit.start();
    frame = new editor::EditorFrame(state, QRect(0, 0, 1200, 800));
    frame->show();
    thumbnails = frame->findChild<editor::PageView*>(QStringLiteral("thumbnails"));
    zoomed = frame->findChild<editor::PageView*>(QStringLiteral("pages"));
    const double built = ms(edit);
    // The window paints when the platform exposes it, from the event loop.
    double firstThumbnails = -1, firstPage = -1;
    while (firstThumbnails < 0 || firstPage < 0) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (firstThumbnails < 0 && thumbnails->pagesRendered() > 0) firstThumbnails = ms(edit);
      if (firstPage < 0 && zoomed->pagesRendered() > 0) firstPage = ms(edit);
    }
    while (thumbnails->renderPending() || zoomed->renderPending()) QApplication::processEvents();
    const double settled = ms(edit);
    std::printf("edit (%s): window built %.1f ms, first thumbnails painted %.1f ms, first zoomed page %.1f ms, "
                "every visible page drawn %.1f ms (%d thumbnails, %d zoomed)\n",
                pass, built, firstThumbnails, firstPage, settled, thumbnails->pagesRendered(),
                zoomed->pagesRendered());
  }

  // Scrolling the thumbnails: down over everything, then back up over the
  // last stretch, whose pages the cache still holds.
  Frames down, back;
  QScrollBar* bar = thumbnails->verticalScrollBar();
  QElapsedTimer whole;
  whole.start();
  scroll(thumbnails, 0, bar->maximum(), &down);
  const double downMs = ms(whole);
  const int stretch = std::min(bar->maximum(), bar->pageStep() * 20);
  scroll(thumbnails, bar->maximum(), bar->maximum() - stretch, &back);
  std::printf("thumbnail scroll top to bottom: %.0f ms in all, line %d px, %d pages rendered\n", downMs,
              bar->singleStep(), thumbnails->pagesRendered());
  report("  frames rendering an uncached row", down.rendering);
  report("  frames copying cached pages (down)", down.cached);
  report("  frames back up over cached pages", back.cached);
  report("  frames back up that rendered", back.rendering);

  const long rssAfterScroll = peakRssKb();
  const long budgetKb = static_cast<long>(PageBitmapCache::kPixelBudget * 4 / 1024);
  std::printf("memory: peak RSS %ld KiB; document loaded %ld KiB; cache budget %ld KiB per view (two views)\n",
              rssAfterScroll, rssLoaded, budgetKb);

  // A move of 500 pages and its undo, in the session and through the window.
  {
    editor::EditSession session(state);
    editor::Selection selection(static_cast<std::size_t>(state.document.pageCount()), 0);
    for (std::size_t i = 0; i < selection.size() && i < 1000; i += 2) selection[i] = 1;
    QElapsedTimer t;
    t.start();
    session.movePages(selection, state.document.pageCount() - 1);
    const double move = ms(t);
    t.restart();
    session.undo();
    const double undo = ms(t);
    t.restart();
    session.redo();
    const double redo = ms(t);
    std::printf("move of %zu selected pages: %.1f ms, undo %.1f ms, redo %.1f ms; history %zu KiB\n",
                editor::selectedPages(selection).size(), move, undo, redo, session.historyBytes() / 1024);
  }
  {
    QElapsedTimer t;
    editor::Selection every(static_cast<std::size_t>(thumbnails->pageCount()), 0);
    for (std::size_t i = 0; i < every.size(); i += 2) every[i] = 1;
    thumbnails->setSelection(every);
    // The same through the window: the keyboard move refreshes both views.
    t.restart();
    frame->findChild<QAction*>(QStringLiteral("movePagesDown"))->trigger();
    thumbnails->viewport()->repaint();
    zoomed->viewport()->repaint();
    std::printf("window: Alt+Down with 500 pages selected, views refreshed and painted: %.1f ms\n", ms(t));
  }
  std::printf("peak RSS at the end %ld KiB\n", peakRssKb());
  state.modified = false;
  delete frame;
  std::remove(path.c_str());
  rmdir(folder);
  return 0;
}
