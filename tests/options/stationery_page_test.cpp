// The Stationery page's library of templates in <root>/system/pdfWatermark:
// listing, admission through the engine, replacing, removing, and the
// stored template by system kind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "options/stationery_page.h"
#include "platform/message_box.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::options;
using vellora::testing::readFile;
using vellora::testing::TempRoot;
using vellora::testing::writeFile;
namespace printer = vellora::settings::printer;

namespace {

// Each test gets a fresh root; folder_ is where the page is expected to keep templates, and pdf_
// holds the bytes of a one-page product PDF kept in memory.
class StationeryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/system/pdfWatermark";
    vellora::testing::FixtureOptions options;
    options.pages = 1;
    options.textLines = 2;
    pdf_ = vellora::testing::makeProductPdf(options);
  }
  std::string source(const std::string& name, const std::string& bytes) {
    // Each source file sits in root/src, outside the template folder, so a copy can be told apart
    // from its source. mkdir failing because src already exists is harmless.
    std::string dir = root_.file("src");
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
  settings::SettingsKey printerKey() const { return target_.printerKey(); }

  TempRoot root_;
  OptionsTarget target_;
  std::string folder_;
  std::string pdf_;
  // These scripted boxes record messages only while a ScopedMessageBoxPresenter installs them.
  platform::ScriptedMessageBoxes boxes_;
};

}  // namespace

TEST_F(StationeryTest, OpensListsAndSelectsTheStoredTemplate) {
  EXPECT_EQ(StationeryPage::templateFolder(), folder_);
  {
    StationeryPage first(target_);
    // Opening the first page is what creates the missing folder.
    first.open();
    struct stat st;
    ASSERT_EQ(stat(folder_.c_str(), &st), 0) << "the folder is made when missing";
    EXPECT_TRUE(first.names().empty());
  }
  // The listing keeps only .pdf files, matched without regard to case, leaves out the directory
  // named dir.pdf, and sorts without regard to case: A.PDF, b.pdf, letter.pdf.
  for (const char* name : {"b.pdf", "A.PDF", "c.txt", "letter.pdf"}) writeFile(folder_ + "/" + name, pdf_);
  mkdir((folder_ + "/dir.pdf").c_str(), 0755);

  // Each row pairs a stored template value with the list index it should select. LETTER.PDF
  // selects letter.pdf and a.pdf selects A.PDF, so names match without regard to case. The full
  // form's directory differs from folder_, so only the name after the last separator is compared.
  struct Row {
    const char* stored;
    int selected;
  } rows[] = {{"pdfWatermark\\b.pdf", 1},
              {"pdfWatermark\\LETTER.PDF", 2},
              {"/var/lib/vellora/system/pdfWatermark/a.pdf", 0},  // the 95/98 full form
              {"b.pdf", -1},                                      // no separator after the first character
              {"pdfWatermark\\gone.pdf", -1},
              {"", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stored);
    printerKey().writeText(printer::kPdfTemplate, r.stored);
    StationeryPage page(target_);
    EXPECT_EQ(page.open().selected, r.selected);
    EXPECT_EQ(page.names(), (std::vector<std::string>{"A.PDF", "b.pdf", "letter.pdf"}));
  }

  printerKey().writeNumber(printer::kPdfTemplateEnable, 1);
  // 7 is outside 0, 1 and 2.
  printerKey().writeNumber(printer::kPdfTemplateOnTop, 7);
  StationeryPage page(target_);
  EXPECT_TRUE(page.open().enabled);
  EXPECT_FALSE(page.controls().onTop) << "a value other than 0, 1 or 2 shows as unchecked";
  EXPECT_EQ(page.pathText(1), folder_ + "/b.pdf");
  // Index -1 gives the folder with a trailing slash.
  EXPECT_EQ(page.pathText(-1), folder_ + "/");
}

TEST_F(StationeryTest, FolderThatCannotBeMadeSaysSo) {
  // A plain file named "system" blocks the creation of the system/pdfWatermark folder.
  writeFile(root_.file("system"), "a file where the folder should be");
  platform::ScopedMessageBoxPresenter presenter(&boxes_);
  StationeryPage page(target_);
  page.open();
  EXPECT_TRUE(page.names().empty());
  // A single message box reports the failure, and it has an empty caption.
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_NE(boxes_.shown()[0].text.find("Failed to create directory [" + folder_ + "]"), std::string::npos);
  EXPECT_EQ(boxes_.shown()[0].caption, "");
}

