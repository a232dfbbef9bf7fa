#include "render/gdi_device.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vellora {
namespace {

// Text shown before any Tf: a preview still shows it, in the plain face.
const FontRecord& fallbackFont() {
  static const FontRecord record = makeFontRecord("", "Helvetica");
  return record;
}

}  // namespace

GdiDevice::GdiDevice(gdi::HDC* target) : target_(target) {}

// A page that was ended gave its objects back; one that was not (the
// context may be gone by now) keeps them selected, and deleting them is
// refused rather than leaving the context with dangling handles.
GdiDevice::~GdiDevice() = default;

gdi::COLORREF GdiDevice::gdiColour(ColourRef colour) { return colour == kNoColour ? 0 : colour & 0xFFFFFF; }

int GdiDevice::roundCoordinate(double v) {
  // GDI coordinates are 27-bit on the platforms that defined them; beyond
  // that (and for NaN) there is nothing to draw anyway.
  constexpr double kLimit = 1 << 27;
  if (!(v == v)) return 0;
  v = std::fmax(-kLimit, std::fmin(kLimit, v));
  return static_cast<int>(v + 0.5);
}

void GdiDevice::beginPage(int) {
  gdi::SetBkMode(dc(), gdi::TRANSPARENT);
  // The previous page's objects were deleted at its end.
  escapement_ = kNoEscapement;
  fillSelected_ = strokeSelected_ = textColour_ = kForgotten;
  pathOpen_ = false;
  lastFont_ = nullptr;
  if (state_ == nullptr) return;

  double x1, y1, x2, y2;
  state_->toDevice(0, 0, &x1, &y1);
  state_->toDevice(state_->pageWidth, state_->pageHeight, &x2, &y2);
  beginPath();
  rectangle(x1, y1, x2, y2);
  setStrokeColour(0);
  setFillColour(0xFFFFFF);
  // The white page with its outline in the state's stroke colour; the fill
  // keeps the white just selected.
  paint(gdi::StrokeAndFillPath, false, true);
}

void GdiDevice::endPage() {
  if (pathOpen_) endPath();
  gdi::HDC context = dc();
  if (originalFont_ != nullptr) gdi::SelectObject(context, originalFont_);
  if (originalBrush_ != nullptr) gdi::SelectObject(context, originalBrush_);
  if (originalPen_ != nullptr) gdi::SelectObject(context, originalPen_);
  originalFont_ = nullptr;
  originalBrush_ = nullptr;
  originalPen_ = nullptr;
  pen_.reset();
  brush_.reset();
  font_.reset();
  lastFont_ = nullptr;
}

void GdiDevice::showText(const char* text) {
  if (state_ == nullptr || text == nullptr) return;
  const GraphicsState* gs = state_->current();
  const FontRecord* font = state_->currentFont != nullptr ? state_->currentFont : &fallbackFont();
  const TextPlacement placement = placeText(*state_);
  if (!font_ || placement.escapement != escapement_ || placement.height != state_->lastFontHeight ||
      font != lastFont_) {
    escapement_ = placement.escapement;
    setFont(placement.height, font);
  }
  const ColourRef fill = gs != nullptr ? gs->fillColour : kNoColour;
  if (fill != textColour_) {
    textColour_ = fill;
    gdi::SetTextColor(dc(), gdiColour(fill));
  }
  const int x = roundCoordinate(placement.x);
  const int y = roundCoordinate(placement.y);
  const std::size_t length = std::strlen(text);
  gdi::TextOutA(dc(), x, y, text, static_cast<int>(std::min<std::size_t>(length, INT_MAX)));
  if (gdi::debugOutputEnabled()) {
    std::string line = "textout " + std::to_string(x) + " " + std::to_string(y) + " [" + text + "]\n";
    gdi::OutputDebugStringA(line.c_str());
  }
}

