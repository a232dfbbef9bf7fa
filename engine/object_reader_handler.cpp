/*
 * Builds parsed objects from the operands the tokenizer has stacked when it meets a closing
 * keyword. References, arrays and dictionaries are popped off the shared operand stack and
 * replaced by one combined object whose text spans its source. Elements come off top first, so
 * they are stored in reverse source order. Stream bodies are located by their /Length; an indirect
 * length is resolved through the document while the caller's stack and cursor are set aside and
 * then restored. Failures log an error and return false, which stops the caller's loop.
 */
#include "engine/object_reader_handler.h"

#include <cstring>

#include "engine/log_error.h"
#include "engine/pdf_document.h"
#include "engine/tokenizer.h"

namespace vellora {

namespace {

constexpr char kBadLength[] = "Invalid stream object - invalid or missing 'Length' attribute.";

// The length an indirect /Length names: one token read at the referenced
// object's body, on a private stack so the caller's operands stay untouched.
bool resolveIndirectLength(ParseContext& context, const PdfObject& reference, int32_t& length) {
  // Without a document an indirect length cannot be followed, so the stream is rejected.
  if (!context.document) return false;
  const int32_t number = reference.previousNumber ? reference.previousNumber : reference.integerValue;
  const PdfCursor saved = context.cursor;
  OperandStack privateStack;
  // With an empty stack swapped in, the lookup can be checked by count: exactly one Number must
  // result, and any other token or an extra operand fails it.
  context.stack.swap(privateStack);
  bool found = false;
  if (context.document->seekObject(number) && nextToken(context) && context.stack.size() == 1 &&
      context.stack.top()->kind == ObjectKind::Number) {
    length = context.stack.top()->integerValue;
    found = true;
  }
  // The stack is swapped back and the cursor restored on every path, so the caller continues after
  // `stream` with its operands as they were.
  context.stack.swap(privateStack);
  context.cursor = saved;
  return found;
}

}  // namespace

// Expects the object number and generation as the top two numbers; `12 0 R` becomes one reference
// holding 12.
bool ObjectReaderHandler::onObjectRef(ParseContext& context, Token& keyword) {
  if (!checkTwoOperands(context.stack, ObjectKind::Number, ObjectKind::Number, "Indirect Object Reference"))
    return false;
  context.stack.freeTop();  // the generation number is not kept
  std::unique_ptr<PdfObject> number = context.stack.pop();
  auto reference = std::make_unique<PdfObject>(ObjectKind::ObjectRef, number->text, number->textLength,
                                               number->sourceOffset);
  reference->integerValue = number->integerValue;
  // Span from the object number through the `R`, when both lie in one buffer.
  const auto first = reinterpret_cast<std::uintptr_t>(number->text);
  const auto last = reinterpret_cast<std::uintptr_t>(keyword->text);
  // The span covers the number through the `R` inclusive: in `12 0 R` the `R` lies 5 bytes after
  // the `1`, giving 6. Pointers that run backwards, or lie 64 or more bytes apart, keep the
  // number's own text length.
  if (last >= first && last - first < 64) reference->textLength = static_cast<int32_t>(last - first + 1);
  context.stack.push(std::move(reference));
  return true;
}

bool ObjectReaderHandler::onArrayEnd(ParseContext& context, Token& keyword) {
  // Find the `[` first so the element list is sized exactly: hostile input
  // nests arrays by the million.
  std::size_t marker = context.stack.size();
  // The marker ends as the count of items up to and including the nearest `[`, so size minus
  // marker is the exact element count.
  while (marker > 0) {
    const PdfObject* candidate = context.stack.fromBottom(marker - 1);
    if (candidate->isOperator("[")) break;
    --marker;
  }
  // Without a `[` the whole stack is dropped, since its operands can no longer be matched to an
  // array.
  if (marker == 0) {
    context.stack.clear();
    logError("Invalid array. Could not find start.");
    return false;
  }
  auto array = std::make_unique<PdfObject>(ObjectKind::Array, nullptr, 0, 0);
  array->values.reserve(context.stack.size() - marker);
  for (;;) {
    // Popping stops at the `[` found above, so pop never returns null here; the first element
    // popped is the last one in source order.
    std::unique_ptr<PdfObject> element = context.stack.pop();
    if (element->isOperator("[")) {
      array->text = element->text;
      array->sourceOffset = element->sourceOffset;
      const auto first = reinterpret_cast<std::uintptr_t>(element->text);
      const auto last = reinterpret_cast<std::uintptr_t>(keyword->text);
      array->textLength = last >= first ? static_cast<int32_t>(last - first) : 1;
      break;
    }
    array->values.push_back(std::move(element));
  }
  context.stack.push(std::move(array));
  return true;
}

bool ObjectReaderHandler::onDictionaryEnd(ParseContext& context, Token& keyword) {
  // Unlike the array case, a missing `<<` shows up only when pop returns null below; the reserve
  // is skipped then.
  std::size_t marker = context.stack.size();
  while (marker > 0 && !context.stack.fromBottom(marker - 1)->isOperator("<<")) --marker;
  auto dictionary = std::make_unique<PdfObject>(ObjectKind::Dictionary, nullptr, 0, 0);
  if (marker > 0) {
    // Rounds up so an odd leftover still fits: 4 stacked items above `<<` give 2 entries, and 5
    // give 3.
    const std::size_t entries = (context.stack.size() - marker + 1) / 2;
    dictionary->values.reserve(entries);
    dictionary->keys.reserve(entries);
  }
  for (;;) {
    // Each round pops a value and then its key, so values and keys stay parallel, both in reverse
    // source order.
    std::unique_ptr<PdfObject> value = context.stack.pop();
    if (!value) {
      logError("Invalid dictionary. Could not find start of it.");
      return false;
    }
    if (value->isOperator("<<")) {
      dictionary->text = value->text;
      dictionary->sourceOffset = value->sourceOffset;
      const auto first = reinterpret_cast<std::uintptr_t>(value->text);
      const auto last = reinterpret_cast<std::uintptr_t>(keyword->text);
      // The +2 takes in both characters of `>>`: for `<< >>` the `>>` starts 3 bytes after `<<`,
      // giving 5, the whole text.
      dictionary->textLength = last >= first ? static_cast<int32_t>(last - first + 2) : 2;
      break;
    }
    std::unique_ptr<PdfObject> key = context.stack.pop();
    if (!key) {
      logError("Invalid dictionary2. Could not find start of it.");
      return false;
    }
    dictionary->values.push_back(std::move(value));
    dictionary->keys.push_back(std::move(key));
  }
  context.stack.push(std::move(dictionary));
  return true;
}

bool readStreamBody(ParseContext& context) {
  if (!checkOneOperand(context.stack, ObjectKind::Dictionary, "stream")) return false;
  PdfCursor& cursor = context.cursor;
  // The data starts after the end of the `stream` line: spaces, then one
  // CR LF, LF or CR. Skipping more would eat data that begins with white space.
  while (cursor.offset < cursor.end && (cursor.current() == ' ' || cursor.current() == '\t')) ++cursor.offset;
  if (cursor.offset < cursor.end && cursor.current() == '\r') ++cursor.offset;
  if (cursor.offset < cursor.end && cursor.current() == '\n') ++cursor.offset;
  const int32_t dataStart = cursor.offset;

  // Once popped, the dictionary is freed with its unique_ptr when validation fails; otherwise it
  // moves into the stream object.
  std::unique_ptr<PdfObject> dictionary = context.stack.pop();
  const PdfObject* lengthValue = dictionary->findValue("/Length");
  // A value of -1 marks a missing or unusable /Length, which the range check below rejects.
  int32_t length = -1;
  if (lengthValue && lengthValue->kind == ObjectKind::Number) {
    length = lengthValue->integerValue;
  } else if (lengthValue && lengthValue->kind == ObjectKind::ObjectRef) {
    if (!resolveIndirectLength(context, *lengthValue, length)) length = -1;
  }
  // A length that leaves the buffer, or data not followed by `endstream`,
  // means the length is wrong: copying it would corrupt the output.
  bool valid = length >= 0 && length <= cursor.end - dataStart;
  if (valid) {
    // The data must be followed by optional white space and the 9-byte `endstream` keyword; on
    // success the cursor moves past both.
    cursor.offset = dataStart + length;
    skipWhiteSpace(cursor);
    valid = cursor.remaining() >= 9 && std::memcmp(cursor.buffer + cursor.offset, "endstream", 9) == 0;
  }
  if (!valid) {
    cursor.offset = dataStart;
    logError("%s", kBadLength);
    return false;
  }
  cursor.offset += 9;
  skipWhiteSpace(cursor);
  // The stream object points into the source buffer rather than copying the data, so the buffer
  // must outlive it; its source offset is the data start.
  auto stream = std::make_unique<PdfObject>(ObjectKind::Stream, cursor.buffer + dataStart, length, dataStart);
  stream->streamDictionary = std::move(dictionary);
  context.stack.push(std::move(stream));
  return true;
}

bool ObjectReaderHandler::onStream(ParseContext& context, Token&) { return readStreamBody(context); }

bool ObjectReaderHandler::onBeginInlineImage(ParseContext& context, Token&) {
  // Inline image data is skipped by moving the cursor to the next `\nEI\n`; whether the search
  // succeeds decides whether parsing continues.
  return searchForward(context.cursor, "\nEI\n");
}

bool ObjectReaderHandler::onFill(ParseContext& context, Token& keyword) {
  // Moving the token onto the stack takes it from the dispatcher, which would otherwise free it.
  context.stack.push(std::move(keyword));
  return true;
}

}  // namespace vellora
