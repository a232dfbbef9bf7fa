// Input the driver cannot or must not print: a clear message, exit status 1,
// nothing at the output (an existing file there is left as it was), no
// temporary file left behind. Damage libqpdf can repair is printed, with a
// warning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/driver/driver_test_support.h"
#include "tests/driver/producers.h"

namespace vellora::testing {
namespace {

// Adds to DriverTest a maker of a known-good source PDF; several cases below encrypt, damage or
// cut that file, and later tests compare their output's text with it.
class BadInputTest : public DriverTest {
 public:
  // Always writes to the fixed name good.pdf, so each call replaces the earlier file; tests that
  // call normalisedText on good.pdf rely on that path holding the PDF this call just made.
  std::string cairoPdf(int pages = 2) {
    const std::string path = file("good.pdf");
    CairoDocument doc;
    doc.pages = pages;
    EXPECT_TRUE(makeCairoPdf(path, doc));
    return path;
  }
};

// One input the driver must refuse: make builds it in the test's folder and returns its path,
// message must appear in stderr, and extra holds further driver arguments.
struct BadCase {
  const char* name;
  std::function<std::string(BadInputTest&)> make;  // the input's path
  const char* message;                             // part of the error text
  std::vector<std::string> extra = {};
};

TEST_F(BadInputTest, RefusedWithAClearMessageAndNothingWritten) {
  const std::vector<BadCase> cases = {
      {"empty",
       [](BadInputTest& t) {
         writeFile(t.file("empty.pdf"), "");
         return t.file("empty.pdf");
       },
       "is empty"},
      {"plain text",
       [](BadInputTest& t) {
         writeFile(t.file("notes.pdf"), "Dear diary,\nnot a PDF.\n");
         return t.file("notes.pdf");
       },
       "neither PDF nor PostScript"},
      {"missing", [](BadInputTest& t) { return t.file("no-such.pdf"); }, "cannot open"},
      {"a folder", [](BadInputTest& t) { return t.file("tmp"); }, "not a regular file"},
      {"PDF header and nothing usable",
       [](BadInputTest& t) {
         writeFile(t.file("hollow.pdf"), "%PDF-1.4\n%%EOF\n");
         return t.file("hollow.pdf");
       },
       "not a readable PDF"},
      {"encrypted with a password to open",
       [](BadInputTest& t) {
         const std::string out = t.file("locked.pdf");
         runProgram({"qpdf", "--encrypt", "secret", "owner", "256", "--", t.cairoPdf(), out});
         return out;
       },
       "password to open"},
      {"encrypted, printing not allowed",
       [](BadInputTest& t) {
         const std::string out = t.file("noprint.pdf");
         // The empty user password lets the file open, so the refusal must come from the
         // print=none permission rather than from a password.
         runProgram({"qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", t.cairoPdf(), out});
         return out;
       },
       "do not allow printing"},
      {"PostScript that loops for ever",
       [](BadInputTest& t) {
         // Never ends on its own; the case passes --time-limit 2, so the driver's own timeout has
         // to stop it, and the expected message quotes those 2 seconds.
         writeFile(t.file("loop.ps"), "%!PS\n{ 1 pop } loop\n");
         return t.file("loop.ps");
       },
       "did not finish within 2 seconds",
       {"--time-limit", "2"}},
      {"PostScript with an error",
       [](BadInputTest& t) {
         writeFile(t.file("bad.ps"), "%!PS\nnosuchoperator\nshowpage\n");
         return t.file("bad.ps");
       },
       "could not be read as PostScript"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = c.make(*this);
    const std::string out = file("out.pdf");
    // The output is filled beforehand so that the check after the run shows a refused input leaves
    // an existing file untouched rather than truncated or replaced.
    ASSERT_TRUE(writeFile(out, "the user's old file"));
    std::string err;
    EXPECT_EQ(runDriver(in, out, &err, c.extra), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(readFile(out), "the user's old file");
    EXPECT_TRUE(leftoverTemporaries().empty());
    // Nothing beside the output either (the temporary name lives there).
    int besideOut = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
      // rfind with position 0 is a starts-with test on the file name.
      if (entry.path().filename().string().rfind(".out.pdf.", 0) == 0) ++besideOut;
    }
    EXPECT_EQ(besideOut, 0);
  }
}

// Under -dSAFER PostScript cannot touch files: a job that tries fails
// rather than writing where it likes.
TEST_F(BadInputTest, PostScriptCannotWriteFiles) {
  const std::string victim = file("written-by-postscript");
  // The script opens the victim path for writing; exit status 1 together with the victim's absence
  // shows the write was refused, not merely reported.
  writeFile(file("writer.ps"), "%!PS\n(" + victim + ") (w) file (owned) writestring\nshowpage\n");
  std::string err;
  EXPECT_EQ(runDriver(file("writer.ps"), file("out.pdf"), &err), 1);
  struct stat st {};
  EXPECT_NE(stat(victim.c_str(), &st), 0) << "PostScript wrote a file";
}

TEST_F(BadInputTest, RepairableDamageIsPrintedWithAWarning) {
  std::string bytes = readFile(cairoPdf(3));
  // Every cross-reference offset made wrong: libqpdf finds the objects anew.
  size_t xref = bytes.rfind("xref");
  ASSERT_NE(xref, std::string::npos);
  // Adds one to every digit from 1 to 8 between the last xref and trailer, so 0000001234 becomes
  // 0000002345: lengths stay the same but nearly every offset now points elsewhere.
  for (size_t i = xref; i < bytes.size() && bytes.compare(i, 7, "trailer") != 0; ++i) {
    if (bytes[i] >= '1' && bytes[i] <= '8') bytes[i] = static_cast<char>(bytes[i] + 1);
  }
  ASSERT_TRUE(writeFile(file("damaged.pdf"), bytes));
  std::string err;
  ASSERT_EQ(runDriver(file("damaged.pdf"), file("out.pdf"), &err), 0) << err;
  EXPECT_NE(err.find("warning:"), std::string::npos) << err;
  // Three pages, as cairoPdf(3) made; good.pdf is the undamaged file from that same call.
  expectProductForm(file("out.pdf"), 3);
  EXPECT_EQ(normalisedText(file("out.pdf")), normalisedText(file("good.pdf")));
}

TEST_F(BadInputTest, TruncatedFileIsRepairedOrRefused) {
  const std::string bytes = readFile(cairoPdf(3));
  // Cuts to three quarters, half, then a fixed 400 bytes; the driver may repair or refuse each, so
  // either outcome passes as long as it is consistent.
  for (size_t keep : {bytes.size() * 3 / 4, bytes.size() / 2, size_t{400}}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(writeFile(file("cut.pdf"), bytes.substr(0, keep)));
    // Removed first, so that on refusal the stat check proves this run created no output, not that
    // an earlier iteration's file is missing.
    std::remove(file("out.pdf").c_str());
    std::string err;
    const int status = runDriver(file("cut.pdf"), file("out.pdf"), &err);
    if (status == 0) {
      // The page count is read from the output itself, since a truncated file may yield fewer than
      // three pages.
      expectProductForm(file("out.pdf"), pageCountOf(file("out.pdf")));
    } else {
      EXPECT_EQ(status, 1) << err;
      struct stat st {};
      EXPECT_NE(stat(file("out.pdf").c_str(), &st), 0);
    }
    EXPECT_TRUE(leftoverTemporaries().empty());
  }
}

// An owner password alone (printing allowed) does not stop printing; the
// output is not encrypted.
TEST_F(BadInputTest, OwnerPasswordOnlyIsPrintedUnencrypted) {
  const std::string locked = file("owner-only.pdf");
  // Only an owner password with printing left allowed; the driver must print it and write an
  // unencrypted result with the source's text.
  ASSERT_EQ(runProgram({"qpdf", "--encrypt", "", "owner", "256", "--", cairoPdf(), locked}), 0);
  std::string err;
  ASSERT_EQ(runDriver(locked, file("out.pdf"), &err), 0) << err;
  expectProductForm(file("out.pdf"), 2);
  EXPECT_EQ(normalisedText(file("out.pdf")), normalisedText(file("good.pdf")));
}

}  // namespace
}  // namespace vellora::testing
