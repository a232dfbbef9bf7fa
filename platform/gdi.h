// The GDI subset the renderer, the page cache and the page views draw with,
// built on Cairo image surfaces (ARGB32, so Qt can show a bitmap's pixels
// without copying) and fontconfig/FreeType fonts.
//
// The calls keep their Windows names and meanings so the drawing code reads
// as its description does. What differs, and why:
//  - Handles are pointers to objects of this library. Whoever creates an
//    object owns it and deletes it with DeleteObject/DeleteDC (or holds it
//    in one of the RAII owners at the end of this file). Stock objects are
//    never deleted.
//  - DeleteObject refuses (returns false, keeps the object) while the
//    object is selected into a device context, instead of leaving the
//    context with a dangling selection.
//  - Every bitmap is ARGB32, also one made compatible with a memory context
//    that still holds its initial 1×1 bitmap (Windows would make it
//    monochrome, a classic trap). New bitmaps start opaque black.
//  - A colour reference uses its low 24 bits (red in the low byte); the
//    high byte is ignored.
//  - Only the MM_TEXT mapping mode exists: logical units are pixels, y down.
//  - Lines and path outlines are drawn without anti-aliasing, as GDI draws
//    them; text is anti-aliased.
//  - The screen device context has no pixels of its own: it reports the
//    screen resolution and serves as the reference for compatible contexts
//    and bitmaps; drawing on it succeeds and leaves no trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vellora::gdi {

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct DeviceContext;
struct GdiObject;
struct Pen;
struct Brush;
struct Font;
struct Bitmap;

using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HPEN = Pen*;
using HBRUSH = Brush*;
using HFONT = Font*;
using HBITMAP = Bitmap*;

struct POINT {
  int x = 0;
  int y = 0;
};
struct SIZE {
  int cx = 0;
  int cy = 0;
};
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// ---- device contexts ----------------------------------------------------

// The screen's device context (window null). Pair with ReleaseDC.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
// A memory device context holding a 1×1 stock bitmap until a bitmap is
// selected into it. `reference` may be null (the screen).
HDC CreateCompatibleDC(HDC reference);
bool DeleteDC(HDC dc);

// The resolution the screen context reports (96 dpi unless changed); the
// viewer sets it from the real screen. Memory contexts report the same.
void setScreenResolution(int dpiX, int dpiY);

enum DeviceCap { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88, LOGPIXELSY = 90 };
int GetDeviceCaps(HDC dc, int index);

// ---- objects ----------------------------------------------------------

enum PenStyle { PS_SOLID = 0, PS_NULL = 5 };
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);

// The brush value of a system colour, as FillRect accepts it: the colour's
// index plus one, in place of a brush handle.
HBRUSH systemColourBrushValue(int index);
COLORREF GetSysColor(int index);
enum SystemColour {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

constexpr int LF_FACESIZE = 32;
enum FontWeight { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };
enum { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
enum { OUT_DEFAULT_PRECIS = 0, OUT_TT_ONLY_PRECIS = 7 };
enum { CLIP_DEFAULT_PRECIS = 0 };
enum { DEFAULT_QUALITY = 0, NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4 };
enum { DEFAULT_PITCH = 0 };

struct LOGFONTA {
  int32_t lfHeight = 0;  // > 0: cell height, < 0: character (em) height, in pixels
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;  // tenths of a degree, counter-clockwise from the x axis
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

// Null when no font could be found at all. The face name is resolved
// through fontconfig: the Windows names ("Arial", "Times New Roman",
// "Courier New", with or without "Bold"/"Italic" words in them) find the
// Liberation fonts; "Symbol" draws its characters through the Symbol
// encoding with a font that has them.
HFONT CreateFontIndirectA(const LOGFONTA* font);

// Family, weight and slant a font resolved to, for tests and diagnostics.
struct FontResolution {
  std::string family;  // the family fontconfig chose ("Liberation Sans")
  bool bold = false;
  bool italic = false;
  double emPixels = 0;  // em size the cell height came to
  double ascentPixels = 0;
};
bool describeFont(HFONT font, FontResolution* out);

HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);
// Width and height of a bitmap; false for a null handle.
bool getBitmapSize(HBITMAP bitmap, int* width, int* height);

// The pixels of a bitmap: ARGB32, premultiplied, native byte order,
// `stride` bytes per row. Valid while the bitmap lives.
struct BitmapPixels {
  unsigned char* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};
bool getBitmapPixels(HBITMAP bitmap, BitmapPixels* out);

enum StockObject {
  WHITE_BRUSH = 0,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13,
  DEFAULT_GUI_FONT = 17,
};
HGDIOBJ GetStockObject(int which);
// The same, typed (the object types are opaque here, so no cast is possible);
// null when `which` is not of that type.
HBRUSH stockBrush(int which);
HPEN stockPen(int which);
HFONT stockFont(int which);

// Returns the object it replaced, or null on failure. A bitmap can be
// selected into one memory context at a time.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HFONT SelectObject(HDC dc, HFONT font);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
HBITMAP currentBitmap(HDC dc);

bool DeleteObject(HGDIOBJ object);
bool DeleteObject(HPEN pen);
bool DeleteObject(HBRUSH brush);
bool DeleteObject(HFONT font);
bool DeleteObject(HBITMAP bitmap);

// ---- attributes -----------------------------------------------------------

enum BackgroundMode { TRANSPARENT = 1, OPAQUE = 2 };
int SetBkMode(HDC dc, int mode);  // previous mode, 0 on failure
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);  // previous colour, CLR_INVALID on failure
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);

