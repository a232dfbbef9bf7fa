// The pieces of the renderer that work without a document: font records
// and the base-14 table, colours, text placement, and the GDI device on a
// small page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/font_record.h"
#include "render/gdi_device.h"
#include "render/graphics_state.h"
#include "tests/render/image_compare.h"

namespace vellora {
namespace {

struct FaceCase {
  const char* baseFont;
  const char* face;
  bool bold;
  bool italic;
};

TEST(FontRecordTest, FacesFromBaseFontNames) {
  const FaceCase cases[] = {
      {"Helvetica", "Arial", false, false},
      {"Helvetica-Bold", "Arial Bold", false, false},  // the style is in the face name
      {"helvetica-boldoblique", "Arial Bold Italic", false, false},
      {"Courier-Oblique", "Courier New Italic", false, false},
      {"Times-Roman", "Times New Roman", false, false},
      {"Times-BoldItalic", "Times New Roman Bold Italic", false, false},
      {"Symbol", "Symbol", false, false},
      {"Arial,Bold", "Arial,", true, false},
      {"ABCDEF+Verdana-BoldItalic", "ABCDEF Verdana-", true, true},
      {"Frutiger55-Roman", "Frutiger", false, false},
      {"TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-", false, true},
      {"Garamond", "Garamond", false, false},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.baseFont);
    const FontRecord r = makeFontRecord("F1", c.baseFont);
    EXPECT_STREQ("F1", r.resourceName);
    EXPECT_STREQ(c.face, r.faceName);
    EXPECT_EQ(c.bold, r.bold);
    EXPECT_EQ(c.italic, r.italic);
  }
}

TEST(FontRecordTest, LongNamesAreCutTo99Bytes) {
  const std::string longName(300, 'x');
  const FontRecord r = makeFontRecord(longName, longName);
  EXPECT_EQ(99u, std::strlen(r.resourceName));
  EXPECT_EQ(99u, std::strlen(r.faceName));
}

TEST(ColourTest, ComponentsAreRoundedAndClamped) {
  EXPECT_EQ(0x0000FFu, rgbColour(1, 0, 0));  // red in the low byte
  EXPECT_EQ(0xFF0000u, rgbColour(0, 0, 1));
  EXPECT_EQ(0x808080u, grayColour(0.5));
  EXPECT_EQ(0x000000u, grayColour(0));
  EXPECT_EQ(0xFFFFFFu, grayColour(1));
  // Out of range clamps instead of wrapping to a dark colour.
  EXPECT_EQ(0xFFFFFFu, grayColour(1.2));
  EXPECT_EQ(0x000000u, grayColour(-0.3));
  EXPECT_EQ(0u, GdiDevice::gdiColour(kNoColour)) << "no colour yet draws black";
  EXPECT_EQ(0x123456u, GdiDevice::gdiColour(0x123456));
}

RenderState stateWith(const Matrix& textMatrix, const Matrix& ctm, double fontSize, double height = 792,
                      double scale = 1) {
  RenderState s;
  s.stateStack.emplace_back();
  s.stateStack.back().textMatrix = textMatrix;
  s.stateStack.back().ctm = ctm;
  s.fontSize = fontSize;
  s.deviceMatrix = Matrix{scale, 0, 0, -scale, 0, height * scale};
  return s;
}

TEST(TextPlacementTest, UprightTextIsPlacedByTheTopOfItsCell) {
  // BT /F1 12 Tf 1 0 0 1 72 720 Tm (Hi) Tj ET on a 792-point page at 72 dpi.
  const TextPlacement p = placeText(stateWith({1, 0, 0, 1, 72, 720}, {}, 12));
  EXPECT_EQ(0, p.escapement);
  EXPECT_DOUBLE_EQ(12, p.height);
  EXPECT_DOUBLE_EQ(72, p.x);
  EXPECT_DOUBLE_EQ(60, p.y);
  // 96 dpi: everything scales by 4/3.
  const TextPlacement q = placeText(stateWith({1, 0, 0, 1, 72, 720}, {}, 12, 792, 96.0 / 72));
  EXPECT_DOUBLE_EQ(16, q.height);
  EXPECT_DOUBLE_EQ(96, q.x);
  EXPECT_DOUBLE_EQ(80, q.y);
}

// The escapement follows the baseline as it lands on the device (y down):
// a text matrix turning the baseline up the page is +900.
TEST(TextPlacementTest, TurnedTextKeepsItsSizeAndDirection) {
  struct Case {
    const char* name;
    Matrix text;
    Matrix ctm;
    double fontSize;
    int escapement;
    double height;
    double x, y;  // cell top left
  };
  const double r = std::sqrt(0.5);
  const Case cases[] = {
      {"up", {0, 1, -1, 0, 100, 100}, {}, 10, 900, 10, 90, 692},
      {"down", {0, -1, 1, 0, 100, 100}, {}, 10, -900, 10, 110, 692},
      {"45 degrees", {r, r, -r, r, 100, 100}, {}, 10, 450, 10, 100 - 10 * r, 692 - 10 * r},
      {"turned by the CTM", {1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 100, 100}, 10, 900, 10, 90, 692},
      {"scaled text matrix", {12, 0, 0, 12, 72, 720}, {}, 1, 0, 12, 72, 60},
      {"upside down", {-1, 0, 0, -1, 100, 100}, {}, 10, 1800, 10, 100, 702},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextPlacement p = placeText(stateWith(c.text, c.ctm, c.fontSize));
    EXPECT_EQ(c.escapement, p.escapement);
    EXPECT_NEAR(c.height, p.height, 1e-9);
    EXPECT_NEAR(c.x, p.x, 1e-9);
    EXPECT_NEAR(c.y, p.y, 1e-9);
  }
}

TEST(TextPlacementTest, DegenerateMatricesGiveFiniteResults) {
  const TextPlacement p = placeText(stateWith({0, 0, 0, 0, 1e300, -1e300}, {1e300, 0, 0, 1e300, 0, 0}, 1e30));
  EXPECT_EQ(0, p.height);
  EXPECT_EQ(0, GdiDevice::roundCoordinate(std::nan("")));
  EXPECT_EQ(1 << 27, GdiDevice::roundCoordinate(1e300));
  EXPECT_EQ(-(1 << 27) + 1, GdiDevice::roundCoordinate(-1e300));  // + 0.5, toward zero
  EXPECT_EQ(3, GdiDevice::roundCoordinate(2.5));
  EXPECT_EQ(-3, GdiDevice::roundCoordinate(-3.7));
}

// A small page drawn through the device alone: the page is painted white
// with its outline; zero-width rectangles still show.
class GdiDeviceTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 60, kHeight = 80;

