// The editor window and its page views on Qt's offscreen platform: what it
// is built with (title, zoom, splitter, menus, toolbar), the mouse (clicks,
// band, drag with its question), the keys (scrolling, select all, delete,
// moves, undo), Insert through the file dialog, closing with the save
// question answered from a timer, and painting (selection frame, only the
// visible pages of a long document rendered).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_frame.h"
#include "editor/page_view.h"
#include "options/qt_dialogs.h"
#include "platform/message_box.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "viewer/strings.h"
#include "viewer/viewer_state.h"

using namespace vellora;
using namespace vellora::editor;
using vellora::testing::ScopedEnv;
using vellora::testing::TempRoot;

namespace {

// Answers the modal dialogs that open over the editor, one action each, in
// order, from a timer (they run their own event loops).
class ModalAnswerer {
 public:
  using Action = std::function<void(QWidget*)>;
  // The 20 ms timer keeps firing inside a modal dialog's own event loop. The answerer must
  // therefore be built before the action that opens the dialog and live until that action returns.
  explicit ModalAnswerer(std::vector<Action> actions) : actions_(std::move(actions)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  // Counts how many scripted actions have run, for comparison with the dialogs expected to open.
  std::size_t answered() const { return next_; }
  std::vector<QString> texts;  // message box texts

 private:
  void tick() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog still on screen after being answered is marked, so a later tick neither acts on it
    // twice nor spends the next action on it.
    if (!modal || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    // The text of every message box is recorded before acting, whether or not an action is left
    // for it.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) texts.push_back(box->text());
    // Actions run in the order given, one per newly seen dialog.
    if (next_ < actions_.size()) {
      actions_[next_++](modal);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      // One more than expected: fail rather than wait for ever.
      ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString();
      dialog->reject();
    }
  }
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  QTimer timer_;
};

// The returned action clicks the given standard button. If the modal is not a message box with
// that button, the test fails and the dialog is rejected so its loop ends.
ModalAnswerer::Action press(QMessageBox::StandardButton which) {
  return [which](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->button(which) == nullptr) {
      ADD_FAILURE() << "not the message box expected";
      if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
      return;
    }
    box->button(which)->click();
  };
}

// The returned action types path into a file dialog and closes it; any other dialog fails the test
// and is rejected.
ModalAnswerer::Action chooseFile(std::string path) {
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      ADD_FAILURE() << "not a file dialog";
      if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
      return;
    }
    // The name typed in full, then done() rather than accept(): the
    // dialog's own checks race with its directory model on a busy machine.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_NE(edit, nullptr);
    if (edit != nullptr) edit->setText(QString::fromStdString(path));
    // The dialog must report the typed name as its selection before it is closed.
    EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), path);
    // The dialog is accepted only when the name could be typed, so a dialog without the field
    // closes as cancelled.
    static_cast<QDialog*>(dialog)->done(edit != nullptr ? QDialog::Accepted : QDialog::Rejected);
  };
}

