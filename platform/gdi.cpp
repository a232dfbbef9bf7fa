// Device contexts, objects and drawing of the GDI layer on Cairo.
//
// Geometry follows GDI's pixel model: logical coordinates are integers that
// name pixels. Outlines are stroked through pixel centres (x + 0.5) without
// anti-aliasing, so a one-pixel pen lights exactly the pixels GDI lights;
// fills use the integer corners, so their right and bottom edges stay
// outside, as GDI fills do. Text is placed by the top left of its cell.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/gdi_internal.h"

namespace vellora::gdi {
namespace {

// Cairo's fixed-point coordinates hold about ±8 million; clamp well inside.
constexpr double kCoordinateLimit = 4.0e6;
// Larger than this (em pixels), text is drawn as glyph outlines instead of
// through the glyph cache, which would rasterise whole glyphs into masks.
constexpr double kLargestCachedGlyph = 256;
// Bitmaps larger than this many bytes are refused.
constexpr int64_t kLargestBitmapBytes = int64_t{1} << 30;

// Every context reports these values through GetDeviceCaps; setScreenResolution changes them and
// ignores values that are not positive.
std::atomic<int> gScreenDpiX{96};
std::atomic<int> gScreenDpiY{96};

// Each coordinate that reaches Cairo passes through this clamp first.
double clampCoordinate(double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

void setSourceColour(cairo_t* cr, COLORREF colour) {
  cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

// Stock objects live for the whole process and are shared by every context.
struct StockObjects {
  Brush whiteBrush{false, RGB(255, 255, 255), true};
  Brush blackBrush{false, RGB(0, 0, 0), true};
  Brush nullBrush{true, 0, true};
  Pen whitePen{PS_SOLID, 1, RGB(255, 255, 255), true};
  Pen blackPen{PS_SOLID, 1, RGB(0, 0, 0), true};
  Pen nullPen{PS_NULL, 1, 0, true};
  std::unique_ptr<Font> systemFont;
  std::unique_ptr<Font> guiFont;
  StockObjects() {
    LOGFONTA system;
    system.lfHeight = 16;
    system.lfWeight = FW_BOLD;
    std::strcpy(system.lfFaceName, "Arial");
    systemFont = makeFont(system, true);
    LOGFONTA gui;
    gui.lfHeight = -11;
    gui.lfWeight = FW_NORMAL;
    std::strcpy(gui.lfFaceName, "Arial");
    guiFont = makeFont(gui, true);
  }
};

StockObjects& stock() {
  // This function-local static is built on first use, and C++ initialises it only once even under
  // concurrent calls.
  static StockObjects objects;
  return objects;
}

// The screen context: one object, handed out by GetDC and never freed.
DeviceContext& screenContext() {
  // The screen context is given no bitmap; GetDeviceCaps reports 1920×1080 for it, and BitBlt
  // cannot copy from it.
  static DeviceContext screen = [] {
    DeviceContext dc;
    dc.pen = &stock().blackPen;
    dc.brush = &stock().whiteBrush;
    dc.font = stock().systemFont.get();
    return dc;
  }();
  return screen;
}

bool isScreen(HDC dc) { return dc == &screenContext(); }

cairo_surface_t* makeSurface(int width, int height) {
  // The 64-bit product avoids int overflow. For example, 20000×20000 fits the per-side limit of
  // 32767, but 20000×20000×4 is 1.6e9 bytes, which exceeds 2^30, so it is refused.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  if (int64_t{width} * height * 4 > kLargestBitmapBytes) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure Cairo returns an error surface rather than null, so the status has to be checked
  // and that surface destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Opaque black, so what is shown or saved before drawing is well defined.
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // A new Cairo image surface is all zero, which is transparent. Painting with SOURCE replaces it,
  // so every pixel gets alpha 255 and GetPixel's division by alpha is by 255.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return surface;
}

void attachBitmap(DeviceContext* dc, Bitmap* bitmap) {
  // A context holds one cairo_t, made for whichever bitmap is currently selected into it.
  if (dc->cr != nullptr) cairo_destroy(dc->cr);
  dc->bitmap = bitmap;
  dc->cr = cairo_create(bitmap->surface);
  // Turning off anti-aliasing keeps strokes and fills on whole pixels.
  cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
}

// Only non-stock objects are counted, and DeleteObject refuses to delete an object while its count
// is above zero.
void noteSelected(GdiObject* object) {
  if (!object->stock) ++object->selections;
}
void noteReleased(GdiObject* object) {
  if (object != nullptr && !object->stock) --object->selections;
}

template <typename T>
T* replaceSelection(T*& slot, T* object) {
  // The new object is counted before the old one is released, so selecting the object that is
  // already selected leaves its count unchanged.
  T* previous = slot;
  noteSelected(object);
  noteReleased(previous);
  slot = object;
  return previous;
}

// The colour of a system colour brush value, or false for a real brush.
bool systemBrushColour(HBRUSH brush, COLORREF* colour) {
  // Handles 1 to 31 stand for a system colour index plus one, as made by systemColourBrushValue.
  // For example, handle 6 gives GetSysColor(5); null and larger values are treated as real
  // brushes.
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value == 0 || value > 31) return false;
  *colour = GetSysColor(static_cast<int>(value) - 1);
  return true;
}

// A pen of width 0, which CreatePen allows, is stroked one pixel wide.
int strokeWidth(const Pen* pen) { return std::max(pen->width, 1); }

void strokeWithPen(DeviceContext* dc) {
  cairo_t* cr = dc->cr;
  setSourceColour(cr, dc->pen->colour);
  cairo_set_line_width(cr, strokeWidth(dc->pen));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// Replays the recorded path, shifted by `offset` (0.5 for strokes).
void replayPath(DeviceContext* dc, double offset, bool closeFigures) {
  cairo_t* cr = dc->cr;
  cairo_new_path(cr);
  // `open` records whether a figure has started. A Line with no figure open starts one at its own
  // point instead of drawing a segment.
  bool open = false;
  for (const PathOp& op : dc->path) {
    switch (op.kind) {
      case PathOp::Move:
        // For fills, each new Move closes the previous figure, so open outlines still fill as
        // polygons; for strokes they stay open.
        if (open && closeFigures) cairo_close_path(cr);
        cairo_move_to(cr, op.x + offset, op.y + offset);
        open = true;
        break;
      case PathOp::Line:
        if (!open) {
          cairo_move_to(cr, op.x + offset, op.y + offset);
          open = true;
        } else {
          cairo_line_to(cr, op.x + offset, op.y + offset);
        }
        break;
      case PathOp::Close:
        if (open) cairo_close_path(cr);
        open = false;
        break;
    }
  }
  if (open && closeFigures) cairo_close_path(cr);
}

enum class Paint { Stroke, Fill, StrokeAndFill };

bool paintPath(HDC dc, Paint paint) {
  // Painting is only allowed after EndPath; otherwise it returns false and the path is kept.
  if (dc == nullptr || dc->pathState != DeviceContext::PathState::Closed) return false;
  if (dc->cr != nullptr) {
    // The fill is done before the stroke so that the outline lies on top of it.
    if ((paint == Paint::Fill || paint == Paint::StrokeAndFill) && !dc->brush->hollow) {
      replayPath(dc, 0, true);
      // The even-odd rule lets glyph counters and overlapping figures show as holes.
      cairo_set_fill_rule(dc->cr, CAIRO_FILL_RULE_EVEN_ODD);
      setSourceColour(dc->cr, dc->brush->colour);
      cairo_fill(dc->cr);
    }
    if ((paint == Paint::Stroke || paint == Paint::StrokeAndFill) && dc->pen->style != PS_NULL) {
      // Strokes are shifted by 0.5 so they run through pixel centres, while fills use the integer
      // corners.
      replayPath(dc, 0.5, false);
      strokeWithPen(dc);
    }
    // The path is consumed even by a context with no cairo context, so a second paint call returns
    // false.
    cairo_new_path(dc->cr);
  }
  dc->path.clear();
  dc->pathState = DeviceContext::PathState::None;
  return true;
}

bool inPathBracket(HDC dc) { return dc->pathState == DeviceContext::PathState::Open; }

// Glyph outlines of a text, in device coordinates, appended to the path.
void appendTextPath(HDC dc, int x, int y, const std::string& utf8) {
  const Font* font = dc->font;
  // The 1×1 scratch surface only lets Cairo build the text path; nothing is drawn on it.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_translate(cr, x, y);
  // The angle is negated because y grows downward, so a positive angle turns the text
  // counter-clockwise on screen.
  cairo_rotate(cr, -font->angle);
  cairo_set_scaled_font(cr, font->scaled);
  // Starting at the ascent puts the baseline there, so (x, y) names the top left of the cell.
  cairo_move_to(cr, 0, font->ascentPixels);
  cairo_text_path(cr, utf8.c_str());
  // Resetting to the identity before copying bakes the translation and rotation into the copied
  // points, so they come out in device coordinates.
  cairo_identity_matrix(cr);
  // Flattening turns curves into line segments, which the Move/Line/Close path records can hold.
  cairo_path_t* path = cairo_copy_path_flat(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    // Each element is a header followed by its points, and header.length counts both, so adding it
    // steps to the next header.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t& data = path->data[i];
      switch (data.header.type) {
        case CAIRO_PATH_MOVE_TO:
          dc->path.push_back({PathOp::Move, path->data[i + 1].point.x, path->data[i + 1].point.y});
          break;
        case CAIRO_PATH_LINE_TO:
          dc->path.push_back({PathOp::Line, path->data[i + 1].point.x, path->data[i + 1].point.y});
          break;
        case CAIRO_PATH_CLOSE_PATH: dc->path.push_back({PathOp::Close, 0, 0}); break;
        case CAIRO_PATH_CURVE_TO:  // flattened away
          break;
      }
    }
  }
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

}  // namespace

// ---- device contexts ----------------------------------------------------

HDC GetDC(void* window) {
  (void)window;
  return &screenContext();
}

int ReleaseDC(void* window, HDC dc) {
  (void)window;
  // Only the screen context gives 1; the window argument plays no part.
  return isScreen(dc) ? 1 : 0;
}

void setScreenResolution(int dpiX, int dpiY) {
  if (dpiX > 0) gScreenDpiX = dpiX;
  if (dpiY > 0) gScreenDpiY = dpiY;
}

HDC CreateCompatibleDC(HDC reference) {
  (void)reference;
  // A memory context starts with its own 1×1 bitmap, owned through defaultBitmap, so it always has
  // a surface and a cairo context.
  cairo_surface_t* surface = makeSurface(1, 1);
  if (surface == nullptr) return nullptr;
  auto dc = std::make_unique<DeviceContext>();
  dc->memory = true;
  dc->defaultBitmap = std::make_unique<Bitmap>(surface, true);
  attachBitmap(dc.get(), dc->defaultBitmap.get());
  // Marking the bitmap as selected here stops SelectObject from handing it to another context.
  dc->defaultBitmap->selectedInto = dc.get();
  dc->pen = &stock().blackPen;
  dc->brush = &stock().whiteBrush;
  dc->font = stock().systemFont.get();
  return dc.release();
}

bool DeleteDC(HDC dc) {
  if (dc == nullptr || isScreen(dc)) return false;
  // The unique_ptr deletes the context on return, together with its default bitmap. Releasing the
  // selection counts first lets DeleteObject free the pen, brush, font and bitmap that were
  // selected.
  std::unique_ptr<DeviceContext> owned(dc);
  noteReleased(owned->pen);
  noteReleased(owned->brush);
  noteReleased(owned->font);
  if (owned->bitmap != nullptr) {
    noteReleased(owned->bitmap);
    owned->bitmap->selectedInto = nullptr;
  }
  if (owned->cr != nullptr) cairo_destroy(owned->cr);
  return true;
}

int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr) return 0;
  switch (index) {
    case LOGPIXELSX: return gScreenDpiX;
    case LOGPIXELSY: return gScreenDpiY;
    case BITSPIXEL: return 32;
    // Contexts without a bitmap, meaning the screen, report 1920×1080.
    case HORZRES: return dc->bitmap != nullptr ? cairo_image_surface_get_width(dc->bitmap->surface) : 1920;
    case VERTRES: return dc->bitmap != nullptr ? cairo_image_surface_get_height(dc->bitmap->surface) : 1080;
    default: return 0;
  }
}

// ---- objects ----------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Any style other than solid or null becomes solid, and negative widths become 0.
  if (style != PS_SOLID && style != PS_NULL) style = PS_SOLID;
  // Masking off the top byte keeps only the red, green and blue channels of the COLORREF.
  return new Pen(style, std::max(width, 0), colour & 0xFFFFFF);
}

