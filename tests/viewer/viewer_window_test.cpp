// The viewer window on Qt's offscreen platform: title, toolbar with and
// without Archive, the Edit command's wiring, Save As from the window,
// closing (launch file deleted, placement stored unless minimised), and the
// program's open-error box answered from a timer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPdfDocument>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "options/qt_dialogs.h"
#include "platform/message_box.h"
#include "settings/registry_layout.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/temp_root.h"
#include "viewer/startup.h"
#include "viewer/strings.h"
#include "viewer/viewer_frame.h"
#include "viewer/viewer_program.h"

using namespace vellora;
using namespace vellora::viewer;
using vellora::testing::fileExists;
using vellora::testing::FixtureOptions;
using vellora::testing::readFile;
using vellora::testing::TempRoot;
using vellora::testing::writeProductPdf;
namespace port = vellora::settings::port;

namespace {

// Collects the text of each toolbar action in the order the bar holds them, leaving out
// separators, so the tests compare only the commands and not how they are grouped.
QStringList toolbarLabels(QToolBar* bar) {
  QStringList labels;
  for (QAction* a : bar->actions())
    if (!a->isSeparator()) labels << a->text();
  return labels;
}

// Each test gets a fresh temporary root holding a three-page fixture PDF, a state opened on it,
// and scripted message boxes installed for the whole test; presenter is declared after boxes, so
// it is destroyed first and never outlives the boxes it points to.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf = root.file("Report 3.pdf");
    FixtureOptions fixture;
    fixture.pages = 3;
    ASSERT_TRUE(writeProductPdf(pdf, fixture));
    // navPath and launchPath name the same file, so the shown file is also the launch file that
    // closing the window deletes.
    state.navPath = state.launchPath = pdf;
    state.fileName = "Report 3.pdf";
    state.docName = "Microsoft Word - Report 3.doc";
    // The state must already hold the opened file before any frame is built from it; an ASSERT in
    // SetUp stops the test body from running.
    ASSERT_TRUE(openShownFile(state));
  }
  TempRoot root;
  std::string pdf;
  ViewerState state;
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter{&boxes};
};

TEST_F(WindowTest, TitleToolbarAndCommands) {
  ViewerFrame frame(state);
  // The title is "Vellora - " followed by docName.
  EXPECT_EQ(frame.windowTitle(), "Vellora - Microsoft Word - Report 3.doc");
  EXPECT_EQ(toolbarLabels(frame.toolBar()),
            (QStringList{"Save As", "Send", "Edit", "Archive", "Options", "Help"}));
  EXPECT_FALSE(frame.action(kCmdEdit)->isEnabled()) << "no editor wired";
  EXPECT_EQ(frame.action(kCmdSend)->statusTip(), "Email PDF as an attachment");
  EXPECT_EQ(frame.action(kCmdArchive)->toolTip(), "Store PDF in Corvault");
  // QTRY_COMPARE keeps processing events until the count matches or the wait runs out, so loading
  // need not be finished when the constructor returns.
  QTRY_COMPARE(frame.pdfDocument()->pageCount(), 3);

  // Hiding the Archive button removes it from the toolbar only, and an empty docName leaves
  // nothing after the dash in the title.
  state.showCorvaultButton = false;
  state.docName.clear();
  ViewerFrame withoutArchive(state);
  EXPECT_EQ(toolbarLabels(withoutArchive.toolBar()),
            (QStringList{"Save As", "Send", "Edit", "Options", "Help"}));
  EXPECT_NE(withoutArchive.action(kCmdArchive), nullptr) << "the menu keeps its Archive item";
  EXPECT_EQ(withoutArchive.windowTitle(), "Vellora - ");
}

TEST_F(WindowTest, SaveAsFromTheWindowNamesTheTitle) {
  ViewerFrame frame(state);
  std::string askedFolder, askedName, askedFilter;
  // The stub records what the dialog was asked and returns a name without an extension; the checks
  // below expect ".pdf" to be added to it.
  frame.setSaveDialog([&](const std::string& folder, const std::string& name, const std::string& filter) {
    askedFolder = folder;
    askedName = name;
    askedFilter = filter;
    return root.file("copy");
  });
  frame.action(kCmdSaveAs)->trigger();
  EXPECT_EQ(askedName, "Report 3.pdf");
  EXPECT_EQ(askedFilter, "PDF Files (*.pdf)");
  EXPECT_TRUE(fileExists(root.file("copy.pdf")));
  // After a save, the title shows the saved path in place of docName.
  EXPECT_EQ(frame.windowTitle().toStdString(), "Vellora - " + root.file("copy.pdf"));
  // The next Save As starts in the folder chosen last.
  frame.action(kCmdSaveAs)->trigger();
  // The second Save As is asked to start in the folder of the path chosen before.
  EXPECT_EQ(askedFolder, root.path());
}

