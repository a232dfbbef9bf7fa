// The content interpreter on hand-made pages: what reaches the device for
// each operator (through a recording device), what lands in the bitmap
// (through the GDI device), and how bad content ends a page.
#include "render/page_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pdf_engine.h"
#include "render/page_raster.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/render/image_compare.h"

namespace vellora {
namespace {

using testing::TestPage;

// Prints the low 24 bits as six uppercase hex digits, or "none" for kNoColour, so expected lines
// can spell colours out.
std::string hex(ColourRef c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", c & 0xFFFFFF);
  return c == kNoColour ? "none" : text;
}

// %.6g prints whole numbers without a decimal point (72, not 72.000000), which keeps the expected
// strings short.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Writes down what the renderer asks of it, one line per call; text lines
// carry the placement and the font the device would use.
class RecordingDevice : public DrawingDevice {
 public:
  // Kept in call order. Tests compare it whole or filter it with only.
  std::vector<std::string> calls;

  // state_ starts null, and showText and colours read through it, so the renderer must attach its
  // state before any text or paint call.
  void attachState(RenderState* state) override { state_ = state; }
  void beginPage(int page) override { calls.push_back("begin " + std::to_string(page)); }
  void endPage() override { calls.push_back("end"); }
  // A missing font prints as "-" and a missing graphics state prints the fill colour as "none".
  void showText(const char* text) override {
    const TextPlacement p = placeText(*state_);
    const FontRecord* f = state_->currentFont;
    const GraphicsState* s = state_->current();
    calls.push_back("text [" + std::string(text) + "] at " + num(p.x) + " " + num(p.y) + " h " +
                    num(p.height) + " esc " + std::to_string(p.escapement) + " face " +
                    (f ? f->faceName : "-") + (f && f->bold ? " bold" : "") +
                    (f && f->italic ? " italic" : "") + " colour " + hex(s ? s->fillColour : kNoColour));
  }
  // Only the height is recorded here. The face shows up on the text lines instead.
  void setFont(double h, const FontRecord*) override { calls.push_back("font " + num(h)); }
  void setFillColour(ColourRef c) override { calls.push_back("fill colour " + hex(c)); }
  void setStrokeColour(ColourRef c) override { calls.push_back("stroke colour " + hex(c)); }
  void rectangle(double x1, double y1, double x2, double y2) override {
    calls.push_back("rect " + num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2));
  }
  void beginPath() override { calls.push_back("begin path"); }
  void endPath() override { calls.push_back("end path"); }
  // Each paint call records both colours current at that moment, so the tests can see which saved
  // or restored state was in effect.
  void stroke() override { calls.push_back("stroke " + colours()); }
  void fillAndStroke() override { calls.push_back("fill and stroke " + colours()); }
  void fill() override { calls.push_back("fill " + colours()); }
  void abortPath() override { calls.push_back("abort path"); }
  void clip() override { calls.push_back("clip"); }
  void moveTo(double x, double y) override { calls.push_back("move " + num(x) + " " + num(y)); }
  void lineTo(double x, double y) override { calls.push_back("line " + num(x) + " " + num(y)); }
  void closeFigure() override { calls.push_back("close"); }

  // The calls that start with `prefix`.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    // A call shorter than the prefix never matches. Tests use "fill (" so that fill colour and
    // fill and stroke lines are left out.
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

 private:
  std::string colours() const {
    const GraphicsState* s = state_->current();
    return "(fill " + hex(s ? s->fillColour : kNoColour) + ", stroke " +
           hex(s ? s->strokeColour : kNoColour) + ")";
  }
  RenderState* state_ = nullptr;
};

// One document loaded the way the viewer loads it, its renderer at 72 dpi.
class Rendered {
 public:
  // The renderer is reached through this engine, so it lives exactly as long as the Rendered
  // object. loaded_ holds the engine's load result for the tests to check.
  explicit Rendered(const std::vector<TestPage>& pages, const std::vector<std::string>& extra = {})
      : engine_(pageRendererFactory()) {
    const std::string pdf = testing::makePagesPdf(pages, extra);
    loaded_ = engine_.loadImage(pdf.data(), pdf.size());
  }
  bool loaded() const { return loaded_; }
  PageRenderer* renderer() const { return pageRendererOf(engine_); }
  PdfEngine& engine() { return engine_; }