HBRUSH CreateSolidBrush(COLORREF colour) { return new Brush(false, colour & 0xFFFFFF); }

HBRUSH systemColourBrushValue(int index) {
  return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(index) + 1);  // never dereferenced
}

COLORREF GetSysColor(int index) {
  // The colours a current Windows desktop reports with its default scheme.
  static constexpr COLORREF kColours[31] = {
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
      RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
      RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
      RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
      RGB(240, 240, 240)};
  // An index outside 0 to 30 gives black (0).
  return index >= 0 && index < 31 ? kColours[index] : 0;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) return nullptr;
  // The caller owns the returned font and frees it with DeleteObject.
  return makeFont(*font, false).release();
}

HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
  (void)reference;
  cairo_surface_t* surface = makeSurface(width, height);
  return surface != nullptr ? new Bitmap(surface) : nullptr;
}

bool getBitmapSize(HBITMAP bitmap, int* width, int* height) {
  if (bitmap == nullptr) return false;
  if (width != nullptr) *width = cairo_image_surface_get_width(bitmap->surface);
  if (height != nullptr) *height = cairo_image_surface_get_height(bitmap->surface);
  return true;
}

bool getBitmapPixels(HBITMAP bitmap, BitmapPixels* out) {
  if (bitmap == nullptr || out == nullptr) return false;
  // Flushing first makes pending Cairo drawing visible in memory. The data is premultiplied ARGB32
  // owned by the surface, so it stays usable only while the bitmap exists.
  cairo_surface_flush(bitmap->surface);
  out->data = cairo_image_surface_get_data(bitmap->surface);
  out->width = cairo_image_surface_get_width(bitmap->surface);
  out->height = cairo_image_surface_get_height(bitmap->surface);
  out->stride = cairo_image_surface_get_stride(bitmap->surface);
  return out->data != nullptr;
}

