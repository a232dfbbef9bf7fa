// What the tokenizer works on: a cursor, an operand stack and the handler
// whose operations run for keywords. A PdfDocument holds one; tests and the
// fuzzer may build one over loose bytes (document null: indirect /Length
// values then cannot be resolved).
#pragma once

#include "engine/operand_stack.h"
#include "engine/pdf_cursor.h"

namespace vellora {

class OperatorHandler;
class PdfDocument;

struct ParseContext {
  PdfCursor cursor;
  OperandStack stack;
  OperatorHandler* handler = nullptr;
  // Set while the cross-reference table is read; a content renderer keeps
  // the `f` of free entries on the stack only then.
  bool readingCrossReference = false;
  PdfDocument* document = nullptr;
};

}  // namespace vellora
