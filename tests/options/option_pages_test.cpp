// The pages' logic without a display, against a real registry store in a
// private machine root: what each page reads, enables, stores and refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/watermark_fragment.h"
#include "options/general_page.h"
#include "options/next_action_page.h"
#include "options/security_page.h"
#include "options/shell_open.h"
#include "options/strings.h"
#include "options/watermark_page.h"
#include "options/watermark_width.h"
#include "platform/message_box.h"
#include "settings/password_scramble.h"
#include "settings/security_values.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::options;
using vellora::testing::TempRoot;
namespace port = vellora::settings::port;
namespace printer = vellora::settings::printer;

namespace {

// Sets or removes one environment variable for the life of the object and puts back the earlier
// state when it is destroyed. Objects for the same name must be destroyed in reverse order of
// construction, which scope rules give.
class ScopedEnv {
 public:
  // Reads the old value before changing anything. A null value removes the variable instead of
  // setting it to an empty text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The comma expression copies the old text and marks that it existed in one statement. Without
    // `had_`, an empty old value could not be told apart from an absent one.
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // If the variable existed, its old text is written back; otherwise the variable is removed, even
  // if something in between set it. With the two objects in the Windows 98 test, `nt` goes first
  // and restores "98", then `winver` restores whatever was there before the test.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, previous_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. String literals do.
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

// Each test gets a fresh TempRoot and OptionsTarget. `root_` is declared first, so it is built
// before `target_` and torn down after it.
class PagesTest : public ::testing::Test {
 protected:
  TempRoot root_;
  OptionsTarget target_;
  // Each call asks `target_` for a fresh key object, so a test reads the store as the page left
  // it.
  settings::SettingsKey portKey() const { return target_.portKey(); }
  settings::SettingsKey printerKey() const { return target_.printerKey(); }
};

// Answers confirmation dialogs from a list; records the captions asked.
class ScriptedConfirmation : public PasswordConfirmation {
 public:
  // An answer: the text typed, or nullopt for Cancel.
  explicit ScriptedConfirmation(std::vector<const char*> answers) : answers_(std::move(answers)) {}
  // Each call takes the next scripted answer. The caption is recorded even when no answer is left.
  // Running out of answers, or a nullptr entry, means Cancel and returns false. For {"open-ne",
  // "open-me", "change-me"}, the first call gets a mismatch, the second the matching user
  // password, and the third the owner password.
  bool ask(const std::string& caption, std::string& typed) override {
    captions.push_back(caption);
    // The page must hand over a cleared buffer on every ask, including a repeat after a mismatch.
    EXPECT_TRUE(typed.empty()) << "the confirmation starts empty";
    if (next_ >= answers_.size()) return false;
    const char* answer = answers_[next_++];
    if (!answer) return false;
    typed = answer;
    return true;
  }
  // Public so tests can compare both the order and the number of prompts.
  std::vector<std::string> captions;