HGDIOBJ GetStockObject(int which) {
  StockObjects& s = stock();
  switch (which) {
    case WHITE_BRUSH: return &s.whiteBrush;
    case BLACK_BRUSH: return &s.blackBrush;
    case NULL_BRUSH: return &s.nullBrush;
    case WHITE_PEN: return &s.whitePen;
    case BLACK_PEN: return &s.blackPen;
    case NULL_PEN: return &s.nullPen;
    case SYSTEM_FONT: return s.systemFont.get();
    case DEFAULT_GUI_FONT: return s.guiFont.get();
    default: return nullptr;
  }
}

HBRUSH stockBrush(int which) {
  HGDIOBJ object = GetStockObject(which);
  // The type check makes an index of another kind return null rather than a pointer of the wrong
  // type.
  return object != nullptr && object->type == ObjectType::Brush ? static_cast<HBRUSH>(object) : nullptr;
}
HPEN stockPen(int which) {
  HGDIOBJ object = GetStockObject(which);
  return object != nullptr && object->type == ObjectType::Pen ? static_cast<HPEN>(object) : nullptr;
}
HFONT stockFont(int which) {
  HGDIOBJ object = GetStockObject(which);
  return object != nullptr && object->type == ObjectType::Font ? static_cast<HFONT>(object) : nullptr;
}

