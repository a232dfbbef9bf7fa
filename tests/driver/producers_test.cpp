// Files from real producers through velldrv: each comes out in the product's
// form, accepted by the engine, the encrypted-file writer, the renderer and
// qpdf, with the input's pages, text and link targets.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/driver/driver_test_support.h"
#include "tests/driver/producers.h"

namespace vellora::testing {
namespace {

struct Producer {
  const char* name;
  // Makes the input; returns false to skip (the producer is missing).
  std::function<bool(DriverTest&, const std::string&)> make;
  bool postScript = false;
  const char* uri = nullptr;  // a link target the input holds
};

class ProducersTest : public DriverTest {};

// The text a PDF shows, for comparing input and output.
std::string textOf(const std::string& path) { return normalisedText(path); }

TEST_F(ProducersTest, EveryProducerGivesTheProductForm) {
  const std::string kUri = "https://example.com/a?b=c&d=(e)";
  const std::vector<Producer> producers = {
      {"cairo text with a link",
       [&](DriverTest&, const std::string& path) {
         CairoDocument doc;
         doc.pages = 3;
         doc.linkUri = kUri;
         return makeCairoPdf(path, doc);
       },
       false, "https://example.com/a?b=c&d=(e)"},
      // Images go through Ghostscript's resampling: links must survive it.
      {"cairo with photos and a link",
       [](DriverTest&, const std::string& path) {
         CairoDocument doc;
         doc.pages = 2;
         doc.imagePixelsWide = 800;
         doc.imagePixelsHigh = 500;
         doc.linkUri = "http://example.org/photos";
         return makeCairoPdf(path, doc);
       },
       false, "http://example.org/photos"},
      {"ghostscript pdfwrite",
       [](DriverTest&, const std::string& path) {
         CairoDocument doc;
         doc.pages = 2;
         const std::string source = path + ".cairo.pdf";
         return makeCairoPdf(source, doc) && ghostscriptPdf(source, path);
       }},
      {"groff -Tpdf", [](DriverTest&, const std::string& path) { return makeGroffOutput(path, true, 3); }},
      {"groff -Tps", [](DriverTest&, const std::string& path) { return makeGroffOutput(path, false, 3); },
       true},
      {"Debian documentation (bzip2 manual)",
       [](DriverTest&, const std::string& path) {
         std::string bytes;
         return runProgram({"gzip", "-dc", "/usr/share/doc/bzip2/manual.pdf.gz"}, &bytes) == 0 &&
                writeFile(path, bytes);
       }},
      {"Debian documentation (shared-mime-info)",
       [](DriverTest&, const std::string& path) {
         std::string bytes = readFile("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf");
         return !bytes.empty() && writeFile(path, bytes);
       }},
  };

  int index = 0;
  for (const Producer& producer : producers) {
    SCOPED_TRACE(producer.name);
    const std::string in = file("in" + std::to_string(index) + (producer.postScript ? ".ps" : ".pdf"));
    const std::string out = file("out" + std::to_string(index) + ".pdf");
    ++index;
    if (!producer.make(*this, in)) {
      std::printf("[  SKIPPED ] %s: the producer or its file is not on this machine\n", producer.name);
      continue;
    }
    // What the input shows: for PostScript, as Ghostscript's own PDF shows it.
    std::string reference = in;
    if (producer.postScript) {
      reference = in + ".reference.pdf";
      ASSERT_TRUE(ghostscriptPdf(in, reference));
    }

    std::string err;
    ASSERT_EQ(runDriver(in, out, &err), 0) << err;
    EXPECT_EQ(err, "");
    expectProductForm(out, pageCountOf(reference));
    EXPECT_EQ(textOf(out), textOf(reference));

    const std::string bytes = readFile(out);
    EXPECT_EQ(bytes.find("/URI ("), std::string::npos) << "a link target is not hexadecimal";
    if (producer.uri != nullptr) {
      std::string hex = "/URI <";
      for (unsigned char c : std::string(producer.uri)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
      }
      EXPECT_NE(bytes.find(hex + ">"), std::string::npos) << "link target missing";
    }
  }
  EXPECT_TRUE(leftoverTemporaries().empty());
}

// Standard input to standard output, as a pipe in a spooler would use it.
TEST_F(ProducersTest, StandardInputToStandardOutput) {
  const std::string in = file("in.pdf");
  CairoDocument doc;
  doc.pages = 2;
  ASSERT_TRUE(makeCairoPdf(in, doc));
  const std::string out = file("out.pdf");
  // runProgram gives the child no standard input of its own, so a shell
  // (with the paths as arguments, not in the script) connects the file.
  std::string pdf, err;
  ASSERT_EQ(runProgram({"sh", "-c", "exec \"$0\" - - <\"$1\"", programPath("velldrv"), in}, &pdf, &err), 0)
      << err;
  ASSERT_TRUE(writeFile(out, pdf));
  expectProductForm(out, 2);
  EXPECT_EQ(normalisedText(out), normalisedText(in));
  EXPECT_TRUE(leftoverTemporaries().empty());
}

}  // namespace
}  // namespace vellora::testing