// ---- lines, paths, text, blocks ---------------------------------------------

bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);

bool BeginPath(HDC dc);
bool EndPath(HDC dc);
bool AbortPath(HDC dc);
bool CloseFigure(HDC dc);
bool StrokePath(HDC dc);
bool FillPath(HDC dc);
bool StrokeAndFillPath(HDC dc);
enum { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
// No clipping is kept: the path is consumed; true when there was a closed
// path to consume.
bool SelectClipPath(HDC dc, int mode);

// Draws `length` bytes of Windows-1252 text with its top left at (x, y),
// turned by the font's escapement, in the text colour.
bool TextOutA(HDC dc, int x, int y, const char* text, int length);
bool GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);

// `brush` may be a system colour brush value (systemColourBrushValue).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

enum RasterOp : uint32_t { SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062 };
bool BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            uint32_t rop);

COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the bitmap

// ---- diagnostics --------------------------------------------------------

// Trace lines for a developer. Off unless VELLORA_DEBUG_OUTPUT is set:
// "1" or "stderr" writes them to standard error, any other value is a file
// to append them to. A hook (for tests) sees every line whether or not the
// variable is set; pass null to remove it.
void OutputDebugStringA(const char* text);
using DebugOutputHook = void (*)(const char* text, void* userData);
void setDebugOutputHook(DebugOutputHook hook, void* userData);
// True when a line would go anywhere, so callers can skip formatting it.
bool debugOutputEnabled();

// ---- files --------------------------------------------------------------

// PNG (RGB, 8 bits) and binary PPM (P6) of a bitmap's pixels; true only when
// the whole file was written and closed.
bool writeBitmapPng(HBITMAP bitmap, const std::string& path);
bool writeBitmapPpm(HBITMAP bitmap, const std::string& path);

// ---- owners ---------------------------------------------------------------

struct DcDeleter {
  void operator()(DeviceContext* dc) const { DeleteDC(dc); }
};
struct ObjectDeleter {
  void operator()(GdiObject* object) const { DeleteObject(object); }
  void operator()(Pen* pen) const { DeleteObject(pen); }
  void operator()(Brush* brush) const { DeleteObject(brush); }
  void operator()(Font* font) const { DeleteObject(font); }
  void operator()(Bitmap* bitmap) const { DeleteObject(bitmap); }
};
using UniqueDc = std::unique_ptr<DeviceContext, DcDeleter>;
template <typename T>
using UniqueObject = std::unique_ptr<T, ObjectDeleter>;

// The screen context for as long as the object lives.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() { ReleaseDC(nullptr, dc_); }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace vellora::gdi