HPEN SelectObject(HDC dc, HPEN pen) {
  if (dc == nullptr || pen == nullptr) return nullptr;
  // The previously selected pen is returned, so the caller can select it back.
  return replaceSelection(dc->pen, pen);
}

HBRUSH SelectObject(HDC dc, HBRUSH brush) {
  if (dc == nullptr || brush == nullptr) return nullptr;
  COLORREF unused;
  // System colour values cannot be selected; the call returns null and the selection stays as it
  // was.
  if (systemBrushColour(brush, &unused)) return nullptr;  // a colour value, not an object
  return replaceSelection(dc->brush, brush);
}

HFONT SelectObject(HDC dc, HFONT font) {
  if (dc == nullptr || font == nullptr) return nullptr;
  return replaceSelection(dc->font, font);
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  // Only memory contexts accept a bitmap.
  if (dc == nullptr || bitmap == nullptr || !dc->memory) return nullptr;
  // Selecting the current bitmap again returns it without touching any counts.
  if (bitmap == dc->bitmap) return bitmap;
  if (bitmap->selectedInto != nullptr) return nullptr;  // one context at a time
  // A context's initial bitmap belongs to that context and dies with it.
  if (bitmap->stock && bitmap != dc->defaultBitmap.get()) return nullptr;
  Bitmap* previous = dc->bitmap;
  // Clearing the old bitmap's owner frees it to be selected elsewhere, and attachBitmap then
  // replaces the context's cairo_t.
  previous->selectedInto = nullptr;
  noteReleased(previous);
  noteSelected(bitmap);
  bitmap->selectedInto = dc;
  attachBitmap(dc, bitmap);
  return previous;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (object == nullptr) return nullptr;
  switch (object->type) {
    case ObjectType::Pen: return SelectObject(dc, static_cast<HPEN>(object));
    case ObjectType::Brush: return SelectObject(dc, static_cast<HBRUSH>(object));
    case ObjectType::Font: return SelectObject(dc, static_cast<HFONT>(object));
    case ObjectType::Bitmap: return SelectObject(dc, static_cast<HBITMAP>(object));
  }
  return nullptr;
}

