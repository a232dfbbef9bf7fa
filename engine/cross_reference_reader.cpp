// Cross-reference reader and catalog scan of PdfDocument.
//
// What it reads: classic tables only. The last two lines of the file are the
// table's start address and "%%EOF"; the section there starts with "xref",
// then subsections "first count" with 20-byte entries "offset gen n|f",
// then "trailer". A /Prev in that trailer names the previous section.
//
// Invariants:
//  1. Sections are read newest first, and an entry stored by a newer section
//     is never replaced by an older one (the `filled` flags).
//  2. The offset table never grows past the image length: every object needs
//     at least one byte of its own, so a bigger table is a hostile count.
//  3. The /Prev chain ends at 0, at a missing /Prev, or at a section already
//     read, so a loop of sections cannot hang the reader. A chain of more
//     than kMaxSections sections is refused, and a section's "%%EOF" must
//     follow its trailer within kTrailerWindow bytes: a crafted file of many
//     tiny sections would otherwise cost time that grows with the square of
//     its size (each trailer searched to the end of the file).
//  4. `readingCrossReference` is set from the start until success; handlers
//     consult it (a renderer keeps the `f` of free entries only then).
//
// Entries are not examined beyond their numbers: a free entry stores its
// 10-digit field like any other; seekObject treats offset 0 as unused.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/log_error.h"
#include "engine/pdf_document.h"
#include "engine/tokenizer.h"

namespace vellora {

namespace {

// Far more revisions than any real file has.
constexpr std::size_t kMaxSections = 4096;
// A trailer dictionary, startxref and its number fit in far less.
constexpr int32_t kTrailerWindow = 64 * 1024;

// Reads one token that must be a number; logs `message` otherwise.
bool readNumber(ParseContext& context, int32_t& value, const char* message) {
  context.stack.clear();
  if (nextToken(context) && context.stack.size() == 1 && context.stack.top()->is(ObjectKind::Number)) {
    value = popInteger(context.stack);
    return true;
  }
  context.stack.clear();
  logError("%s", message);
  return false;
}

// "%%EOF" within kTrailerWindow bytes from the cursor on; unlike the general
// search it may end the file.
int32_t findEndOfFile(const PdfCursor& cursor) {
  const int32_t searched = std::min(cursor.remaining(), kTrailerWindow);
  if (searched < 5) return -1;
  const void* found = memmem(cursor.buffer + cursor.offset, static_cast<std::size_t>(searched), "%%EOF", 5);
  return found ? static_cast<int32_t>(static_cast<const char*>(found) - cursor.buffer) : -1;
}

// The integer after "/Prev" and one following byte, looked for in [from, to).
int32_t findPrevious(const char* image, int32_t from, int32_t to) {
  if (to - from < 5) return 0;
  const void* found = memmem(image + from, static_cast<std::size_t>(to - from), "/Prev", 5);
  if (!found) return 0;
  int32_t p = static_cast<int32_t>(static_cast<const char*>(found) - image) + 6;
  while (p < to && isPdfWhiteSpace(image[p])) ++p;
  bool negative = false;
  if (p < to && (image[p] == '-' || image[p] == '+')) negative = image[p++] == '-';
  int64_t value = 0;
  while (p < to && image[p] >= '0' && image[p] <= '9' && value <= INT32_MAX)
    value = value * 10 + (image[p++] - '0');
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

bool PdfDocument::readCrossReference() {
  ParseContext& context = context_;
  PdfCursor& cursor = context.cursor;
  const int32_t length = fileCursor_.end;
  context.readingCrossReference = true;
  context.stack.clear();
  if (length <= 0) return false;

  cursor = PdfCursor{fileCursor_.buffer, length - 1, length};
  if (stepBackLine(cursor) < 0 || stepBackLine(cursor) < 0) return false;
  int32_t section = 0;
  if (!readNumber(context, section, "Failed to read 'cross-reference table start address'")) return false;

  std::vector<uint8_t> filled;
  std::unordered_set<int32_t> sectionsRead;
  for (;;) {
    if (sectionsRead.size() >= kMaxSections) {
      logError("Too many cross-reference sections");
      return false;
    }
    sectionsRead.insert(section);
    cursor = PdfCursor{fileCursor_.buffer, section, length};
    if (section < 0 || section >= length || !matchKeyword(cursor, "xref")) {
      logError("Could not find xref");
      return false;
    }
    do {
      int32_t first = 0;
      int32_t count = 0;
      if (!readNumber(context, first, "Failed to read cross-reference table starting object number"))
        return false;
      if (!readNumber(context, count, "Failed to read cross-reference table number of objects")) return false;
      if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > length) {
        logError("Failed to read cross-reference table number of objects");
        return false;
      }
      const auto needed = static_cast<std::size_t>(first) + static_cast<std::size_t>(count);
      if (offsets_.size() < needed) {
        if (offsets_.capacity() < needed)
          offsets_.reserve(std::max(needed, offsets_.capacity() + offsets_.capacity() / 2));
        offsets_.resize(needed, 0);
        filled.resize(needed, 0);
      }
      for (int32_t i = 0; i < count; ++i) {
        int32_t offset = 0;
        int32_t generation = 0;
        if (!readNumber(context, offset, "Failed to read a cross-reference table object number"))
          return false;
        if (!readNumber(context, generation, "Failed to read a cross-reference revision number"))
          return false;
        if (!nextToken(context)) return false;  // the n or f keyword, not examined
        context.stack.clear();
        const auto index = static_cast<std::size_t>(first) + static_cast<std::size_t>(i);
        if (!filled[index]) {
          offsets_[index] = offset;
          filled[index] = 1;
        }
      }
    } while (!matchKeyword(cursor, "trailer"));

    const int32_t trailerStart = cursor.offset;
    const int32_t endOfFile = findEndOfFile(cursor);
    if (endOfFile < 0) {
      logError("EOF not found");
      return false;
    }
    const int32_t previous = findPrevious(fileCursor_.buffer, trailerStart, endOfFile);
    if (previous == 0 || sectionsRead.count(previous) != 0) break;
    section = previous;
  }
  context.readingCrossReference = false;
  return true;
}

bool PdfDocument::findCatalog() {
  for (int32_t number = 1; number < objectTableSize(); ++number) {
    if (objectOffset(number) <= 0) continue;  // unused entry: nothing to read
    std::unique_ptr<PdfObject> dictionary = readDictionaryObject(number, nullptr);
    if (!dictionary) continue;
    const PdfObject* type = dictionary->findValue("/Type");
    if (!type || !type->isName("/Catalog")) continue;
    catalogNumber_ = number;
    const PdfObject* pages = dictionary->findValue("/Pages");
    if (!pages || !pages->is(ObjectKind::ObjectRef)) {
      logError("Pages in Catalog not found");
      return false;
    }
    pageTreeRoot_ = pages->integerValue;
    return true;
  }
  logError("Catalog object not found");
  return false;
}

}  // namespace vellora
