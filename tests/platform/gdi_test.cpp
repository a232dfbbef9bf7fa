// The GDI layer on small bitmaps: pixel probes with tolerance for what GDI
// promises (where a line, a fill, a text cell lands, which colour), and the
// object rules that keep handles safe.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/render/image_compare.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

namespace vellora::gdi {
namespace {

using testing::Image;

// The colour every Canvas starts as, so any probe expecting untouched pixels compares against it.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A colour reference as the test images hold it (0xRRGGBB).
constexpr uint32_t px(COLORREF c) {
  // Puts red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so RGB(200, 0, 0) becomes
  // 0xC80000, the form countNear and Image::at compare.
  return static_cast<uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
}

// A memory context with a bitmap of the given size, painted white.
class Canvas {
 public:
  // The bitmap is made compatible with the new context and selected into it, so drawing on dc()
  // lands there; the context's own bitmap is kept for the destructor, and the white fill makes ink
  // counts start from zero.
  Canvas(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
    bitmap_.reset(CreateCompatibleBitmap(dc_.get(), width, height));
    original_ = SelectObject(dc_.get(), bitmap_.get());
    RECT all{0, 0, width, height};
    FillRect(dc_.get(), &all, stockBrush(WHITE_BRUSH));
  }
  // Members are destroyed in reverse order, bitmap_ before dc_, and a bitmap still selected
  // refuses DeleteObject (see ObjectsSelectedSomewhereAreNotDeleted), so the original goes back in
  // first.
  ~Canvas() { SelectObject(dc_.get(), original_); }
  HDC dc() const { return dc_.get(); }
  HBITMAP bitmap() const { return bitmap_.get(); }
  // Copies the pixels at the moment of the call, so take it after drawing; the stride is handed on
  // so rows are stepped by it rather than by the width.
  Image image() const {
    BitmapPixels p;
    getBitmapPixels(bitmap_.get(), &p);
    return testing::imageFromArgb(p.data, p.width, p.height, p.stride);
  }