HBITMAP currentBitmap(HDC dc) { return dc != nullptr ? dc->bitmap : nullptr; }

bool DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return false;
  // Deleting a stock object reports success but never frees it; an object that is still selected
  // somewhere is refused.
  if (object->stock) return true;
  if (object->selections > 0) return false;
  delete object;
  return true;
}
bool DeleteObject(HPEN pen) { return DeleteObject(static_cast<HGDIOBJ>(pen)); }
bool DeleteObject(HBRUSH brush) {
  COLORREF unused;
  // A system colour value is not an object, so deleting it succeeds without freeing anything.
  if (systemBrushColour(brush, &unused)) return true;
  return DeleteObject(static_cast<HGDIOBJ>(brush));
}
bool DeleteObject(HFONT font) { return DeleteObject(static_cast<HGDIOBJ>(font)); }
bool DeleteObject(HBITMAP bitmap) { return DeleteObject(static_cast<HGDIOBJ>(bitmap)); }

// ---- attributes -----------------------------------------------------------

int SetBkMode(HDC dc, int mode) {
  // An unknown mode returns 0 and leaves the current mode unchanged.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->backgroundMode;
  dc->backgroundMode = mode;
  return previous;
}

int GetBkMode(HDC dc) { return dc != nullptr ? dc->backgroundMode : 0; }

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->backgroundColour;
  dc->backgroundColour = colour & 0xFFFFFF;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour & 0xFFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC dc) { return dc != nullptr ? dc->textColour : CLR_INVALID; }

