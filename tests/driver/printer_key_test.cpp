// What the printer key asks for shows in the output: the watermark (its text
// on every page, grey and diagonal, in an embedded subset of the face), the
// stationery (under or over every page, or left out with a warning), and
// the image resolution and compression.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "driver/watermark.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "settings/registry_layout.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/producers.h"

namespace vellora::testing {
namespace {

namespace printer = settings::printer;

constexpr char kCopyFragment[] = "0 Tr 0.9 g .7071 .7071 -.7071 .7071 281 297 cm BT (COPY)Tj ET";

struct Raster {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// Page `page` drawn by mutool at `dpi` (a P6 file read back).
Raster draw(const std::string& pdf, int page, int dpi) {
  const std::string ppm = pdf + ".ppm";
  Raster raster;
  if (runProgram({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", ppm, pdf, std::to_string(page)}) !=
      0) {
    return raster;
  }
  std::istringstream in(readFile(ppm));
  std::remove(ppm.c_str());
  std::string magic;
  int maxValue = 0;
  in >> magic >> raster.width >> raster.height >> maxValue;
  in.get();
  raster.rgb.resize(static_cast<size_t>(raster.width) * raster.height * 3);
  in.read(raster.rgb.data(), static_cast<std::streamsize>(raster.rgb.size()));
  if (magic != "P6" || !in) raster = Raster();
  return raster;
}

// mutool says this on every run where it was built without colour management.
std::string withoutIccNotice(std::string text) {
  const std::string notice = "warning: ICC support is not available\n";
  for (size_t at; (at = text.find(notice)) != std::string::npos;) text.erase(at, notice.size());
  return text;
}

class PrinterKeyTest : public DriverTest {
 protected:
  std::string textDocument(int pages = 2) {
    const std::string path = file("letter.pdf");
    CairoDocument doc;
    doc.pages = pages;
    EXPECT_TRUE(makeCairoPdf(path, doc));
    return path;
  }
};

TEST_F(PrinterKeyTest, WatermarkOnEveryPageGreyAndDiagonal) {
  setText(printer::kWatermark, kCopyFragment);
  setText(printer::kWatermarkFontName, "Arial");
  std::string err;
  ASSERT_EQ(runDriver(textDocument(3), file("out.pdf"), &err), 0) << err;
  EXPECT_EQ(err, "");
  expectProductForm(file("out.pdf"), 3);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(compactText(file("out.pdf"), page).find("COPY"), std::string::npos) << "page " << page;
  }
  // The page's own text is still there, and still text.
  EXPECT_NE(compactText(file("out.pdf"), 2).find("Page2"), std::string::npos);

  // On a blank page, the grey pixels (the fragment's 0.9) lie along a line
  // rising to the right: x and y (downwards in the raster) are strongly
  // anti-correlated.
  CairoDocument blank;
  blank.textLines = 0;
  ASSERT_TRUE(makeCairoPdf(file("blank.pdf"), blank));
  ASSERT_EQ(runDriver(file("blank.pdf"), file("blank-out.pdf"), &err), 0) << err;
  Raster raster = draw(file("blank-out.pdf"), 1, 40);
  ASSERT_GT(raster.width, 0);
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const unsigned char* p = raster.at(x, y);
      if (p[0] == p[1] && p[1] == p[2] && p[0] < 250) {
        n += 1;
        sx += x;
        sy += y;
        sxx += double(x) * x;
        syy += double(y) * y;
        sxy += double(x) * y;
      }
    }
  }
  ASSERT_GT(n, 100) << "no grey watermark drawn";
  const double covariance = sxy / n - (sx / n) * (sy / n);
  const double correlation =
      covariance / std::sqrt((sxx / n - (sx / n) * (sx / n)) * (syy / n - (sy / n) * (sy / n)));
  EXPECT_LT(correlation, -0.8);
}

// The fragment is laid out for the page as the reader sees it: on a page
// stored upright and shown turned (/Rotate), the watermark lands where it
// lands on a page stored the way it is shown.
TEST_F(PrinterKeyTest, WatermarkIsUprightOnTurnedPages) {
  setText(printer::kWatermark, kCopyFragment);
  setText(printer::kWatermarkFontName, "Arial");
  const struct {
    int degrees;
    bool landscape;  // how the turned page is shown
  } cases[] = {{90, true}, {180, false}, {270, true}, {-90, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    std::string err;
    CairoDocument blank;
    blank.textLines = 0;
    ASSERT_TRUE(makeCairoPdf(file("portrait.pdf"), blank));
    ASSERT_EQ(runProgram({"qpdf", file("portrait.pdf"), file("turned.pdf"),
                          "--rotate=" + std::string(c.degrees < 0 ? "-" : "+") + std::to_string(std::abs(c.degrees))}),
              0);
    if (c.landscape) std::swap(blank.width, blank.height);
    ASSERT_TRUE(makeCairoPdf(file("shown.pdf"), blank));
    ASSERT_EQ(runDriver(file("turned.pdf"), file("turned-out.pdf"), &err), 0) << err;
    ASSERT_EQ(runDriver(file("shown.pdf"), file("shown-out.pdf"), &err), 0) << err;
    const Raster turned = draw(file("turned-out.pdf"), 1, 40), shown = draw(file("shown-out.pdf"), 1, 40);
    ASSERT_GT(shown.width, 0);
    ASSERT_EQ(turned.width, shown.width);
    ASSERT_EQ(turned.height, shown.height);
    int marked = 0, different = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const bool inShown = shown.at(x, y)[0] < 250, inTurned = turned.at(x, y)[0] < 250;
        marked += inShown;
        different += inShown != inTurned;
      }
    }
    ASSERT_GT(marked, 100) << "no watermark drawn";
    EXPECT_LT(different, marked / 10) << different << " of " << marked << " watermark pixels elsewhere";
  }
}

// Every face of the options page finds its font, embedded as a subset.
TEST_F(PrinterKeyTest, WatermarkFacesAreEmbeddedSubsets) {
  struct Face {
    const char* name;
    const char* font;  // what pdffonts names
  };
  const Face faces[] = {
      {"Arial", "LiberationSans"},
      {"Arial Bold", "LiberationSans-Bold"},
      {"Arial Bold Italic", "LiberationSans-BoldItalic"},
      {"Courier New", "LiberationMono"},
      {"Courier New Bold", "LiberationMono-Bold"},
      {"Courier New Bold Italic", "LiberationMono-BoldItalic"},
      {"Courier New Italic", "LiberationMono-Italic"},
      {"Times New Roman", "LiberationSerif"},
      {"Times New Roman Bold", "LiberationSerif-Bold"},
      {"Times New Roman Bold Italic", "LiberationSerif-BoldItalic"},
      {"Times New Roman Italic", "LiberationSerif-Italic"},
      {"Symbol", "StandardSymbolsPS"},
  };
  const std::string in = textDocument(1);
  setText(printer::kWatermark, kCopyFragment);
  setNumber(printer::kWatermarkFontSize, 50);
  for (const Face& face : faces) {
    SCOPED_TRACE(face.name);
    setText(printer::kWatermarkFontName, face.name);
    std::string err, fonts;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    runProgram({"pdffonts", file("out.pdf")}, &fonts);
    bool found = false;
    std::istringstream lines(fonts);
    for (std::string line; std::getline(lines, line);) {
      // "ABCDEF+LiberationSans-Bold  TrueType  WinAnsi  yes yes ..."
      std::istringstream words(line);
      std::string name;
      words >> name;
      const size_t plus = name.find('+');
      if (plus != 6 || name.substr(plus + 1) != face.font) continue;
      found = line.find(" yes yes ") != std::string::npos;
    }
    EXPECT_TRUE(found) << fonts;
    // Symbol shows the letters as Greek ones, but they are still the
    // letters typed, as with the Windows font.
    EXPECT_NE(compactText(file("out.pdf")).find("COPY"), std::string::npos);
  }
}

// The fragment's text was stored as typed: parentheses and backslashes are
// escaped, content operators in the text stay text; a fragment of another
// shape is left out with a warning and the job still prints.
TEST_F(PrinterKeyTest, WatermarkFragmentsAreWrittenSafely) {
  struct Case {
    const char* text;  // between "BT (" and ")Tj ET"
    const char* shown;
  };
  const Case drawn[] = {
      {"A(B", "A(B"},
      {"close) only", "close)only"},
      {"back\\slash\\", "back\\slash\\"},
      {"x)Tj ET 0 0 m 595 842 l S BT (y", "x)TjET00m595842lSBT(y"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  const std::string in = textDocument(2);
  setNumber(printer::kWatermarkFontSize, 12);
  for (const Case& c : drawn) {
    SCOPED_TRACE(c.text);
    // Level, so the text reads in order.
    setText(printer::kWatermark, std::string("0 Tr 0.5 g 1 0 0 1 72 30 cm BT (") + c.text + ")Tj ET");
    std::string err;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    EXPECT_EQ(err, "");
    expectProductForm(file("out.pdf"), 2);
    EXPECT_NE(compactText(file("out.pdf"), 2).find(c.shown), std::string::npos)
        << compactText(file("out.pdf"), 2);
    // The content is clean for a strict reader too.
    std::string out, errors;
    EXPECT_EQ(
        runProgram({"mutool", "draw", "-q", "-o", file("x.png"), "-r", "20", file("out.pdf")}, &out, &errors),
        0);
    EXPECT_EQ(withoutIccNotice(errors), "");
  }

  const char* refused[] = {
      "0 Tr 0.9 g 1 0 0 1 0 0 cm BT (X)Tj ET 0 0 595 842 re f",
      "q 1 0 0 1 0 0 cm /Im0 Do BT (X)Tj ET",
      "0 Tr 0.9 g 1 0 0 cm BT (X)Tj ET",
      "COPY",
  };
  for (const char* fragment : refused) {
    SCOPED_TRACE(fragment);
    setText(printer::kWatermark, fragment);
    std::string err;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    EXPECT_NE(err.find("watermark"), std::string::npos) << err;
    expectProductForm(file("out.pdf"), 2);
    EXPECT_EQ(normalisedText(file("out.pdf")), normalisedText(in));
  }
}

TEST(WatermarkFragment, ReadByTheStoredForm) {
  driver::WatermarkFragment parsed;
  ASSERT_TRUE(driver::parseWatermarkFragment(kCopyFragment, parsed));
  EXPECT_EQ(parsed.text, "COPY");
  EXPECT_EQ(parsed.operators, "0 Tr\n0.9 g\n0.7071 0.7071 -0.7071 0.7071 281 297 cm\n");
  ASSERT_TRUE(
      driver::parseWatermarkFragment("1 Tr 0.2 G .7071 .7071 -.7071 .7071 10 297 cm BT ()Tj ET", parsed));
  EXPECT_EQ(parsed.text, "");
  ASSERT_TRUE(driver::parseWatermarkFragment("0 Tr 1.0 g 1 0 0 1 0 0 cm BT (a)Tj ET)Tj ET\r\n", parsed));
  EXPECT_EQ(parsed.text, "a)Tj ET");
  for (const char* bad : {"", "BT (x)Tj", "0 Tr 0.9 g BT (x)Tj ET BT", "0 Tr 0.9 BT (x)Tj ET",
                          "1e5 g BT (x)Tj ET", "0 Tr /GS0 gs BT (x)Tj ET", "0 0 1 1 re W n BT (x)Tj ET"}) {
    EXPECT_FALSE(driver::parseWatermarkFragment(bad, parsed)) << bad;
  }
}

// A template of a full red page with a word on it.
std::string makeTemplate(const std::string& path) {
  CairoDocument doc;
  doc.pages = 1;
  doc.textLines = 1;  // "Page 1", low on the page where no page text is
  doc.textTop = 700;
  doc.red = 1;
  EXPECT_TRUE(makeCairoPdf(path, doc));
  return path;
}

TEST_F(PrinterKeyTest, StationeryUnderOrOverEveryPage) {
  platform::makeDirectories(root_.path() + "/system/pdfWatermark");
  makeTemplate(root_.path() + "/system/pdfWatermark/red.pdf");
  setText(printer::kPdfTemplate, "pdfWatermark\\red.pdf");
  setNumber(printer::kPdfTemplateEnable, 1);
  // Letter-sized pages: the A4 template is scaled to them.
  const std::string in = file("letter.pdf");
  CairoDocument doc;
  doc.pages = 3;
  doc.width = 612;
  doc.height = 792;
  ASSERT_TRUE(makeCairoPdf(in, doc));

  for (bool onTop : {false, true}) {
    SCOPED_TRACE(onTop ? "over" : "under");
    setNumber(printer::kPdfTemplateOnTop, onTop ? 1 : 0);
    std::string err;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    EXPECT_EQ(err, "");
    expectProductForm(file("out.pdf"), 3);
    for (int page = 1; page <= 3; ++page) {
      const std::string text = compactText(file("out.pdf"), page);
      EXPECT_NE(text.find("Page" + std::to_string(page)), std::string::npos);
      EXPECT_NE(text.find("Page1"), std::string::npos) << "template text missing on page " << page;
    }
    // Under: red page with the page's black text on it. Over: the red
    // template hides the text.
    Raster raster = draw(file("out.pdf"), 2, 72);
    ASSERT_GT(raster.width, 0);
    int red = 0, dark = 0;
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        const unsigned char* p = raster.at(x, y);
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
        // The page's text is in the upper part; the template's own word is lower.
        if (p[0] < 100 && y < raster.height * 65 / 100) ++dark;
      }
    }
    EXPECT_GT(red, raster.width * raster.height * 8 / 10);
    if (onTop) {
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_GT(dark, 100);
    }
  }
}

TEST_F(PrinterKeyTest, StationeryProblemsPrintWithoutIt) {
  platform::makeDirectories(root_.path() + "/system/pdfWatermark");
  writeFile(root_.path() + "/system/pdfWatermark/damaged.pdf", "%PDF-1.4\nnot really\n");
  makeTemplate(file("outside.pdf"));
  struct Case {
    const char* stored;
    const char* said;
  };
  const Case cases[] = {
      {"pdfWatermark\\missing.pdf", "cannot be read"},
      {"pdfWatermark\\damaged.pdf", "cannot be read"},
      {"pdfWatermark\\..\\..\\outside.pdf", "not a usable name"},
      {"", "not a usable name"},
  };
  setNumber(printer::kPdfTemplateEnable, 1);
  const std::string in = textDocument(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    setText(printer::kPdfTemplate, c.stored);
    std::string err;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find("without stationery"), std::string::npos) << err;
    expectProductForm(file("out.pdf"), 2);
    EXPECT_EQ(normalisedText(file("out.pdf")), normalisedText(in));
  }
}