 private:
  std::vector<const char*> answers_;
  // Index of the next unused answer. It only grows, so an answer is never given twice.
  std::size_t next_ = 0;
};

}  // namespace

// ---- General

TEST_F(PagesTest, GeneralReadsDefaultsAndMapsJpegAndImageResolution) {
  GeneralPage empty(target_);
  const GeneralPage::Values& v = empty.open();
  EXPECT_EQ(v.saveAction, 3);
  EXPECT_EQ(v.printerRes, 3);
  EXPECT_EQ(v.jpeg, 1) << "75 is Medium";
  EXPECT_EQ(v.imageRes, 0) << "96";
  EXPECT_EQ(v.directory, "");

  // Stored quality, the list index it opens as, and what storing that index writes back. Values 80
  // and above open as 0 and are rewritten as 90. Values 60–79 give 1 and 75, 1–59 give 2 and 45,
  // and 0 or below gives 3 and 0. So 85 does not survive a round trip; it becomes 90.
  struct Jpeg {
    int32_t stored;
    int index;
    uint32_t storedBack;
  } jpegs[] = {{100, 0, 90}, {85, 0, 90}, {80, 0, 90}, {79, 1, 75}, {60, 1, 75},
               {59, 2, 45},  {1, 2, 45},  {0, 3, 0},   {-5, 3, 0}};
  for (const Jpeg& j : jpegs) {
    SCOPED_TRACE(j.stored);
    // -5 goes in as its unsigned bit pattern. It lands in the last band only because the page
    // reads the number as signed.
    printerKey().writeNumber(printer::kJpegImageQuality, static_cast<uint32_t>(j.stored));
    GeneralPage page(target_);
    EXPECT_EQ(page.open().jpeg, j.index);
    // Storing the values just opened goes through the list index, which is why the stored quality
    // is normalised rather than kept.
    page.store(page.values());
    // The fallback 1234 would show if the value had been removed instead of rewritten.
    EXPECT_EQ(printerKey().readNumber(printer::kJpegImageQuality, 1234), j.storedBack);
  }

  // Stored DPI and what a plain open and store leaves behind. 96, 600 and 1400 are kept; 72, 0 and
  // 5000 become 96; 3 becomes 300 and 1 becomes 1400.
  struct Dpi {
    uint32_t stored;
    uint32_t storedBack;
  } dpis[] = {{72, 96}, {3, 300}, {96, 96}, {600, 600}, {1, 1400}, {1400, 1400}, {0, 96}, {5000, 96}};
  for (const Dpi& d : dpis) {
    SCOPED_TRACE(d.stored);
    printerKey().writeNumber(printer::kImageDPI, d.stored);
    GeneralPage page(target_);
    page.open();
    page.store(page.values());
    EXPECT_EQ(printerKey().readNumber(printer::kImageDPI, 0), d.storedBack);
  }
}

TEST_F(PagesTest, GeneralEnablesAndStores) {
  // The directory is enabled for every action but 0; the filename only for action 1.
  for (int action = 0; action <= 4; ++action) {
    GeneralPage::Enabled e = GeneralPage::enabledFor(action);
    EXPECT_EQ(e.directory, action != 0) << action;
    EXPECT_EQ(e.filename, action == 1) << action;
  }

  GeneralPage page(target_);
  GeneralPage::Values v = page.open();
  v.saveAction = 1;
  // Two trailing backslashes go in, and store drops exactly one.
  v.directory = "C:\\out\\\\";
  v.filename = "report.pdf";
  v.printerRes = 2;
  // Index 1 is written as 300 DPI and JPEG index 2 as quality 45, matching the tables above.
  v.imageRes = 1;
  v.jpeg = 2;
  page.store(v);
  EXPECT_EQ(portKey().readNumber(port::kSaveFilenameAction, 9), 1u);
  EXPECT_EQ(portKey().readText(port::kDefaultSaveDir), "C:\\out\\") << "only the last backslash goes";
  EXPECT_EQ(portKey().readText(port::kDefaultSaveFilename), "report.pdf");
  EXPECT_EQ(printerKey().readNumber(printer::kResIndex, 9), 2u);
  EXPECT_EQ(printerKey().readNumber(printer::kImageDPI, 9), 300u);
  EXPECT_EQ(printerKey().readNumber(printer::kJpegImageQuality, 9), 45u);

  // A trailing slash is dropped unless the path is only "/". An empty directory is still written,
  // as empty text.
  for (auto [typed, stored] : std::vector<std::pair<std::string, std::string>>{
           {"/srv/pdf/", "/srv/pdf"}, {"/srv/pdf", "/srv/pdf"}, {"/", "/"}, {"", ""}}) {
    v.directory = typed;
    page.store(v);
    // The "absent" fallback separates an empty stored text from a missing value.
    EXPECT_EQ(portKey().readText(port::kDefaultSaveDir, "absent"), stored) << typed;
  }

  // Lists without a selection: the value read stays, JPEG quality stores 0.
  portKey().writeNumber(port::kSaveFilenameAction, 4);
  GeneralPage again(target_);
  v = again.open();
  v.saveAction = -1;
  v.printerRes = -1;
  v.jpeg = -1;
  again.store(v);
  EXPECT_EQ(portKey().readNumber(port::kSaveFilenameAction, 9), 4u);
  // The 2 comes from the earlier store in this test, so this shows the unselected list kept the
  // old value rather than writing a default.
  EXPECT_EQ(printerKey().readNumber(printer::kResIndex, 9), 2u);
  EXPECT_EQ(printerKey().readNumber(printer::kJpegImageQuality, 9), 0u);
}

// With the version variable at "98", the resolution list is hidden. Storing must then leave the
// existing index alone.
TEST_F(PagesTest, GeneralOnWindows98HidesAndKeepsThePrinterResolution) {
  ScopedEnv winver("VELLORA_WINVER", "98");
  EXPECT_FALSE(GeneralPage::printerResolutionShown());
  printerKey().writeNumber(printer::kResIndex, 1);
  GeneralPage page(target_);
  page.open();
  page.store(page.values());
  EXPECT_EQ(printerKey().readNumber(printer::kResIndex, 9), 1u);
  // A second override of the same name inside the first. It is destroyed first and restores "98"
  // before the outer one restores the original.
  ScopedEnv nt("VELLORA_WINVER", "5.1");
  EXPECT_TRUE(GeneralPage::printerResolutionShown());
}

// ---- Next Action

TEST_F(PagesTest, NextActionEnablesAndStoresInOrder) {
  // The command field is enabled only for action 3; the mail fields for actions 3 and 4.
  struct Row {
    int action;
    bool command, mail;
  } rows[] = {{0, false, false}, {1, false, false}, {2, false, false}, {3, true, true}, {4, false, true}};
  for (const Row& r : rows) {
    NextActionPage::Enabled e = NextActionPage::enabledFor(r.action);
    EXPECT_EQ(e.command, r.command) << r.action;
    EXPECT_EQ(e.mail, r.mail) << r.action;
  }

  NextActionPage page(target_);
  NextActionPage::Values v = page.open();
  // With nothing stored, the page opens on action 3.
  EXPECT_EQ(v.nextAction, 3);
  v.nextAction = 3;
  v.command = "";
  v.subject = "Report %s";
  // A literal backslash followed by n, which must not be turned into a line break when stored.
  v.body = "Hello\\nthere";
  v.to = "a@example.com; b@example.com";
  // A leading "@" is kept as typed; the page stores the text, not a file's contents.
  v.cc = "@/tmp/cc.txt";
  v.bcc = "c@example.com";
  page.store(v);
  EXPECT_TRUE(portKey().hasValue(port::kExecCmdLine)) << "an empty command is stored as an empty text";
  EXPECT_EQ(portKey().readText(port::kExecCmdLine, "absent"), "");
  EXPECT_EQ(portKey().readText(port::kEmailBody), "Hello\\nthere") << "stored as typed";
  EXPECT_EQ(portKey().readText(port::kEmailCC), "@/tmp/cc.txt");

  // The values are written in the documented order.
  platform::RegKey key;
  // Reads the raw key to list value names. The test relies on `enumValue` returning values in the
  // order they were first written.
  ASSERT_TRUE(portKey().open(key));
  std::vector<std::string> names;
  std::string name;
  // Enumeration stops at the first index that does not return `kRegOk`.
  for (uint32_t i = 0; key.enumValue(i, name) == platform::kRegOk; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"NextAction", "ExecCmdLine", "EmailSubject", "EmailBody",
                                             "EmailTo", "EmailCC", "EmailBCC"}));
}

