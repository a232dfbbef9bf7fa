// The watermark's font comes from Cairo: it finds the face through
// fontconfig, subsets and embeds it (a TrueType font with WinAnsiEncoding for
// Latin text, a CID font otherwise) and writes the text-showing operands for
// it. The driver takes that font and those operands and writes its own
// content around them, so the result is the stored fragment with a face.
#include "driver/watermark.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/text_encoding.h"

namespace vellora::driver {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// A PDF number as stored: sign, digits, at most one point, at least one digit.
bool isNumber(const std::string& token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
  bool digit = false, point = false;
  for (; i < token.size(); ++i) {
    if (token[i] >= '0' && token[i] <= '9') {
      digit = true;
    } else if (token[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit && token.size() <= 32;
}

// ".7071" is the stored form; the engine's tokenizer wants a digit before
// the point, so "0.7071" is written (same value).
std::string withLeadingDigit(const std::string& number) {
  size_t sign = (number[0] == '-' || number[0] == '+') ? 1 : 0;
  if (number.size() > sign && number[sign] == '.') return number.substr(0, sign) + "0" + number.substr(sign);
  return number;
}

// The operators a fragment may hold before "BT", with their operand counts:
// what sets the colour, the rendering mode, the line width, the text state
// and the matrix. Nothing that paints, clips or calls other content.
int operandCount(const std::string& op) {
  static constexpr std::array<std::pair<const char*, int>, 14> kAllowed = {{
      {"Tr", 1},
      {"g", 1},
      {"G", 1},
      {"rg", 3},
      {"RG", 3},
      {"k", 4},
      {"K", 4},
      {"cm", 6},
      {"w", 1},
      {"Tc", 1},
      {"Tw", 1},
      {"Tz", 1},
      {"Ts", 1},
      {"TL", 1},
  }};
  for (const auto& [name, count] : kAllowed) {
    if (op == name) return count;
  }
  return -1;
}

// One UTF-8 sequence at text[i]: its code point and length, or 0 length
// when the bytes there are not UTF-8.
size_t decodeUtf8(const std::string& text, size_t i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return length;
}

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo's one-page PDF with the text; empty when Cairo failed.
std::string drawWithCairo(const WatermarkFace& face, const std::string& utf8, double size) {
  std::string bytes;
  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_pdf_surface_create_for_stream(appendToString, &bytes, 100, 100));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_4);
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_select_font_face(cr.get(), face.family,
                           face.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           face.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), size);
    cairo_move_to(cr.get(), 0, 50);
    cairo_show_text(cr.get(), utf8.c_str());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return {};
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  return bytes;
}

// Collects the font selections and the text-showing operands of a page.
class TextRuns : public QPDFObjectHandle::ParserCallbacks {
 public:
  std::string content;  // "/font SIZE Tf operand Tj" ... for our own stream
  std::vector<std::string> fonts;
  explicit TextRuns(std::string size) : size_(std::move(size)) {}

  void handleObject(QPDFObjectHandle object) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "Tf" && operands_.size() == 2 && operands_[0].isName()) {
      font_ = operands_[0].getName();
      fonts.push_back(font_);
    } else if ((op == "Tj" || op == "TJ") && operands_.size() == 1 && !font_.empty()) {
      if (font_ != lastWritten_) {
        content += font_ + " " + size_ + " Tf\n";
        lastWritten_ = font_;
      }
      content += operands_[0].unparse() + " " + op + "\n";
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  std::string size_;
  std::string font_;
  std::string lastWritten_;
  std::vector<QPDFObjectHandle> operands_;
};

}  // namespace