// Each test writes a Main file with pages pages and a two-page Other file, then loads Main. The
// frame comes from makeFrame, and the finders below use its guard.
class EditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeDoc("main.pdf", pages, "Main"));
    ASSERT_TRUE(writeDoc("other.pdf", 2, "Other"));
    state.navPath = root.file("main.pdf");
    state.docName = "Quarterly Report";
    ASSERT_TRUE(state.document.load(state.navPath));
  }
  bool writeDoc(const std::string& name, int count, const std::string& title) {
    vellora::testing::FixtureOptions options;
    options.pages = count;
    options.title = title;
    options.textLines = 3;
    return vellora::testing::writeProductPdf(root.file(name), options);
  }
  // A shown editor; deleted on close like the viewer makes it.
  EditorFrame* makeFrame(QRect placement = QRect(40, 30, 900, 650)) {
    // Qt owns the frame: WA_DeleteOnClose deletes it when a close is accepted, and the QPointer
    // guard becomes null then.
    auto* frame = new EditorFrame(state, placement);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // Counts calls to the closed handler, which the close tests compare with whether the window
    // went away.
    frame->setClosedHandler([this] { ++closedCalls; });
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    guard = frame;
    return frame;
  }
  // Deletes a frame still open at the end. After an accepted close, guard is null and the delete
  // does nothing.
  void TearDown() override { delete guard.data(); }

  // These finders look up children by object name through guard, so makeFrame must have run first.
  PageView* thumbnails() { return guard->findChild<PageView*>(QStringLiteral("thumbnails")); }
  PageView* pageView() { return guard->findChild<PageView*>(QStringLiteral("pages")); }
  QAction* action(const char* name) { return guard->findChild<QAction*>(QString::fromLatin1(name)); }
  static QPoint centreOf(PageView* view, int page) {
    const PagePlace p = view->layout().place(page, view->clientArea());
    return QPoint(p.centreX(), p.centreY());
  }
  // A quarter and three quarters of the way across a page land in its left and right halves, the
  // two sides the drop rules tell apart.
  static QPoint leftHalfOf(PageView* view, int page) {
    const PagePlace p = view->layout().place(page, view->clientArea());
    return QPoint(p.left + p.width / 4, p.centreY());
  }
  static QPoint rightHalfOf(PageView* view, int page) {
    const PagePlace p = view->layout().place(page, view->clientArea());
    return QPoint(p.left + p.width * 3 / 4, p.centreY());
  }
  std::string image() const {
    return std::string(state.document.image(), static_cast<std::size_t>(state.document.imageLength()));
  }
  // A drag with the left button from one point to another in steps.
  static void drag(QWidget* viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(viewport, from + (to - from) * i / 4);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
  }

  // A derived fixture's constructor sets this before SetUp writes main.pdf with this many pages.
  int pages = 6;
  TempRoot root;
  ScopedEnv english{"LANGUAGE", "en"};
  viewer::ViewerState state;
  QPointer<EditorFrame> guard;
  int closedCalls = 0;
};

// Returns the selected page indices of a view, lowest first.
std::vector<int> selected(PageView* view) { return selectedPages(view->selection()); }

TEST_F(EditorWindowTest, BuiltWithTitleZoomSplitterMenusAndToolbar) {
  EditorFrame* frame = makeFrame(QRect(40, 30, 900, 650));
  QApplication::processEvents();
  EXPECT_EQ(frame->frameGeometry(), QRect(40, 30, 900, 650)) << "at the viewer's place and size";
  // The title uses docName when no Save As copy is set.
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Vellora - Quarterly Report * "));
  auto* zoom = frame->findChild<QComboBox*>(QStringLiteral("zoom"));
  ASSERT_NE(zoom, nullptr);
  QStringList items;
  for (int i = 0; i < zoom->count(); ++i) items << zoom->itemText(i);
  EXPECT_EQ(items.join(','), QStringLiteral("200%,150%,100%,80%,50%,40%,20%,10%"));
  // The zoomed view starts at 80% in one column, and the thumbnails at 10% in two.
  EXPECT_EQ(zoom->currentText(), QStringLiteral("80%"));
  EXPECT_DOUBLE_EQ(pageView()->layout().zoom(), 0.8);
  EXPECT_EQ(pageView()->layout().columns(), 1);
  EXPECT_DOUBLE_EQ(thumbnails()->layout().zoom(), 0.1);
  EXPECT_EQ(thumbnails()->layout().columns(), 2);
  EXPECT_EQ(thumbnails()->pageCount(), pages);

  auto* splitter = frame->findChild<QSplitter*>(QStringLiteral("splitter"));
  ASSERT_NE(splitter, nullptr);
  // The left pane keeps 260 pixels whether the window grows or shrinks.
  EXPECT_EQ(splitter->sizes().value(0), 260);
  frame->resize(1200, 700);
  QApplication::processEvents();
  EXPECT_EQ(splitter->sizes().value(0), 260) << "the left pane keeps its width";
  frame->resize(700, 500);
  QApplication::processEvents();
  EXPECT_EQ(splitter->sizes().value(0), 260);

  QStringList menus;
  for (QAction* a : frame->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus.join(','), QStringLiteral("&File,&Edit,&Help"));
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("toolbar"));
  ASSERT_NE(bar, nullptr);
  QStringList labels;
  // Separators and actions without text are left out, so only Save and Help are counted, and each
  // of them needs an icon.
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && !a->text().isEmpty()) labels << a->text();
  EXPECT_EQ(labels.join('|'), QStringLiteral("Save|Help"));
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  for (QAction* a : bar->actions()) {
    if (a->isSeparator() || a->text().isEmpty()) continue;
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  }
  // Undo starts disabled because there is no history yet.
  EXPECT_FALSE(action("undo")->isEnabled());
}

