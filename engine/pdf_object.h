// The parsed PDF object. Objects point into the buffer they were read from
// (the file image or a decoded stream) and never copy its bytes.
//
// Element order: array elements and dictionary entries are stored in the
// reverse of their source order (the last element of the source text is
// element 0). Whatever walks them in source order walks from the back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

enum class ObjectKind : int32_t {
  Null = 0,
  Bool = 1,
  Number = 2,
  String = 3,
  ObjectRef = 4,
  Object = 5,  // no token produces it
  Array = 6,
  Stream = 7,
  Dictionary = 8,
  Operator = 9,  // every other keyword, and the `<<` and `[` markers on the stack
  Name = 10,
};

// "null", "bool", …; "invalid object id" for a value outside the enum.
const char* objectKindName(ObjectKind kind);

struct PdfObject {
  ObjectKind kind = ObjectKind::Null;
  int32_t integerValue = 0;    // number: integer part; bool: 1/0; object ref: the object number
  int32_t isReal = 0;          // number: non-zero when the token had a decimal point
  const char* text = nullptr;  // first source byte of the object (stream: its data)
  int32_t textLength = 0;
  int32_t sourceOffset = 0;
  std::vector<std::unique_ptr<PdfObject>> values;  // array elements; dictionary values
  std::vector<std::unique_ptr<PdfObject>> keys;    // dictionary keys, parallel to values
  std::unique_ptr<PdfObject> streamDictionary;
  int32_t previousNumber = 0;  // object ref renumbered by the writer: its source number

  PdfObject() = default;
  PdfObject(ObjectKind objectKind, const char* sourceText, int32_t length, int32_t offset)
      : kind(objectKind), text(sourceText), textLength(length), sourceOffset(offset) {}
  PdfObject(const PdfObject&) = delete;
  PdfObject& operator=(const PdfObject&) = delete;
  // Frees nested objects without recursion, so hostile nesting cannot
  // exhaust the call stack.
  ~PdfObject();

  std::string_view textView() const {
    return text ? std::string_view(text, static_cast<std::size_t>(textLength)) : std::string_view();
  }
  bool is(ObjectKind k) const { return kind == k; }
  bool isOperator(std::string_view keyword) const {
    return kind == ObjectKind::Operator && textView() == keyword;
  }
  bool isName(std::string_view name) const { return kind == ObjectKind::Name && textView() == name; }

  // Element i in source order (0 = first in the source text); null when out of range.
  const PdfObject* elementInSourceOrder(std::size_t i) const {
    return i < values.size() ? values[values.size() - 1 - i].get() : nullptr;
  }

  // Dictionary lookup: the value of the first stored key that is a name
  // equal to `name` (with its '/'), so the last duplicate in the source wins.
  // Borrowed; null when absent.
  PdfObject* findValue(std::string_view name) const;

  // Number converted from its text as a decimal (at most the first 30 characters).
  double realValue() const;
};

// The text of a literal string with escapes resolved (\n, \r, and a
// backslash followed by any other byte gives that byte). A hexadecimal
// string, "()" or a non-string gives "".
std::string literalStringText(const PdfObject& object);

// Copies a name into a fixed buffer of `capacity` bytes, truncating so that
// the terminator always fits; returns the bytes copied (without the NUL).
// `withSlash` keeps the leading '/'.
std::size_t copyNameTruncated(const PdfObject& name, char* buffer, std::size_t capacity, bool withSlash);

}  // namespace vellora