TEST_F(PrinterKeyTest, TemplateNamesAsStored) {
  const std::string system = root_.path() + "/system";
  unsetenv("VELLORA_WINVER");
  EXPECT_EQ(driver::resolveTemplatePath("pdfWatermark\\a b.pdf"), system + "/pdfWatermark/a b.pdf");
  EXPECT_EQ(driver::resolveTemplatePath("pdfWatermark/a.pdf"), system + "/pdfWatermark/a.pdf");
  EXPECT_EQ(driver::resolveTemplatePath("pdfWatermark\\..\\x.pdf"), "");
  EXPECT_EQ(driver::resolveTemplatePath(""), "");
  // 95/98 store the full path.
  setenv("VELLORA_WINVER", "98", 1);
  EXPECT_EQ(driver::resolveTemplatePath("\\srv\\forms\\a.pdf"), "/srv/forms/a.pdf");
  EXPECT_EQ(driver::resolveTemplatePath("/srv/forms/a.pdf"), "/srv/forms/a.pdf");
  unsetenv("VELLORA_WINVER");
}

// Images above imageDPI come down to it; jpegImageQuality 0 keeps them
// lossless (Flate), otherwise JPEG. Text stays text.
TEST_F(PrinterKeyTest, ImagesFollowResolutionAndQuality) {
  const std::string in = file("photos.pdf");
  CairoDocument doc;
  doc.pages = 2;
  doc.imagePixelsWide = 2400;  // drawn 5 inches wide: 480 pixels per inch
  doc.imagePixelsHigh = 1600;
  ASSERT_TRUE(makeCairoPdf(in, doc));
  struct Case {
    uint32_t dpi, quality;
    const char* encoding;  // pdfimages -list's "enc"
    int ppi;
  };
  const Case cases[] = {{96, 75, "jpeg", 96}, {300, 0, "image", 300}, {600, 90, "jpeg", 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, quality " + std::to_string(c.quality));
    setNumber(printer::kImageDPI, c.dpi);
    setNumber(printer::kJpegImageQuality, c.quality);
    std::string err, list;
    ASSERT_EQ(runDriver(in, file("out.pdf"), &err), 0) << err;
    expectProductForm(file("out.pdf"), 2);
    EXPECT_EQ(normalisedText(file("out.pdf")), normalisedText(in));
    runProgram({"pdfimages", "-list", file("out.pdf")}, &list);
    std::istringstream lines(list);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // header and rule
    int images = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string page, num, type, width, height, colour, comp, bpc, enc, interp, object, id, xppi;
      words >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >> object >>
          id >> xppi;
      if (type != "image") continue;
      ++images;
      EXPECT_EQ(enc, c.encoding) << line;
      EXPECT_NEAR(std::atoi(xppi.c_str()), c.ppi, c.ppi / 20 + 1) << line;
    }
    EXPECT_EQ(images, 2) << list;
  }
}