TEST_F(EditorWindowTest, TitleNamesTheSaveAsCopyAndZoomComboAppliesItsZoom) {
  state.savedAsPath = root.file("kept.pdf");
  EditorFrame* frame = makeFrame();
  // With savedAsPath set, the title shows that path instead of docName.
  EXPECT_EQ(frame->windowTitle(), QString::fromStdString("Vellora - " + root.file("kept.pdf") + " * "));
  auto* zoom = frame->findChild<QComboBox*>(QStringLiteral("zoom"));
  struct Case {
    int index;
    double zoom;
    double gap;
  } cases[] = {{7, 0.1, 200}, {6, 0.2, 20}, {0, 2.0, 20}, {3, 0.8, 20}};
  // Index 7 is 10% and gives the widened gap of 200; index 6 is 20%, where the gap is back to 20.
  for (const Case& c : cases) {
    zoom->setCurrentIndex(c.index);
    EXPECT_DOUBLE_EQ(pageView()->layout().zoom(), c.zoom);
    EXPECT_DOUBLE_EQ(pageView()->layout().gap(), c.gap);
    // Choosing a zoom hands focus to the page view. The check allows for a window that the
    // offscreen platform did not activate.
    EXPECT_TRUE(pageView()->hasFocus() || !frame->isActiveWindow());
  }
}

TEST_F(EditorWindowTest, ClicksSelectAndScrollTheZoomedView) {
  makeFrame();
  PageView* thumbs = thumbnails();
  QWidget* vp = thumbs->viewport();
  // Clicking thumbnail index 4 selects it and scrolls the page view so that page's row is at the
  // top, capped at the scroll bar's maximum.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(thumbs, 4));
  EXPECT_EQ(selected(thumbs), (std::vector<int>{4}));
  // The zoomed view shows page 5 at its top.
  EXPECT_EQ(pageView()->verticalScrollBar()->value(),
            std::min(pageView()->verticalScrollBar()->maximum(),
                     static_cast<int>(std::lround(pageView()->layout().rowTopPixels(4)))));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, centreOf(thumbs, 2));
  EXPECT_EQ(selected(thumbs), (std::vector<int>{2, 3, 4}));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(thumbs, 0));
  EXPECT_EQ(selected(thumbs), (std::vector<int>{0, 2, 3, 4}));
  // A right click on a page still clears the selection.
  QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, centreOf(thumbs, 3));
  EXPECT_TRUE(selected(thumbs).empty()) << "a right click clears";
  // A band from beside the pages selects what it touches.
  const PagePlace first = thumbs->layout().place(0, thumbs->clientArea());
  const PagePlace fourth = thumbs->layout().place(3, thumbs->clientArea());
  // Starting 5 pixels left of the first page begins a band rather than a drag. The band reaches
  // into page 3 and so takes pages 0 to 3.
  drag(vp, QPoint(first.left - 5, first.top + 2), QPoint(fourth.left + 10, fourth.top + 10));
  EXPECT_EQ(selected(thumbs), (std::vector<int>{0, 1, 2, 3}));
  // A click beside the pages clears.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(first.left - 5, first.top + 2));
  EXPECT_TRUE(selected(thumbs).empty());
}

