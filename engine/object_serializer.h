// Writes one parsed object in the writer's fixed form: every scalar is
// followed by one space, and a line break follows only "<<", "]" and ">>".
// Nested objects are walked with an explicit stack, not recursion.
#pragma once

#include "engine/byte_sink.h"
#include "engine/pdf_object.h"

namespace vellora {

// False when a write failed. An object ref whose number is 0 (an object
// that does not exist) is written as "null ".
bool serializeObject(ByteSink& sink, const PdfObject& object);

}  // namespace vellora
