// The class whose operations the tokenizer calls for keywords. The base
// class does nothing for every keyword (returns true, the token is discarded);
// ObjectReaderHandler builds objects, and a page renderer derives from it
// and replaces the content operators.
//
// Each operation gets the parse context and the keyword token. It may take
// the token (move it out); what is left is freed by the dispatcher, except
// that `endobj` is pushed after its operation ran. True continues, false
// stops the caller's loop. The keywords each operation answers are noted beside it;
// the table the tokenizer compares them in is keywordSlots().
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

  virtual ~OperatorHandler() = default;
  virtual bool onObjectRef(ParseContext&, Token&) { return true; }            // R
  virtual bool onBeginText(ParseContext&, Token&) { return true; }            // BT
  virtual bool onEndText(ParseContext&, Token&) { return true; }              // ET
  virtual bool onStream(ParseContext&, Token&) { return true; }               // stream
  virtual bool onShowText(ParseContext&, Token&) { return true; }             // Tj '
  virtual bool onShowTextWithSpacing(ParseContext&, Token&) { return true; }  // "
  virtual bool onShowTextArray(ParseContext&, Token&) { return true; }        // TJ
  virtual bool onDictionaryEnd(ParseContext&, Token&) { return true; }        // >>
  virtual bool onArrayEnd(ParseContext&, Token&) { return true; }             // ]
  virtual bool onMoveText(ParseContext&, Token&) { return true; }             // Td
  virtual bool onConcatMatrix(ParseContext&, Token&) { return true; }         // cm
  virtual bool onSetTextMatrix(ParseContext&, Token&) { return true; }        // Tm
  virtual bool onMoveTextSetLeading(ParseContext&, Token&) { return true; }   // TD
  virtual bool onRestoreState(ParseContext&, Token&) { return true; }         // Q
  virtual bool onSaveState(ParseContext&, Token&) { return true; }            // q
  virtual bool onSetFont(ParseContext&, Token&) { return true; }              // Tf
  virtual bool onSetFillRgb(ParseContext&, Token&) { return true; }           // rg
  virtual bool onSetStrokeRgb(ParseContext&, Token&) { return true; }         // RG
  virtual bool onBeginInlineImage(ParseContext&, Token&) { return true; }     // BI
  virtual bool onInlineImageData(ParseContext&, Token&) { return true; }      // ID
  virtual bool onEndInlineImage(ParseContext&, Token&) { return true; }       // EI
  virtual bool onSetFillGray(ParseContext&, Token&) { return true; }          // g
  virtual bool onSetStrokeGray(ParseContext&, Token&) { return true; }        // G
  virtual bool onRectangle(ParseContext&, Token&) { return true; }            // re
  virtual bool onFill(ParseContext&, Token&) { return true; }                 // f F f*
  virtual bool onStroke(ParseContext&, Token&) { return true; }               // s S
  virtual bool onFillAndStroke(ParseContext&, Token&) { return true; }        // B b b* B*
  virtual bool onClip(ParseContext&, Token&) { return true; }                 // W W*
  virtual bool onMoveTo(ParseContext&, Token&) { return true; }               // m
  virtual bool onLineTo(ParseContext&, Token&) { return true; }               // l
  virtual bool onClosePath(ParseContext&, Token&) { return true; }            // h
  virtual bool onEndObject(ParseContext&, Token&) { return true; }            // endobj

  // Not a keyword: the engine tells its handler which document it now
  // reads (after every load or rebuild), so a renderer can follow it.
  virtual void attachDocument(PdfDocument*) {}
};

using OperatorSlot = bool (OperatorHandler::*)(ParseContext&, OperatorHandler::Token&);

struct KeywordSlot {
  std::string_view keyword;
  OperatorSlot operation;
};

// The keyword dispatch table in the order keywords are compared.
const KeywordSlot* keywordSlots(std::size_t* count);

}  // namespace vellora