TEST_F(PagesTest, OverlongTextsAreCutSoTheReadersStillSeeThem) {
  // The readers refuse a value longer than their buffer; the page cuts it
  // (at a character boundary) rather than store something read as absent.
  NextActionPage page(target_);
  NextActionPage::Values v = page.open();
  // 314 bytes, and only the first 259 are expected back.
  v.command = "/usr/bin/tool " + std::string(300, 'x');
  // Byte 259 would be the second byte of the first two-byte character, so the cut backs off to 258
  // and keeps no half character.
  v.subject = std::string(258, 'a') + "\xc3\xa9\xc3\xa9";  // 262 bytes, the cut falls inside an é
  page.store(v);
  EXPECT_EQ(portKey().readText(port::kExecCmdLine, "absent"), v.command.substr(0, 259));
  EXPECT_EQ(portKey().readText(port::kEmailSubject, "absent"), std::string(258, 'a'));
}

// ---- Security

TEST_F(PagesTest, SecurityPermissionValues) {
  // Each checked box clears bits from -4 (all allowed). Printing clears 4 (giving -8), copying
  // clears 16, and changing and annotating clear 40 between them. For example, -4 - 4 - 40 = -48
  // for the last row, and all four give -64.
  struct Row {
    bool noPrinting, noChanging, noCopying, noAnnotating;
    int32_t p;
  } rows[] = {{true, true, true, true, -64},
              {false, false, false, false, -4},
              {true, false, false, false, -8},
              {false, true, true, true, -60},
              {true, true, false, true, -48}};
  for (const Row& r : rows) {
    SecuritySettings viewer;
    SecurityPage page(target_, viewer);
    SecurityControls c = page.open();
    c.noPrinting = r.noPrinting;
    c.noChanging = r.noChanging;
    c.noCopying = r.noCopying;
    c.noAnnotating = r.noAnnotating;
    ScriptedConfirmation none({});
    // Protection stays off here, so no password confirmation is needed and an empty script is
    // enough.
    ASSERT_TRUE(page.leave(c, none));
    // Stored as an unsigned number, so it is cast back to compare the signed value.
    EXPECT_EQ(static_cast<int32_t>(portKey().readNumber(port::kSdPermissionFlags, 0)), r.p);
    // Reopened, the boxes show the same.
    SecuritySettings again;
    // A new page with new viewer settings shows what was stored, not what the first page held in
    // memory.
    SecurityControls shown = SecurityPage(target_, again).open();
    EXPECT_EQ(shown.noPrinting, r.noPrinting);
    EXPECT_EQ(shown.noAnnotating, r.noAnnotating);
  }
}