TEST_F(WindowTest, EditDisablesTheViewerUntilTheEditorCloses) {
  ViewerFrame frame(state);
  std::function<void()> finish;
  // The stub keeps the done callback instead of opening an editor, so the test decides when the
  // editor "closes".
  frame.setEditorStarter([&](ViewerFrame&, std::function<void()> done) { finish = std::move(done); });
  ASSERT_TRUE(frame.action(kCmdEdit)->isEnabled());
  // Set beforehand to show that triggering Edit clears it.
  state.reloadViewer = true;
  frame.action(kCmdEdit)->trigger();
  EXPECT_FALSE(frame.isEnabled());
  EXPECT_FALSE(state.reloadViewer) << "each editor starts with nothing to reload";
  ASSERT_TRUE(finish);
  // One flag per page: the first of three pages is selected, so two pages remain after the delete.
  std::vector<uint8_t> firstPage{1, 0, 0};
  ASSERT_TRUE(state.document.deletePages(firstPage));
  // With reloadViewer set when done runs, the frame reloads the document and its page count drops
  // from 3 to 2.
  state.reloadViewer = true;
  finish();
  EXPECT_TRUE(frame.isEnabled());
  QTRY_COMPARE(frame.pdfDocument()->pageCount(), 2);
}

TEST_F(WindowTest, ClosingDeletesTheLaunchFileAndStoresThePlace) {
  {
    ViewerFrame frame(state);
    frame.show();
    frame.move(40, 50);
    frame.resize(700, 600);
    frame.close();
  }
  EXPECT_FALSE(fileExists(pdf));
  ViewerState read;
  readStartupSettings(read);
  EXPECT_EQ(read.windowWidth, 700);
  EXPECT_EQ(read.windowHeight, 600);

  // Minimised: the place stays as stored, the file goes all the same.
  std::string second = root.file("second.pdf");
  ASSERT_TRUE(writeProductPdf(second, FixtureOptions{}));
  state.launchPath = second;
  {
    ViewerFrame frame(state);
    frame.show();
    frame.resize(300, 300);
    // A minimised window stores no placement on close, so the width of 700 from the first close is
    // still read back.
    frame.showMinimized();
    frame.close();
  }
  EXPECT_FALSE(fileExists(second));
  ViewerState again;
  readStartupSettings(again);
  EXPECT_EQ(again.windowWidth, 700);
}

TEST_F(WindowTest, TheProgramRunsTheWindowAndEndsWithOne) {
  // The hook schedules a close for when the event loop first runs; a window closed normally makes
  // the program return 1.
  int code =
      runViewerProgram(state, [](ViewerFrame& frame) { QTimer::singleShot(0, &frame, &QWidget::close); });
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(fileExists(pdf)) << "the file the viewer was started with goes";
}

TEST_F(WindowTest, AFileThatCannotBeShownGivesTheOpenErrorBoxAndExitZero) {
  // Real Qt message boxes replace the scripted ones here, so the open error appears as a real
  // modal box for the timer to find.
  options::QtMessageBoxes qtBoxes;
  platform::ScopedMessageBoxPresenter shown(&qtBoxes);
  std::string damaged = root.file("damaged.pdf");
  vellora::testing::writeFile(damaged, "%PDF-1.4 not really\n");
  ViewerState bad;
  bad.navPath = damaged;
  QString seenText, seenTitle;
  QTimer answer;
  // Polls every 20 ms because the box's modal loop blocks runViewerProgram; the handler records
  // the text and title before accepting, which lets the program go on and return.
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seenText = box->text();
      seenTitle = box->windowTitle();
      box->accept();
    }
  });
  answer.start();
  // bad has no launchPath, so nothing is deleted and the damaged file is still there afterwards.
  EXPECT_EQ(runViewerProgram(bad), 0);
  EXPECT_EQ(seenTitle, "File Open Error");
  EXPECT_TRUE(seenText.startsWith("The file could not be opened"));
  EXPECT_TRUE(fileExists(damaged)) << "kept";
}

TEST_F(WindowTest, EditOpensThePageEditorAndTheViewerWaits) {
  ViewerFrame frame(state);
  connectEditor(frame, state);
  frame.show();
  ASSERT_TRUE(frame.action(kCmdEdit)->isEnabled());
  frame.action(kCmdEdit)->trigger();
  EXPECT_FALSE(frame.isEnabled());
  QWidget* editor = nullptr;
  // The editor is found as the other visible top-level QMainWindow.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &frame && w->isVisible() && w->inherits("QMainWindow")) editor = w;
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Vellora - Microsoft Word - Report 3.doc * ");
  // QPointer turns null once the editor object is deleted; QTRY_VERIFY waits for that deletion,
  // while re-enabling the viewer is checked right after close.
  QPointer<QWidget> alive(editor);
  editor->close();  // nothing changed: no question
  EXPECT_TRUE(frame.isEnabled());
  QTRY_VERIFY(alive.isNull());
}

// Closes the first modal dialog that appears (with reject) and keeps its
// title.
class DialogCloser {
 public:
  // The timer runs from construction, so a dialog opened after the closer exists is found from
  // inside its own modal loop; title stays empty if no dialog appeared.
  DialogCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        dialog->reject();
      }
    });
    timer_.start();
  }
  QString title;

 private:
  QTimer timer_;
};

TEST_F(WindowTest, OptionsFromTheWindowAndWithConfig) {
  {
    ViewerFrame frame(state);
    // Created before the trigger, so its timer is already running when the options dialog blocks
    // in its modal loop.
    DialogCloser closer;
    frame.action(kCmdOptions)->trigger();
    EXPECT_EQ(closer.title, "Vellora Options");
  }
  // -config shows only the sheet: the file named by -nav stays.
  state.configMode = true;
  DialogCloser closer;
  // Config mode returns 0 after the sheet is rejected and leaves the file named by navPath in
  // place.
  EXPECT_EQ(runViewerProgram(state), 0);
  EXPECT_EQ(closer.title, "Vellora Options");
  EXPECT_TRUE(fileExists(pdf));
}

}  // namespace
