// The class whose operations the tokenizer calls for keywords. The base
// class does nothing for every keyword (returns 1, the token is discarded);
// ObjectReaderHandler builds objects, and a page renderer derives from it
// and replaces the content operators.
//
// Each operation gets the parse context and the keyword token. It may take
// the token (move it out); what is left is freed by the dispatcher, except
// that `endobj` is pushed after its operation ran. 1 continues, 0 stops the
// caller's loop. Virtual functions appear in slot order (slot 0 is the
// destructor; 17, 34 and 35 have no keyword).
#pragma once

#include <memory>
#include <string_view>

#include "engine/parse_context.h"
#include "engine/pdf_object.h"

namespace vellora {

class PdfDocument;

class OperatorHandler {
 public:
  using Token = std::unique_ptr<PdfObject>;

  virtual ~OperatorHandler() = default;                                          // 0
  virtual int onObjectRef(ParseContext&, Token&) { return 1; }                   // 1  R
  virtual int onBeginText(ParseContext&, Token&) { return 1; }                   // 2  BT
  virtual int onEndText(ParseContext&, Token&) { return 1; }                     // 3  ET
  virtual int onStream(ParseContext&, Token&) { return 1; }                      // 4  stream
  virtual int onShowText(ParseContext&, Token&) { return 1; }                    // 5  Tj '
  virtual int onShowTextWithSpacing(ParseContext&, Token&) { return 1; }         // 6  "
  virtual int onShowTextArray(ParseContext&, Token&) { return 1; }               // 7  TJ
  virtual int onDictionaryEnd(ParseContext&, Token&) { return 1; }               // 8  >>
  virtual int onArrayEnd(ParseContext&, Token&) { return 1; }                    // 9  ]
  virtual int onMoveText(ParseContext&, Token&) { return 1; }                    // 10 Td
  virtual int onConcatMatrix(ParseContext&, Token&) { return 1; }                // 11 cm
  virtual int onSetTextMatrix(ParseContext&, Token&) { return 1; }               // 12 Tm
  virtual int onMoveTextSetLeading(ParseContext&, Token&) { return 1; }          // 13 TD
  virtual int onRestoreState(ParseContext&, Token&) { return 1; }                // 14 Q
  virtual int onSaveState(ParseContext&, Token&) { return 1; }                   // 15 q
  virtual int onSetFont(ParseContext&, Token&) { return 1; }                     // 16 Tf
  virtual int onUnusedSlot17(ParseContext&, Token&) { return 1; }                // 17
  virtual int onSetFillRgb(ParseContext&, Token&) { return 1; }                  // 18 rg
  virtual int onSetStrokeRgb(ParseContext&, Token&) { return 1; }                // 19 RG
  virtual int onBeginInlineImage(ParseContext&, Token&) { return 1; }            // 20 BI
  virtual int onInlineImageData(ParseContext&, Token&) { return 1; }             // 21 ID
  virtual int onEndInlineImage(ParseContext&, Token&) { return 1; }              // 22 EI
  virtual int onSetFillGray(ParseContext&, Token&) { return 1; }                 // 23 g
  virtual int onSetStrokeGray(ParseContext&, Token&) { return 1; }               // 24 G
  virtual int onRectangle(ParseContext&, Token&) { return 1; }                   // 25 re
  virtual int onFill(ParseContext&, Token&) { return 1; }                        // 26 f F f*
  virtual int onStroke(ParseContext&, Token&) { return 1; }                      // 27 s S
  virtual int onFillAndStroke(ParseContext&, Token&) { return 1; }               // 28 B b b* B*
  virtual int onClip(ParseContext&, Token&) { return 1; }                        // 29 W W*
  virtual int onMoveTo(ParseContext&, Token&) { return 1; }                      // 30 m
  virtual int onLineTo(ParseContext&, Token&) { return 1; }                      // 31 l
  virtual int onClosePath(ParseContext&, Token&) { return 1; }                   // 32 h
  virtual int onEndObject(ParseContext&, Token&) { return 1; }                   // 33 endobj
  virtual int onUnusedSlot34(ParseContext&, Token&) { return 1; }                // 34
  virtual int onUnusedSlot35(ParseContext&, Token&) { return 1; }                // 35

  // Not a keyword slot: the engine tells its handler which document it now
  // reads (after every load or rebuild), so a renderer can follow it.
  virtual void attachDocument(PdfDocument*) {}
};

using OperatorSlot = int (OperatorHandler::*)(ParseContext&, OperatorHandler::Token&);

struct KeywordSlot {
  std::string_view keyword;
  OperatorSlot operation;
};

// The keyword dispatch table in the order keywords are compared.
const KeywordSlot* keywordSlots(std::size_t* count);

}  // namespace vellora