bool parseWatermarkFragment(const std::string& fragment, WatermarkFragment& parsed) {
  const size_t bt = fragment.find("BT (");
  if (bt == std::string::npos) return false;
  size_t end = fragment.size();
  while (end > 0 && isSpace(fragment[end - 1])) --end;
  static constexpr char kClosing[] = ")Tj ET";
  const size_t closingLength = sizeof(kClosing) - 1;
  if (end < bt + 4 + closingLength || fragment.compare(end - closingLength, closingLength, kClosing) != 0) {
    return false;
  }

  std::string operators;
  std::vector<std::string> operands;
  size_t i = 0;
  while (i < bt) {
    while (i < bt && isSpace(fragment[i])) ++i;
    if (i >= bt) break;
    size_t start = i;
    while (i < bt && !isSpace(fragment[i])) ++i;
    std::string token = fragment.substr(start, i - start);
    if (isNumber(token)) {
      operands.push_back(withLeadingDigit(token));
      continue;
    }
    const int count = operandCount(token);
    if (count < 0 || static_cast<size_t>(count) != operands.size()) return false;
    for (const std::string& operand : operands) operators += operand + " ";
    operators += token + "\n";
    operands.clear();
  }
  if (!operands.empty()) return false;
  parsed.operators = operators;
  parsed.text = fragment.substr(bt + 4, end - closingLength - (bt + 4));
  return true;
}

WatermarkFace watermarkFaceFor(const std::string& faceName) {
  // The face list of the options page: a family name, then "Bold" and/or "Italic".
  std::string name;
  for (char c : faceName) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WatermarkFace face{"Liberation Sans", false, false};
  if (name.rfind("times new roman", 0) == 0) face.family = "Liberation Serif";
  if (name.rfind("courier new", 0) == 0) face.family = "Liberation Mono";
  if (name == "symbol") {
    // URW's clone of Symbol (Ghostscript's fonts). Its own encoding maps
    // the Latin letters' codes to Greek letters, as the Symbol font does.
    face.family = "Standard Symbols PS";
  }
  face.bold = name.find(" bold") != std::string::npos;
  face.italic = name.find(" italic") != std::string::npos;
  return face;
}

std::string watermarkTextForDrawing(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t length = decodeUtf8(text, i, code);
    if (length == 0) {
      code = static_cast<unsigned char>(text[i]);
      length = 1;
    }
    i += length;
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) continue;
    platform::appendUtf8(out, code);
  }
  return out;
}

bool makeWatermarkForm(QPDF& pdf, const std::string& fragment, const std::string& faceName, uint32_t size,
                       QPDFObjectHandle& form, std::string* problem) {
  WatermarkFragment parsed;
  if (!parseWatermarkFragment(fragment, parsed)) {
    if (problem) *problem = "the watermark is not of the stored form and is left out";
    return false;
  }
  const WatermarkFace face = watermarkFaceFor(faceName);
  const std::string utf8 = watermarkTextForDrawing(parsed.text);
  if (utf8.empty()) {
    if (problem) *problem = "the watermark has no text to draw";
    return false;
  }
  // A size of 0 or an absurd one is the stored default instead.
  if (size == 0 || size > 5000) size = 35;

  const std::string drawn = drawWithCairo(face, utf8, size);
  if (drawn.empty()) {
    if (problem) *problem = "the watermark's text could not be set in " + std::string(face.family);
    return false;
  }
  QPDF source;
  source.setSuppressWarnings(true);
  source.processMemoryFile("watermark", drawn.data(), drawn.size());
  source.setImmediateCopyFrom(true);
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source).getAllPages();
  if (pages.empty()) return false;
  TextRuns runs(std::to_string(size));
  pages[0].parseContents(&runs);
  QPDFObjectHandle sourceFonts = pages[0].getAttribute("/Resources", false).getKey("/Font");
  if (runs.content.empty() || !sourceFonts.isDictionary()) {
    if (problem) *problem = "the watermark's text could not be set in " + std::string(face.family);
    return false;
  }

  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  for (const std::string& name : runs.fonts) {
    QPDFObjectHandle font = sourceFonts.getKey(name);
    if (!font.isIndirect()) continue;
    if (!fonts.hasKey(name)) fonts.replaceKey(name, pdf.copyForeignObject(font));
  }
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);

  QPDFObjectHandle stream = pdf.newStream(parsed.operators + "BT\n" + runs.content + "ET\n");
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  // The fragment places the text anywhere on the page; the box only has to
  // hold every page.
  dict.replaceKey("/BBox", QPDFObjectHandle::parse("[ -20000 -20000 20000 20000 ]"));
  dict.replaceKey("/Resources", resources);
  form = stream;
  return true;
}

}  // namespace vellora::driver