  GdiDeviceTest() : dc_(gdi::CreateCompatibleDC(nullptr)), device_(&target_) {
    bitmap_.reset(gdi::CreateCompatibleBitmap(dc_.get(), kWidth + 1, kHeight + 1));
    original_ = gdi::SelectObject(dc_.get(), bitmap_.get());
    const gdi::RECT all{0, 0, kWidth + 1, kHeight + 1};
    gdi::FillRect(dc_.get(), &all, gdi::systemColourBrushValue(gdi::COLOR_INACTIVECAPTION));
    target_ = dc_.get();
    state_.stateStack.emplace_back();
    state_.pageWidth = kWidth;
    state_.pageHeight = kHeight;
    state_.deviceMatrix = Matrix{1, 0, 0, -1, 0, kHeight};
    device_.attachState(&state_);
  }
  ~GdiDeviceTest() override { gdi::SelectObject(dc_.get(), original_); }

  testing::Image image() {
    gdi::BitmapPixels p;
    gdi::getBitmapPixels(bitmap_.get(), &p);
    return testing::imageFromArgb(p.data, p.width, p.height, p.stride);
  }
  // A rectangle in page space, painted with `paint`.
  void rectangle(double x, double y, double w, double h, void (GdiDevice::*paint)()) {
    double x1, y1, x2, y2;
    state_.toDevice(x, y, &x1, &y1);
    state_.toDevice(x + w, y + h, &x2, &y2);
    device_.rectangle(x1, y1, x2, y2);
    (device_.*paint)();
  }

  gdi::UniqueDc dc_;
  gdi::UniqueObject<gdi::Bitmap> bitmap_;
  gdi::HBITMAP original_ = nullptr;
  gdi::HDC target_ = nullptr;
  RenderState state_;
  GdiDevice device_;
};

TEST_F(GdiDeviceTest, BeginPagePaintsThePageWhiteWithABlackOutline) {
  device_.beginPage(0);
  device_.endPage();
  const testing::Image page = image();
  EXPECT_EQ(0xFFFFFFu, page.at(30, 40));
  EXPECT_EQ(0x000000u, page.at(0, 0));
  EXPECT_EQ(0x000000u, page.at(kWidth, 30)) << "outline through the far corner";
  EXPECT_EQ(0x000000u, page.at(30, kHeight));
  EXPECT_EQ(0x000000u, page.at(kWidth, kHeight));
}

TEST_F(GdiDeviceTest, ColoursAndZeroWidthRectangles) {
  device_.beginPage(0);
  state_.stateStack.back().fillColour = rgbColour(1, 0, 0);
  rectangle(10, 10, 0, 30, &GdiDevice::fill);  // zero width, filled
  state_.stateStack.back().strokeColour = rgbColour(0, 0, 1);
  rectangle(30, 10, 0, 30, &GdiDevice::stroke);  // zero width, stroked
  state_.stateStack.back().fillColour = grayColour(0.5);
  rectangle(40, 10, 10, 10, &GdiDevice::fill);
  device_.endPage();
  const testing::Image page = image();
  EXPECT_EQ(0xFF0000u, page.at(10, 55));
  EXPECT_EQ(0xFFFFFFu, page.at(12, 55));
  EXPECT_EQ(0x0000FFu, page.at(30, 55));
  EXPECT_EQ(0x808080u, page.at(45, 65));
}

TEST_F(GdiDeviceTest, EndPageGivesTheContextItsObjectsBack) {
  device_.beginPage(0);
  state_.stateStack.back().fillColour = rgbColour(0, 1, 0);
  rectangle(5, 5, 10, 10, &GdiDevice::fillAndStroke);
  device_.endPage();
  // The context holds its stock objects again: drawing with them works and
  // the device's own objects are gone (nothing left selected to leak).
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, 0);
  gdi::HPEN before = gdi::SelectObject(dc_.get(), pen);
  EXPECT_EQ(gdi::stockPen(gdi::BLACK_PEN), before);
  gdi::SelectObject(dc_.get(), before);
  EXPECT_TRUE(gdi::DeleteObject(pen));
}

}  // namespace
}  // namespace vellora
