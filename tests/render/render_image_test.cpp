// Pages drawn as the editor draws them (PagePainter: cache entry, GDI
// device, device matrix of the page view), judged by numbers: pixel probes,
// reference images compared with a tolerance, and mutool's rendering of the
// same page at the same resolution.
//
// VELLORA_UPDATE_REFERENCES=1 writes the reference images instead of
// comparing with them (look at them before committing them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/pdf_engine.h"
#include "render/page_raster.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/render/image_compare.h"
#include "tests/support/temp_root.h"

namespace vellora {
namespace {

using testing::Image;

// A test image is 0xRRGGBB; a colour reference is 0xBBGGRR.
constexpr uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// Coloured rectangles (one of zero width, one of zero height), filled and
// stroked paths, gray levels; no text. 300 × 200 points.
const char kShapes[] =
    "1 0 0 rg 20 120 60 50 re f\n"
    "0 0.6 0 rg 0 0 1 RG 100 120 60 50 re B\n"
    "0 0 1 rg 180 120 0 50 re f\n"  // zero width, filled
    "1 0 0 RG 200 120 0 50 re S\n"  // zero width, stroked
    "0 0 0 RG 220 150 60 0 re S\n"  // zero height, stroked
    "0.5 g 20 20 m 80 20 l 50 90 l h f\n"
    "0.25 G 100 20 m 160 20 l 130 90 l s\n"
    "0.9 0.6 0.1 rg 0.2 0.2 0.2 RG 180 20 m 280 20 l 280 90 l 180 90 l h 200 40 m 260 40 l 260 70 l 200 70 l "
    "h f*\n";

// Text in several faces, colours and turns. 300 × 200 points.
const char kText[] =
    "BT /F1 14 Tf 1 0 0 1 20 170 Tm (Upright Helvetica) Tj ET\n"
    "BT /F3 12 Tf 0.8 0 0 rg 1 0 0 1 20 150 Tm (Red Times) Tj ET\n"
    "BT /F4 10 Tf 0 0 0.8 rg 1 0 0 1 20 132 Tm (Blue Courier) Tj ET\n"
    "BT /F2 12 Tf 0 g 0 1 -1 0 250 20 Tm (Ninety) Tj ET\n"
    "BT /F1 12 Tf 0 -1 1 0 270 180 Tm (Minus ninety) Tj ET\n"
    "BT /F6 12 Tf 0.7071 0.7071 -0.7071 0.7071 60 20 Tm (Forty-five) Tj ET\n";

std::string shapesPdf() {
  testing::TestPage page;
  page.contents = {kShapes};
  page.width = 300;
  page.height = 200;
  return testing::makePagesPdf({page});
}

std::string textPdf() {
  testing::TestPage page;
  page.contents = {kText};
  page.width = 300;
  page.height = 200;
  return testing::makePagesPdf({page});
}

// Draws page `index` of `pdf` at `dpi` and `zoom` the way a page view does.
Image paint(const std::string& pdf, int index, double dpi, double zoom, bool* complete = nullptr) {
  PdfEngine engine(pageRendererFactory());
  if (!engine.loadImage(pdf.data(), pdf.size())) return {};
  PagePainter painter(pageRendererOf(engine), dpi, dpi, zoom);
  const PageBitmapCache::Entry* entry = painter.paint(index, complete);
  if (entry == nullptr) return {};
  gdi::BitmapPixels pixels;
  gdi::getBitmapPixels(entry->bitmap.get(), &pixels);
  return testing::imageFromArgb(pixels.data, pixels.width, pixels.height, pixels.stride);
}

Image paintContent(const std::string& content, double dpi = 72) {
  testing::TestPage page;
  page.contents = {content};
  return paint(testing::makePagesPdf({page}), 0, dpi, 1);
}

void collect(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

TEST(RenderImageTest, TheHiExampleAt72Dpi) {
  std::string trace;
  gdi::setDebugOutputHook(collect, &trace);
  const Image page = paintContent("BT /F1 12 Tf 1 0 0 1 72 720 Tm (Hi) Tj ET");
  gdi::setDebugOutputHook(nullptr, nullptr);
  EXPECT_EQ("textout 72 60 [Hi]\n", trace);
  ASSERT_EQ(613, page.width);
  ASSERT_EQ(793, page.height);
  int l, t, r, b;
  ASSERT_TRUE(testing::inkBounds(page, 10, 10, 600, 780, &l, &t, &r, &b));
  // A 12-pixel cell of Liberation Sans: ascent 9.7, capital height 7.4.
  EXPECT_NEAR(72, l, 1.5);
  EXPECT_NEAR(62.3, t, 1.5);
  EXPECT_NEAR(69.7, b, 1.5);
  EXPECT_LT(r, 72 + 14);
}

TEST(RenderImageTest, ColoursShapesAndTheWhitePage) {
  const Image page = paint(shapesPdf(), 0, 72, 1);
  ASSERT_EQ(301, page.width);
  ASSERT_EQ(201, page.height);
  struct Probe {
    const char* what;
    int x, y;
    uint32_t colour;
  };
  const Probe probes[] = {
      {"1 0 0 rg", 50, 55, rgb(255, 0, 0)},
      {"0 0.6 0 rg, filled", 130, 55, rgb(0, 153, 0)},
      {"0 0 1 RG outline", 100, 55, rgb(0, 0, 255)},
      {"zero-width filled rectangle", 180, 55, rgb(0, 0, 255)},
      {"zero-width stroked rectangle", 200, 55, rgb(255, 0, 0)},
      {"zero-height stroked rectangle", 250, 50, rgb(0, 0, 0)},
      {"0.5 g", 50, 150, rgb(128, 128, 128)},
      {"inside the stroked triangle", 130, 150, rgb(255, 255, 255)},
      {"0.25 G outline", 130, 180, rgb(64, 64, 64)},
      {"even-odd ring", 190, 150, rgb(230, 153, 26)},
      {"even-odd hole", 230, 145, rgb(255, 255, 255)},
      {"white page", 10, 100, rgb(255, 255, 255)},
      {"page outline", 0, 100, rgb(0, 0, 0)},
      {"page outline through the far corner", 300, 100, rgb(0, 0, 0)},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(p.colour, page.at(p.x, p.y)) << std::hex << page.at(p.x, p.y);
  }
  // The zero-width filled rectangle is one pixel wide.
  EXPECT_EQ(0, testing::countNear(page, 181, 30, 182, 80, rgb(0, 0, 255), 0));
  EXPECT_EQ(0, testing::countNear(page, 179, 30, 180, 80, rgb(0, 0, 255), 0));
}

// Turned text runs in its direction from its origin, with its top on the
// side a reader of the page would expect.
TEST(RenderImageTest, TurnedTextRunsInItsDirection) {
  struct Case {
    const char* content;
    int left, top, right, bottom;  // box the ink must fill most of (72 dpi, page 300 × 200)
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 0 1 -1 0 150 20 Tm (Ninety degrees) Tj ET", 137, 90, 152, 182},
      {"BT /F1 12 Tf 0 -1 1 0 150 180 Tm (Minus ninety) Tj ET", 148, 18, 163, 100},
      {"BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 100 50 Tm (Forty-five) Tj ET", 90, 80, 160, 152},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testing::TestPage p;
    p.contents = {c.content};
    p.width = 300;
    p.height = 200;
    const Image page = paint(testing::makePagesPdf({p}), 0, 72, 1);
    const int all = testing::countInk(page, 2, 2, 298, 198);
    ASSERT_GT(all, 50);
    EXPECT_GE(testing::countInk(page, c.left, c.top, c.right, c.bottom), all * 95 / 100);
  }
}

std::string referencePath(const std::string& name) {
  return std::string(VELLORA_RENDER_REFERENCE_DIR) + "/" + name;
}

// Compares with a stored reference; anti-aliasing noise passes, a moved
// line of text or a changed colour does not.
void expectLikeReference(const Image& image, const std::string& name) {
  ASSERT_FALSE(image.empty());
  if (std::getenv("VELLORA_UPDATE_REFERENCES") != nullptr) {
    ASSERT_TRUE(testing::savePng(image, referencePath(name)));
    return;
  }
  const Image reference = testing::loadPng(referencePath(name));
  ASSERT_FALSE(reference.empty()) << referencePath(name);
  const testing::ImageDifference d = testing::compareImages(image, reference);
  ASSERT_TRUE(d.sameSize);
  EXPECT_LT(d.fractionOff, 0.002) << name;
  EXPECT_LT(d.meanDistance, 1.0) << name;
}

TEST(RenderImageTest, PagesLookLikeTheirReferences) {
  expectLikeReference(paint(shapesPdf(), 0, 96, 1), "shapes-96dpi.png");
  expectLikeReference(paint(textPdf(), 0, 96, 1), "text-96dpi.png");
  testing::FixtureOptions fixture;
  fixture.pages = 2;
  expectLikeReference(paint(testing::makeProductPdf(fixture), 1, 96, 0.5), "fixture-page2-96dpi-zoom50.png");
}

// The tolerance catches what matters: the same page with its text moved by
// three pixels, or one colour changed, fails the comparison.
TEST(RenderImageTest, TheToleranceCatchesMovesAndColourChanges) {
  const Image text = paint(textPdf(), 0, 96, 1);
  std::string moved = kText;
  moved.replace(moved.find("20 170 Tm"), 9, "20 168 Tm");
  testing::TestPage page;
  page.contents = {moved};
  page.width = 300;
  page.height = 200;
  const testing::ImageDifference d =
      testing::compareImages(text, paint(testing::makePagesPdf({page}), 0, 96, 1));
  EXPECT_GT(d.fractionOff, 0.002);

  std::string recoloured = kShapes;
  recoloured.replace(recoloured.find("0 0.6 0 rg"), 10, "0 0.6 0.3 rg");
  page.contents = {recoloured};
  const testing::ImageDifference e =
      testing::compareImages(paint(shapesPdf(), 0, 96, 1), paint(testing::makePagesPdf({page}), 0, 96, 1));
  EXPECT_GT(e.fractionOff, 0.002);
}

Image mutoolPage(const std::string& pdf, int pageNumber, double dpi) {
  testing::TempRoot root;
  const std::string in = root.file("in.pdf");
  const std::string out = root.file("out.png");
  testing::writeFile(in, pdf);
  std::string stdoutText, stderrText;
  const int status = testing::runProgram(
      {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out, in, std::to_string(pageNumber)},
      &stdoutText, &stderrText);
  if (status != 0) return {};
  return testing::loadPng(out);
}

// Shapes are where mutool puts them: the two renderings differ only along
// edges (mutool anti-aliases and draws true line widths; a one-pixel page
// outline and the extra pixel row and column are ours).
TEST(RenderImageTest, ShapesMatchMutoolAtTheSameResolution) {
  const Image ours = paint(shapesPdf(), 0, 96, 1);
  const Image theirs = mutoolPage(shapesPdf(), 1, 96);
  ASSERT_FALSE(theirs.empty()) << "mutool draw failed";
  ASSERT_EQ(ours.width - 1, theirs.width);
  ASSERT_EQ(ours.height - 1, theirs.height);
  Image inner, innerTheirs;
  inner.width = innerTheirs.width = theirs.width - 4;
  inner.height = innerTheirs.height = theirs.height - 4;
  for (int y = 2; y < theirs.height - 2; ++y) {
    for (int x = 2; x < theirs.width - 2; ++x) {
      inner.pixels.push_back(ours.at(x, y));
      innerTheirs.pixels.push_back(theirs.at(x, y));
    }
  }
  const testing::ImageDifference d = testing::compareImages(inner, innerTheirs);
  EXPECT_LT(d.fractionOff, 0.03);
  EXPECT_LT(d.meanDistance, 6.0);
}

// Rows of a page's text column that hold ink, gathered into bands (one per
// line of text).
std::vector<int> inkBands(const Image& page, int left, int right, int top, int bottom) {
  std::vector<int> centres;
  int start = -1;
  for (int y = top; y <= bottom; ++y) {
    const bool ink = y < bottom && testing::countInk(page, left, y, right, y + 1) > 0;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      centres.push_back((start + y - 1) / 2);
      start = -1;
    }
  }
  return centres;
}

// The lines of a fixture page sit where mutool puts them. Our text is set
// by its cell top a font height above the baseline, as GDI places it, so
// each line sits a little higher; no line may be farther off than that.
TEST(RenderImageTest, FixtureTextLinesMatchMutool) {
  testing::FixtureOptions fixture;
  fixture.pages = 1;
  fixture.graphics = false;
  const std::string pdf = testing::makeProductPdf(fixture);
  const Image ours = paint(pdf, 0, 96, 1);
  const Image theirs = mutoolPage(pdf, 1, 96);
  ASSERT_FALSE(theirs.empty());
  // The text column, inside the page margins.
  const std::vector<int> a = inkBands(ours, 96, 700, 60, 1000);
  const std::vector<int> b = inkBands(theirs, 96, 700, 60, 1000);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_GE(a.size(), 20u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_LE(a[i], b[i] + 1) << "line " << i;
    EXPECT_GE(a[i], b[i] - 5) << "line " << i;
  }
}

}  // namespace
}  // namespace vellora