TEST_F(StationeryTest, AddAdmitsOnlyWhatTheEngineOpensAndAsksBeforeReplacing) {
  platform::ScopedMessageBoxPresenter presenter(&boxes_);
  StationeryPage page(target_);
  page.open();
  int index = -1;
  // The index returned is the new entry's place in the sorted list.
  ASSERT_EQ(page.add(source("memo.pdf", pdf_), &index), StationeryPage::AddResult::Added);
  EXPECT_EQ(readFile(folder_ + "/memo.pdf"), pdf_);
  EXPECT_EQ(page.names(), std::vector<std::string>{"memo.pdf"});
  EXPECT_EQ(index, 0);
  ASSERT_EQ(page.add(source("Agenda.pdf", pdf_), &index), StationeryPage::AddResult::Added);
  // "Agenda.pdf" sorts before "memo.pdf", so it takes index 0.
  EXPECT_EQ(index, 0) << "sorted in";

  // Not the product's own form, or encrypted: nothing is copied.
  std::string foreign = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  std::string encrypted = pdf_;
  // The encrypted copy has an /Encrypt entry inserted 20 bytes before the end of the file.
  encrypted.insert(encrypted.size() - 20, "/Encrypt 9 0 R ");
  for (const std::string& bytes : {foreign, encrypted, std::string("not a pdf")}) {
    EXPECT_EQ(page.add(source("bad.pdf", bytes)), StationeryPage::AddResult::NotAdmitted);
    EXPECT_NE(access((folder_ + "/bad.pdf").c_str(), F_OK), 0);
  }
  // One error box for each of the three refused files.
  ASSERT_EQ(boxes_.shown().size(), 3u);
  EXPECT_EQ(boxes_.shown()[0].caption, "File Open Error");
  // The mask keeps the icon bits of the message box style.
  EXPECT_EQ(boxes_.shown()[0].style & 0xF0, unsigned(platform::kMbIconError));

  // The same name again: asked first; No keeps the old file, Yes replaces
  // it without a second list entry.
  vellora::testing::FixtureOptions two;
  two.pages = 2;
  const std::string newer = vellora::testing::makeProductPdf(two);
  // The next two questions are answered No, then Yes.
  platform::ScriptedMessageBoxes answers({platform::kIdNo, platform::kIdYes});
  platform::ScopedMessageBoxPresenter answering(&answers);
  EXPECT_EQ(page.add(source("memo.pdf", newer)), StationeryPage::AddResult::Declined);
  EXPECT_EQ(readFile(folder_ + "/memo.pdf"), pdf_);
  EXPECT_EQ(page.add(source("memo.pdf", newer)), StationeryPage::AddResult::Replaced);
  EXPECT_EQ(readFile(folder_ + "/memo.pdf"), newer);
  // Replacing keeps a single entry for memo.pdf.
  EXPECT_EQ(page.names(), (std::vector<std::string>{"Agenda.pdf", "memo.pdf"}));
  ASSERT_EQ(answers.shown().size(), 2u);
  EXPECT_EQ(answers.shown()[0].text, "File already exists. Overwrite ?");
  EXPECT_EQ(answers.shown()[0].caption, "Vellora");
  EXPECT_EQ(answers.shown()[0].style, unsigned(platform::kMbYesNo | platform::kMbIconQuestion));
}

TEST_F(StationeryTest, AddNeverWritesOutsideTheFolder) {
  platform::ScriptedMessageBoxes yes({platform::kIdYes});
  platform::ScopedMessageBoxPresenter presenter(&yes);
  StationeryPage page(target_);
  page.open();
  // A name the stored form could not hold ('\' is its separator) is refused.
  EXPECT_EQ(page.add(source("..\\escape.pdf", pdf_)), StationeryPage::AddResult::Failed);
  EXPECT_TRUE(page.names().empty());
  EXPECT_NE(yes.shown().at(0).text.find("Failed to copy file from ["), std::string::npos);
  // A link planted under the template's name is replaced, not followed.
  const std::string outside = root_.file("outside.pdf");
  writeFile(outside, "keep me");
  // The link points to a file outside the template folder.
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + "/memo.pdf").c_str()), 0);
  platform::ScriptedMessageBoxes again({platform::kIdYes});
  platform::ScopedMessageBoxPresenter answering(&again);
  // The link itself is replaced by a real file; the file it pointed to keeps its old bytes.
  EXPECT_EQ(page.add(source("memo.pdf", pdf_)), StationeryPage::AddResult::Replaced);
  EXPECT_EQ(readFile(outside), "keep me");
  EXPECT_EQ(readFile(folder_ + "/memo.pdf"), pdf_);
  EXPECT_FALSE(StationeryPage::usableName(".."));
  EXPECT_FALSE(StationeryPage::usableName("a/b.pdf"));
  EXPECT_TRUE(StationeryPage::usableName("Briefbogen 2024.pdf"));
}

TEST_F(StationeryTest, RemoveAtOnceAndStoreByKindOfSystem) {
  platform::ScopedMessageBoxPresenter presenter(&boxes_);
  StationeryPage page(target_);
  page.open();
  page.add(source("a.pdf", pdf_));
  page.add(source("b.pdf", pdf_));

  // The braces give enabled, on top, and the selected index; index 1 is b.pdf. By default the
  // template is stored relative to the folder, with a backslash separator.
  page.store({true, true, 1});
  EXPECT_EQ(printerKey().readText(printer::kPdfTemplate), "pdfWatermark\\b.pdf");
  EXPECT_EQ(printerKey().readNumber(printer::kPdfTemplateEnable, 9), 1u);
  EXPECT_EQ(printerKey().readNumber(printer::kPdfTemplateOnTop, 9), 1u);
  {
    // With VELLORA_WINVER set to 98 the full path form is stored. The variable is removed at once
    // so later stores use the relative form again.
    setenv("VELLORA_WINVER", "98", 1);
    page.store({true, false, 0});
    unsetenv("VELLORA_WINVER");
    EXPECT_EQ(printerKey().readText(printer::kPdfTemplate), folder_ + "/a.pdf");
  }
  // Not enabled: no template stored, the files stay.
  page.store({false, false, 0});
  // The value is present but empty, since the "absent" fallback is not returned.
  EXPECT_EQ(printerKey().readText(printer::kPdfTemplate, "absent"), "");
  EXPECT_EQ(printerKey().readNumber(printer::kPdfTemplateEnable, 9), 0u);
  EXPECT_EQ(readFile(folder_ + "/a.pdf"), pdf_);

  // Removing deletes the file at once, without waiting for a store, and drops its entry from the
  // list.
  EXPECT_TRUE(page.remove(0));
  EXPECT_NE(access((folder_ + "/a.pdf").c_str(), F_OK), 0);
  EXPECT_EQ(page.names(), std::vector<std::string>{"b.pdf"});
  // An index past the end of the list returns false.
  EXPECT_FALSE(page.remove(5));
}
