/*
 * Reads one token per nextToken call from the cursor and pushes it onto the context's operand
 * stack. The first byte picks the reader: comments are skipped, strings, numbers and names have
 * their own readers, and true, false and null become values. Any other run becomes an operator
 * token that is matched against the keyword slots, whose handler operation then runs with the
 * context. The remaining helpers move the cursor, or pop and check operands for those operations.
 */
#include "engine/tokenizer.h"

#include <cstring>
#include <limits>
#include <memory>

#include "engine/log_error.h"
#include "engine/operator_handler.h"

namespace vellora {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::unique_ptr<PdfObject> makeToken(ObjectKind kind, const PdfCursor& cursor, int32_t start,
                                     int32_t length) {
  return std::make_unique<PdfObject>(kind, cursor.buffer + start, length, start);
}

bool readString(ParseContext& context) {
  PdfCursor& cursor = context.cursor;
  const int32_t start = cursor.offset;
  // A hex string starts with '<', so it closes on '>'; the token keeps both delimiters.
  const char closing = cursor.current() == '(' ? ')' : '>';
  int32_t p = start + 1;
  while (p < cursor.end) {
    const char c = cursor.buffer[p];
    if (c == '\\') {
      p += 2;
      continue;
    }
    if (c == closing) {
      cursor.offset = p + 1;
      context.stack.push(makeToken(ObjectKind::String, cursor, start, p + 1 - start));
      return true;
    }
    ++p;
  }
  cursor.offset = cursor.end;
  logError("unexpected end of input");
  return false;
}

bool readNumber(ParseContext& context) {
  PdfCursor& cursor = context.cursor;
  const int32_t start = cursor.offset;
  int32_t p = start;
  bool negative = false;
  if (cursor.buffer[p] == '+' || cursor.buffer[p] == '-') {
    negative = cursor.buffer[p] == '-';
    ++p;
  }
  int points = 0;
  bool inIntegerPart = true;
  int64_t integerPart = 0;
  // Example: "-12.5" gives integerPart 12 and one point, so integerValue is -12 and isReal is 1; a
  // lone "-" gives 0 with length 1.
  for (; p < cursor.end; ++p) {
    const char c = cursor.buffer[p];
    if (c == '.') {
      ++points;
      inIntegerPart = false;
    } else if (isDigit(c)) {
      // Saturate rather than overflow on absurd digit runs.
      if (inIntegerPart && integerPart <= std::numeric_limits<int32_t>::max())
        integerPart = integerPart * 10 + (c - '0');
    } else {
      break;
    }
  }
  // The cursor moves past the digits even on error, so "1.2.3" is consumed and a loop on nextToken
  // still advances.
  cursor.offset = p;
  if (points >= 2) {
    logError("invalid number - too many decimal points");
    return false;
  }
  // Saturation can leave integerPart at up to ten times the maximum plus a digit, so it is clamped
  // before narrowing.
  if (integerPart > std::numeric_limits<int32_t>::max()) integerPart = std::numeric_limits<int32_t>::max();
  auto number = makeToken(ObjectKind::Number, cursor, start, p - start);
  number->integerValue = static_cast<int32_t>(negative ? -integerPart : integerPart);
  number->isReal = points > 0;
  context.stack.push(std::move(number));
  return true;
}

bool readName(ParseContext& context) {
  PdfCursor& cursor = context.cursor;
  const int32_t start = cursor.offset;
  int32_t p = start + 1;  // past the '/'
  while (p < cursor.end && !isPdfDelimiter(cursor.buffer[p])) ++p;
  cursor.offset = p;
  // A "/" followed directly by a delimiter gives a name of length 1, the slash alone.
  context.stack.push(makeToken(ObjectKind::Name, cursor, start, p - start));
  return true;
}

// A regular token: "<<", ">>", "[", "]", else the run up to the next
// delimiter; a delimiter that starts none of these is a token of its own.
std::unique_ptr<PdfObject> readRegularToken(PdfCursor& cursor) {
  skipWhiteSpace(cursor);
  if (cursor.atEnd()) return nullptr;
  const int32_t start = cursor.offset;
  const char c = cursor.current();
  int32_t length = 0;
  // "<<" and ">>" are two-byte tokens; a single '<' or '>' falls to the one-byte delimiter case.
  if ((c == '<' || c == '>') && cursor.remaining() >= 2 && cursor.buffer[start + 1] == c) {
    length = 2;
  } else if (isPdfDelimiter(c)) {
    length = 1;
  } else {
    int32_t p = start;
    while (p < cursor.end && !isPdfDelimiter(cursor.buffer[p])) ++p;
    length = p - start;
  }
  cursor.offset = start + length;
  return makeToken(ObjectKind::Operator, cursor, start, length);
}

bool dispatchOperator(ParseContext& context, std::unique_ptr<PdfObject> token) {
  std::size_t count = 0;
  const KeywordSlot* slots = keywordSlots(&count);
  const std::string_view text = token->textView();
  for (std::size_t i = 0; i < count; ++i) {
    if (slots[i].keyword != text) continue;
    // The operation gets the token itself, and the null check covers one that took it. Only
    // "endobj" is pushed back when the token is left in place. text stays valid because it views
    // the source buffer. Without a handler every keyword counts as handled.
    const bool result = context.handler ? (context.handler->*slots[i].operation)(context, token) : true;
    if (token && text == "endobj") context.stack.push(std::move(token));
    return result;
  }
  // Keywords without a slot, including "<<" and "[", stay on the stack as operator operands.
  context.stack.push(std::move(token));
  return true;
}

}  // namespace