TEST_F(PagesTest, SecurityUnprotectedStoresWithoutAsking) {
  // Protection is off, yet both passwords are still stored and nothing is asked.
  SecuritySettings viewer;
  SecurityPage page(target_, viewer);
  SecurityControls c = page.open();
  EXPECT_FALSE(c.protect);
  EXPECT_FALSE(c.key128);
  c.userRequired = true;
  c.userPassword = "user-secret";
  c.ownerRequired = true;
  c.ownerPassword = "owner-secret";
  ScriptedConfirmation confirmation({});
  ASSERT_TRUE(page.leave(c, confirmation));
  EXPECT_TRUE(confirmation.captions.empty());
  EXPECT_EQ(portKey().readNumber(port::kSdEnabled, 9), 0u);
  // The same key the page scrambles with, needed to read the stored texts back.
  const std::string key = settings::passwordScramblingKey();
  EXPECT_NE(portKey().readText(port::kSdUserPassword), "user-secret") << "never stored in the clear";
  EXPECT_EQ(settings::unscramblePassword(portKey().readText(port::kSdUserPassword), key), "user-secret");
  EXPECT_EQ(settings::unscramblePassword(portKey().readText(port::kSdOwnerPassword), key), "owner-secret");
  // `leave` also updates the viewer's settings object passed in at construction.
  EXPECT_EQ(viewer.userPassword, "user-secret") << "the viewer's copy follows";
}

TEST_F(PagesTest, SecurityConfirmsNewPasswordsAndRepeatsOnMismatch) {
  // Routes message boxes to a recorder, so the error after a mismatch is captured rather than
  // shown.
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  SecuritySettings viewer;
  SecurityPage page(target_, viewer);
  SecurityControls c = page.open();
  c.protect = true;
  c.key128 = true;
  c.userRequired = true;
  c.userPassword = "open-me";
  c.ownerRequired = true;
  c.ownerPassword = "change-me";
  // The first answer does not match the user password, so an error box appears and the same
  // caption is asked again. The next two answers confirm the user and owner passwords.
  ScriptedConfirmation confirmation({"open-ne", "open-me", "change-me"});
  ASSERT_TRUE(page.leave(c, confirmation));
  // The user caption ends with a space and the owner caption does not; the comparison is exact.
  EXPECT_EQ(confirmation.captions,
            (std::vector<std::string>{"Confirm User Password ", "Confirm User Password ",
                                      "Confirm Owner Password"}));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Password not confirmed. Please try again.");
  EXPECT_EQ(boxes.shown()[0].caption, boxes.shown()[0].text);
  // Masking with 0xF0 keeps only the icon part of the style.
  EXPECT_EQ(boxes.shown()[0].style & 0xF0, unsigned(platform::kMbIconError));
  EXPECT_EQ(portKey().readNumber(port::kSdEnabled, 9), 1u);
  // The 128-bit choice is stored as key length 16; the 40-bit choice as 5 (see the required-box
  // test).
  EXPECT_EQ(portKey().readNumber(port::kSdKeyLen, 9), 16u);

  // Unchanged passwords ask nothing, also after reopening.
  ScriptedConfirmation silent({});
  // Passwords equal to those already confirmed on this page are not asked again.
  ASSERT_TRUE(page.leave(c, silent));
  SecuritySettings viewer2;
  SecurityPage reopened(target_, viewer2);
  SecurityControls shown = reopened.open();
  EXPECT_TRUE(shown.userRequired);
  EXPECT_TRUE(shown.key128);
  EXPECT_EQ(shown.userPassword, "open-me");
  // After reopening, the loaded passwords count as unchanged too, so the same silent script
  // passes.
  ASSERT_TRUE(reopened.leave(shown, silent));
  EXPECT_TRUE(silent.captions.empty());
}

