// The options sheet on Qt's offscreen platform: tabs, buttons, the leaving
// rule (stores on leaving, refusal, Cancel, pages never visited), keyboard
// use, help, velloptions with another printer and port, and a job printed
// through vellspool with the protection switched on in the sheet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "options/options_sheet.h"
#include "options/page_widgets.h"
#include "settings/password_scramble.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::options;
using vellora::testing::programPath;
using vellora::testing::runProgram;
using vellora::testing::TempRoot;
namespace port = vellora::settings::port;
namespace printer = vellora::settings::printer;

namespace {

// Answers the modal dialogs that open over the sheet, one action each, in
// order, from a timer (the dialogs run their own event loops).
class ModalAnswerer {
 public:
  using Action = std::function<void(QWidget*)>;
  // The timer fires every 20 ms even while a dialog's own event loop is running, so a call that
  // opens a modal dialog only returns after the action meant for that dialog has run.
  ModalAnswerer(QWidget* sheet, std::vector<Action> actions) : sheet_(sheet), actions_(std::move(actions)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  // Counts actions run, not dialogs seen: a dialog that arrives after the actions are used up is
  // still recorded in titles but not counted here.
  std::size_t answered() const { return next_; }
  std::vector<QString> titles;  // window titles of the dialogs answered
  std::vector<QString> texts;   // message box texts

 private:
  void tick() {
    QWidget* modal = QApplication::activeModalWidget();
    // The "answered" property marks a dialog on its first sighting, so a dialog that stays open
    // across ticks, for example while its action is still typing, gets exactly one action.
    if (!modal || modal == sheet_ || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    titles.push_back(modal->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(modal)) texts.push_back(box->text());
    // With no action left the dialog stays open, and the test would hang until it closes some
    // other way.
    if (next_ < actions_.size()) actions_[next_++](modal);
  }
  QWidget* sheet_;
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  // Declared last so it is destroyed first, which stops the timeout lambda before the vectors it
  // writes are gone.
  QTimer timer_;
};

// The lambda keeps the raw pointer, so callers pass string literals that outlive the dialog. The
// ASSERT inside leaves only the lambda, not the test, when the edit is missing.
ModalAnswerer::Action typePassword(const char* text) {
  return [text](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, QString::fromUtf8(text));
    QTest::keyClick(edit, Qt::Key_Return);
  };
}
// Escape rejects a QDialog, which counts as cancelling the confirmation.
ModalAnswerer::Action cancelDialog() {
  return [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}
// Fails the test if the dialog is not a message box; otherwise clicks its default button.
ModalAnswerer::Action pressDefault() {
  return [](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    box->defaultButton()->click();
  };
}

// Lists value names in index order until enumeration stops returning kRegOk. The tests compare
// this order exactly, and an unopenable key gives an empty list.
std::vector<std::string> valueNames(const settings::SettingsKey& key) {
  platform::RegKey open;
  std::vector<std::string> names;
  std::string name;
  if (key.open(open))
    for (uint32_t i = 0; open.enumValue(i, name) == platform::kRegOk; ++i) names.push_back(name);
  return names;
}

class SheetTest : public ::testing::Test {
 protected:
  // Captions are compared in English, so each test starts with LANGUAGE=en even if an earlier test
  // switched it.
  void SetUp() override { setenv("LANGUAGE", "en", 1); }
  template <typename T>
  T* find(OptionsSheet& sheet, const char* name) {
    // A missing child adds a failure naming it, and the pointer is still returned to the caller.
    T* widget = sheet.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void clickTab(OptionsSheet& sheet, int index) {
    // Clicks the centre of the tab's rectangle so the switch goes through the tab bar's mouse
    // path, as a user's click would.
    QTest::mouseClick(sheet.tabBar(), Qt::LeftButton, {}, sheet.tabBar()->tabRect(index).center());
  }

  TempRoot root_;
  // One target and one viewer per test, shared by every sheet the test builds, so values written
  // by one sheet are visible to the checks that follow.
  OptionsTarget target_;
  SecuritySettings viewer_;
};

}  // namespace

TEST_F(SheetTest, TitleTabsAndButtons) {
  OptionsSheet sheet(target_, viewer_);
  EXPECT_EQ(sheet.windowTitle(), "Vellora Options");
  ASSERT_EQ(sheet.tabBar()->count(), 5);
  // The trailing space in the last caption is part of the expected text.
  const char* captions[] = {"&General", "&Next Action", "Securit&y", "Text &Watermark", "PDF &Stationery "};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet.tabBar()->tabText(i), captions[i]);
  EXPECT_EQ(sheet.currentPage(), 0);
  EXPECT_NE(sheet.page(0), nullptr);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(sheet.page(i), nullptr) << "made only when first chosen";
  EXPECT_FALSE(sheet.button(QDialogButtonBox::Apply)->isEnabled());
  EXPECT_TRUE(sheet.button(QDialogButtonBox::Help)->isEnabled());
  EXPECT_TRUE(sheet.button(QDialogButtonBox::Ok)->isDefault());

  // The second sheet reads LANGUAGE when it is constructed. The variable stays "de" until the next
  // SetUp resets it.
  setenv("LANGUAGE", "de", 1);
  OptionsSheet german(target_, viewer_);
  EXPECT_EQ(german.windowTitle(), "Vellora-Optionen");
  EXPECT_EQ(german.button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
}

TEST_F(SheetTest, OkWithoutVisitingWritesOnlyTheGeneralPage) {
  OptionsSheet sheet(target_, viewer_);
  sheet.show();
  QTest::mouseClick(sheet.button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  // Only the General page exists, so the port key holds its three values and nothing else, in this
  // enumeration order.
  EXPECT_EQ(valueNames(target_.portKey()),
            (std::vector<std::string>{"SaveFilenameAction", "DefaultSaveDir", "DefaultSaveFilename"}));
  EXPECT_EQ(valueNames(target_.printerKey()),
            (std::vector<std::string>{"resIndex", "jpegImageQuality", "imageDPI"}));
  struct stat st;
  // A failing stat means the template folder was never created.
  EXPECT_NE(stat((root_.path() + "/system/pdfWatermark").c_str(), &st), 0)
      << "the Stationery page never opened";
}

TEST_F(SheetTest, CancelKeepsWhatEarlierPagesStored) {
  OptionsSheet sheet(target_, viewer_);
  sheet.show();
  auto* saveAction = find<QComboBox>(sheet, "saveAction");
  auto* filename = find<QLineEdit>(sheet, "filename");
  // With the initial save action the file name is disabled; picking index 1 enables it.
  EXPECT_FALSE(filename->isEnabled()) << "save action 3";
  saveAction->setCurrentIndex(1);
  EXPECT_TRUE(filename->isEnabled());
  // Typed with a trailing slash; after storing, the value reads "/srv/out", so the slash is
  // dropped.
  QTest::keyClicks(find<QLineEdit>(sheet, "directory"), "/srv/out/");

  clickTab(sheet, 1);
  EXPECT_EQ(sheet.currentPage(), 1);
  // The default of 9 tells an absent value apart from a stored one.
  EXPECT_EQ(target_.portKey().readNumber(port::kSaveFilenameAction, 9), 1u) << "stored on leaving";
  EXPECT_EQ(target_.portKey().readText(port::kDefaultSaveDir), "/srv/out");
  auto* action = find<QComboBox>(sheet, "nextAction");
  // Next action 4 disables the command field and enables the bcc field.
  action->setCurrentIndex(4);
  EXPECT_FALSE(find<QLineEdit>(sheet, "command")->isEnabled());
  EXPECT_TRUE(find<QLineEdit>(sheet, "bcc")->isEnabled());

  QTest::mouseClick(sheet.button(QDialogButtonBox::Cancel), Qt::LeftButton);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  // Page 1 was being shown when Cancel was pressed, so nothing of it was written, while page 0's
  // values from leaving it remain.
  EXPECT_FALSE(target_.portKey().hasValue(port::kNextAction)) << "the current page is not stored";
  EXPECT_EQ(target_.portKey().readNumber(port::kSaveFilenameAction, 9), 1u);
}

TEST_F(SheetTest, SecurityPageRefusesWhileTheConfirmationIsCancelled) {
  OptionsSheet sheet(target_, viewer_);
  sheet.show();
  clickTab(sheet, 2);
  auto* protect = find<QCheckBox>(sheet, "protect");
  auto* userRequired = find<QCheckBox>(sheet, "userRequired");
  auto* userPassword = find<QLineEdit>(sheet, "userPassword");
  EXPECT_FALSE(userRequired->isEnabled());
  // The click lands 5 pixels in from the left edge, level with the middle of the box.
  QTest::mouseClick(protect, Qt::LeftButton, {}, QPoint(5, protect->height() / 2));
  ASSERT_TRUE(userRequired->isEnabled());
  EXPECT_FALSE(userPassword->isEnabled());
  QTest::mouseClick(userRequired, Qt::LeftButton, {}, QPoint(5, userRequired->height() / 2));
  ASSERT_TRUE(userPassword->isEnabled());
  EXPECT_EQ(userPassword->echoMode(), QLineEdit::Password);
  QTest::keyClicks(userPassword, "s3cret");

  {
    // Another tab: the confirmation is cancelled, the tab does not change.
    ModalAnswerer answers(&sheet, {cancelDialog()});
    clickTab(sheet, 0);
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_EQ(answers.titles, std::vector<QString>{"Confirm User Password "});
    EXPECT_EQ(sheet.currentPage(), 2);
    EXPECT_EQ(sheet.tabBar()->currentIndex(), 2);
    // A refused leave writes nothing from the Security page.
    EXPECT_FALSE(target_.portKey().hasValue(port::kSdEnabled));
  }
  {
    // OK does nothing while the page refuses.
    ModalAnswerer answers(&sheet, {cancelDialog()});
    // The click returns only after the confirmation has been cancelled again. The sheet stays open
    // and nothing is written.
    QTest::mouseClick(sheet.button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), 1u);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(userPassword->text(), "s3cret") << "everything stays as typed";
  }
  {
    // A mismatch says so and asks again; the match stores and closes.
    ModalAnswerer answers(&sheet, {typePassword("s3cr3t"), pressDefault(), typePassword("s3cret")});
    QTest::mouseClick(sheet.button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), 3u);
    // Only message boxes add to texts, so the two confirmation dialogs leave no entry.
    EXPECT_EQ(answers.texts, std::vector<QString>{"Password not confirmed. Please try again."});
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
  }
  EXPECT_EQ(target_.portKey().readNumber(port::kSdEnabled, 9), 1u);
  // The password is stored scrambled; unscrambling it with the scrambling key gives back the typed
  // text.
  EXPECT_EQ(settings::unscramblePassword(target_.portKey().readText(port::kSdUserPassword),
                                         settings::passwordScramblingKey()),
            "s3cret");
  EXPECT_TRUE(viewer_.enabled) << "the viewer's settings follow at once";
  EXPECT_EQ(viewer_.userPassword, "s3cret");
}

TEST_F(SheetTest, KeyboardAlone) {
  OptionsSheet sheet(target_, viewer_);
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

  // Tab from the tabs walks the page in reading order, then the buttons.
  sheet.tabBar()->setFocus();
  std::vector<QString> order;
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName());
  }
  // The file name is disabled for save action 3; Apply is disabled.
  EXPECT_EQ(order, (std::vector<QString>{"saveAction", "directory", "browse", "printerRes", "imageRes",
                                         "jpegQuality", "", ""}));
  EXPECT_EQ(QApplication::focusWidget(), sheet.button(QDialogButtonBox::Cancel));

