/*
 * Interprets a page's content streams and turns each operator into calls on a DrawingDevice,
 * keeping the graphics state on a stack in state_. renderPage loads the page and its fonts,
 * attaches state_ to the device, then feeds each content stream through interpretContentStream,
 * whose tokenizer calls back into the on* handlers; T* and TL are picked off the operand stack
 * instead. The content handlers act only while interpreting_ is set, and fail() or track() raise
 * failed_, which ends the current stream with a false result. Fonts, states and operands are freed
 * at the end of each page.
 */
#include "render/page_renderer.h"

#include <cstring>
#include <string>

#include "engine/log_error.h"
#include "engine/pdf_document.h"
#include "engine/tokenizer.h"

namespace vellora {
namespace {

// The text of a name without its '/'.
std::string_view nameText(const PdfObject& name) {
  std::string_view text = name.textView();
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// A dictionary given directly or by reference; `owned` keeps a read one alive.
const PdfObject* resolveDictionary(PdfDocument& document, const PdfObject* value, const char* context,
                                   std::unique_ptr<PdfObject>& owned) {
  if (value == nullptr) return nullptr;
  if (value->is(ObjectKind::Dictionary)) return value;
  // A reference is read as a new object; the returned pointer stays valid only as long as the
  // caller keeps `owned`.
  if (value->is(ObjectKind::ObjectRef)) {
    owned = document.readDictionaryObject(value->integerValue, context);
    return owned.get();
  }
  return nullptr;
}

}  // namespace

// One state from the start, so top() and resetState() have a state to act on before the first
// page.
PageRenderer::PageRenderer() { state_.stateStack.emplace_back(); }

PageRenderer::~PageRenderer() = default;

void PageRenderer::resetState() {
  state_.currentFont = nullptr;
  state_.fontSize = 0;
  state_.lastFontHeight = 0;
  state_.deviceMatrix = Matrix{};
  // Only the top state is reset; after renderPage has cleared the stack this does nothing, and
  // renderPage pushes a fresh default state itself.
  if (!state_.stateStack.empty()) state_.stateStack.back() = GraphicsState{};
}

int PageRenderer::pageCount() const { return document_ != nullptr ? document_->pageCount() : 0; }

bool PageRenderer::pageSize(int pageIndex, double* width, double* height) const {
  if (document_ == nullptr || pageIndex < 0 || pageIndex >= document_->pageCount()) return false;
  const PageBox box = document_->mediaBox(pageIndex);
  // Converted before subtracting, so the difference is computed in double; a box with llx 0 and
  // urx 612 gives a width of 612.
  if (width != nullptr) *width = static_cast<double>(box.urx) - box.llx;
  if (height != nullptr) *height = static_cast<double>(box.ury) - box.lly;
  return true;
}

GraphicsState& PageRenderer::top() {
  if (state_.stateStack.empty()) state_.stateStack.emplace_back();
  return state_.stateStack.back();
}

// ---- the page ---------------------------------------------------------------

bool PageRenderer::renderPage(DrawingDevice* device, int pageIndex) {
  device_ = device;
  if (document_ == nullptr || device == nullptr) return false;
  PdfDocument& document = *document_;
  // The page is reloaded only when another page is current or its dictionary is missing, so
  // rendering the same page again skips loadPage.
  if (pageIndex != document.currentPageIndex() || document.currentPageDictionary() == nullptr) {
    if (!document.loadPage(pageIndex)) return false;
  }
  // A partial font list is dropped, so no later SetFont can match a record from a page that
  // failed.
  if (!loadFonts()) {
    fonts_.clear();
    return false;
  }
  state_.pageWidth = document.pageWidth();
  state_.pageHeight = document.pageHeight();
  device->attachState(&state_);
  // The previous page cleared the stack, so a default state is pushed for this one.
  if (state_.stateStack.empty()) state_.stateStack.emplace_back();
  // Unmatched q's of the previous page are not carried over.
  skippedSaves_ = 0;

  device->beginPage(pageIndex);
  bool ok = true;
  // From here on the content handlers act instead of deferring to object reading.
  interpreting_ = true;
  // Stream number 0 ends the page's list of content streams.
  for (int32_t stream = document.firstContentStream(); stream != 0; stream = document.nextContentStream()) {
    if (!interpretContentStream(stream)) {
      ok = false;
      break;
    }
  }
  interpreting_ = false;
  // The font records die here; nothing may keep pointing at them.
  state_.currentFont = nullptr;
  fonts_.clear();
  // The next page starts from the one state that renderPage pushes.
  state_.stateStack.clear();
  document.operandStack().clear();
  device->endPage();
  return ok;
}

bool PageRenderer::loadFonts() {
  fonts_.clear();
  PdfDocument& document = *document_;
  const PdfObject* page = document.currentPageDictionary();
  if (page == nullptr) return false;
  std::unique_ptr<PdfObject> ownedResources;
  const PdfObject* resources =
      resolveDictionary(document, page->findValue("/Resources"), "/Resources", ownedResources);
  if (resources == nullptr) return false;
  const PdfObject* fontValue = resources->findValue("/Font");
  // A page without /Font is valid and has no fonts; a /Font that is present but unreadable fails
  // the page.
  if (fontValue == nullptr) return true;
  std::unique_ptr<PdfObject> ownedFonts;
  const PdfObject* fontDictionary = resolveDictionary(document, fontValue, "/Font", ownedFonts);
  if (fontDictionary == nullptr) {
    logError("invalid Font dictionary");
    return false;
  }
  // Source order, so the first of two entries with one name wins a lookup.
  const std::size_t count = fontDictionary->values.size();
  for (std::size_t i = count; i-- > 0;) {
    // A value without a key counts as an invalid entry; any invalid entry or unreadable font fails
    // the whole load.
    const PdfObject* key = i < fontDictionary->keys.size() ? fontDictionary->keys[i].get() : nullptr;
    const PdfObject* value = fontDictionary->values[i].get();
    if (key == nullptr || value == nullptr || !value->is(ObjectKind::ObjectRef)) {
      logError("invalid Font dictionary");
      return false;
    }
    std::unique_ptr<PdfObject> font = document.readDictionaryObject(value->integerValue, "/Font");
    if (!font) return false;
    const PdfObject* baseFont = font->findValue("/BaseFont");
    if (baseFont == nullptr || !baseFont->is(ObjectKind::Name)) {
      logError("invlaid font - no basefont name");
      return false;
    }
    // Both names are passed without their leading '/'.
    fonts_.push_back(std::make_unique<FontRecord>(makeFontRecord(nameText(*key), nameText(*baseFont))));
  }
  return true;
}

bool PageRenderer::interpretContentStream(int32_t objectNumber) {
  PdfDocument& document = *document_;
  ParseContext& context = document.context();
  // A decoded stream still open from earlier reading is finished first, so reading starts from the
  // sought object.
  if (document.isReadingDecodedStream()) document.finishDecodedStream();
  if (!document.seekObject(objectNumber)) return false;
  // Each stream starts without the failure of the one before.
  failed_ = false;
  bool decoded = false;
  bool ok = true;
  for (;;) {
    if (!nextToken(context)) {
      // The end of the input ends a stream normally; anything else is a
      // failed read or a failed operation.
      ok = !failed_ && context.cursor.atEnd();
      break;
    }
    const PdfObject* topToken = context.stack.top();
    if (topToken == nullptr) continue;
    if (topToken->is(ObjectKind::Stream)) {
      // A second stream object after one was decoded ends the loop with ok still true.
      if (decoded) break;  // one decoded stream at a time
      std::unique_ptr<PdfObject> stream = context.stack.pop();
      // From here tokens come from the decoded bytes; a decode failure ends the page.
      if (!document.decodeStream(*stream)) {
        ok = false;
        break;
      }
      decoded = true;
      continue;
    }
    if (topToken->is(ObjectKind::Operator)) {
      // A content object that is not a stream ends with its object.
      if (!decoded && topToken->isOperator("endobj")) break;
      // takeLineOperator acts on T* and TL only; any other operator token is left where it is.
      takeLineOperator(context);
    }
  }
  if (document.isReadingDecodedStream()) document.finishDecodedStream();
  // Operands left over point into the decoded bytes just freed; no operand
  // is carried from one content stream into the next, compressed or not.
  context.stack.clear();
  return ok;
}

// ---- text -------------------------------------------------------------------

void PageRenderer::takeLineOperator(ParseContext& context) {
  const PdfObject* token = context.stack.top();
  if (token->isOperator("T*")) {
    context.stack.freeTop();
    // T* moves down by the leading: with leading 14 the line start moves by (0, -14) in text
    // space.
    moveToNextLine(0, -top().leading);
  } else if (token->isOperator("TL")) {
    context.stack.freeTop();
    bool error = false;
    // On a missing or non-number operand the leading stays as it was and the page goes on.
    const double leading = popReal(context.stack, error);
    if (!error) top().leading = leading;
  }
}

// Td: the start of the next line, offset in text space from the start of
// this one; the text matrix starts there.
void PageRenderer::moveToNextLine(double tx, double ty) {
  GraphicsState& s = top();
  Matrix& line = s.textLineMatrix;
  // The offset goes through the line matrix's linear part, as [1 0 0 1 tx ty] × line: with a = d =
  // 2, Td 10 5 adds 20 to e and 10 to f.
  line.e += tx * line.a + ty * line.c;
  line.f += tx * line.b + ty * line.d;
  // Both matrices now stand at the new line start.
  s.textMatrix = line;
}

void PageRenderer::showText(const char* text) {
  if (device_ != nullptr) device_->showText(text);
}

bool PageRenderer::onBeginText(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    // BT discards any path in progress and resets both text matrices to identity; leftover
    // operands are dropped.
    device_->abortPath();
    top().textMatrix = Matrix{};
    top().textLineMatrix = Matrix{};
    context.stack.clear();
    return true;
  });
}