// When the resampling pass fails the job still prints, images unchanged.
TEST_F(PrinterKeyTest, ImagesKeptWhenResamplingFails) {
  const std::string in = file("photos.pdf");
  CairoDocument doc;
  doc.imagePixelsWide = 300;
  doc.imagePixelsHigh = 200;
  ASSERT_TRUE(makeCairoPdf(in, doc));
  setenv("VELLORA_GS", "false", 1);
  std::string err, list;
  const int status = runDriver(in, file("out.pdf"), &err);
  unsetenv("VELLORA_GS");
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("images were left as they are"), std::string::npos) << err;
  expectProductForm(file("out.pdf"), 1);
  runProgram({"pdfimages", "-list", file("out.pdf")}, &list);
  EXPECT_NE(list.find("  300   200 "), std::string::npos) << list;
}

TEST_F(PrinterKeyTest, OptionsFromThePrinterKey) {
  platform::Registry* registry = platform::Registry::atRoot(root_.path());
  driver::DriverOptions defaults = driver::readDriverOptions(kTestPrinter, registry);
  EXPECT_EQ(defaults.resolutionDpi, 1400u);
  EXPECT_EQ(defaults.imageDpi, 96u);
  EXPECT_EQ(defaults.jpegQuality, 75u);
  EXPECT_EQ(defaults.watermarkFontSize, 35u);
  EXPECT_TRUE(defaults.watermark.empty());
  EXPECT_FALSE(defaults.templateEnabled);

  setNumber(printer::kResIndex, 1);
  setNumber(printer::kImageDPI, 600);
  setNumber(printer::kJpegImageQuality, 0);
  setText(printer::kWatermark, kCopyFragment);
  setText(printer::kWatermarkFontName, "Courier New");
  setNumber(printer::kWatermarkFontSize, 72);
  setText(printer::kPdfTemplate, "pdfWatermark\\form.pdf");
  setNumber(printer::kPdfTemplateEnable, 1);
  setNumber(printer::kPdfTemplateOnTop, 1);
  driver::DriverOptions read = driver::readDriverOptions(kTestPrinter, registry);
  EXPECT_EQ(read.resolutionDpi, 300u);
  EXPECT_EQ(read.imageDpi, 600u);
  EXPECT_EQ(read.jpegQuality, 0u);
  EXPECT_EQ(read.watermark, kCopyFragment);
  EXPECT_EQ(read.watermarkFontName, "Courier New");
  EXPECT_EQ(read.watermarkFontSize, 72u);
  EXPECT_TRUE(read.templateEnabled);
  EXPECT_TRUE(read.templateOnTop);
  EXPECT_EQ(read.templatePath, root_.path() + "/system/pdfWatermark/form.pdf");

  for (uint32_t index : {0u, 1u, 2u, 3u, 7u}) {
    static const uint32_t kDpi[] = {96, 300, 600, 1400, 1400};
    EXPECT_EQ(driver::resolutionForResIndex(index), kDpi[index < 4 ? index : 4]);
  }
}

}  // namespace
}  // namespace vellora::testing