TEST_F(EditorWindowTest, DragAsksAndMovesOnYes) {
  // The scripted answers are used in order: No for the first question and Yes for the second.
  platform::ScriptedMessageBoxes boxes({platform::kIdNo, platform::kIdYes});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  makeFrame();
  PageView* thumbs = thumbnails();
  QWidget* vp = thumbs->viewport();
  const std::string before = image();
  // Page 1 onto its own right half: nothing asked.
  drag(vp, leftHalfOf(thumbs, 0), rightHalfOf(thumbs, 0) + QPoint(0, 8));
  // The first page dropped after itself leaves the order as it is, so no question is shown.
  EXPECT_TRUE(boxes.shown().empty());
  // Page 1 onto the right half of page 3: asked; No keeps the order.
  drag(vp, centreOf(thumbs, 0), rightHalfOf(thumbs, 2));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Do you wish to move pages [1] to after page 3?");
  EXPECT_EQ(boxes.shown()[0].caption, "Moving Pages");
  // The question uses Yes/No buttons with the question icon.
  EXPECT_EQ(boxes.shown()[0].style, unsigned{platform::kMbYesNo | platform::kMbIconQuestion});
  EXPECT_EQ(image(), before);
  EXPECT_FALSE(state.modified);
  // Again with Yes: moved, views refreshed, selection gone.
  drag(vp, centreOf(thumbs, 0), rightHalfOf(thumbs, 2));
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_NE(image(), before);
  EXPECT_TRUE(state.modified);
  // A completed move clears the selection in the thumbnails.
  EXPECT_TRUE(selected(thumbnails()).empty());
  // Undo brings the exact bytes back.
  QTest::keyClick(guard.data(), Qt::Key_Z, Qt::ControlModifier);
  // Ctrl+Z goes back to the exact bytes loaded and clears the modified flag; Ctrl+Y then redoes
  // the move.
  EXPECT_EQ(image(), before);
  EXPECT_FALSE(state.modified);
  QTest::keyClick(guard.data(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_NE(image(), before);
}

TEST_F(EditorWindowTest, DragShowsWhereThePagesWouldLand) {
  platform::ScriptedMessageBoxes boxes({platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  makeFrame();
  PageView* thumbs = thumbnails();
  QWidget* vp = thumbs->viewport();
  const QPoint from = centreOf(thumbs, 0), to = rightHalfOf(thumbs, 2);
  // The button stays down here, so the drop line is painted while the check runs.
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(vp, from + (to - from) * i / 4);
  // After page 3, the first of its row: a line in the gap to its right.
  const PagePlace third = thumbs->layout().place(2, thumbs->clientArea());
  const PagePlace fourth = thumbs->layout().place(3, thumbs->clientArea());
  // The grab may be at a device pixel ratio above 1, so view coordinates are scaled by it before
  // pixels are read.
  const QImage shot = vp->grab().toImage();
  const qreal ratio = shot.devicePixelRatio();
  // x is the middle of the gap between pages 3 and 4 in the row. The line is blue (0, 0, 200), and
  // at least two of the seven pixels around x must show it.
  const int x = (third.left + third.width + fourth.left) / 2;
  int blue = 0;
  for (int dx = -3; dx <= 3; ++dx)
    if (shot.pixelColor(QPoint(static_cast<int>((x + dx) * ratio), static_cast<int>(third.centreY() * ratio))) ==
        QColor(0, 0, 200))
      ++blue;
  EXPECT_GE(blue, 2) << "the drop line between pages 3 and 4";
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
  ASSERT_EQ(boxes.shown().size(), 1u);
  // Once dropped, the line is gone.
  const QImage after = vp->grab().toImage();
  // After the release, the same pixel must no longer show the line's blue.
  EXPECT_NE(after.pixelColor(QPoint(static_cast<int>(x * ratio), static_cast<int>(third.centreY() * ratio))),
            QColor(0, 0, 200));
}

TEST_F(EditorWindowTest, DragToTheStartInTheZoomedView) {
  platform::ScriptedMessageBoxes boxes({platform::kIdYes});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EditorFrame* frame = makeFrame();
  frame->findChild<QComboBox*>(QStringLiteral("zoom"))->setCurrentIndex(7);  // 10%: several pages in sight
  PageView* view = pageView();
  QWidget* vp = view->viewport();
  // Selects pages 3 and 4 (indices 2 and 3) with a click and a Control click.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(view, 2));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centreOf(view, 3));
  // A drop 30 pixels left of the first page's left quarter lies left of its centre, which chooses
  // the start; the scripted Yes makes the move.
  drag(vp, centreOf(view, 3), leftHalfOf(view, 0) - QPoint(30, 0));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Do you wish to move pages [3, 4] to the start of the document?");
  EXPECT_TRUE(state.modified);
}

TEST_F(EditorWindowTest, KeysScrollSelectDeleteMoveAndUndo) {
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EditorFrame* frame = makeFrame();
  PageView* view = pageView();
  view->setFocus();
  QScrollBar* v = view->verticalScrollBar();
  // The document must be taller than 2000 pixels so the scroll steps below are not clamped.
  ASSERT_GT(v->maximum(), 2000);
  QTest::keyClick(view, Qt::Key_Down);
  // One Down step scrolls 12 pixels.
  EXPECT_EQ(v->value(), 12);
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(v->value(), 12 + 792) << "a page is the tallest page's height";
  QTest::keyClick(view, Qt::Key_PageUp);
  QTest::keyClick(view, Qt::Key_Up);
  QTest::keyClick(view, Qt::Key_Up);
  // PageUp brings 12 + 792 back to 12, the first Up reaches 0, and the second Up stays at 0.
  EXPECT_EQ(v->value(), 0);

  // Ctrl+A and Delete: refused with a message, nothing changed.
  const std::string before = image();
  QTest::keyClick(frame, Qt::Key_A, Qt::ControlModifier);
  // Ctrl+A selects every page, and deleting them all is refused.
  EXPECT_EQ(selected(thumbnails()).size(), static_cast<std::size_t>(pages));
  QTest::keyClick(frame, Qt::Key_Delete);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, viewer::viewerString(viewer::kStrCannotDeleteAll));
  EXPECT_EQ(image(), before);

  // Alt+Down moves page 2 down twice, keeping it selected; no question.
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 1));
  // Alt+Down and Ctrl+Down each move the page one place down, Alt+Up moves it one place up, and
  // the selection follows. The unchanged box count shows that no question is asked.
  QTest::keyClick(frame, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(selected(thumbnails()), (std::vector<int>{2}));
  QTest::keyClick(frame, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(selected(thumbnails()), (std::vector<int>{3}));
  QTest::keyClick(frame, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(selected(thumbnails()), (std::vector<int>{2}));
  EXPECT_EQ(boxes.shown().size(), 1u);
  const std::string moved = image();
  // Delete removes the selected page; three undos and the file's own bytes
  // are back, with Alt+Backspace as well as Ctrl+Z.
  QTest::keyClick(frame, Qt::Key_Delete);
  // Delete removes the one selected page.
  EXPECT_EQ(thumbnails()->pageCount(), pages - 1);
  QTest::keyClick(frame, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(image(), moved);
  // Three Alt+Backspace presses undo the three keyboard moves, which leaves undo disabled and redo
  // enabled; Ctrl+Shift+Z then redoes.
  for (int i = 0; i < 3; ++i) QTest::keyClick(frame, Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_EQ(image(), before);
  EXPECT_FALSE(action("undo")->isEnabled());
  EXPECT_TRUE(action("redo")->isEnabled());
  QTest::keyClick(frame, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_NE(image(), before);
}

TEST_F(EditorWindowTest, InsertPagesThroughTheFileDialog) {
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  makeFrame();
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 1));
  // Indices 1 and 4 are selected. After the insert the selection is cleared.
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(thumbnails(), 4));
  {
    // Each answerer lives in its own block, so its timer stops before the next action opens a
    // dialog.
    ModalAnswerer answerer({chooseFile(root.file("other.pdf"))});
    action("insertPages")->trigger();
    EXPECT_EQ(answerer.answered(), 1u);
  }
  EXPECT_EQ(thumbnails()->pageCount(), pages + 2);
  EXPECT_TRUE(selected(thumbnails()).empty());
  EXPECT_TRUE(state.modified);
  {
    // A file the engine refuses: the open-error box, nothing changed.
    ASSERT_TRUE(vellora::testing::writeFile(root.file("foreign.pdf"), "%PDF-1.4\n%%EOF\n"));
    ModalAnswerer answerer({chooseFile(root.file("foreign.pdf"))});
    // The engine refuses this file, so the open-error box goes to the scripted boxes and the page
    // count stays.
    action("appendPages")->trigger();
  }
  EXPECT_EQ(thumbnails()->pageCount(), pages + 2);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, viewer::viewerString(viewer::kStrFileOpenError));
  {
    // Cancelled: nothing.
    ModalAnswerer answerer({[](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); }});
    // Rejecting the dialog appends nothing.
    action("appendPages")->trigger();
  }
  EXPECT_EQ(thumbnails()->pageCount(), pages + 2);
}

TEST_F(EditorWindowTest, CloseCancelKeepsTheEditsNoReloadsTheFile) {
  // Real Qt message boxes are used here, so the ModalAnswerer answers the save question by
  // pressing their buttons.
  options::QtMessageBoxes qtBoxes;
  platform::ScopedMessageBoxPresenter presenter(&qtBoxes);
  EditorFrame* frame = makeFrame();
  const std::string file = image();
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 0));
  QTest::keyClick(frame, Qt::Key_Delete);
  const std::string edited = image();
  ASSERT_NE(edited, file);
  {
    ModalAnswerer answerer({press(QMessageBox::Cancel)});
    // Cancel keeps the window open: close returns false, the handler is not called and the edits
    // stay.
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0].toStdString(), viewer::viewerString(viewer::kStrSaveChanges));
  }
  EXPECT_TRUE(guard && guard->isVisible());
  EXPECT_EQ(closedCalls, 0);
  EXPECT_EQ(image(), edited);
  EXPECT_EQ(thumbnails()->pageCount(), pages - 1);
  {
    ModalAnswerer answerer({press(QMessageBox::No)});
    EXPECT_TRUE(frame->close());
  }
  // The frame's deletion on close is deferred; sending the posted deferred deletes lets the guard
  // become null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull()) << "deleted on close";
  EXPECT_EQ(closedCalls, 1);
  EXPECT_EQ(image(), file) << "the edits are dropped";
  // No discards the edits without writing the file and without asking the viewer to reload.
  EXPECT_EQ(vellora::testing::readFile(state.navPath), file) << "the shown file is untouched";
  EXPECT_TRUE(state.modified) << "No leaves the flag as it was";
  EXPECT_FALSE(state.reloadViewer);

  // The next editor starts from the file's content; closing unchanged asks
  // nothing (modified is still set, so it asks; answer Yes saves).
  EditorFrame* again = makeFrame();
  // The new editor loads the file's six pages, not the dropped edits.
  EXPECT_EQ(thumbnails()->pageCount(), pages);
  {
    ModalAnswerer answerer({press(QMessageBox::Yes)});
    // The modified flag left set makes close ask the question. Yes saves, clears the flag and asks
    // the viewer to reload.
    EXPECT_TRUE(again->close());
  }
  EXPECT_EQ(closedCalls, 2);
  EXPECT_FALSE(state.modified);
  EXPECT_TRUE(state.reloadViewer);
}

