// The vellpdf program as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "engine/page_list.h"
#include "tests/engine/peer_checks.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora {
namespace {

using testing::TempRoot;

// Exit status plus everything one run wrote to stdout and stderr.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Puts the built program's path in front, so callers pass only the command and its options.
ProgramRun vellpdf(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), testing::programPath("vellpdf"));
  ProgramRun run{};
  run.status = testing::runProgram(arguments, &run.out, &run.err);
  return run;
}

class VellpdfTest : public ::testing::Test {
 protected:
  // Writes fixtures of 3, 2 and 5 pages with three text lines each, named by page count (3.pdf and
  // so on); file(n) returns that path.
  void SetUp() override {
    for (int pages : {3, 2, 5}) {
      testing::FixtureOptions options;
      options.pages = pages;
      options.textLines = 3;
      ASSERT_TRUE(testing::writeProductPdf(file(pages), options));
    }
  }
  std::string file(int pages) const { return root.file(std::to_string(pages) + ".pdf"); }
  TempRoot root;
};

TEST_F(VellpdfTest, Info) {
  ProgramRun run = vellpdf({"info", file(3)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 9), "pages: 3\n");
  EXPECT_NE(run.out.find("page 3: 612 x 792 pt"), std::string::npos) << run.out;
}

// Each case rebuilds out.pdf, and the expected order lists each output page by its page number in
// its source file. Worked: insert --after 1 puts 2.pdf's two pages after page 1 of 3.pdf, giving
// 1,1,2,2,3, while --after 0 puts them first. Moving 2,4 after page 1 gives 1,2,4,3,5, and delete
// 1,3-4 keeps 2 and 5.
TEST_F(VellpdfTest, PageOperations) {
  const std::string out = root.file("out.pdf");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<int> order;
  } cases[] = {
      {{"append", out, file(3), file(2), file(3)}, {1, 2, 3, 1, 2, 1, 2, 3}},
      {{"insert", out, file(3), file(2), "--after", "1"}, {1, 1, 2, 2, 3}},
      {{"insert", out, file(3), file(2), "--after", "0"}, {1, 2, 1, 2, 3}},
      {{"insert", out, file(3), file(2), "--after", "3"}, {1, 2, 3, 1, 2}},
      {{"delete", out, file(5), "--pages", "1,3-4"}, {2, 5}},
      {{"move", out, file(5), "--pages", "2,4", "--after", "1"}, {1, 2, 4, 3, 5}},
      {{"move", out, file(5), "--pages", "2,4", "--after", "5"}, {1, 3, 5, 2, 4}},
      {{"move", out, file(5), "--pages", "3,5", "--start"}, {3, 5, 1, 2, 4}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    ProgramRun run = vellpdf(arguments);
    ASSERT_EQ(run.status, 0) << arguments[0] << ": " << run.err;
    // Every case overwrites the same out.pdf, so each check sees only that case's result.
    testing::expectPeersAgree(out, c.order);
  }
}

// Each case must fail with its status and a message fragment on stderr, and keep.pdf must still
// read 'precious'. Status 1 is expected for refused inputs (foreign, encrypted, unreadable, or
// every page deleted); status 2 for bad arguments, such as page 4 of three, a malformed range, a
// missing --after or an unknown command.
TEST_F(VellpdfTest, FailuresExplainAndKeepTheOutput) {
  const std::string out = root.file("keep.pdf");
  testing::writeFile(out, "precious");
  testing::writeFile(root.file("plain.pdf"), "%PDF-1.4\nnot ours\n%%EOF\n");
  std::string encrypted = testing::makeProductPdf(testing::FixtureOptions{});
  // A trailing comment holding '/Encrypt' is enough for the program to call the file encrypted.
  encrypted += "% /Encrypt\n";
  testing::writeFile(root.file("enc.pdf"), encrypted);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"append", out, file(3), root.file("plain.pdf")}, 1, "not a PDF file written by Vellora"},
      {{"append", out, file(3), root.file("enc.pdf")}, 1, "encrypted"},
      {{"append", out, file(3), root.file("missing.pdf")}, 1, "cannot be read"},
      {{"delete", out, file(3), "--pages", "1-3"}, 1, "cannot delete every page"},
      {{"delete", out, file(3), "--pages", "4"}, 2, "outside 1-3"},
      {{"delete", out, file(3), "--pages", "2-x"}, 2, "not a page or a range"},
      {{"move", out, file(3), "--pages", "1", "--after", "9"}, 2, "--after must be a page"},
      {{"move", out, file(3), "--pages", "1"}, 2, "usage"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"info", root.file("enc.pdf")}, 1, "encrypted"},
  };
  for (const Case& c : cases) {
    ProgramRun run = vellpdf(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments[0] << ": " << run.err;
    EXPECT_EQ(testing::readFile(out), "precious");
  }
}