TEST_F(PagesTest, SecurityCancelledConfirmationRefusesAndAsksAgain) {
  SecuritySettings viewer;
  SecurityPage page(target_, viewer);
  SecurityControls c = page.open();
  c.protect = true;
  c.userRequired = true;
  c.userPassword = "typed";
  ScriptedConfirmation cancel({nullptr});
  // A cancelled confirmation makes `leave` fail. Nothing of the page is written and the viewer
  // settings stay as they were.
  EXPECT_FALSE(page.leave(c, cancel));
  EXPECT_FALSE(portKey().hasValue(port::kSdEnabled)) << "nothing of the page is stored";
  EXPECT_FALSE(viewer.enabled);
  // A second try must not slip the unconfirmed password through.
  ScriptedConfirmation second({"typed"});
  // The refused password is still treated as new, so the second try asks once more before storing.
  EXPECT_TRUE(page.leave(c, second));
  EXPECT_EQ(second.captions.size(), 1u);
  EXPECT_EQ(portKey().readNumber(port::kSdEnabled, 9), 1u);
}

TEST_F(PagesTest, SecurityRequiredBoxEmptiesItsPassword) {
  SecuritySettings stored;
  stored.enabled = true;
  stored.userPassword = "old";
  stored.keyLength = 7;  // neither 5 nor 16
  settings::saveSecuritySettings(portKey(), stored, settings::passwordScramblingKey());
  SecuritySettings viewer;
  SecurityPage page(target_, viewer);
  // Constructing the page, not opening it, loads the viewer's settings from the store.
  EXPECT_EQ(viewer.userPassword, "old") << "constructing the page reloads the viewer's settings";
  SecurityControls c = page.open();
  // A key length other than 16 opens as 40-bit, and leaving then stores 5.
  EXPECT_FALSE(c.key128);
  EXPECT_TRUE(c.userRequired);
  c.userRequired = false;
  // Unchecking the box clears its password, and `enabledFor` then disables the field.
  SecurityPage::userRequiredClicked(c);
  EXPECT_EQ(c.userPassword, "");
  EXPECT_FALSE(SecurityPage::enabledFor(c).userPassword);
  ScriptedConfirmation none({});
  ASSERT_TRUE(page.leave(c, none));
  // The cleared password is written as empty text, not removed.
  EXPECT_EQ(portKey().readText(port::kSdUserPassword, "absent"), "");
  EXPECT_EQ(portKey().readNumber(port::kSdKeyLen, 9), 5u);
}

// Key length and permissions need Protect Document. Each password field needs Protect Document and
// its own required box.
TEST_F(PagesTest, SecurityEnabledState) {
  SecurityControls c;
  EXPECT_FALSE(SecurityPage::enabledFor(c).keyAndPermissions);
  c.userRequired = c.ownerRequired = true;
  EXPECT_FALSE(SecurityPage::enabledFor(c).userPassword) << "needs Protect Document too";
  c.protect = true;
  EXPECT_TRUE(SecurityPage::enabledFor(c).keyAndPermissions);
  EXPECT_TRUE(SecurityPage::enabledFor(c).userPassword);
  c.ownerRequired = false;
  EXPECT_FALSE(SecurityPage::enabledFor(c).ownerPassword);
}

// Only a scrambled password is stored, with no enabled flag. The page then leaves the viewer's
// settings as they were and shows the viewer's password, not the stored one.
TEST_F(PagesTest, SecurityWithoutStoredValuesKeepsTheViewersOwn) {
  SecuritySettings viewer;
  viewer.enabled = true;
  viewer.userPassword = "viewer";
  portKey().writeText(port::kSdUserPassword,
                      settings::scramblePassword("stale", settings::passwordScramblingKey()));
  SecurityPage page(target_, viewer);
  EXPECT_TRUE(viewer.enabled);
  EXPECT_EQ(page.open().userPassword, "viewer");
}

// ---- Text Watermark

