// The drawing device the content interpreter draws through, and the state
// of the interpreter the device reads while it draws.
#pragma once

#include <vector>

#include "render/font_record.h"
#include "render/graphics_state.h"

namespace vellora {

// What the renderer shares with its device for the duration of a page.
struct RenderState {
  std::vector<GraphicsState> stateStack;  // the current state is the last one
  const FontRecord* currentFont = nullptr;
  double fontSize = 0;
  double lastFontHeight = 0;  // font height in device pixels last used (the device keeps it)
  double pageWidth = 0;       // points
  double pageHeight = 0;
  Matrix deviceMatrix;

  const GraphicsState* current() const { return stateStack.empty() ? nullptr : &stateStack.back(); }
  // CTM × device matrix (the device matrix alone without a state).
  Matrix userToDevice() const {
    const GraphicsState* s = current();
    return s != nullptr ? multiply(s->ctm, deviceMatrix) : deviceMatrix;
  }
  void toDevice(double x, double y, double* outX, double* outY) const {
    transformPoint(userToDevice(), x, y, outX, outY);
  }
};

// Where and how a string lands on the device.
struct TextPlacement {
  double originX = 0, originY = 0;  // start of the baseline (device pixels)
  int escapement = 0;               // tenths of a degree, counter-clockwise on the device
  double height = 0;                // font height in pixels
  double x = 0, y = 0;              // top left of the text cell, where GDI places text
};

// Text space → device: the text matrix, the CTM and the device matrix. The
// escapement is the direction of the text's baseline on the device
// (counter-clockwise, tenths of a degree), set to ±900 strictly between
// ±840 and ±920;
// the height is the font size times the length of the text's vertical unit
// on the device; the cell's top left lies that height above the origin,
// "above" as the turned text sees it.
TextPlacement placeText(const RenderState& state);

class DrawingDevice {
 public:
  virtual ~DrawingDevice() = default;
  virtual void beginPage(int pageIndex) = 0;
  virtual void endPage() = 0;
  virtual void showText(const char* text) = 0;
  virtual void setFont(double heightPixels, const FontRecord* font) = 0;
  virtual void setFillColour(ColourRef colour) = 0;
  virtual void setStrokeColour(ColourRef colour) = 0;
  virtual void rectangle(double x1, double y1, double x2, double y2) = 0;  // two device points
  virtual void beginPath() = 0;
  virtual void endPath() = 0;
  virtual void stroke() = 0;
  virtual void fillAndStroke() = 0;
  virtual void fill() = 0;
  virtual void abortPath() = 0;
  virtual void clip() = 0;
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void closeFigure() = 0;
  // Given before each page; the device reads the current state, font, page
  // size and device matrix through it and records the font height it used.
  virtual void attachState(RenderState* state) = 0;
};

}  // namespace vellora
