// The content interpreter: draws one page of a PdfDocument through a
// DrawingDevice. It is the document's handler, so it also serves object
// reading (the shared slots of ObjectReaderHandler, and `f` pushed back
// while the cross-reference table is read); its content operators act only
// while a page is being interpreted.
//
// A preview renderer: text in the mapped Windows face at the text position
// (no glyph widths, no advance between strings), lines, rectangles, filled
// and stroked paths in solid colours. No images, shadings, patterns or
// clipping.
//
// Interpretation of a page, in order:
//  1. the page is made current (loadPage) when it is not;
//  2. its fonts are read from /Resources /Font into FontRecords;
//  3. the device gets the renderer's state and begins the page (white page
//     with its outline);
//  4. each content stream is read: the stream object is found, decoded, and
//     its operators run; an operation that fails ends the page there;
//  5. fonts and states are freed and the device ends the page, also after
//     a failure: what was drawn stays.
#pragma once

#include <memory>
#include <vector>

#include "engine/object_reader_handler.h"
#include "render/drawing_device.h"
#include "render/font_record.h"

namespace vellora {

class PdfDocument;

class PageRenderer : public ObjectReaderHandler {
 public:
  // Deeper q nesting is counted but not stored, so hostile content cannot
  // grow the stack without bound; the matching Q's are counted off first.
  static constexpr std::size_t kMaxStateDepth = 1024;

  PageRenderer();
  ~PageRenderer() override;

  void attachDocument(PdfDocument* document) override { document_ = document; }
  PdfDocument* document() const { return document_; }

  // Clears the current font, the font size and the last font height, sets
  // the device matrix to identity and resets the top state.
  void resetState();
  void setDeviceMatrix(const Matrix& matrix) { state_.deviceMatrix = matrix; }
  const RenderState& state() const { return state_; }

  // False when the page cannot be loaded, its fonts cannot be read, or its
  // content ends in an error (what was drawn until then stays).
  bool renderPage(DrawingDevice* device, int pageIndex);

  // From the page's MediaBox; false for a page that does not exist.
  bool pageSize(int pageIndex, double* width, double* height) const;
  int pageCount() const;

  bool onBeginText(ParseContext&, Token&) override;
  bool onEndText(ParseContext&, Token&) override;
  bool onShowText(ParseContext&, Token&) override;
  bool onShowTextWithSpacing(ParseContext&, Token&) override;
  bool onShowTextArray(ParseContext&, Token&) override;
  bool onMoveText(ParseContext&, Token&) override;
  bool onConcatMatrix(ParseContext&, Token&) override;
  bool onSetTextMatrix(ParseContext&, Token&) override;
  bool onMoveTextSetLeading(ParseContext&, Token&) override;
  bool onRestoreState(ParseContext&, Token&) override;
  bool onSaveState(ParseContext&, Token&) override;
  bool onSetFont(ParseContext&, Token&) override;
  bool onSetFillRgb(ParseContext&, Token&) override;
  bool onSetStrokeRgb(ParseContext&, Token&) override;
  bool onSetFillGray(ParseContext&, Token&) override;
  bool onSetStrokeGray(ParseContext&, Token&) override;
  bool onRectangle(ParseContext&, Token&) override;
  bool onFill(ParseContext&, Token&) override;
  bool onStroke(ParseContext&, Token&) override;
  bool onFillAndStroke(ParseContext&, Token&) override;
  bool onClip(ParseContext&, Token&) override;
  bool onMoveTo(ParseContext&, Token&) override;
  bool onLineTo(ParseContext&, Token&) override;
  bool onClosePath(ParseContext&, Token&) override;
  // The shared slots, counted as failures of the page when they fail
  // during interpretation (an inline image without its end, a `]` without
  // `[`), so a page that stopped early says so.
  bool onObjectRef(ParseContext&, Token&) override;
  bool onStream(ParseContext&, Token&) override;
  bool onDictionaryEnd(ParseContext&, Token&) override;
  bool onArrayEnd(ParseContext&, Token&) override;
  bool onBeginInlineImage(ParseContext&, Token&) override;

 private:
  bool loadFonts();
  // Reads one content stream; false when an operation or the reading failed.
  bool interpretContentStream(int32_t objectNumber);
  // T* and TL have no keyword slot: they arrive as operator tokens on the
  // stack and are taken from there.
  void takeLineOperator(ParseContext& context);

  GraphicsState& top();
  void moveToNextLine(double tx, double ty);
  void showText(const char* text);
  bool setColour(ParseContext& context, bool fill, bool gray);
  // The six operands of `cm` and `Tm` (a b c d e f); `error` set when one
  // is missing or not a number.
  static Matrix popMatrix(OperandStack& stack, bool& error);
  // The point of `m` and `l` in device space; a missing operand counts as 0.
  void popDevicePoint(OperandStack& stack, double* x, double* y);
  // Content operators act only while a content stream is interpreted; the
  // same keywords met while objects are read are left to the reader.
  template <typename Body>
  bool whenInterpreting(Body&& body) {
    return interpreting_ ? body() : true;
  }
  // An operation's failure: ends the page (the result the tokenizer sees).
  bool fail() {
    failed_ = true;
    return false;
  }
  bool track(bool result) {
    if (!result && interpreting_) failed_ = true;
    return result;
  }

  PdfDocument* document_ = nullptr;
  RenderState state_;
  std::size_t skippedSaves_ = 0;  // q's beyond kMaxStateDepth
  DrawingDevice* device_ = nullptr;
  std::vector<std::unique_ptr<FontRecord>> fonts_;
  bool interpreting_ = false;
  bool failed_ = false;
};

}  // namespace vellora