TEST_F(PagesTest, WatermarkOpensWithDefaultsAndWritesNothingUnchanged) {
  WatermarkPage fresh(target_);
  const WatermarkPage::Values& v = fresh.open();
  EXPECT_EQ(v.text, "");
  EXPECT_EQ(v.style, 1);
  EXPECT_EQ(v.grey, 90);
  EXPECT_EQ(v.face, 0);
  EXPECT_EQ(v.size, 35);
  // The controls are in the order face, style, size text, grey text and watermark text. Texts
  // equal to the opened values count as unchanged, so nothing is written.
  WatermarkPage::Controls same{v.face, v.style, "35", "90", ""};
  EXPECT_EQ(fresh.leave(same), WatermarkPage::Field::None);
  EXPECT_FALSE(printerKey().hasValue(printer::kWatermark));

  // A stored fragment written with grey 35 reads back as 30; leaving the
  // page untouched keeps the stored text exactly as it was.
  const std::string stored = "0 Tr 0.35 g .7071 .7071 -.7071 .7071 100 297 cm BT (Draft)Tj ET";
  printerKey().writeText(printer::kWatermark, stored);
  printerKey().writeText(printer::kWatermarkFontName, "times new roman BOLD");
  WatermarkPage page(target_);
  const WatermarkPage::Values& read = page.open();
  // The stored face name is matched to list index 8 despite its mixed case.
  EXPECT_EQ(read.face, 8) << "face names match without regard to case";
  // The grey comes from the "0.35 g" operator in the stored fragment.
  EXPECT_EQ(read.grey, 35);
  EXPECT_EQ(read.text, "Draft");
  // Unchanged controls leave both stored texts byte for byte, with no rebuilt fragment and no
  // renamed face.
  EXPECT_EQ(page.leave({8, 0, "35", "35", "Draft"}), WatermarkPage::Field::None);
  EXPECT_EQ(printerKey().readText(printer::kWatermark), stored);
  EXPECT_EQ(printerKey().readText(printer::kWatermarkFontName), "times new roman BOLD");
}

TEST_F(PagesTest, WatermarkStoresFragmentFaceAndSize) {
  WatermarkPage page(target_);
  page.open();
  // Face 3 is stored as "Courier New", size 50, grey 35 and style 0; the fragment must equal what
  // `makeWatermarkFragment` builds from them.
  ASSERT_EQ(page.leave({3, 0, "50", "35", "COPY"}), WatermarkPage::Field::None);
  EXPECT_EQ(printerKey().readText(printer::kWatermark),
            makeWatermarkFragment("COPY", "Courier New", 50, 0, 35));
  EXPECT_EQ(printerKey().readText(printer::kWatermarkFontName), "Courier New");
  EXPECT_EQ(printerKey().readNumber(printer::kWatermarkFontSize, 0), 50u);
  EXPECT_EQ(WatermarkPage(target_).open().grey, 30) << "35 is stored as 0.3";

  // Grey 100 reads back as 100, while 5 and 0 both read back as 0.
  for (auto [grey, shown] : std::vector<std::pair<int, int>>{{100, 100}, {5, 0}, {0, 0}}) {
    ASSERT_EQ(page.leave({3, 0, "50", std::to_string(grey), "COPY"}), WatermarkPage::Field::None);
    EXPECT_EQ(WatermarkPage(target_).open().grey, shown) << grey;
  }

  // Clearing the text writes an empty fragment only.
  ASSERT_EQ(page.leave({5, 1, "20", "10", ""}), WatermarkPage::Field::None);
  EXPECT_EQ(printerKey().readText(printer::kWatermark, "absent"), "");
  EXPECT_EQ(printerKey().readText(printer::kWatermarkFontName), "Courier New");
  EXPECT_EQ(printerKey().readNumber(printer::kWatermarkFontSize, 0), 50u);
}