TEST_F(EditorWindowTest, CloseYesSavesOverTheShownFileAndTheCopy) {
  platform::ScriptedMessageBoxes boxes({platform::kIdYes});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  state.savedAsPath = root.file("copy.pdf");
  EditorFrame* frame = makeFrame();
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 2));
  QTest::keyClick(frame, Qt::Key_Delete);
  const std::string edited = image();
  // With the scripted Yes, close saves the edited bytes to both the shown file and the Save As
  // copy, and qpdf must accept the copy.
  EXPECT_TRUE(frame->close());
  EXPECT_EQ(closedCalls, 1);
  EXPECT_EQ(vellora::testing::readFile(state.navPath), edited);
  EXPECT_EQ(vellora::testing::readFile(state.savedAsPath), edited);
  EXPECT_EQ(vellora::testing::runProgram({"qpdf", "--check", state.savedAsPath}), 0);
  EXPECT_TRUE(state.reloadViewer);
  EXPECT_FALSE(state.modified);
}

TEST_F(EditorWindowTest, CloseWithoutChangesAsksNothing) {
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EditorFrame* frame = makeFrame();
  // An unmodified document closes without a question.
  EXPECT_TRUE(frame->close());
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(closedCalls, 1);
}

TEST_F(EditorWindowTest, SaveFailureKeepsEverything) {
  platform::ScriptedMessageBoxes boxes({platform::kIdYes});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EditorFrame* frame = makeFrame();
  const std::string file = vellora::testing::readFile(state.navPath);
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 2));
  QTest::keyClick(frame, Qt::Key_Delete);
  // A path in a folder that does not exist makes the save fail.
  state.navPath = root.file("no-such-folder/main.pdf");
  QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
  // The failed Ctrl+S shows one box and keeps the modified flag set.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(state.modified);
  // Closing with Yes and a failing save leaves the editor open.
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(closedCalls, 0);
  // The real main.pdf still holds its loaded bytes.
  EXPECT_EQ(vellora::testing::readFile(root.file("main.pdf")), file);
  state.navPath = root.file("main.pdf");
}