  // Renders page `index` into a recording device at 72 dpi, zoom 1.
  bool record(int index, RecordingDevice* device) {
    double w = 0, h = 0;
    // The page height is needed for the device matrix below.
    renderer()->pageSize(index, &w, &h);
    // Several tests record more than one page from one Rendered, and each recording starts from
    // resetState.
    renderer()->resetState();
    // Flips the y axis: PDF (x, y) maps to (x, h - y), so on a 792-point page y = 720 lands at 72.
    renderer()->setDeviceMatrix(Matrix{1, 0, 0, -1, 0, h});
    // Returns renderPage's result, which the tests expect to be false when content stops the page.
    return renderer()->renderPage(device, index);
  }

 private:
  PdfEngine engine_;
  bool loaded_ = false;
};

TestPage page(const std::string& content) {
  TestPage p;
  // One content stream; every other TestPage field keeps its default.
  p.contents = {content};
  return p;
}

std::vector<std::string> recordPage(const std::string& content, bool* ok = nullptr) {
  Rendered doc({page(content)});
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(doc.loaded());
  RecordingDevice device;
  const bool result = doc.record(0, &device);
  if (ok != nullptr) *ok = result;
  return device.calls;
}

// Does not check loaded(); tests that need that check use Rendered directly.
std::vector<std::string> textCalls(const std::string& content) {
  Rendered doc({page(content)});
  RecordingDevice device;
  doc.record(0, &device);
  return device.only("text");
}

TEST(PageRendererTest, TheHiExampleLandsWithItsTopAtSixty) {
  const auto texts = textCalls("BT /F1 12 Tf 1 0 0 1 72 720 Tm (Hi) Tj ET");
  ASSERT_EQ(1u, texts.size());
  // Tm sets the baseline at y = 720, which the flip turns into 72. The size is 12, so the top is
  // at 60. No colour was set, so the fill prints as none.
  EXPECT_EQ("text [Hi] at 72 60 h 12 esc 0 face Arial colour none", texts[0]);
}

TEST(PageRendererTest, PageIsFramedByBeginAndEndAndTextObjectsByPathBrackets) {
  bool ok = false;
  // With no Tm the text origin is (0, 0), which flips to 792, and its top is at 792 - 12 = 780.
  // The expected calls bracket the text object with abort path before it and begin path after it.
  const auto calls = recordPage("BT /F1 12 Tf (a) Tj ET", &ok);
  EXPECT_TRUE(ok);
  const std::vector<std::string> expected = {
      "begin 0", "abort path", "text [a] at 0 780 h 12 esc 0 face Arial colour none", "begin path", "end"};
  EXPECT_EQ(expected, calls);
}

TEST(PageRendererTest, ColoursBecomeColourReferences) {
  // Red (1 0 0 rg) prints as 0000FF and blue as FF0000, so red sits in the low byte of a
  // ColourRef. The greys show that values are rounded, not truncated: 0.5 × 255 = 127.5 gives 80,
  // and 0.25 × 255 = 63.75 gives 40.
  const auto calls = recordPage("1 0 0 rg 0 0 1 RG 0.5 g 0.25 G 0 1 0 rg");
  const std::vector<std::string> expected = {"begin 0",
                                             "fill colour 0000FF",
                                             "stroke colour FF0000",
                                             "fill colour 808080",
                                             "stroke colour 404040",
                                             "fill colour 00FF00",
                                             "end"};
  EXPECT_EQ(expected, calls);
}

TEST(PageRendererTest, FacesFollowTheBaseFontNames) {
  // Each Tf picks a font from the fixture's resources, and the checks look only at the face and
  // style words that the recorded text line carries.
  const auto texts = textCalls(
      "BT /F2 10 Tf (a) Tj /F5 10 Tf (b) Tj /F3 10 Tf (c) Tj /F6 10 Tf (d) Tj /F8 10 Tf (e) Tj /F7 10 Tf (f) "
      "Tj ET");
  ASSERT_EQ(6u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("face Arial Bold colour")) << texts[0];
  EXPECT_NE(std::string::npos, texts[1].find("face Arial, bold colour")) << texts[1];
  EXPECT_NE(std::string::npos, texts[2].find("face Times New Roman colour")) << texts[2];
  EXPECT_NE(std::string::npos, texts[3].find("face Times New Roman Italic colour")) << texts[3];
  EXPECT_NE(std::string::npos, texts[4].find("face ABCDEF Verdana- bold italic")) << texts[4];
  EXPECT_NE(std::string::npos, texts[5].find("face Symbol")) << texts[5];
}

TEST(PageRendererTest, SecondFontOfTheSameSizeIsUsed) {
  // /F1 and then /F4 at the same size leave /F4 in use.
  const auto texts = textCalls("BT /F1 10 Tf /F4 10 Tf (a) Tj /F9 10 Tf (b) Tj ET");
  ASSERT_EQ(2u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("face Courier New")) << texts[0];
  // An unknown font keeps the current one.
  EXPECT_NE(std::string::npos, texts[1].find("face Courier New")) << texts[1];
}

TEST(PageRendererTest, StatesAreSavedAndRestored) {
  // Q without q keeps the page's state; q … Q brings the earlier one back.
  const auto fills = [](const std::string& content) {
    Rendered doc({page(content)});
    RecordingDevice device;
    doc.record(0, &device);
    // Only the paint calls are kept, so each case yields exactly one line showing the fill colour
    // in effect.
    return device.only("fill (");
  };
  // A Q with nothing saved is ignored. In the third case the two nested q … Q pairs restore the
  // red fill.
  EXPECT_EQ(std::vector<std::string>{"fill (fill 0000FF, stroke none)"}, fills("1 0 0 rg Q Q 0 0 9 9 re f"));
  EXPECT_EQ(std::vector<std::string>{"fill (fill none, stroke none)"}, fills("q 1 0 0 rg Q 0 0 9 9 re f"));
  EXPECT_EQ(std::vector<std::string>{"fill (fill 0000FF, stroke none)"},
            fills("1 0 0 rg q 0 g q 0.5 g Q Q 0 0 9 9 re f"));
}

TEST(PageRendererTest, DeepSaveNestingIsCountedNotStored) {
  std::string content;
  // 3000 saves followed by 3000 restores. The fill must come back to the page's initial none, and
  // the page must still succeed.
  for (int i = 0; i < 3000; ++i) content += "q ";
  content += "1 0 0 rg ";
  for (int i = 0; i < 3000; ++i) content += "Q ";
  content += "0 0 9 9 re f";
  Rendered doc({page(content)});
  RecordingDevice device;
  EXPECT_TRUE(doc.record(0, &device));
  EXPECT_EQ(std::vector<std::string>{"fill (fill none, stroke none)"}, device.only("fill ("));
}

TEST(PageRendererTest, PathsGoThroughTheCtmAndTheDeviceMatrix) {
  // Worked through: cm scales by 2 and shifts by 10, so the rectangle (0,0)-(5,5) becomes
  // (10,10)-(20,20), and the flip turns y 10 and 20 into 782 and 772. m 1 1 becomes (12,12), which
  // flips to 780, and l 3 1 becomes (16,12). B gives fill and stroke; W n adds clip and paints
  // nothing.
  const auto calls = recordPage("2 0 0 2 10 10 cm 0 0 5 5 re f 1 1 m 3 1 l h S 0 0 5 5 re B W n");
  const std::vector<std::string> expected = {"begin 0",
                                             "rect 10 782 20 772",
                                             "end path",
                                             "fill (fill none, stroke none)",
                                             "move 12 780",
                                             "line 16 780",
                                             "close",
                                             "stroke (fill none, stroke none)",
                                             "rect 10 782 20 772",
                                             "fill and stroke (fill none, stroke none)",
                                             "clip",
                                             "end"};
  EXPECT_EQ(expected, calls);
}

TEST(PageRendererTest, LinesMoveAsPdfDefinesThem) {
  // With size 10 and leading 14, each position is the top: baseline 700 flips to 92, top 82. T*
  // and ' each step down 14, then Td moves down 20 and " steps 14. TD 5 -10 moves x to 77 and sets
  // the leading to 10, so the last T* steps only 10. In the second BT, Tm 2 0 0 2 puts the
  // baseline at 692 with a height of 20, giving top 672. Td 0 -10 is scaled to 20, giving top 692.
  const auto texts = textCalls(
      "BT /F1 10 Tf 14 TL 72 700 Td (a) Tj T* (b) Tj (c) ' 0 -20 Td (d) Tj 1 2 (e) \" 5 -10 TD (f) Tj T* (g) "
      "Tj ET "
      "BT 2 0 0 2 100 100 Tm (h) Tj 0 -10 Td (i) Tj ET");
  std::vector<std::string> positions;
  // Cuts each line before " h " so that only the text and its position are compared.
  for (const std::string& t : texts) positions.push_back(t.substr(0, t.find(" h ")));
  const std::vector<std::string> expected = {
      "text [a] at 72 82",  "text [b] at 72 96",   "text [c] at 72 110",
      "text [d] at 72 130", "text [e] at 72 144",  "text [f] at 77 154",
      "text [g] at 77 164", "text [h] at 100 672", "text [i] at 100 692"};
  EXPECT_EQ(expected, positions);
}

TEST(PageRendererTest, TextArraysJoinTheirStrings) {
  // TJ joins its strings and ignores its numbers, and a hexadecimal string adds nothing.
  const auto texts = textCalls("BT /F1 10 Tf [(Hel) -20 (lo) <414243> ( world)] TJ <48> Tj ET");
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ(0u, texts[0].find("text [Hello world] at"));
  EXPECT_EQ(0u, texts[1].find("text [] at")) << "a hexadecimal string shows as empty text";
}

TEST(PageRendererTest, TurnedTextHasItsEscapement) {
  // The rotated Tm puts the origin at (100, 692). The top lies 10 to the left of it for upward
  // text and 10 to the right for downward text. Escapement is in tenths of a degree, so 900 is
  // 90°.
  const auto texts = textCalls("BT /F1 10 Tf 0 1 -1 0 100 100 Tm (up) Tj 0 -1 1 0 100 100 Tm (down) Tj ET");
  ASSERT_EQ(2u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("at 90 692 h 10 esc 900 ")) << texts[0];
  EXPECT_NE(std::string::npos, texts[1].find("at 110 692 h 10 esc -900 ")) << texts[1];
}

// Bad content: the page stops where the operation failed, what was drawn
// before stays, the page still ends.
TEST(PageRendererTest, BadContentEndsThePageWhereItFails) {
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    // Counts "fill (" lines only.
    int fillsBefore;  // fills that ran before the stop
  };
  // Cases with ok false must stop at the bad operator, so only the first fill runs. Cases with ok
  // true skip the bad part and run their one fill. The inline image with EI is skipped whole, its
  // bytes included.
  const Case cases[] = {
      {"Tj without a string", "0 0 9 9 re f 5 Tj 0 0 9 9 re f", false, 1},
      {"TJ without an array", "0 0 9 9 re f (a) TJ 0 0 9 9 re f", false, 1},
      {"Tf without a name", "0 0 9 9 re f 12 12 Tf 0 0 9 9 re f", false, 1},
      {"rg short of operands", "0 0 9 9 re f 1 0 rg 0 0 9 9 re f", false, 1},
      {"re with a name", "0 0 9 9 re f 0 /x 9 9 re 0 0 9 9 re f", false, 1},
      {"cm short of operands", "0 0 9 9 re f 1 0 0 1 cm 0 0 9 9 re f", false, 1},
      {"a number with two points", "0 0 9 9 re f 1.2.3 g 0 0 9 9 re f", false, 1},
      {"] without [", "0 0 9 9 re f ] 0 0 9 9 re f", false, 1},
      {">> without <<", "0 0 9 9 re f >> 0 0 9 9 re f", false, 1},
      {"inline image without EI", "0 0 9 9 re f BI /W 1 ID xx", false, 1},
      {"m and l with missing operands", "m l 0 0 9 9 re f", true, 1},
      {"Td with a string", "BT (a) 3 Td ET 0 0 9 9 re f", true, 1},
      {"unknown operators", "/GS1 gs 1 w 0 J [] 0 d 0 0 9 9 re f 2 0 0 2 0 0 cm /Im1 Do", true, 1},
      {"text without a font", "BT (a) Tj ET 0 0 9 9 re f", true, 1},
      {"string running off the end", "0 0 9 9 re f (abc", true, 1},
      {"inline image", "BI /W 1 /H 1 ID\nxyz\nEI\n0 0 9 9 re f", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendered doc({page(c.content)});
    ASSERT_TRUE(doc.loaded());
    RecordingDevice device;
    EXPECT_EQ(c.ok, doc.record(0, &device));
    EXPECT_EQ(static_cast<std::size_t>(c.fillsBefore), device.only("fill (").size());
    // Begin and end frame every case, including the ones that fail.
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ("begin 0", device.calls.front());
    EXPECT_EQ("end", device.calls.back());
  }
}

TEST(PageRendererTest, PagesThatCannotBeReadFailBeforeDrawing) {
  testing::TestPage noResources = page("0 0 9 9 re f");
  noResources.resources = "-";
  testing::TestPage fontNotARef = page("0 0 9 9 re f");
  fontNotARef.resources = "<< /Font << /F1 << /BaseFont /Helvetica >> >> >>";
  testing::TestPage noBaseFont = page("0 0 9 9 re f");
  noBaseFont.resources = "<< /Font << /F1 1 0 R >> >>";  // the catalog has no /BaseFont
  for (const testing::TestPage& p : {noResources, fontNotARef, noBaseFont}) {
    Rendered doc({p});
    ASSERT_TRUE(doc.loaded());
    RecordingDevice device;
    EXPECT_FALSE(doc.record(0, &device));
    // Unlike bad content, these pages fail before begin, so nothing is recorded at all.
    EXPECT_TRUE(device.calls.empty());
  }
  // A page that does not exist.
  Rendered doc({page("")});
  RecordingDevice device;
  // A one-page document rejects both index 1 and index -1.
  EXPECT_FALSE(doc.renderer()->renderPage(&device, 1));
  EXPECT_FALSE(doc.renderer()->renderPage(&device, -1));
}

TEST(PageRendererTest, ResourcesAndFontsByReferenceAndNoFontsAtAll) {
  std::vector<TestPage> pages = {page("BT /F1 10 Tf (a) Tj ET"), page("0 0 9 9 re f")};
  // The extra objects are numbered from this value in order: first holds the resources and first +
  // 1 holds the font dictionary.
  const int first = testing::firstExtraObject(pages);
  pages[0].resources = std::to_string(first) + " 0 R";
  pages[1].resources = "<< >>";
  Rendered doc(pages, {"<< /Font " + std::to_string(first + 1) + " 0 R >>", "<< /F1 3 0 R >>"});
  ASSERT_TRUE(doc.loaded());
  RecordingDevice first_;
  EXPECT_TRUE(doc.record(0, &first_));
  ASSERT_EQ(1u, first_.only("text").size());
  EXPECT_NE(std::string::npos, first_.only("text")[0].find("face Arial"));
  RecordingDevice second;
  // Empty resources with no text still render.
  EXPECT_TRUE(doc.record(1, &second));
}

TEST(PageRendererTest, StreamsAreDecodedAndReadInOrder) {
  TestPage flate;
  // Two compressed streams of one page: the red set in the first must reach the fill in the
  // second.
  flate.contents = {"1 0 0 rg", "0 0 9 9 re f"};
  flate.flate = true;
  TestPage broken = page("0 0 9 9 re f");
  broken.brokenFlate = true;
  Rendered doc({flate, broken});
  ASSERT_TRUE(doc.loaded());
  RecordingDevice device;
  EXPECT_TRUE(doc.record(0, &device));
  EXPECT_EQ(std::vector<std::string>{"fill (fill 0000FF, stroke none)"}, device.only("fill ("));
  RecordingDevice undecodable;
  // An undecodable stream fails the page before its fill, yet the page still ends.
  EXPECT_FALSE(doc.record(1, &undecodable));
  EXPECT_TRUE(undecodable.only("fill (").empty());
  EXPECT_EQ("end", undecodable.calls.back());
}

// Tokens left on the stack at the end of a compressed stream point into
// bytes that are freed when the stream ends: they must not reach the
// operators of the next stream (AddressSanitizer would see the read).
TEST(PageRendererTest, OperandsDoNotCrossContentStreams) {
  for (bool flate : {true, false}) {
    SCOPED_TRACE(flate ? "compressed" : "plain");
    TestPage split;
    // "/F1 12" is left over at the end of the first stream and must be dropped, so Tf in the
    // second stream finds no operands. Both plain and compressed streams must behave the same way.
    split.contents = {"1 0 0 rg 0 0 9 9 re f /F1 12", "Tf (a) Tj 0 0 9 9 re f"};
    split.flate = flate;
    Rendered doc({split});
    ASSERT_TRUE(doc.loaded());
    RecordingDevice device;
    EXPECT_FALSE(doc.record(0, &device)) << "Tf finds no operands";
    EXPECT_EQ(1u, device.only("fill (").size());
    EXPECT_TRUE(device.only("text").empty());
  }
}

// Content operators act only while a page is drawn: reading objects (the
// cross-reference table's `f` entries included) goes on as the object
// reader does it.
TEST(PageRendererTest, TheRendererReadsDocumentsAsTheObjectReaderDoes) {
  Rendered doc({page("0 0 9 9 re f"), page(""), page("")});
  ASSERT_TRUE(doc.loaded());
  EXPECT_EQ(3, doc.renderer()->pageCount());
  double w = 0, h = 0;
  EXPECT_TRUE(doc.renderer()->pageSize(2, &w, &h));
  // The fixture's pages are Letter size, 612 × 792 points. Index 3 is past the last of the three
  // pages.
  EXPECT_EQ(612, w);
  EXPECT_EQ(792, h);
  EXPECT_FALSE(doc.renderer()->pageSize(3, &w, &h));
  // After drawing, a page operation still reads and rewrites the file.
  RecordingDevice device;
  EXPECT_TRUE(doc.record(0, &device));
  EXPECT_TRUE(doc.engine().movePages({1, 0, 0}, 2));
  EXPECT_EQ(3, doc.renderer()->pageCount());
  RecordingDevice moved;
  EXPECT_TRUE(doc.record(2, &moved));
  // After the move, the page with the fill is found at index 2.
  EXPECT_EQ(1u, moved.only("fill (").size());
}

}  // namespace
}  // namespace vellora