bool PageRenderer::onEndText(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    // ET opens a new path on the device.
    device_->beginPath();
    context.stack.clear();
    return true;
  });
}

bool PageRenderer::onShowText(ParseContext& context, Token& keyword) {
  return whenInterpreting([&] {
    if (!checkOneOperand(context.stack, ObjectKind::String, "ShowText")) return fail();
    // Tj and ' share this slot; only ' moves to the next line first.
    if (keyword->isOperator("'")) moveToNextLine(0, -top().leading);
    showText(literalStringText(*context.stack.top()).c_str());
    context.stack.freeTop();
    return true;
  });
}

bool PageRenderer::onShowTextWithSpacing(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    // aw ac (string) ": the spacings are of no use without glyph widths.
    const PdfObject* string = context.stack.top();
    // A top that is not a string leaves the operands in place and does not fail the page.
    if (string == nullptr || !string->is(ObjectKind::String)) return true;
    moveToNextLine(0, -top().leading);
    showText(literalStringText(*string).c_str());
    context.stack.freeTop();
    // Then up to two numbers, aw and ac, are dropped; a non-number stops the popping.
    for (int i = 0; i < 2 && context.stack.top() != nullptr && context.stack.top()->is(ObjectKind::Number);
         ++i)
      context.stack.freeTop();
    return true;
  });
}