  // Ctrl+Tab moves to the next tab, Alt+W follows the Watermark tab's mnemonic, and Ctrl+PageUp
  // goes back one tab. With protection off, leaving the Security page opens no dialog.
  QTest::keyClick(&sheet, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(sheet.currentPage(), 1);
  QTest::keyClick(&sheet, Qt::Key_W, Qt::AltModifier);  // Text &Watermark
  EXPECT_EQ(sheet.currentPage(), 3);
  QTest::keyClick(&sheet, Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(sheet.currentPage(), 2);

  // A mnemonic on a page reaches its control.
  clickTab(sheet, 3);
  QTest::keyClick(&sheet, Qt::Key_T, Qt::AltModifier);  // Diagonal &Text
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "watermarkText");
  QTest::keyClicks(QApplication::focusWidget(), "DRAFT");
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  // Escape rejects while the Watermark page is current, so the typed text is never stored.
  EXPECT_FALSE(target_.printerKey().hasValue(printer::kWatermark));
}

TEST_F(SheetTest, WatermarkAndHelpFromTheSheet) {
  const std::string opener = root_.file("opener");
  // The script writes its first argument to a temporary file and then renames it, so the poll
  // below never reads a half-written file.
  vellora::testing::writeFile(
      opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg.tmp\" && mv \"$0.arg.tmp\" \"$0.arg\"\n");
  chmod(opener.c_str(), 0755);
  // The sheet is expected to run the program named here with the help URL as its argument.
  setenv("VELLORA_SHELL_OPEN", opener.c_str(), 1);
  target_.portKey().writeText(port::kInstallDir, "/opt/vellora");

  OptionsSheet sheet(target_, viewer_);
  sheet.show();
  clickTab(sheet, 3);
  auto* style = find<QComboBox>(sheet, "style");
  // Outline style is the default, which is why the stored fragment starts "1 Tr" and uses the
  // stroke operator G.
  EXPECT_EQ(style->currentText(), "Stroke Text (outline only)");
  // The lone parenthesis must come out escaped as "A\(B" in the stored fragment.
  QTest::keyClicks(find<QLineEdit>(sheet, "watermarkText"), "A(B");
  QTest::mouseClick(sheet.button(QDialogButtonBox::Help), Qt::LeftButton);
  std::string got;
  // Polls for up to 100 × 50 ms = 5 s for the script's output file.
  for (int i = 0; i < 100 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = vellora::testing::readFile(opener + ".arg");
  }
  // Unset at once so no later test runs the script.
  unsetenv("VELLORA_SHELL_OPEN");
  EXPECT_EQ(got, "file:///opt/vellora/VelloraHelp.htm#configTextWm");

  QTest::mouseClick(sheet.button(QDialogButtonBox::Ok), Qt::LeftButton);
  const std::string fragment = target_.printerKey().readText(printer::kWatermark);
  EXPECT_EQ(fragment.substr(0, 10), "1 Tr 0.9 G") << fragment;
  EXPECT_NE(fragment.find("BT (A\\(B)Tj ET"), std::string::npos) << fragment;
  EXPECT_EQ(target_.printerKey().readText(printer::kWatermarkFontName), "Arial");
  // Arial at 35 points is what the page stores when no font is chosen.
  EXPECT_EQ(target_.printerKey().readNumber(printer::kWatermarkFontSize, 0), 35u);
}

TEST_F(SheetTest, VelloptionsEditsTheNamedPrinterAndPortAndEnds) {
  // The screenshot run visits every page in turn and then cancels, so all
  // but the last page store what they read.
  std::string out, err;
  const std::string shots = root_.file("shots");
  // No shell runs here, so the quotes reach velloptions as characters. The keys checked below have
  // no quotes, so the program removes them.
  int status = runProgram({programPath("velloptions"), "-config", "-printer=\"Other Printer\"",
                           "-port=\"PDFPORT7:\"", "--screenshot", shots},
                          &out, &err);
  // Exit status 1 stands for a cancelled sheet.
  EXPECT_EQ(status, 1) << err;  // cancelled
  const settings::SettingsKey port7 = settings::SettingsKey::forPort("PDFPORT7:");
  const settings::SettingsKey other = settings::SettingsKey::forPrinter("Other Printer");
  // A value of 3 shows the page was stored with the values it read when no value was present.
  EXPECT_EQ(port7.readNumber(port::kSaveFilenameAction, 9), 3u);
  EXPECT_EQ(port7.readNumber(port::kNextAction, 9), 3u);
  EXPECT_EQ(other.readNumber(printer::kResIndex, 9), 3u);
  EXPECT_FALSE(target_.portKey().hasValue(port::kSaveFilenameAction)) << "the default port is untouched";
  EXPECT_FALSE(target_.printerKey().hasValue(printer::kResIndex));
  for (const char* page : {"general", "nextaction", "security", "watermark", "stationery"})
    EXPECT_FALSE(vellora::testing::readFile(shots + "/options-" + page + ".png").empty()) << page;
}

TEST_F(SheetTest, ProtectionSwitchedOnInTheSheetAppliesToTheNextJob) {
  const std::string vellspool = programPath("vellspool");
  // Skipped, not failed, when the spooler binary is missing.
  if (access(vellspool.c_str(), X_OK) != 0) GTEST_SKIP() << "vellspool is not built";
  setenv("VELLORA_MONITOR_UI", "headless", 1);
  const std::string outDir = root_.file("output");
  mkdir(outDir.c_str(), 0755);
  std::string out, err;
  // The monitor writes jobs into outDir, with next action 1.
  ASSERT_EQ(
      runProgram({vellspool, "setup", "--monitor", "spoolq95", "DefaultSaveDir=" + outDir, "NextAction=1"},
                 &out, &err),
      0)
      << err;
  vellora::testing::FixtureOptions options;
  options.pages = 2;
  const std::string sample = root_.file("sample.pdf");
  ASSERT_TRUE(vellora::testing::writeProductPdf(sample, options));

  auto print = [&](const std::string& title) {
    EXPECT_EQ(runProgram({vellspool, "print", sample, "--title", title}, &out, &err), 0) << err;
    // Returns the path of the output file that the job with this title is expected to produce.
    return outDir + "/" + title + ".pdf";
  };
  const std::string before = print("Before");
  // qpdf exits with 2 for an unencrypted file and 0 for one that needs a password.
  EXPECT_EQ(runProgram({"qpdf", "--requires-password", before}), 2) << "not encrypted";

  {
    // The sheet lives only in this block and is destroyed before the second job is printed.
    OptionsSheet sheet(target_, viewer_);
    sheet.show();
    clickTab(sheet, 2);
    auto* protect = find<QCheckBox>(sheet, "protect");
    QTest::mouseClick(protect, Qt::LeftButton, {}, QPoint(5, protect->height() / 2));
    auto* userRequired = find<QCheckBox>(sheet, "userRequired");
    QTest::mouseClick(userRequired, Qt::LeftButton, {}, QPoint(5, userRequired->height() / 2));
    QTest::keyClicks(find<QLineEdit>(sheet, "userPassword"), "open-me");
    // Unchecked so printing stays allowed; the check below expects low-resolution printing allowed
    // and document assembly not allowed.
    find<QCheckBox>(sheet, "noPrinting")->setChecked(false);
    ModalAnswerer answers(&sheet, {typePassword("open-me")});
    QTest::mouseClick(sheet.button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
  }

  // Nothing restarted: the next job reads the new settings.
  const std::string after = print("After");
  EXPECT_EQ(runProgram({"qpdf", "--requires-password", after}), 0) << "needs the user password";
  // The encryption details can only be read with the user password typed in the sheet.
  ASSERT_EQ(runProgram({"qpdf", "--show-encryption", "--password=open-me", after}, &out), 0) << out;
  EXPECT_NE(out.find("print low resolution: allowed"), std::string::npos) << out;
  EXPECT_NE(out.find("modify document assembly: not allowed"), std::string::npos) << out;
  unsetenv("VELLORA_MONITOR_UI");
}