// ---- lines and paths ----------------------------------------------------------

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (dc == nullptr) return false;
  if (previous != nullptr) *previous = dc->position;
  dc->position = {x, y};
  // Inside a path bracket the move is recorded; outside one, only the current position changes.
  if (inPathBracket(dc)) dc->path.push_back({PathOp::Move, clampCoordinate(x), clampCoordinate(y)});
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  if (dc == nullptr) return false;
  const POINT from = dc->position;
  dc->position = {x, y};
  if (inPathBracket(dc)) {
    // A Line that starts a new figure, on an empty path or after a Close, first records a Move at
    // the old position, so the figure begins where the pen was.
    if (dc->path.empty() || dc->path.back().kind == PathOp::Close)
      dc->path.push_back({PathOp::Move, clampCoordinate(from.x), clampCoordinate(from.y)});
    dc->path.push_back({PathOp::Line, clampCoordinate(x), clampCoordinate(y)});
    return true;
  }
  // The position has already advanced even when nothing is drawn.
  if (dc->cr == nullptr || dc->pen->style == PS_NULL) return true;
  cairo_new_path(dc->cr);
  cairo_move_to(dc->cr, clampCoordinate(from.x) + 0.5, clampCoordinate(from.y) + 0.5);
  cairo_line_to(dc->cr, clampCoordinate(x) + 0.5, clampCoordinate(y) + 0.5);
  strokeWithPen(dc);
  return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return false;
  // Swapping the corners makes reversed coordinates draw the same rectangle.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const double l = clampCoordinate(left), t = clampCoordinate(top);
  const double r = clampCoordinate(right), b = clampCoordinate(bottom);
  if (inPathBracket(dc)) {
    dc->path.push_back({PathOp::Move, l, t});
    // The outline runs through the last inside pixel. For example, Rectangle(0,0,10,5) records
    // (0,0), (9,0), (9,4), (0,4); stroked at +0.5 it matches the direct outline from 0.5 to 9.5
    // across and 0.5 to 4.5 down.
    dc->path.push_back({PathOp::Line, r - 1, t});
    dc->path.push_back({PathOp::Line, r - 1, b - 1});
    dc->path.push_back({PathOp::Line, l, b - 1});
    dc->path.push_back({PathOp::Close, 0, 0});
    return true;
  }
  if (dc->cr == nullptr) return true;
  // The fill uses the integer corners, so Rectangle(0,0,10,5) fills pixel columns 0 to 9 and rows
  // 0 to 4.
  if (!dc->brush->hollow) {
    cairo_new_path(dc->cr);
    cairo_rectangle(dc->cr, l, t, r - l, b - t);
    setSourceColour(dc->cr, dc->brush->colour);
    cairo_fill(dc->cr);
  }
  // An outline needs at least one pixel of width and height; below that only the fill is drawn.
  if (dc->pen->style != PS_NULL && r - l >= 1 && b - t >= 1) {
    cairo_new_path(dc->cr);
    cairo_rectangle(dc->cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1);
    strokeWithPen(dc);
  }
  return true;
}

bool BeginPath(HDC dc) {
  if (dc == nullptr) return false;
  // Starting a path discards any earlier path, whether it was open or closed.
  dc->path.clear();
  dc->pathState = DeviceContext::PathState::Open;
  return true;
}

bool EndPath(HDC dc) {
  if (dc == nullptr || dc->pathState != DeviceContext::PathState::Open) return false;
  dc->pathState = DeviceContext::PathState::Closed;
  return true;
}

bool AbortPath(HDC dc) {
  if (dc == nullptr) return false;
  dc->path.clear();
  dc->pathState = DeviceContext::PathState::None;
  return true;
}

bool CloseFigure(HDC dc) {
  if (dc == nullptr || !inPathBracket(dc)) return false;
  // Close is never recorded twice in a row, and an empty path stays empty; the call still returns
  // true.
  if (!dc->path.empty() && dc->path.back().kind != PathOp::Close) dc->path.push_back({PathOp::Close, 0, 0});
  return true;
}