TEST_F(EditorWindowTest, OpenAnotherFileAsksFirstAndRetitles) {
  // The first open's question is answered Cancel. The second is answered No, and that open goes on
  // to the file dialog.
  platform::ScriptedMessageBoxes boxes({platform::kIdCancel, platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EditorFrame* frame = makeFrame();
  QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbnails(), 2));
  QTest::keyClick(frame, Qt::Key_Delete);
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);  // Cancel: nothing
  EXPECT_EQ(thumbnails()->pageCount(), pages - 1);
  {
    ModalAnswerer answerer({chooseFile(root.file("other.pdf"))});
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);  // No, then the file
    EXPECT_EQ(answerer.answered(), 1u);
  }
  EXPECT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(state.navPath, root.file("other.pdf"));
  EXPECT_EQ(thumbnails()->pageCount(), 2);
  // The opened file starts with an empty history, and the title still uses docName.
  EXPECT_FALSE(action("undo")->isEnabled());
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Vellora - Quarterly Report * "));
}

TEST_F(EditorWindowTest, PaintsTheSelectionFrameAndPageNumbers) {
  makeFrame();
  PageView* thumbs = thumbnails();
  QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(thumbs, 3));
  const QImage shot = thumbs->viewport()->grab().toImage();
  const PagePlace p = thumbs->layout().place(3, thumbs->clientArea());
  const qreal ratio = shot.devicePixelRatio();
  // Reads a view pixel from the grab, scaled by the device pixel ratio.
  auto at = [&](int x, int y) { return shot.pixelColor(QPoint(static_cast<int>(x * ratio), static_cast<int>(y * ratio))); };
  // A selected page is framed in blue one pixel outside its edges.
  EXPECT_EQ(at(p.left - 1, p.centreY()), QColor(0, 0, 200)) << "the frame's left edge";
  EXPECT_EQ(at(p.centreX(), p.top - 1), QColor(0, 0, 200)) << "the frame's top edge";
  const PagePlace other = thumbs->layout().place(2, thumbs->clientArea());
  EXPECT_NE(at(other.left - 1, other.centreY()), QColor(0, 0, 200)) << "no frame around an unselected page";
  // The inside of a rendered page is white paper somewhere.
  EXPECT_EQ(at(p.left + 2, p.top + 2), QColor(Qt::white));
  // Something dark under the page: its number.
  bool dark = false;
  // The number is looked for within 20 pixels below the page, as any pixel with lightness under
  // 100.
  for (int y = p.top + p.height + 2; y < p.top + p.height + 20; ++y)
    for (int x = p.left; x < p.left + p.width; ++x)
      if (at(x, y).lightness() < 100) dark = true;
  EXPECT_TRUE(dark);
}