TEST_F(PagesTest, WatermarkStopsReadingAtAControlThatIsNotANumber) {
  WatermarkPage page(target_);
  page.open();
  // Sets a known fragment so the failing calls below can be checked against it.
  ASSERT_EQ(page.leave({0, 0, "40", "50", "A"}), WatermarkPage::Field::None);
  const std::string before = printerKey().readText(printer::kWatermark);
  // The size fails: it keeps 40, and grey and text after it are not read.
  EXPECT_EQ(page.leave({0, 0, "12pt", "10", "B"}), WatermarkPage::Field::Size);
  EXPECT_EQ(page.values().size, 40);
  EXPECT_EQ(page.values().text, "A");
  EXPECT_EQ(printerKey().readText(printer::kWatermark), before);
  // A face read before the failure still counts.
  EXPECT_EQ(page.leave({1, 0, "40", "", "B"}), WatermarkPage::Field::Grey);
  EXPECT_EQ(printerKey().readText(printer::kWatermarkFontName), "Arial Bold");
  // A face of -1 fails first, and a style of -1 fails next, so the text "C" after them is never
  // read.
  EXPECT_EQ(page.leave({-1, 0, "40", "50", "C"}), WatermarkPage::Field::Face);
  EXPECT_EQ(page.leave({1, -1, "40", "50", "C"}), WatermarkPage::Field::Style);
  EXPECT_EQ(page.values().text, "A");
}

TEST_F(PagesTest, WatermarkTooLongForTheReadersLosesItsEnd) {
  WatermarkPage page(target_);
  page.open();
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\xc3\xa9";  // é: four bytes each in the fragment
  ASSERT_EQ(page.leave({0, 0, "20", "50", text}), WatermarkPage::Field::None);
  const std::string stored = printerKey().readText(printer::kWatermark, "absent");
  ASSERT_NE(stored, "absent") << "the fragment must stay readable";
  // The fragment is cut to fit the readers' 259-byte limit rather than being refused.
  EXPECT_LE(stored.size(), 259u);
  const std::string back = readWatermarkFragment(stored).text;
  EXPECT_FALSE(back.empty());
  EXPECT_EQ(text.compare(0, back.size(), back), 0) << "the start of the text survives";
}

// ---- strings, help

TEST(OptionsStrings, EveryLanguageAndNoMnemonicTwiceOnAPage) {
  // What is on screen together: the sheet's tabs and buttons with one page.
  const std::vector<int> sheet = {kStrTabFirst,     kStrTabFirst + 1, kStrTabFirst + 2, kStrTabFirst + 3,
                                  kStrTabFirst + 4, kStrApply,        kStrHelp};
  // Each page's labels are checked together with the sheet's tabs and buttons, since those share
  // the screen.
  const std::vector<std::vector<int>> pages = {
      {kStrGeneralSaveAction, kStrGeneralDirectory, kStrGeneralBrowse, kStrGeneralFilename,
       kStrGeneralPrinterRes, kStrGeneralImageRes, kStrGeneralJpeg},
      {kStrNextAction, kStrNextCommand, kStrNextSubject, kStrNextBody, kStrNextTo, kStrNextCc, kStrNextBcc},
      {kStrSecProtect, kStrSec40, kStrSec128, kStrSecUserRequired, kStrSecUserPassword, kStrSecOwnerRequired,
       kStrSecOwnerPassword, kStrSecNoPrint, kStrSecNoChange, kStrSecNoCopy, kStrSecNoAnnotate},
      {kStrWmText, kStrWmFont, kStrWmSize, kStrWmStyle, kStrWmGrey},
      {kStrStEnabled, kStrStOnTop, kStrStAdd, kStrStRemove, kStrStView, kStrStTemplates},
  };
  for (Language language : {Language::English, Language::German, Language::Spanish}) {
    for (const std::vector<int>& page : pages) {
      std::set<std::string> keys;
      std::vector<int> ids = sheet;
      ids.insert(ids.end(), page.begin(), page.end());
      for (int id : ids) {
        std::string text = loadString(id, language);
        SCOPED_TRACE(text);
        ASSERT_FALSE(text.empty()) << id;
        std::size_t amp = text.find('&');
        ASSERT_NE(amp, std::string::npos) << "no mnemonic: " << id;
        // The key is the (UTF-8) character after '&', upper-cased for ASCII.
        std::size_t len = 1;
        unsigned char lead = static_cast<unsigned char>(text[amp + 1]);
        if (lead >= 0xC0) len = lead >= 0xE0 ? 3 : 2;
        std::string key = text.substr(amp + 1, len);
        if (len == 1) key[0] = static_cast<char>(std::toupper(lead));
        // For these four two-byte lower-case letters, lowering the second byte by 0x20 gives the
        // upper-case form. Both cases of a letter then count as the same mnemonic.
        if (key == "\xc3\xb6" || key == "\xc3\xa4" || key == "\xc3\xbc" || key == "\xc3\xb1") key[1] -= 0x20;
        // `insert` returns false for a key already used on this page, which fails the expectation.
        EXPECT_TRUE(keys.insert(key).second) << "mnemonic " << key << " twice, id " << id;
      }
    }
  }
  // Each of these ids must load a non-empty string in all three languages.
  for (int id :
       {7, 13, 17, 18, 22, 23, 24, 25, 128, 61403, 61404, 61407, 61408, 61411, 61412, 61413, 61416, 10001})
    for (Language language : {Language::English, Language::German, Language::Spanish})
      EXPECT_FALSE(loadString(id, language).empty()) << id;
  EXPECT_EQ(loadString(16, Language::English), "Execute the command line");
}