bool StrokePath(HDC dc) { return paintPath(dc, Paint::Stroke); }
bool FillPath(HDC dc) { return paintPath(dc, Paint::Fill); }
bool StrokeAndFillPath(HDC dc) { return paintPath(dc, Paint::StrokeAndFill); }

bool SelectClipPath(HDC dc, int mode) {
  if (dc == nullptr || mode < RGN_AND || mode > RGN_COPY) return false;
  if (dc->pathState != DeviceContext::PathState::Closed) return false;
  dc->path.clear();
  dc->pathState = DeviceContext::PathState::None;
  return true;
}

// ---- text -----------------------------------------------------------------

bool TextOutA(HDC dc, int x, int y, const char* text, int length) {
  // A null text is accepted only with length 0.
  if (dc == nullptr || length < 0 || (text == nullptr && length > 0)) return false;
  const Font* font = dc->font;
  if (font == nullptr || font->scaled == nullptr ||
      cairo_scaled_font_status(font->scaled) != CAIRO_STATUS_SUCCESS)
    return false;
  const std::string utf8 = textToUtf8(text, length, font->resolved->symbolEncoding);
  if (inPathBracket(dc)) {
    // Inside a path bracket the glyph outlines are added to the path and nothing is drawn.
    if (!utf8.empty()) appendTextPath(dc, x, y, utf8);
    return true;
  }
  if (dc->cr == nullptr || utf8.empty()) return true;

  cairo_t* cr = dc->cr;
  // Saving and restoring keeps the translation, rotation, font and source from affecting later
  // drawing.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, clampCoordinate(x), clampCoordinate(y));
  cairo_rotate(cr, -font->angle);
  cairo_set_scaled_font(cr, font->scaled);
  // The background box is drawn in the rotated frame, with the text's advance as its width and the
  // cell as its height, so it turns with the text.
  if (dc->backgroundMode == OPAQUE) {
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font->scaled, utf8.c_str(), &extents);
    cairo_rectangle(cr, 0, 0, extents.x_advance, font->cellPixels);
    setSourceColour(cr, dc->backgroundColour);
    cairo_fill(cr);
  }
  setSourceColour(cr, dc->textColour);
  cairo_move_to(cr, 0, font->ascentPixels);
  // Above the glyph-cache limit, the outline is filled with grey anti-aliasing, which the context
  // otherwise has turned off.
  if (font->emPixels > kLargestCachedGlyph) {
    cairo_text_path(cr, utf8.c_str());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_fill(cr);
  } else {
    cairo_show_text(cr, utf8.c_str());
  }
  cairo_restore(cr);
  return true;
}

bool GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
  if (dc == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) return false;
  const Font* font = dc->font;
  if (font == nullptr || font->scaled == nullptr) return false;
  const std::string utf8 = textToUtf8(text, length, font->resolved->symbolEncoding);
  // Measured unturned: the extent is along the text's own baseline.
  cairo_font_face_t* face = cairo_scaled_font_get_font_face(font->scaled);
  cairo_matrix_t em, identity;
  cairo_matrix_init_scale(&em, font->emPixels, font->emPixels);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_get_font_options(font->scaled, options);
  cairo_scaled_font_t* upright = cairo_scaled_font_create(face, &em, &identity, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(upright, utf8.c_str(), &extents);
  cairo_scaled_font_destroy(upright);
  // The width is rounded to the nearest pixel; the height is always the font's cell height,
  // whatever the text.
  size->cx = static_cast<int>(std::lround(extents.x_advance));
  size->cy = static_cast<int>(std::lround(font->cellPixels));
  return true;
}