bool PageRenderer::onShowTextArray(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    if (!checkOneOperand(context.stack, ObjectKind::Array, "ShowText2")) return fail();
    const PdfObject& array = *context.stack.top();
    std::string text;
    // Strings are joined in source order; numbers, the kerning adjustments, are skipped, so no
    // spacing is inserted.
    for (std::size_t i = 0; i < array.values.size(); ++i) {
      const PdfObject* element = array.elementInSourceOrder(i);
      if (element != nullptr && element->is(ObjectKind::String)) text += literalStringText(*element);
    }
    showText(text.c_str());
    context.stack.freeTop();
    return true;
  });
}

bool PageRenderer::onMoveText(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    bool error = false;
    // ty is on top, so it is popped first; a missing operand skips the move without failing the
    // page.
    const double ty = popReal(context.stack, error);
    const double tx = popReal(context.stack, error);
    if (!error) moveToNextLine(tx, ty);
    return true;
  });
}

bool PageRenderer::onMoveTextSetLeading(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    bool error = false;
    const double ty = popReal(context.stack, error);
    const double tx = popReal(context.stack, error);
    if (!error) {
      // TD also sets the leading to -ty: 0 -14 TD gives leading 14, so a later T* moves down 14
      // again.
      top().leading = -ty;
      moveToNextLine(tx, ty);
    }
    return true;
  });
}