TEST(OptionsStrings, LanguageFromTheLocaleVariables) {
  // LANGUAGE wins, taking its first colon-separated entry; an empty LANGUAGE is ignored. LC_ALL
  // comes next and then LANG. An unsupported language, or none at all, gives English.
  struct Row {
    const char *language, *lcAll, *lang;
    Language expected;
  } rows[] = {{"de:en", nullptr, "en_US.UTF-8", Language::German},
              {nullptr, "es_ES.UTF-8", "de_DE.UTF-8", Language::Spanish},
              {"", nullptr, "de_AT.UTF-8", Language::German},
              {nullptr, nullptr, "fr_FR.UTF-8", Language::English},
              {nullptr, nullptr, nullptr, Language::English}};
  for (const Row& r : rows) {
    // LC_MESSAGES is removed in every row, so only the three listed variables decide. All four are
    // restored at the end of each iteration.
    ScopedEnv a("LANGUAGE", r.language), b("LC_ALL", r.lcAll), c("LC_MESSAGES", nullptr), d("LANG", r.lang);
    EXPECT_EQ(userLanguage(), r.expected) << (r.lang ? r.lang : "-");
  }
  // `loadString` without a language follows the same lookup, here German.
  ScopedEnv a("LANGUAGE", "de"), b("LC_ALL", nullptr);
  EXPECT_EQ(loadString(kStrSheetTitle), "Vellora-Optionen");
}

TEST(OptionsStrings, ArgumentsNeverActAsFormats) {
  // A "%s%n" inside an argument is copied literally, not expanded.
  EXPECT_EQ(formatString(loadString(kStrCopyFailed, Language::English), "/a/%s%n.pdf", "/b"),
            "Failed to copy file from [/a/%s%n.pdf] to [/b].");
  // A single "&" is dropped and "&&" becomes one "&".
  EXPECT_EQ(withoutMnemonic("Save &Filename && more"), "Save Filename & more");
}

TEST(OptionsHelp, AddressAndLauncher) {
  // A POSIX folder becomes a file URL with spaces percent-encoded and no doubled slash. A
  // backslash folder is joined as a plain path.
  EXPECT_EQ(helpAddress("/opt/vellora", "configGeneral"),
            "file:///opt/vellora/VelloraHelp.htm#configGeneral");
  EXPECT_EQ(helpAddress("/opt/my vellora/", "configTextWm"),
            "file:///opt/my%20vellora/VelloraHelp.htm#configTextWm");
  EXPECT_EQ(helpAddress("C:\\Vellora\\", "configSecurity"), "C:\\Vellora\\VelloraHelp.htm#configSecurity");

  TempRoot root;
  const std::string opener = root.file("opener");
  // The script writes to a temporary file and renames it, so the polling below never reads a
  // partly written argument.
  ASSERT_TRUE(vellora::testing::writeFile(
      opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg.tmp\" && mv \"$0.arg.tmp\" \"$0.arg\"\n"));
  chmod(opener.c_str(), 0755);
  // Points the launcher at the script instead of a real opener.
  ScopedEnv env("VELLORA_SHELL_OPEN", opener.c_str());
  OptionsTarget target;
  // `openHelp` takes the help folder from this install-directory value.
  target.portKey().writeText(port::kInstallDir, "/opt/vellora");
  ASSERT_TRUE(openHelp(target, "configNextaction"));
  std::string got;
  // Polls up to 100 times at 50 ms (5 s), since the script may still be running when `openHelp`
  // returns.
  for (int i = 0; i < 100 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = vellora::testing::readFile(opener + ".arg");
  }
  EXPECT_EQ(got, "file:///opt/vellora/VelloraHelp.htm#configNextaction");
}
