// The drawing device that draws with GDI into a device context chosen by
// the caller (a page bitmap of the cache): the caller points the variable
// this device watches at the context before each page.
//
// Outside text objects, path construction runs inside a GDI path bracket
// that each painting operation closes and opens again; between BT and ET no
// path is open, so text is drawn directly.
#pragma once

#include <climits>

#include "platform/gdi.h"
#include "render/drawing_device.h"

namespace vellora {

class GdiDevice : public DrawingDevice {
 public:
  // `target` is borrowed: the variable holding the device context to draw
  // into, read at every operation.
  explicit GdiDevice(gdi::HDC* target);
  ~GdiDevice() override;
  GdiDevice(const GdiDevice&) = delete;
  GdiDevice& operator=(const GdiDevice&) = delete;

  void attachState(RenderState* state) override { state_ = state; }
  void beginPage(int pageIndex) override;
  void endPage() override;
  void showText(const char* text) override;
  void setFont(double heightPixels, const FontRecord* font) override;
  void setFillColour(ColourRef colour) override;
  void setStrokeColour(ColourRef colour) override;
  void rectangle(double x1, double y1, double x2, double y2) override;
  void beginPath() override;
  void endPath() override;
  void stroke() override;
  void fillAndStroke() override;
  void fill() override;
  void abortPath() override;
  void clip() override;
  void moveTo(double x, double y) override;
  void lineTo(double x, double y) override;
  void closeFigure() override;

  // What GDI is given for a colour reference: "no colour yet" draws black.
  static gdi::COLORREF gdiColour(ColourRef colour);
  // Adding 0.5 and truncating toward zero, within the range GDI takes.
  static int roundCoordinate(double v);

 private:
  static constexpr ColourRef kForgotten = 0xFFFFFFFF;  // differs from every colour and from kNoColour
  static constexpr int kNoEscapement = INT_MIN;

  gdi::HDC dc() const { return *target_; }
  void paint(bool (*operation)(gdi::HDC), bool checkFill, bool checkStroke);

  RenderState* state_ = nullptr;
  gdi::HDC* target_;
  gdi::UniqueObject<gdi::Brush> brush_;
  gdi::UniqueObject<gdi::Pen> pen_;
  gdi::UniqueObject<gdi::Font> font_;
  int escapement_ = kNoEscapement;
  ColourRef fillSelected_ = kForgotten;
  ColourRef strokeSelected_ = kForgotten;
  ColourRef textColour_ = kForgotten;
  bool pathOpen_ = false;
  gdi::HBRUSH originalBrush_ = nullptr;
  gdi::HPEN originalPen_ = nullptr;
  gdi::HFONT originalFont_ = nullptr;
  const FontRecord* lastFont_ = nullptr;
};

}  // namespace vellora
