// What the GDI handles point at. Private to platform/gdi*.cpp.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace vellora::gdi {

enum class ObjectType { Pen, Brush, Font, Bitmap };

struct GdiObject {
  GdiObject(ObjectType objectType, bool isStock) : type(objectType), stock(isStock) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  ObjectType type;
  bool stock;          // never deleted, never counted
  int selections = 0;  // device contexts that hold it selected
};

struct Pen : GdiObject {
  Pen(int penStyle, int penWidth, COLORREF penColour, bool isStock = false)
      : GdiObject(ObjectType::Pen, isStock), style(penStyle), width(penWidth), colour(penColour) {}
  int style;
  int width;
  COLORREF colour;
};

struct Brush : GdiObject {
  Brush(bool isHollow, COLORREF brushColour, bool isStock = false)
      : GdiObject(ObjectType::Brush, isStock), hollow(isHollow), colour(brushColour) {}
  bool hollow;
  COLORREF colour;
};

// A face found through fontconfig, shared by every font of that family and
// style; lives until the process ends.
struct ResolvedFace {
  cairo_font_face_t* face = nullptr;
  std::string family;
  bool bold = false;
  bool italic = false;
  bool symbolEncoding = false;  // text bytes are Symbol-encoded, not Windows-1252
  double ascentPerEm = 0.9;     // Windows cell metrics (OS/2 winAscent/winDescent)
  double descentPerEm = 0.2;
};

// Faces by the Windows face name and style; null when fontconfig finds nothing.
const ResolvedFace* resolveFace(const char* faceName, bool bold, bool italic);

// Windows-1252 (or Symbol-encoded) bytes as UTF-8; control bytes dropped.
std::string textToUtf8(const char* text, int length, bool symbolEncoding);

struct Font : GdiObject {
  explicit Font(bool isStock = false) : GdiObject(ObjectType::Font, isStock) {}
  ~Font() override;
  LOGFONTA logFont;
  const ResolvedFace* resolved = nullptr;
  cairo_scaled_font_t* scaled = nullptr;  // em size and escapement applied
  double emPixels = 0;
  double ascentPixels = 0;
  double cellPixels = 0;
  double angle = 0;  // radians, counter-clockwise on the screen
};

// Builds a font from a LOGFONTA; null when no face could be found.
std::unique_ptr<Font> makeFont(const LOGFONTA& logFont, bool isStock);

struct Bitmap : GdiObject {
  explicit Bitmap(cairo_surface_t* imageSurface, bool isStock = false)
      : GdiObject(ObjectType::Bitmap, isStock), surface(imageSurface) {}
  ~Bitmap() override { cairo_surface_destroy(surface); }
  cairo_surface_t* surface;
  HDC selectedInto = nullptr;
};

struct PathOp {
  enum Kind { Move, Line, Close } kind;
  double x;
  double y;
};

struct DeviceContext {
  bool memory = false;
  std::unique_ptr<Bitmap> defaultBitmap;  // the 1×1 bitmap a memory context starts with
  Bitmap* bitmap = nullptr;               // selected bitmap (memory contexts)
  cairo_t* cr = nullptr;                  // over the selected bitmap; null for the screen
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Font* font = nullptr;
  COLORREF textColour = 0;
  COLORREF backgroundColour = 0xFFFFFF;
  int backgroundMode = OPAQUE;
  POINT position;
  enum class PathState { None, Open, Closed } pathState = PathState::None;
  std::vector<PathOp> path;
};

}  // namespace vellora::gdi
