/*
 * Implements the out-of-line parts of PdfObject and helpers that read its borrowed source text.
 * The destructor frees the tree of values, keys and stream dictionaries through a work list,
 * findValue searches the parallel key and value vectors, and the other functions turn source bytes
 * into a number, an unescaped string or a bounded C string.
 */
#include "engine/pdf_object.h"

#include <charconv>
#include <cstring>

namespace vellora {

const char* objectKindName(ObjectKind kind) {
  static const char* const names[] = {"null",  "bool",   "number",     "string",   "object ref", "object",
                                      "array", "stream", "dictionary", "operator", "name"};
  const auto value = static_cast<int32_t>(kind);
  // The bounds match the eleven names, which are listed in enumerator order.
  if (value < 0 || value > 10) return "invalid object id";
  return names[value];
}

namespace {

// Moves each non-null child into pending and leaves the object childless, so its own destructor
// later returns at once.
void moveChildrenInto(PdfObject& object, std::vector<std::unique_ptr<PdfObject>>& pending) {
  for (auto& child : object.values)
    if (child) pending.push_back(std::move(child));
  for (auto& child : object.keys)
    if (child) pending.push_back(std::move(child));
  object.values.clear();
  object.keys.clear();
  if (object.streamDictionary) pending.push_back(std::move(object.streamDictionary));
}

}  // namespace

PdfObject::~PdfObject() {
  if (values.empty() && keys.empty() && !streamDictionary) return;
  std::vector<std::unique_ptr<PdfObject>> pending;
  moveChildrenInto(*this, pending);
  // Each popped object is stripped of its children before it is destroyed at the end of the
  // iteration, so deep nesting grows the vector rather than the call stack.
  while (!pending.empty()) {
    std::unique_ptr<PdfObject> next = std::move(pending.back());
    pending.pop_back();
    moveChildrenInto(*next, pending);
    // `next` has no children left, so its destructor returns at once.
  }
}

PdfObject* PdfObject::findValue(std::string_view name) const {
  // Taking the shorter vector means unequal key and value counts never index past either end.
  const std::size_t count = keys.size() < values.size() ? keys.size() : values.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i] && keys[i]->isName(name)) return values[i].get();
  }
  return nullptr;
}

double PdfObject::realValue() const {
  const std::size_t length = textLength < 30 ? static_cast<std::size_t>(textLength) : 30;
  if (!text || length == 0) return 0.0;
  const char* first = text;
  const char* last = text + length;
  if (*first == '+') ++first;  // from_chars takes no leading '+'
  double value = 0.0;
  const auto result = std::from_chars(first, last, value);
  if (result.ec != std::errc()) {
    // "-.5", "5." and a lone sign: from_chars wants a digit first.
    std::string copy(first, last);
    if (copy.empty() || copy == "-") return 0.0;
    // Example: "+.5" loses its '+', fails, and becomes "0.5"; "-.25" becomes "-0.25". If the
    // patched text still fails, value stays 0.0.
    std::string fixed;
    std::size_t i = 0;
    if (copy[0] == '-') {
      fixed.push_back('-');
      i = 1;
    }
    fixed.push_back('0');
    fixed.append(copy, i, std::string::npos);
    std::from_chars(fixed.data(), fixed.data() + fixed.size(), value);
  }
  return value;
}

std::string literalStringText(const PdfObject& object) {
  if (object.kind != ObjectKind::String || object.textLength <= 2 || object.text[0] != '(') return {};
  std::string result;
  result.reserve(static_cast<std::size_t>(object.textLength));
  const char* p = object.text + 1;
  // end points at the closing ')', so only the bytes between the parentheses are read, and a
  // backslash just before it is copied as is.
  const char* end = object.text + object.textLength - 1;
  while (p < end) {
    if (*p == '\\' && p + 1 < end) {
      const char escaped = p[1];
      result.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped);
      p += 2;
    } else {
      result.push_back(*p++);
    }
  }
  return result;
}

std::size_t copyNameTruncated(const PdfObject& name, char* buffer, std::size_t capacity, bool withSlash) {
  if (capacity == 0) return 0;
  std::string_view text = name.textView();
  if (!withSlash && !text.empty() && text[0] == '/') text.remove_prefix(1);
  // Example: "/Helvetica" with capacity 5 and no slash gives "Helv" and returns 4.
  const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  if (length) std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

}  // namespace vellora
