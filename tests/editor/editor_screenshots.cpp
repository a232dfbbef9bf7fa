// Pictures of the editor for a person to look at: a 20-page printed
// document with thumbnails selected, and a drag in progress with its drop
// line. Run under Xvfb by tests/editor/screenshots.sh, once per language.
//
//   editor_screenshots OUTPUT_PREFIX     (writes PREFIX.png and PREFIX-drag.png)
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/editor_frame.h"
#include "editor/page_view.h"
#include "platform/message_box.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "viewer/viewer_state.h"

using namespace vellora;

namespace {

QPoint centreOf(editor::PageView* view, int page) {
  const editor::PagePlace p = view->layout().place(page, view->clientArea());
  return QPoint(p.centreX(), p.centreY());
}

void settle(editor::PageView* a, editor::PageView* b) {
  for (int i = 0; i < 200; ++i) {
    QApplication::processEvents();
    if (!a->renderPending() && !b->renderPending()) break;
    QTest::qWait(5);
  }
  QTest::qWait(50);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: editor_screenshots OUTPUT_PREFIX\n");
    return 2;
  }
  const std::string prefix = argv[1];
  char folder[] = "/tmp/editor_shots_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/Quarterly Report.pdf";
  testing::FixtureOptions options;
  options.pages = 20;
  options.title = "Quarterly Report";
  options.links = {"https://example.com/report"};
  if (!testing::writeProductPdf(path, options)) return 1;

  viewer::ViewerState state;
  state.navPath = path;
  state.docName = "Quarterly Report";
  if (!state.document.load(path)) return 1;
  platform::ScriptedMessageBoxes boxes({platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);

  editor::EditorFrame frame(state, QRect(0, 0, 1000, 720));
  frame.show();
  if (!QTest::qWaitForWindowExposed(&frame)) return 1;
  auto* thumbnails = frame.findChild<editor::PageView*>(QStringLiteral("thumbnails"));
  auto* pages = frame.findChild<editor::PageView*>(QStringLiteral("pages"));
  QWidget* vp = thumbnails->viewport();

  // Thumbnails 2 to 4 and 7 selected; the zoomed view at page 2.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails, 1));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, centreOf(thumbnails, 3));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(thumbnails, 6));
  settle(thumbnails, pages);
  if (!frame.grab().save(QString::fromStdString(prefix + ".png"))) return 1;

  // A drag of the selection, held between pages 5 and 6.
  const QPoint from = centreOf(thumbnails, 2);
  const editor::PagePlace target = thumbnails->layout().place(4, thumbnails->clientArea());
  const QPoint to(target.left + target.width * 3 / 4, target.centreY());
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
  for (int i = 1; i <= 6; ++i) QTest::mouseMove(vp, from + (to - from) * i / 6);
  settle(thumbnails, pages);
  if (!frame.grab().save(QString::fromStdString(prefix + "-drag.png"))) return 1;
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);  // answered No

  state.modified = false;
  frame.close();
  std::remove(path.c_str());
  rmdir(folder);
  return 0;
}