// ---- blocks ----------------------------------------------------------------

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (dc == nullptr || rect == nullptr || brush == nullptr) return 0;
  COLORREF colour;
  // A system colour value takes its colour from GetSysColor; a hollow brush paints nothing but
  // still reports 1.
  if (!systemBrushColour(brush, &colour)) {
    if (brush->hollow) return 1;
    colour = brush->colour;
  }
  if (dc->cr == nullptr) return 1;
  const double l = clampCoordinate(rect->left), t = clampCoordinate(rect->top);
  const double r = clampCoordinate(rect->right), b = clampCoordinate(rect->bottom);
  // An empty or inverted rectangle paints nothing and is not swapped, unlike Rectangle.
  if (r <= l || b <= t) return 1;
  cairo_save(dc->cr);
  cairo_new_path(dc->cr);
  cairo_rectangle(dc->cr, l, t, r - l, b - t);
  // SOURCE replaces the pixels, alpha included, instead of blending over them.
  cairo_set_operator(dc->cr, CAIRO_OPERATOR_SOURCE);
  setSourceColour(dc->cr, colour);
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  return 1;
}

bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rop) {
  if (destination == nullptr || width < 0 || height < 0) return false;
  // BLACKNESS and WHITENESS ignore the source and are drawn with FillRect using the stock brushes.
  if (rop == BLACKNESS || rop == WHITENESS) {
    RECT r{x, y, x + width, y + height};
    return FillRect(destination, &r, rop == BLACKNESS ? stockBrush(BLACK_BRUSH) : stockBrush(WHITE_BRUSH)) !=
           0;
  }
  if (rop != SRCCOPY || source == nullptr) return false;
  if (source->cr == nullptr) return false;  // the screen keeps no pixels to copy
  // A destination with no cairo context has nothing to draw into, so the call reports success.
  if (destination->cr == nullptr) return true;
  cairo_surface_t* from = source->bitmap->surface;
  cairo_surface_t* copy = nullptr;
  // The snapshot holds width×height pixels taken from the source origin, and copying then starts
  // at (0,0). A zero size gets a 1-pixel surface so the surface creation still has a valid size.
  if (source->bitmap == destination->bitmap) {
    // Overlapping copies within one bitmap go through a snapshot.
    copy = cairo_surface_create_similar_image(from, CAIRO_FORMAT_ARGB32, width > 0 ? width : 1,
                                              height > 0 ? height : 1);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, from, -sourceX, -sourceY);
    cairo_paint(cr);
    cairo_destroy(cr);
    from = copy;
    sourceX = sourceY = 0;
  }
  cairo_t* cr = destination->cr;
  cairo_save(cr);
  cairo_new_path(cr);
  // The first clip limits drawing to the destination rectangle; the second limits it to where the
  // source lies. For example, with a source 50 pixels wide, sourceX 40 and width 20, only the
  // first 10 columns are written.
  cairo_rectangle(cr, clampCoordinate(x), clampCoordinate(y), width, height);
  cairo_clip(cr);
  // Pixels outside the source bitmap are left as they are.
  cairo_rectangle(cr, clampCoordinate(static_cast<double>(x) - sourceX),
                  clampCoordinate(static_cast<double>(y) - sourceY), cairo_image_surface_get_width(from),
                  cairo_image_surface_get_height(from));
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, from, clampCoordinate(static_cast<double>(x) - sourceX),
                           clampCoordinate(static_cast<double>(y) - sourceY));
  cairo_paint(cr);
  cairo_restore(cr);
  if (copy != nullptr) cairo_surface_destroy(copy);
  return true;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (dc == nullptr || dc->bitmap == nullptr) return CLR_INVALID;
  cairo_surface_t* surface = dc->bitmap->surface;
  // Flushing first makes pending drawing visible before the raw bytes are read.
  cairo_surface_flush(surface);
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return CLR_INVALID;
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t argb;
  std::memcpy(&argb, row + x * 4, 4);
  const uint32_t alpha = argb >> 24;
  auto channel = [alpha](uint32_t v) -> int {
    // The channels are un-premultiplied with rounding: alpha 128 and stored value 64 give
    // (16320+64)/128 = 128. The result is capped at 255, and alpha 0 gives black.
    return alpha == 0 ? 0 : static_cast<int>(std::min<uint32_t>(255, (v * 255 + alpha / 2) / alpha));
  };
  return RGB(channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF));
}

}  // namespace vellora::gdi