 private:
  UniqueDc dc_;
  UniqueObject<Bitmap> bitmap_;
  HBITMAP original_ = nullptr;
};

// Sets only the LOGFONTA fields these tests vary; a positive height means the cell height and a
// negative one the em, as PositiveHeightIsCellHeightNegativeIsEm checks, and escapement counts
// tenths of a degree.
UniqueObject<Font> makeFont(const char* face, int height, int escapement = 0, int weight = FW_NORMAL,
                            bool italic = false) {
  LOGFONTA lf;
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return UniqueObject<Font>(CreateFontIndirectA(&lf));
}

TEST(GdiTest, FillRectWithSystemColourValueAndBrush) {
  Canvas canvas(20, 10);
  RECT left{0, 0, 10, 10};
  EXPECT_NE(0, FillRect(canvas.dc(), &left, systemColourBrushValue(COLOR_INACTIVECAPTION)));
  UniqueObject<Brush> red(CreateSolidBrush(RGB(255, 0, 0)));
  RECT right{10, 0, 20, 10};
  EXPECT_NE(0, FillRect(canvas.dc(), &right, red.get()));
  // Right and bottom of a RECT are exclusive, so (9, 9) is the last pixel of the left fill and
  // (10, 0) the first of the right.
  EXPECT_EQ(GetSysColor(COLOR_INACTIVECAPTION), GetPixel(canvas.dc(), 9, 9));
  EXPECT_EQ(RGB(255, 0, 0), GetPixel(canvas.dc(), 10, 0));
  // x 20 is one past the 20-pixel width, so the probe has no pixel to report.
  EXPECT_EQ(CLR_INVALID, GetPixel(canvas.dc(), 20, 0));
}

// Path painting: the fill keeps inside the corners, the outline goes
// through them, and each painting consumes the path.
TEST(GdiTest, PathsFillStrokeAndFillStrokeLikeGdi) {
  // paint is the operation under test; the two flags say whether it must colour the interior and
  // the outline.
  struct Case {
    const char* name;
    bool (*paint)(HDC);
    bool interiorRed;
    bool outlineBlue;
  };
  const Case cases[] = {{"fill", FillPath, true, false},
                        {"stroke", StrokePath, false, true},
                        {"stroke and fill", StrokeAndFillPath, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(30, 30);
    UniqueObject<Brush> red(CreateSolidBrush(RGB(255, 0, 0)));
    UniqueObject<Pen> blue(CreatePen(PS_SOLID, 1, RGB(0, 0, 255)));
    // The old selections are put back at the end of each pass, before red and blue are deleted,
    // since selected objects refuse deletion.
    HBRUSH oldBrush = SelectObject(canvas.dc(), red.get());
    HPEN oldPen = SelectObject(canvas.dc(), blue.get());
    ASSERT_TRUE(BeginPath(canvas.dc()));
    MoveToEx(canvas.dc(), 5, 5, nullptr);
    LineTo(canvas.dc(), 20, 5);
    LineTo(canvas.dc(), 20, 20);
    LineTo(canvas.dc(), 5, 20);
    CloseFigure(canvas.dc());
    // Painting needs the bracket closed first.
    EXPECT_FALSE(c.paint(canvas.dc()));
    // After the failed attempt the bracket is still open and the figure still held, so closing it
    // now succeeds.
    ASSERT_TRUE(EndPath(canvas.dc()));
    EXPECT_TRUE(c.paint(canvas.dc()));
    // A second call on the same path fails, so each case paints its square exactly once.
    EXPECT_FALSE(c.paint(canvas.dc())) << "the path is consumed";

    const COLORREF inside = GetPixel(canvas.dc(), 12, 12);
    EXPECT_EQ(c.interiorRed ? RGB(255, 0, 0) : kWhite, inside);
    for (POINT p : {POINT{5, 5}, POINT{20, 5}, POINT{20, 20}, POINT{5, 20}, POINT{12, 5}, POINT{20, 12}}) {
      // With the pen every corner and edge probe is blue; the fill alone covers the left and top
      // edges but leaves x 20 and y 20 white. So for "fill", (12, 5) is red and (20, 5) is white.
      const COLORREF expected = c.outlineBlue              ? RGB(0, 0, 255)
                                : (p.x == 20 || p.y == 20) ? kWhite
                                                           : RGB(255, 0, 0);
      EXPECT_EQ(expected, GetPixel(canvas.dc(), p.x, p.y)) << p.x << "," << p.y;
    }
    // Just outside the corners nothing changes, so the one-pixel pen does not spread.
    EXPECT_EQ(kWhite, GetPixel(canvas.dc(), 21, 21));
    EXPECT_EQ(kWhite, GetPixel(canvas.dc(), 4, 4));
    SelectObject(canvas.dc(), oldBrush);
    SelectObject(canvas.dc(), oldPen);
  }
}

TEST(GdiTest, AbortPathAndClipPathLeaveNothingDrawn) {
  Canvas canvas(20, 20);
  BeginPath(canvas.dc());
  MoveToEx(canvas.dc(), 2, 2, nullptr);
  LineTo(canvas.dc(), 15, 15);
  // AbortPath throws the bracket away, so neither EndPath nor StrokePath has anything left to act
  // on.
  EXPECT_TRUE(AbortPath(canvas.dc()));
  EXPECT_FALSE(EndPath(canvas.dc()));
  EXPECT_FALSE(StrokePath(canvas.dc()));
  BeginPath(canvas.dc());
  Rectangle(canvas.dc(), 2, 2, 10, 10);
  EndPath(canvas.dc());
  // Making the rectangle a clip consumes the path, which is why FillPath then fails; with
  // threshold 250 no pixel may be inked.
  EXPECT_TRUE(SelectClipPath(canvas.dc(), RGN_DIFF));
  EXPECT_FALSE(FillPath(canvas.dc()));
  EXPECT_EQ(0, testing::countInk(canvas.image(), 0, 0, 20, 20, 250));
}

TEST(GdiTest, LinesOutsidePathsDrawAtOnceWithThePen) {
  Canvas canvas(20, 20);
  UniqueObject<Pen> pen(CreatePen(PS_SOLID, 3, RGB(0, 128, 0)));
  HPEN old = SelectObject(canvas.dc(), pen.get());
  POINT previous;
  MoveToEx(canvas.dc(), 2, 10, nullptr);
  // The first move sets the current position and the second hands back that old position, 2, then
  // starts the line at x 3.
  MoveToEx(canvas.dc(), 3, 10, &previous);
  EXPECT_EQ(2, previous.x);
  LineTo(canvas.dc(), 16, 10);
  const Image image = canvas.image();
  // Three pixels thick around row 10, from x 3 to 16.
  EXPECT_EQ(14 * 3, testing::countNear(image, 3, 9, 17, 12, px(RGB(0, 128, 0)), 0));
  // Rows 0 to 7 and 13 to 19 must hold none of the pen colour, so the three-pixel pen stays within
  // rows 9 to 11.
  EXPECT_EQ(0, testing::countNear(image, 0, 0, 20, 8, px(RGB(0, 128, 0)), 0));
  EXPECT_EQ(0, testing::countNear(image, 0, 13, 20, 20, px(RGB(0, 128, 0)), 0));
  SelectObject(canvas.dc(), old);
}

// A width of 0 still draws a one-pixel line; colour 0 is black, and rows 4 and 6 around the line
// stay white.
TEST(GdiTest, ZeroWidthPenDrawsOnePixel) {
  Canvas canvas(10, 10);
  UniqueObject<Pen> pen(CreatePen(PS_SOLID, 0, 0));
  HPEN old = SelectObject(canvas.dc(), pen.get());
  MoveToEx(canvas.dc(), 1, 5, nullptr);
  LineTo(canvas.dc(), 8, 5);
  EXPECT_EQ(0u, GetPixel(canvas.dc(), 4, 5));
  EXPECT_EQ(kWhite, GetPixel(canvas.dc(), 4, 4));
  EXPECT_EQ(kWhite, GetPixel(canvas.dc(), 4, 6));
  SelectObject(canvas.dc(), old);
}

// The first three fields go into makeFont; the last three are what describeFont must report back.
struct FaceCase {
  const char* face;
  int weight;
  bool italic;
  const char* family;
  bool bold;
  bool isItalic;
};

TEST(GdiTest, WindowsFaceNamesResolveToLiberationFonts) {
  // Style words in the face name count the same as the weight and italic arguments; a trailing
  // comma, extra text around the name and a name without spaces still reach the right family.
  const FaceCase cases[] = {
      {"Arial", FW_NORMAL, false, "Liberation Sans", false, false},
      {"Arial Bold", FW_NORMAL, false, "Liberation Sans", true, false},
      {"Arial Bold Italic", FW_NORMAL, false, "Liberation Sans", true, true},
      {"Arial", FW_BOLD, false, "Liberation Sans", true, false},
      {"Arial,", FW_BOLD, true, "Liberation Sans", true, true},
      {"Times New Roman", FW_NORMAL, false, "Liberation Serif", false, false},
      {"Times New Roman Italic", FW_NORMAL, false, "Liberation Serif", false, true},
      {"Times New Roman Bold Italic", FW_NORMAL, false, "Liberation Serif", true, true},
      {"Courier New", FW_NORMAL, false, "Liberation Mono", false, false},
      {"Courier New Bold", FW_NORMAL, false, "Liberation Mono", true, false},
      {"Courier New Bold Italic", FW_NORMAL, false, "Liberation Mono", true, true},
      {"ABCDEF Arial-", FW_NORMAL, true, "Liberation Sans", false, true},
      {"TimesNewRomanPSMT", FW_NORMAL, false, "Liberation Serif", false, false},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.face);
    UniqueObject<Font> font = makeFont(c.face, 20, 0, c.weight, c.italic);
    ASSERT_NE(nullptr, font);
    FontResolution r;
    ASSERT_TRUE(describeFont(font.get(), &r));
    EXPECT_EQ(c.family, r.family);
    EXPECT_EQ(c.bold, r.bold);
    EXPECT_EQ(c.isItalic, r.italic);
  }
  // Symbol has no Liberation counterpart; some face answers and draws.
  UniqueObject<Font> symbol = makeFont("Symbol", 20);
  // Only a non-null handle is required here, since no family is promised for this face.
  EXPECT_NE(nullptr, symbol);
}

// A positive height is the cell height: a 20-pixel Arial has an em of about
// 17.9 pixels (Liberation Sans: cell 2288 of 2048 units).
TEST(GdiTest, PositiveHeightIsCellHeightNegativeIsEm) {
  FontResolution cell, em;
  UniqueObject<Font> a = makeFont("Arial", 20);
  UniqueObject<Font> b = makeFont("Arial", -20);
  ASSERT_TRUE(describeFont(a.get(), &cell));
  ASSERT_TRUE(describeFont(b.get(), &em));
  // 20 × 2048 / 2288 ≈ 17.90 pixels for the cell height of 20, while a height of -20 gives exactly
  // 20.
  EXPECT_NEAR(20.0 * 2048 / 2288, cell.emPixels, 0.05);
  EXPECT_NEAR(20.0, em.emPixels, 1e-9);
}

// Text lands with the top of its cell at y, in the text colour; the
// background mode decides whether the cell is painted.
TEST(GdiTest, TextOutPlacesTextByItsTopInTheTextColour) {
  // Each background mode gets a fresh canvas so the green count of one pass cannot leak into the
  // other.
  for (int mode : {TRANSPARENT, OPAQUE}) {
    SCOPED_TRACE(mode == TRANSPARENT ? "transparent" : "opaque");
    Canvas canvas(120, 60);
    UniqueObject<Font> font = makeFont("Arial", 24);
    HFONT old = SelectObject(canvas.dc(), font.get());
    SetBkMode(canvas.dc(), mode);
    SetBkColor(canvas.dc(), RGB(0, 255, 0));
    SetTextColor(canvas.dc(), RGB(200, 0, 0));
    ASSERT_TRUE(TextOutA(canvas.dc(), 10, 20, "HH", 2));
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32A(canvas.dc(), "HH", 2, &extent));
    // With a positive height the reported extent is the whole cell, 24 pixels.
    EXPECT_EQ(24, extent.cy);
    const Image image = canvas.image();
    int l, t, r, b;
    ASSERT_TRUE(testing::inkBounds(image, 0, 0, 120, 60, &l, &t, &r, &b, 230));
    // Capital H: from the cap height down to the baseline. Cell top 20,
    // ascent 24 × 1854 / 2288 ≈ 19.4, cap height ≈ 0.716 em ≈ 15.4.
    EXPECT_NEAR(20 + 19.4 - 15.4, t, 1.5);
    EXPECT_NEAR(20 + 19.4, b, 1.5);
    // The ink starts within two pixels of x 11 and ends inside the advance GetTextExtentPoint32A
    // reports from x 10.
    EXPECT_NEAR(11, l, 2);
    EXPECT_LT(r, 10 + extent.cx + 1);
    // More than 20 pixels within tolerance 10 of the text colour must lie in the ink box, so the
    // glyphs really carry the text colour.
    EXPECT_GT(testing::countNear(image, l, t, r + 1, b + 1, px(RGB(200, 0, 0)), 10), 20);
    const int green = testing::countNear(image, 0, 0, 120, 60, px(RGB(0, 255, 0)), 0);
    // An opaque cell is at least extent.cx wide and 24 tall, so more than extent.cx × 10 green
    // pixels is a loose floor; transparent mode must paint none.
    if (mode == OPAQUE)
      EXPECT_GT(green, extent.cx * 10);
    else
      EXPECT_EQ(0, green);
    SelectObject(canvas.dc(), old);
  }
}

// Escapement turns the text counter-clockwise: 900 runs it upwards from
// the reference point, -900 downwards, 450 up and to the right.
TEST(GdiTest, EscapementTurnsText) {
  struct Case {
    int escapement;
    // The test asks that the ink inside this box equals the ink on the whole canvas, so no pixel
    // may fall outside it.
    RECT inkBox;  // where the ink must lie
  };
  // Reference point (100, 100), a string about 75 pixels long, cell 20.
  const Case cases[] = {{900, {98, 18, 122, 102}},
                        {-900, {78, 98, 102, 182}},
                        {450, {98, 32, 175, 118}},
                        {0, {98, 98, 182, 122}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    Canvas canvas(200, 200);
    UniqueObject<Font> font = makeFont("Arial", 20, c.escapement);
    HFONT old = SelectObject(canvas.dc(), font.get());
    SetBkMode(canvas.dc(), TRANSPARENT);
    TextOutA(canvas.dc(), 100, 100, "MMMMM", 5);
    const Image image = canvas.image();
    // Set the variable to a folder to save each turned render as a PNG for inspection.
    if (const char* dump = std::getenv("VELLORA_TEST_DUMP"))
      testing::savePng(image, std::string(dump) + "/escapement" + std::to_string(c.escapement) + ".png");
    const int total = testing::countInk(image, 0, 0, 200, 200);
    EXPECT_GT(total, 100);
    EXPECT_EQ(total, testing::countInk(image, c.inkBox.left, c.inkBox.top, c.inkBox.right, c.inkBox.bottom));
    SelectObject(canvas.dc(), old);
  }
}

// Text drawn inside a bracket adds glyph outlines to the path and inks nothing; only FillPath with
// the black brush puts them on the bitmap.
TEST(GdiTest, TextInsideAPathBecomesOutlines) {
  Canvas canvas(100, 40);
  UniqueObject<Font> font = makeFont("Arial", 30);
  HFONT old = SelectObject(canvas.dc(), font.get());
  BeginPath(canvas.dc());
  TextOutA(canvas.dc(), 5, 5, "IOI", 3);
  EndPath(canvas.dc());
  EXPECT_EQ(0, testing::countInk(canvas.image(), 0, 0, 100, 40, 250)) << "nothing drawn before painting";
  UniqueObject<Brush> black(CreateSolidBrush(0));
  HBRUSH oldBrush = SelectObject(canvas.dc(), black.get());
  FillPath(canvas.dc());
  EXPECT_GT(testing::countInk(canvas.image(), 0, 0, 100, 40), 50);
  SelectObject(canvas.dc(), oldBrush);
  SelectObject(canvas.dc(), old);
}

TEST(GdiTest, BitBltCopiesARegion) {
  Canvas source(10, 10);
  Canvas target(20, 20);
  UniqueObject<Brush> blue(CreateSolidBrush(RGB(0, 0, 255)));
  RECT box{2, 2, 6, 6};
  FillRect(source.dc(), &box, blue.get());
  // The source's 10 by 10 pixels land at (10, 10), so the blue box 2..6 becomes 12..16, exclusive:
  // (15, 15) is blue and (16, 16) white.
  EXPECT_TRUE(BitBlt(target.dc(), 10, 10, 10, 10, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(RGB(0, 0, 255), GetPixel(target.dc(), 12, 12));
  EXPECT_EQ(RGB(0, 0, 255), GetPixel(target.dc(), 15, 15));
  EXPECT_EQ(kWhite, GetPixel(target.dc(), 16, 16));
  EXPECT_EQ(kWhite, GetPixel(target.dc(), 2, 2));
  // Within one bitmap, overlapping.
  EXPECT_TRUE(BitBlt(source.dc(), 3, 3, 7, 7, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(RGB(0, 0, 255), GetPixel(source.dc(), 8, 8));
  // The screen has no pixels to give.
  ScreenDc screen;
  // Reading pixels from the screen fails, while drawing onto it succeeds.
  EXPECT_FALSE(BitBlt(target.dc(), 0, 0, 5, 5, screen.get(), 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(screen.get(), 0, 0, 5, 5, target.dc(), 0, 0, SRCCOPY));
}

TEST(GdiTest, ObjectsSelectedSomewhereAreNotDeleted) {
  UniqueDc dc(CreateCompatibleDC(nullptr));
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HPEN original = SelectObject(dc.get(), pen);
  // A pen selected into a context cannot be deleted; once the original is selected back, deletion
  // succeeds.
  EXPECT_FALSE(DeleteObject(pen));
  SelectObject(dc.get(), original);
  EXPECT_TRUE(DeleteObject(pen));

  HBITMAP bitmap = CreateCompatibleBitmap(dc.get(), 4, 4);
  UniqueDc other(CreateCompatibleDC(nullptr));
  HBITMAP first = SelectObject(dc.get(), bitmap);
  ASSERT_NE(nullptr, first);
  // A bitmap selected in one context cannot be selected in another, nor can another context's own
  // starting bitmap.
  EXPECT_EQ(nullptr, SelectObject(other.get(), bitmap)) << "one context at a time";
  EXPECT_EQ(nullptr, SelectObject(other.get(), first)) << "another context's own bitmap";
  EXPECT_FALSE(DeleteObject(bitmap));
  dc.reset();  // deleting the context lets go of the bitmap
  EXPECT_TRUE(DeleteObject(bitmap));
  // Deleting a stock object reports success, yet stockPen still hands back a pen afterwards.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects survive";
  EXPECT_NE(nullptr, stockPen(BLACK_PEN));
}

TEST(GdiTest, BitmapsOfImpossibleSizesAreRefused) {
  // A zero or negative side is refused, and so are the two oversized requests.
  for (SIZE s : {SIZE{0, 10}, SIZE{10, -1}, SIZE{40000, 10}, SIZE{30000, 30000}}) {
    EXPECT_EQ(nullptr, CreateCompatibleBitmap(nullptr, s.cx, s.cy)) << s.cx << "x" << s.cy;
  }
  // A null context is allowed for a valid size, and getBitmapSize reports it back unchanged.
  UniqueObject<Bitmap> fresh(CreateCompatibleBitmap(nullptr, 3, 2));
  int w = 0, h = 0;
  ASSERT_TRUE(getBitmapSize(fresh.get(), &w, &h));
  EXPECT_EQ(3, w);
  EXPECT_EQ(2, h);
}

TEST(GdiTest, ScreenReportsItsResolution) {
  ScreenDc screen;
  EXPECT_EQ(96, GetDeviceCaps(screen.get(), LOGPIXELSX));
  // A screen context made before the change reports the new values, so the resolution is not kept
  // per context; the final line restores the 96 checked first.
  setScreenResolution(120, 144);
  EXPECT_EQ(120, GetDeviceCaps(screen.get(), LOGPIXELSX));
  EXPECT_EQ(144, GetDeviceCaps(screen.get(), LOGPIXELSY));
  setScreenResolution(96, 96);
}

// Hook callback: user is the std::string given to setDebugOutputHook, and each message is appended
// to it.
void collect(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

TEST(GdiTest, DebugOutputGoesToHookAndToTheFileNamedByTheVariable) {
  testing::TempRoot root;
  const std::string log = root.file("debug.log");
  testing::ScopedEnv env("VELLORA_DEBUG_OUTPUT", nullptr);
  // With neither hook nor variable, output is off and "silent" goes nowhere. The hook turns it on
  // and receives only "one", and the file named by the variable gets the two lines written while
  // it was set.
  EXPECT_FALSE(debugOutputEnabled());
  OutputDebugStringA("silent\n");
  std::string seen;
  setDebugOutputHook(collect, &seen);
  EXPECT_TRUE(debugOutputEnabled());
  OutputDebugStringA("one\n");
  setDebugOutputHook(nullptr, nullptr);
  env.set("VELLORA_DEBUG_OUTPUT", log);
  OutputDebugStringA("two\n");
  OutputDebugStringA("three\n");
  env.unset("VELLORA_DEBUG_OUTPUT");
  OutputDebugStringA("four\n");
  EXPECT_EQ("one\n", seen);
  EXPECT_EQ("two\nthree\n", testing::readFile(log));
}

TEST(GdiTest, PngAndPpmFilesHoldThePixels) {
  testing::TempRoot root;
  // Every column its own colour; an odd width leaves a partial group of
  // four pixels at the end of each row of the PPM writer.
  Canvas canvas(13, 5);
  // Each column gets its own colour and a fill height of x % 5 + 1 rows. At x 12 the components
  // are 238, 116 and 66, so none leaves the 0 to 255 range.
  for (int x = 0; x < 13; ++x) {
    UniqueObject<Brush> colour(CreateSolidBrush(RGB(10 + x * 19, 200 - x * 7, 30 + x * 3)));
    RECT column{x, 0, x + 1, x % 5 + 1};
    FillRect(canvas.dc(), &column, colour.get());
  }
  ASSERT_TRUE(writeBitmapPng(canvas.bitmap(), root.file("a.png")));
  const Image back = testing::loadPng(root.file("a.png"));
  ASSERT_EQ(13, back.width);
  ASSERT_EQ(5, back.height);
  ASSERT_TRUE(writeBitmapPpm(canvas.bitmap(), root.file("a.ppm")));
  const std::string ppm = testing::readFile(root.file("a.ppm"));
  const std::string header = "P6\n13 5\n255\n";
  // PPM rows carry no padding, even with an odd width: the header plus 13 × 5 × 3 = 195 bytes.
  ASSERT_EQ(header.size() + 13 * 5 * 3, ppm.size());
  EXPECT_EQ(0, ppm.compare(0, header.size(), header));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      const COLORREF c = GetPixel(canvas.dc(), x, y);
      EXPECT_EQ(px(c), back.at(x, y)) << x << "," << y;
      // Row-major with three bytes per pixel, so (x 2, y 1) sits at header + (13 + 2) × 3 = header
      // + 45.
      const std::size_t at = header.size() + (static_cast<std::size_t>(y) * 13 + x) * 3;
      const std::string expected{static_cast<char>(GetRValue(c)), static_cast<char>(GetGValue(c)),
                                 static_cast<char>(GetBValue(c))};
      EXPECT_EQ(expected, ppm.substr(at, 3)) << x << "," << y;
    }
  }
  // Writing into a directory that does not exist fails; no directory is created.
  EXPECT_FALSE(writeBitmapPng(canvas.bitmap(), root.file("missing/a.png")));
  EXPECT_FALSE(writeBitmapPpm(canvas.bitmap(), root.file("missing/a.ppm")));
}

}  // namespace
}  // namespace vellora::gdi