void GdiDevice::setFont(double heightPixels, const FontRecord* font) {
  if (font == nullptr) font = &fallbackFont();
  gdi::LOGFONTA lf;
  lf.lfHeight = roundCoordinate(heightPixels);
  lf.lfWidth = 0;
  lf.lfEscapement = escapement_ == kNoEscapement ? 0 : escapement_;
  lf.lfOrientation = 0;
  lf.lfWeight = font->bold ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = font->italic ? 1 : 0;
  lf.lfCharSet = gdi::ANSI_CHARSET;
  lf.lfOutPrecision = gdi::OUT_TT_ONLY_PRECIS;
  lf.lfClipPrecision = gdi::CLIP_DEFAULT_PRECIS;
  lf.lfQuality = gdi::ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = gdi::DEFAULT_PITCH;
  // Windows face names hold 31 bytes; longer ones are cut.
  const std::size_t faceLength = strnlen(font->faceName, sizeof lf.lfFaceName - 1);
  std::memcpy(lf.lfFaceName, font->faceName, faceLength);
  lf.lfFaceName[faceLength] = '\0';
  gdi::UniqueObject<gdi::Font> created(gdi::CreateFontIndirectA(&lf));
  if (!created) {
    gdi::OutputDebugStringA("font failed to create\n");
    return;
  }
  gdi::HFONT replaced = gdi::SelectObject(dc(), created.get());
  if (originalFont_ == nullptr) originalFont_ = replaced;
  font_ = std::move(created);  // the previous own font, now deselected, is deleted
  if (state_ != nullptr) state_->lastFontHeight = heightPixels;
  lastFont_ = font;
}

void GdiDevice::setFillColour(ColourRef colour) {
  fillSelected_ = colour;
  gdi::UniqueObject<gdi::Brush> brush(gdi::CreateSolidBrush(gdiColour(colour)));
  gdi::HBRUSH replaced = gdi::SelectObject(dc(), brush.get());
  if (originalBrush_ == nullptr) originalBrush_ = replaced;
  brush_ = std::move(brush);
}

void GdiDevice::setStrokeColour(ColourRef colour) {
  strokeSelected_ = colour;
  const GraphicsState* gs = state_ != nullptr ? state_->current() : nullptr;
  const double width = gs != nullptr ? gs->lineWidth : 1.0;
  gdi::UniqueObject<gdi::Pen> pen(gdi::CreatePen(gdi::PS_SOLID, roundCoordinate(width), gdiColour(colour)));
  gdi::HPEN replaced = gdi::SelectObject(dc(), pen.get());
  if (originalPen_ == nullptr) originalPen_ = replaced;
  pen_ = std::move(pen);
}

void GdiDevice::rectangle(double x1, double y1, double x2, double y2) {
  const int left = roundCoordinate(x1), top = roundCoordinate(y1);
  int right = roundCoordinate(x2), bottom = roundCoordinate(y2);
  // A rectangle of zero width or height still shows as a line.
  if (right == left) ++right;
  if (bottom == top) ++bottom;
  gdi::MoveToEx(dc(), left, top, nullptr);
  gdi::LineTo(dc(), right, top);
  gdi::LineTo(dc(), right, bottom);
  gdi::LineTo(dc(), left, bottom);
  gdi::LineTo(dc(), left, top);
}

void GdiDevice::beginPath() {
  if (pathOpen_) return;
  gdi::BeginPath(dc());
  pathOpen_ = true;
}

void GdiDevice::endPath() {
  gdi::EndPath(dc());
  pathOpen_ = false;
}

void GdiDevice::paint(bool (*operation)(gdi::HDC), bool checkFill, bool checkStroke) {
  if (pathOpen_) endPath();
  const GraphicsState* gs = state_ != nullptr ? state_->current() : nullptr;
  const ColourRef fill = gs != nullptr ? gs->fillColour : kNoColour;
  const ColourRef strokeColour = gs != nullptr ? gs->strokeColour : kNoColour;
  if (checkFill && fill != fillSelected_) setFillColour(fill);
  if (checkStroke && strokeColour != strokeSelected_) setStrokeColour(strokeColour);
  operation(dc());
  beginPath();
}

void GdiDevice::stroke() { paint(gdi::StrokePath, false, true); }

// Both colours are checked: after Q the brush selected by the last rg may
// no longer be the state's fill colour.
void GdiDevice::fillAndStroke() { paint(gdi::StrokeAndFillPath, true, true); }

void GdiDevice::fill() { paint(gdi::FillPath, true, false); }

void GdiDevice::abortPath() {
  gdi::AbortPath(dc());
  pathOpen_ = false;
}

void GdiDevice::clip() {
  // No clipping region results: the path under construction is dropped.
  gdi::AbortPath(dc());
  if (pathOpen_) endPath();
  gdi::SelectClipPath(dc(), gdi::RGN_DIFF);
  beginPath();
}

void GdiDevice::moveTo(double x, double y) {
  gdi::MoveToEx(dc(), roundCoordinate(x), roundCoordinate(y), nullptr);
}

void GdiDevice::lineTo(double x, double y) { gdi::LineTo(dc(), roundCoordinate(x), roundCoordinate(y)); }

void GdiDevice::closeFigure() { gdi::CloseFigure(dc()); }

}  // namespace vellora