bool PageRenderer::onSetTextMatrix(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    bool error = false;
    const Matrix m = popMatrix(context.stack, error);
    top().textMatrix = m;
    top().textLineMatrix = m;
    return true;
  });
}

bool PageRenderer::onSetFont(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    if (!checkTwoOperands(context.stack, ObjectKind::Number, ObjectKind::Name, "SetFont operator"))
      return fail();
    bool error = false;
    // When no record has the name, the current font stays as it was while the size still changes.
    state_.fontSize = popReal(context.stack, error);
    // Names are compared as the records hold them: cut to 99 bytes.
    char name[FontRecord::kNameCapacity];
    copyNameTruncated(*context.stack.top(), name, sizeof name, false);
    for (const auto& font : fonts_) {
      if (std::strcmp(font->resourceName, name) == 0) {
        state_.currentFont = font.get();
        break;
      }
    }
    return true;  // the name stays on the stack
  });
}

// ---- graphics state ------------------------------------------------------------

Matrix PageRenderer::popMatrix(OperandStack& stack, bool& error) {
  Matrix m;
  // The last operand is on top, so f is popped first and a last.
  m.f = popReal(stack, error);
  m.e = popReal(stack, error);
  m.d = popReal(stack, error);
  m.c = popReal(stack, error);
  m.b = popReal(stack, error);
  m.a = popReal(stack, error);
  return m;
}

bool PageRenderer::onConcatMatrix(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    bool error = false;
    const Matrix m = popMatrix(context.stack, error);
    if (error) return fail();
    // m goes first, then the current CTM: with a CTM translating by (100, 0) and cm 2 0 0 2 0 0,
    // user point (1, 0) becomes (2, 0), then (102, 0).
    top().ctm = multiply(m, top().ctm);
    return true;
  });
}

bool PageRenderer::onSaveState(ParseContext&, Token&) {
  return whenInterpreting([&] {
    // q copies the top state; past kMaxStateDepth states only the count grows.
    if (state_.stateStack.empty()) {
      state_.stateStack.emplace_back();
    } else if (state_.stateStack.size() >= kMaxStateDepth) {
      ++skippedSaves_;
    } else {
      state_.stateStack.push_back(state_.stateStack.back());
    }
    return true;
  });
}

bool PageRenderer::onRestoreState(ParseContext&, Token&) {
  return whenInterpreting([&] {
    // Q first undoes counted q's, then pops; the last remaining state is never popped here.
    if (skippedSaves_ > 0) {
      --skippedSaves_;
    } else if (state_.stateStack.size() > 1) {
      state_.stateStack.pop_back();
    }
    return true;
  });
}

bool PageRenderer::setColour(ParseContext& context, bool fill, bool gray) {
  bool error = false;
  ColourRef colour;
  if (gray) {
    // g and G take one level, while rg and RG take r g b with b on top; 1 0 0 rg gives 0x0000FF,
    // red in the low byte.
    colour = grayColour(popReal(context.stack, error));
  } else {
    const double b = popReal(context.stack, error);
    const double g = popReal(context.stack, error);
    const double r = popReal(context.stack, error);
    colour = rgbColour(r, g, b);
  }
  // A missing operand fails the page and leaves both the state and the device colour unchanged.
  if (error) return fail();
  if (fill) {
    top().fillColour = colour;
    device_->setFillColour(colour);
  } else {
    top().strokeColour = colour;
    device_->setStrokeColour(colour);
  }
  return true;
}