void skipWhiteSpace(PdfCursor& cursor) {
  while (cursor.offset < cursor.end && isPdfWhiteSpace(cursor.buffer[cursor.offset])) ++cursor.offset;
}

void skipToEndOfLine(PdfCursor& cursor) {
  while (cursor.offset < cursor.end && cursor.buffer[cursor.offset] != '\r' &&
         cursor.buffer[cursor.offset] != '\n')
    ++cursor.offset;
}

bool matchKeyword(PdfCursor& cursor, std::string_view keyword) {
  skipWhiteSpace(cursor);
  const auto length = static_cast<int32_t>(keyword.size());
  // Requires strictly more bytes than the keyword, so "null" as the last four bytes of the buffer
  // is not matched.
  if (cursor.remaining() <= length) return false;
  if (std::memcmp(cursor.buffer + cursor.offset, keyword.data(), keyword.size()) != 0) return false;
  cursor.offset += length;
  return true;
}

bool searchForward(PdfCursor& cursor, std::string_view sequence) {
  const auto length = static_cast<int32_t>(sequence.size());
  if (length == 0 || cursor.remaining() <= length) {
    if (cursor.offset < cursor.end) cursor.offset = cursor.end;
    return false;
  }
  // The match must leave a byte after it, so search all but the last byte.
  const void* found = memmem(cursor.buffer + cursor.offset, static_cast<std::size_t>(cursor.remaining() - 1),
                             sequence.data(), sequence.size());
  if (!found) {
    cursor.offset = cursor.end;
    return false;
  }
  // Example: from offset 0 with 10 bytes left, "abc" is searched in 9 bytes, so a match at 6 puts
  // the cursor on 9, the last byte.
  cursor.offset = static_cast<int32_t>(static_cast<const char*>(found) - cursor.buffer) + length;
  return true;
}

int32_t stepBackLine(PdfCursor& cursor) {
  // Example: "abc\nxyz\n" with the cursor at end 8 starts at 7, skips that newline to 6, then
  // walks back to the LF at 3 and returns 3.
  int32_t p = cursor.offset < cursor.end ? cursor.offset : cursor.end - 1;
  while (p > 0 && isPdfWhiteSpace(cursor.buffer[p])) --p;
  while (p > 0 && cursor.buffer[p] != '\r' && cursor.buffer[p] != '\n') --p;
  if (p <= 0) {
    cursor.offset = 0;
    return -1;
  }
  cursor.offset = p;
  return p;
}

bool nextToken(ParseContext& context) {
  PdfCursor& cursor = context.cursor;
  for (;;) {
    skipWhiteSpace(cursor);
    if (cursor.atEnd()) return false;
    const char c = cursor.current();
    if (c == '%') {
      skipToEndOfLine(cursor);
      continue;
    }
    if (c == '(') return readString(context);
    if (c == '+' || c == '-' || isDigit(c)) return readNumber(context);
    if (c == '/') return readName(context);
    // '<' followed by a hex digit or '>' starts a hex string; "<<" and any other '<' fall through
    // to the regular token.
    if (c == '<' && cursor.remaining() >= 2) {
      const char after = cursor.buffer[cursor.offset + 1];
      if (isHexDigit(after) || after == '>') return readString(context);
    }
    break;
  }
  const int32_t start = cursor.offset;
  // start is taken after white space was skipped, so the Bool token covers only the keyword, and
  // its first byte tells true from false.
  if (matchKeyword(cursor, "true") || matchKeyword(cursor, "false")) {
    auto value = makeToken(ObjectKind::Bool, cursor, start, cursor.offset - start);
    value->integerValue = cursor.buffer[start] == 't' ? 1 : 0;
    context.stack.push(std::move(value));
    return true;
  }
  if (matchKeyword(cursor, "null")) {
    context.stack.push(makeToken(ObjectKind::Null, cursor, start, 4));
    return true;
  }
  auto token = readRegularToken(cursor);
  if (!token) return false;
  return dispatchOperator(context, std::move(token));
}

double popReal(OperandStack& stack, bool& error) {
  // An error that is already raised turns later pops into no-ops, so a run of popReal calls can be
  // checked once at the end.
  if (error) return 0.0;
  PdfObject* top = stack.top();
  if (!top || top->kind != ObjectKind::Number) {
    stack.freeTop();
    error = true;
    return 0.0;
  }
  const double value = top->realValue();
  stack.freeTop();
  return value;
}

int32_t popInteger(OperandStack& stack) {
  PdfObject* top = stack.top();
  if (!top) return 0;
  // Reads integerValue whatever the kind: a real gives its integer part, a bool 1 or 0, and a
  // reference its object number.
  const int32_t value = top->integerValue;
  stack.freeTop();
  return value;
}

bool checkOneOperand(const OperandStack& stack, ObjectKind kind, const char* operation) {
  const PdfObject* top = stack.top();
  if (top && top->kind == kind) return true;
  logError("Invalid '%s'. Expecting 1 parameter of type [%s].", operation, objectKindName(kind));
  return false;
}

bool checkTwoOperands(const OperandStack& stack, ObjectKind top, ObjectKind below, const char* operation) {
  const PdfObject* first = stack.top();
  const PdfObject* second = stack.belowTop();
  if (first && second && first->kind == top && second->kind == below) return true;
  logError("Invalid '%s'. Expecting 2 parameters of type [%s] and [%s].", operation, objectKindName(top),
           objectKindName(below));
  return false;
}

}  // namespace vellora