// Input and output are one path: the five-page copy loses page 5 in place, and the peers must
// still read pages 1-4.
TEST_F(VellpdfTest, OutputMayBeTheInput) {
  const std::string path = root.file("self.pdf");
  testing::writeFile(path, testing::readFile(file(5)));
  ASSERT_EQ(vellpdf({"delete", path, path, "--pages", "5"}).status, 0);
  testing::expectPeersAgree(path, {1, 2, 3, 4});
}

// Against 7 pages, parsePageList fills one byte per page, 1 meaning selected. '2-2,2' selects page
// 2 once. Page 0, page 8, a reversed range, an empty item, a dangling '-', a leading space and an
// overlong number are refused with a non-empty error.
TEST(PageList, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> selection;
  } cases[] = {
      {"1,3,5-7", true, {1, 0, 1, 0, 1, 1, 1}},
      {"7", true, {0, 0, 0, 0, 0, 0, 1}},
      {"2-2,2", true, {0, 1, 0, 0, 0, 0, 0}},
      {"0", false, {}},
      {"8", false, {}},
      {"3-1", false, {}},
      {"1,,2", false, {}},
      {"", false, {}},
      {"1-", false, {}},
      {" 1", false, {}},
      {"99999999999", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> selection;
    std::string error;
    EXPECT_EQ(parsePageList(c.text, 7, selection, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(selection, c.selection) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// Encrypting and the page operations start without the renderer's libraries
// (they dominated a small job's start-up); render still finds its program.
TEST_F(VellpdfTest, OnlyRenderLoadsTheRenderer) {
  const std::string program = testing::programPath("vellpdf");
  const std::string png = root.file("page.png");
  struct Case {
    std::vector<std::string> arguments;
    bool rendererLoaded;
  } cases[] = {
      {{"encrypt", file(3), root.file("enc.pdf"), "--user", "u"}, false},
      {{"delete", root.file("out.pdf"), file(3), "--pages", "2"}, false},
      {{"info", file(2)}, false},
      {{"render", file(2), "--page", "1", "-o", png, "--dpi", "20"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    // The loader names every library it opens; the sanitizers' leak check
    // is left out because fontconfig keeps a little memory to the end.
    std::vector<std::string> arguments = {"/usr/bin/env", "LD_DEBUG=files", "LSAN_OPTIONS=detect_leaks=0",
                                          program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun run{};
    run.status = testing::runProgram(arguments, &run.out, &run.err);
    // Only the last 2000 bytes of stderr are shown, since LD_DEBUG fills it with loader lines.
    EXPECT_EQ(run.status, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    // All three libraries must appear for render and none for the other commands.
    for (const char* library : {"libcairo", "libfontconfig", "libpng"})
      EXPECT_EQ(run.err.find(library) != std::string::npos, c.rendererLoaded) << library;
  }
  // The render case must also have written its PNG.
  EXPECT_TRUE(testing::fileExists(png));
}

}  // namespace
}  // namespace vellora
