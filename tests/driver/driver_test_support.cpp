/*
 * Supports the driver tests: a fixture that gives each test a private registry root and temporary
 * folder, plus free helpers that judge velldrv's output. SetUp points TMPDIR at the test's own
 * "tmp" folder and sets LSAN_OPTIONS to a suppression file. TearDown undoes both. Programs started
 * between these two calls inherit that environment, so leftoverTemporaries can list whatever
 * velldrv left behind. setText and setNumber write the printer key that velldrv reads through
 * "--printer". The free functions run qpdf, pdftotext and vellpdf and check what they report.
 */
#include "tests/driver/driver_test_support.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "engine/pdf_engine.h"
#include "platform/registry.h"
#include "settings/registry_layout.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora::testing {

namespace {

// Opens the key with full access under LocalMachine in the registry rooted at `root`. Each setText
// or setNumber call gets a fresh key this way.
platform::RegKey printerKey(const std::string& root) {
  platform::Registry* registry = platform::Registry::atRoot(root);
  platform::RegKey key;
  key.create(platform::RegHive::LocalMachine, settings::printerKeyPath(kTestPrinter), platform::kKeyAllAccess,
             nullptr, registry);
  return key;
}

}  // namespace

void DriverTest::SetUp() {
  // The driver's temporary files go to a folder of the test's own, so a
  // leftover is seen.
  tmpDir_ = root_.file("tmp");
  mkdir(tmpDir_.c_str(), 0700);
  // The previous TMPDIR is remembered, including whether it was set at all, so TearDown can
  // restore it exactly.
  if (const char* old = std::getenv("TMPDIR")) {
    hadTmp_ = true;
    previousTmp_ = old;
  }
  setenv("TMPDIR", tmpDir_.c_str(), 1);
  // In sanitizer builds vellpdf's renderer meets fontconfig's own small
  // leak at exit; the programs run here are told to ignore it.
  const std::string suppressions = root_.file("lsan.supp");
  writeFile(suppressions, "leak:libfontconfig.so\n");
  setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + suppressions).c_str(), 1);
}

// LSAN_OPTIONS is always removed because SetUp always sets it. TMPDIR is restored or removed
// according to hadTmp_.
void DriverTest::TearDown() {
  unsetenv("LSAN_OPTIONS");
  if (hadTmp_) {
    setenv("TMPDIR", previousTmp_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

void DriverTest::setText(const std::string& name, const std::string& value) {
  // In a void helper, ASSERT_EQ only returns from this helper on failure, not from the calling
  // test.
  ASSERT_EQ(printerKey(root_.path()).setText(name, value), platform::kRegOk);
}

void DriverTest::setNumber(const std::string& name, uint32_t value) {
  ASSERT_EQ(printerKey(root_.path()).setDword(name, value), platform::kRegOk);
}

int DriverTest::runDriver(const std::string& in, const std::string& out, std::string* err,
                          const std::vector<std::string>& extra) {
  // Extra arguments follow the printer option, e.g. velldrv IN OUT --printer "Test Printer" --x.
  std::vector<std::string> argv = {programPath("velldrv"), in, out, "--printer", kTestPrinter};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return runProgram(argv, nullptr, err);
}

std::vector<std::string> DriverTest::leftoverTemporaries() const {
  std::vector<std::string> names;
  // Entries are full paths, and subfolders count as leftovers too.
  for (const auto& entry : std::filesystem::directory_iterator(tmpDir_))
    names.push_back(entry.path().string());
  return names;
}

int pageCountOf(const std::string& path) {
  std::string out;
  // A failing qpdf gives -1. Otherwise atoi reads the leading number, so "3\n" becomes 3.
  if (runProgram({"qpdf", "--show-npages", path}, &out) != 0) return -1;
  return std::atoi(out.c_str());
}

std::string compactText(const std::string& path, int page) {
  std::vector<std::string> argv = {"pdftotext"};
  // Page 0 or below selects the whole file. Page 2 adds "-f 2 -l 2".
  if (page > 0) {
    argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  }
  argv.insert(argv.end(), {path, "-"});
  std::string text, compact;
  // The exit status is ignored, so a failing pdftotext just yields shorter or empty text.
  runProgram(argv, &text);
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return compact;
}

std::string normalisedText(const std::string& path) {
  std::string text, out;
  runProgram({"pdftotext", path, "-"}, &text);
  // Runs collapse to one space, and leading and trailing space is dropped: "  a \n\n b \f" gives
  // "a b".
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

void expectProductForm(const std::string& path, int pages) {
  const std::string bytes = readFile(path);
  // Stops here, since every later check would fail on a missing or empty file.
  ASSERT_FALSE(bytes.empty()) << path;
  EXPECT_EQ(checkProductForm(bytes), "") << path;

  PdfEngine engine;
  EXPECT_TRUE(engine.load(path)) << path;
  EXPECT_EQ(engine.pageCount(), pages) << path;

  std::string out, err;
  EXPECT_EQ(runProgram({"qpdf", "--check", path}, &out, &err), 0) << out << err;
  EXPECT_EQ(pageCountOf(path), pages) << path;

  // The encrypted copy must open in qpdf with the user password "u". It is then deleted whatever
  // the outcome.
  const std::string encrypted = path + ".encrypted.pdf";
  EXPECT_EQ(runProgram({programPath("vellpdf"), "encrypt", path, encrypted, "--user", "u", "--owner", "o"},
                       &out, &err),
            0)
      << err;
  EXPECT_EQ(runProgram({"qpdf", "--password=u", "--check", encrypted}, &out, &err), 0) << out << err;
  std::remove(encrypted.c_str());

  const std::string png = path + ".page1.png";
  // Only vellpdf's exit status is checked when rendering page 1 at 30 dpi. The image is discarded.
  EXPECT_EQ(runProgram({programPath("vellpdf"), "render", path, "--page", "1", "-o", png, "--dpi", "30"},
                       &out, &err),
            0)
      << err;
  std::remove(png.c_str());
}

}  // namespace vellora::testing
