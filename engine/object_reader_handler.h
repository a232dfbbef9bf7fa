// The handler that builds objects: indirect references, arrays,
// dictionaries and streams; it skips inline images and pushes `f` back so
// the cross-reference reader sees the keyword of free entries. Every content
// operator does nothing. A page renderer derives from it and keeps slots
// R, stream, >>, ] and BI.
#pragma once

#include "engine/operator_handler.h"

namespace vellora {

class ObjectReaderHandler : public OperatorHandler {
 public:
  bool onObjectRef(ParseContext& context, Token& keyword) override;
  bool onStream(ParseContext& context, Token& keyword) override;
  bool onDictionaryEnd(ParseContext& context, Token& keyword) override;
  bool onArrayEnd(ParseContext& context, Token& keyword) override;
  bool onBeginInlineImage(ParseContext& context, Token& keyword) override;
  bool onFill(ParseContext& context, Token& keyword) override;
};

// The stream body a `stream` keyword introduces: reads the length from the
// dictionary's /Length (a number, or a reference resolved through the
// context's document), checks the data lies within the buffer and is
// followed by `endstream`, and leaves the cursor after it. The caller's
// dictionary is popped from the stack. Shared by every handler.
bool readStreamBody(ParseContext& context);

}  // namespace vellora