bool PageRenderer::onSetFillRgb(ParseContext& context, Token&) {
  return whenInterpreting([&] { return setColour(context, true, false); });
}
bool PageRenderer::onSetStrokeRgb(ParseContext& context, Token&) {
  return whenInterpreting([&] { return setColour(context, false, false); });
}
bool PageRenderer::onSetFillGray(ParseContext& context, Token&) {
  return whenInterpreting([&] { return setColour(context, true, true); });
}
bool PageRenderer::onSetStrokeGray(ParseContext& context, Token&) {
  return whenInterpreting([&] { return setColour(context, false, true); });
}

// ---- paths --------------------------------------------------------------------

void PageRenderer::popDevicePoint(OperandStack& stack, double* x, double* y) {
  // A missing operand counts as 0 and does not stop the other's pop.
  bool missing = false;
  const double userY = popReal(stack, missing);
  missing = false;
  const double userX = popReal(stack, missing);
  state_.toDevice(userX, userY, x, y);
}

bool PageRenderer::onRectangle(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    bool error = false;
    const double h = popReal(context.stack, error);
    const double w = popReal(context.stack, error);
    const double y = popReal(context.stack, error);
    const double x = popReal(context.stack, error);
    if (error) return fail();
    double x1, y1, x2, y2;
    // Opposite corners (x, y) and (x + w, y + h) are mapped separately; a negative w or h just
    // swaps which corner is which.
    state_.toDevice(x, y, &x1, &y1);
    state_.toDevice(x + w, y + h, &x2, &y2);
    device_->rectangle(x1, y1, x2, y2);
    return true;
  });
}

bool PageRenderer::onMoveTo(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    double dx, dy;
    // m and l never fail: missing operands count as 0.
    popDevicePoint(context.stack, &dx, &dy);
    device_->moveTo(dx, dy);
    return true;
  });
}

bool PageRenderer::onLineTo(ParseContext& context, Token&) {
  return whenInterpreting([&] {
    double dx, dy;
    popDevicePoint(context.stack, &dx, &dy);
    device_->lineTo(dx, dy);
    return true;
  });
}

bool PageRenderer::onClosePath(ParseContext&, Token&) {
  return whenInterpreting([&] {
    device_->closeFigure();
    return true;
  });
}

bool PageRenderer::onFill(ParseContext& context, Token& keyword) {
  // `f` also appears in cross-reference entries, so outside interpretation it goes to the object
  // reader instead of filling.
  if (context.readingCrossReference || !interpreting_) return ObjectReaderHandler::onFill(context, keyword);
  device_->endPath();
  device_->fill();
  return true;
}

bool PageRenderer::onStroke(ParseContext&, Token& keyword) {
  return whenInterpreting([&] {
    // s closes the figure before stroking; S strokes it as it is.
    if (keyword->isOperator("s")) device_->closeFigure();
    device_->stroke();
    return true;
  });
}

bool PageRenderer::onFillAndStroke(ParseContext&, Token& keyword) {
  return whenInterpreting([&] {
    // b and b* close the figure first; other keywords fill and stroke it as it is.
    if (keyword->isOperator("b") || keyword->isOperator("b*")) device_->closeFigure();
    device_->fillAndStroke();
    return true;
  });
}

bool PageRenderer::onObjectRef(ParseContext& context, Token& keyword) {
  return track(ObjectReaderHandler::onObjectRef(context, keyword));
}
bool PageRenderer::onStream(ParseContext& context, Token& keyword) {
  return track(ObjectReaderHandler::onStream(context, keyword));
}
bool PageRenderer::onDictionaryEnd(ParseContext& context, Token& keyword) {
  return track(ObjectReaderHandler::onDictionaryEnd(context, keyword));
}
bool PageRenderer::onArrayEnd(ParseContext& context, Token& keyword) {
  return track(ObjectReaderHandler::onArrayEnd(context, keyword));
}
bool PageRenderer::onBeginInlineImage(ParseContext& context, Token& keyword) {
  return track(ObjectReaderHandler::onBeginInlineImage(context, keyword));
}

bool PageRenderer::onClip(ParseContext&, Token&) {
  return whenInterpreting([&] {
    device_->clip();
    return true;
  });
}

}  // namespace vellora