class LongDocumentTest : public EditorWindowTest {
 protected:
  // Set here so that SetUp, which runs after the constructor, writes a 400-page main.pdf.
  LongDocumentTest() { pages = 400; }
};

TEST_F(LongDocumentTest, RendersOnlyWhatIsInSight) {
  makeFrame();
  QApplication::processEvents();
  // Waits up to about half a second for both views to finish rendering.
  for (int i = 0; i < 50 && (thumbnails()->renderPending() || pageView()->renderPending()); ++i) QTest::qWait(10);
  const int visible = static_cast<int>(thumbnails()->layout().visiblePages(thumbnails()->clientArea()).size());
  EXPECT_GT(visible, 0);
  // Twice the visible count allows some margin, but it is far below the 400 pages.
  EXPECT_LE(thumbnails()->pagesRendered(), visible * 2) << "pages out of sight were rendered";
  // Scrolling to the end renders the pages there, not those on the way.
  thumbnails()->verticalScrollBar()->setValue(thumbnails()->verticalScrollBar()->maximum());
  for (int i = 0; i < 50; ++i) {
    QApplication::processEvents();
    if (!thumbnails()->renderPending()) break;
    QTest::qWait(10);
  }
  // After the jump to the end, the total may grow only to four times the visible count, not by the
  // pages scrolled past. The hit test confirms that the last page is now in sight.
  EXPECT_LE(thumbnails()->pagesRendered(), visible * 4);
  EXPECT_EQ(thumbnails()->layout().hitPage(thumbnails()->clientArea(), centreOf(thumbnails(), 399).x(),
                                           centreOf(thumbnails(), 399).y()),
            399);
}

TEST_F(LongDocumentTest, DraggingBelowTheViewScrollsItDown) {
  platform::ScriptedMessageBoxes boxes({platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  makeFrame();
  PageView* thumbs = thumbnails();
  QWidget* vp = thumbs->viewport();
  const QPoint from = centreOf(thumbs, 0);
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
  // A 20-pixel move with the button down starts the drag.
  QTest::mouseMove(vp, from + QPoint(0, 20));
  const QPoint below(from.x(), vp->height() + 5);
  // The pointer is held 5 pixels below the view and moved one pixel back and forth so move events
  // keep coming; this must scroll the view down.
  for (int i = 0; i < 30; ++i) QTest::mouseMove(vp, below + QPoint(0, i % 2));
  EXPECT_GT(thumbs->verticalScrollBar()->value(), 0) << "pages out of sight can be reached";
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, below);
  // Released outside the view: the nearest page in sight is the target.
  EXPECT_LE(boxes.shown().size(), 1u);
}

}  // namespace
