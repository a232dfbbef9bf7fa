// The tokenizer: turns the bytes under a cursor into objects on the operand
// stack and runs the handler's operations for keywords. It never reads a
// file itself and never reads past the cursor's end.
//
// Limits that are part of its contract: parentheses in strings do not nest,
// names have no escape sequences, a number needs a leading digit or sign.
// Bytes that begin no token (a lone ")" or ">", or "<" before white space)
// become one-byte operator tokens and "<>" an empty string, so a loop on
// nextToken always advances.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/parse_context.h"

namespace vellora {

inline bool isPdfWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isPdfDelimiter(char c) {
  return isPdfWhiteSpace(c) || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
         c == ']';
}

// True when a token was read and handled; false at the end of the input or
// when reading or handling the token failed.
bool nextToken(ParseContext& context);

void skipWhiteSpace(PdfCursor& cursor);
// Advances to the next CR or LF (the cursor stops on it) or to the end.
void skipToEndOfLine(PdfCursor& cursor);
// Skips white space, then matches `keyword` only when at least one more byte
// follows it; on success the cursor is past the keyword.
bool matchKeyword(PdfCursor& cursor, std::string_view keyword);
// Finds the first place from the cursor where `sequence` starts with at least
// one byte left after it; on success the cursor is past it.
bool searchForward(PdfCursor& cursor, std::string_view sequence);
// Steps back over white space, then back to the CR or LF that ends the
// previous line; its position, or -1 on reaching offset 0.
int32_t stepBackLine(PdfCursor& cursor);

// Pops a number as a real. A non-number (or an empty stack) raises `error`;
// with `error` already raised it returns 0 and leaves the stack alone.
double popReal(OperandStack& stack, bool& error);
// The integer value of the top, which is popped; 0 on an empty stack.
int32_t popInteger(OperandStack& stack);

// Operand checks: log the operation's message and return false on a
// mismatch; they never pop.
bool checkOneOperand(const OperandStack& stack, ObjectKind kind, const char* operation);
bool checkTwoOperands(const OperandStack& stack, ObjectKind top, ObjectKind below, const char* operation);

}  // namespace vellora
