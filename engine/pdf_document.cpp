#include "engine/pdf_document.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/log_error.h"
#include "engine/operator_handler.h"
#include "engine/tokenizer.h"

namespace vellora {

PdfDocument::PdfDocument(const char* image, int32_t length, OperatorHandler* handler) {
  if (!image || length < 0) length = 0;
  context_.cursor = PdfCursor{image, 0, length};
  context_.handler = handler;
  context_.document = this;
  fileCursor_ = PdfCursor{image, 0, length};
  if (!image) return;
  if (!readCrossReference()) return;
  if (!findCatalog()) return;
  if (walkPageTree()) {
    pageCount_ = static_cast<int32_t>(pageList_.size());
    if (loadPage(0)) {
      invalid_ = false;
      return;
    }
  }
  // A document that could not be read has no pages.
  pageCount_ = 0;
  pageList_.clear();
  mediaBoxes_.clear();
}

PdfDocument::~PdfDocument() = default;

int32_t PdfDocument::objectOffset(int32_t number) const {
  return number >= 0 && number < objectTableSize() ? offsets_[static_cast<std::size_t>(number)] : 0;
}

PageBox PdfDocument::mediaBox(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(mediaBoxes_.size())
             ? mediaBoxes_[static_cast<std::size_t>(index)]
             : PageBox{};
}

void PdfDocument::setPages(std::vector<int32_t> pages, std::vector<PageBox> boxes) {
  pageList_ = std::move(pages);
  mediaBoxes_ = std::move(boxes);
  pageCount_ = static_cast<int32_t>(pageList_.size());
}

namespace {

// The first "endobj" at or after `from` with one byte left after it, or -1.
// Stream data is scanned too, so this runs over most of the file during a
// merge: 16 positions at a time, looking for an 'e' with a 'j' five bytes on.
int32_t searchEndObject(const char* image, int32_t from, int32_t end) {
  const int32_t last = end - 7;  // the last position a match may start at
  int32_t m = from;
#ifdef __SSE2__
  const __m128i letterE = _mm_set1_epi8('e');
  const __m128i letterJ = _mm_set1_epi8('j');
  while (m + 21 <= end) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + m));
    const __m128i sixth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + m + 5));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, letterE), _mm_cmpeq_epi8(sixth, letterJ))));
    while (mask) {
      const int32_t candidate = m + __builtin_ctz(mask);
      if (candidate > last) return -1;
      if (std::memcmp(image + candidate + 1, "ndob", 4) == 0) return candidate;
      mask &= mask - 1;
    }
    m += 16;
  }
#endif
  for (; m <= last; ++m)
    if (image[m] == 'e' && std::memcmp(image + m, "endobj", 6) == 0) return m;
  return -1;
}

}  // namespace

int32_t PdfDocument::findEndObject(int32_t from) {
  const char* image = fileCursor_.buffer;
  const int32_t end = fileCursor_.end;
  // A match needs one byte after it (it must be followed by white space).
  if (!endObjectsIndexed_ && directSearchBytes_ <= 2 * static_cast<int64_t>(end)) {
    const int32_t at = searchEndObject(image, from, end);
    directSearchBytes_ += (at >= 0 ? at : end) - from;
    return at;
  }
  if (!endObjectsIndexed_) {
    endObjectsIndexed_ = true;
    for (int32_t at = searchEndObject(image, 0, end); at >= 0; at = searchEndObject(image, at + 6, end))
      endObjectPositions_.push_back(at);
  }
  const auto it = std::lower_bound(endObjectPositions_.begin(), endObjectPositions_.end(), from);
  return it == endObjectPositions_.end() ? -1 : *it;
}

bool PdfDocument::seekObject(int32_t number, int32_t* start, int32_t* length) {
  if (number < 0 || number >= objectTableSize()) {
    logError("inavlid object number");
    return false;
  }
  const int32_t offset = offsets_[static_cast<std::size_t>(number)];
  // Offset 0 is where the header lives: the entry is unused (a gap or a
  // free entry), so there is no object to read.
  if (offset <= 0 || offset >= fileCursor_.end) {
    logError("inavlid object number");
    return false;
  }
  context_.cursor = PdfCursor{fileCursor_.buffer, offset, fileCursor_.end};
  const int32_t endObject = findEndObject(offset);
  if (endObject < 0) {
    logError("could not find endobj");
    return false;
  }
  if (endObject + 6 >= fileCursor_.end || !isPdfWhiteSpace(fileCursor_.buffer[endObject + 6])) {
    logError("endobj not followed by WS");
    return false;
  }
  // Header "N G obj" on a private stack. The number must be N: a table
  // entry that points at another object is a wrong offset, not an alias.
  OperandStack header;
  context_.stack.swap(header);
  bool ok = nextToken(context_) && context_.stack.size() == 1 &&
            context_.stack.top()->is(ObjectKind::Number) && context_.stack.top()->integerValue == number;
  ok =
      ok && nextToken(context_) && context_.stack.size() == 2 && context_.stack.top()->is(ObjectKind::Number);
  ok = ok && nextToken(context_) && context_.stack.size() == 3 && context_.stack.top()->isOperator("obj");
  context_.stack.swap(header);
  if (!ok) {
    context_.cursor = PdfCursor{fileCursor_.buffer, offset, fileCursor_.end};
    return false;
  }
  if (start) *start = offset;
  if (length) *length = endObject + 7 - offset;
  return true;
}

std::unique_ptr<PdfObject> PdfDocument::readDictionaryObject(int32_t number, const char* contextName) {
  std::unique_ptr<PdfObject> result;
  if (seekObject(number)) {
    OperandStack tokens;
    context_.stack.swap(tokens);
    int open = 0;
    while (nextToken(context_)) {
      const PdfObject* top = context_.stack.top();
      if (!top) break;
      if (open == 0) {
        if (!top->isOperator("<<")) break;
        open = 1;
        continue;
      }
      if (top->isOperator("<<")) {
        ++open;
      } else if (top->isOperator("obj") || top->isOperator("endobj")) {
        break;  // ran past the end of the object: the dictionary never closed
      } else if (top->is(ObjectKind::Dictionary)) {
        if (open == 1) {
          result = context_.stack.pop();
          break;
        }
        --open;
      }
    }
    context_.stack.swap(tokens);
  }
  if (!result && contextName) logError("Failed to read dictionary from object [%s %d]", contextName, number);
  return result;
}

bool PdfDocument::loadPage(int32_t index) {
  if (index < 0 || index >= pageCount_ || index >= static_cast<int32_t>(pageList_.size())) return false;
  currentPage_.reset();
  currentContents_ = nullptr;
  const int32_t number = pageList_[static_cast<std::size_t>(index)];
  currentPage_ = readDictionaryObject(number, nullptr);
  if (!currentPage_) return false;
  const PdfObject* contents = currentPage_->findValue("/Contents");
  if (!contents || !(contents->is(ObjectKind::ObjectRef) || contents->is(ObjectKind::Array))) {
    logError("Failed to read 'Contents' attribute from page object %d.", number);
    return false;
  }
  currentContents_ = contents;
  contentsIndex_ = 0;
  currentPageIndex_ = index;
  const PageBox box = mediaBox(index);
  pageWidth_ = static_cast<double>(box.urx) - box.llx;
  pageHeight_ = static_cast<double>(box.ury) - box.lly;
  context_.stack.clear();
  return true;
}

int32_t PdfDocument::firstContentStream() {
  contentsIndex_ = 0;
  if (!currentContents_) return 0;
  if (currentContents_->is(ObjectKind::ObjectRef)) return currentContents_->integerValue;
  const PdfObject* element = currentContents_->elementInSourceOrder(0);
  return element ? element->integerValue : 0;
}

int32_t PdfDocument::nextContentStream() {
  if (!currentContents_ || !currentContents_->is(ObjectKind::Array)) return 0;
  const PdfObject* element =
      currentContents_->elementInSourceOrder(static_cast<std::size_t>(contentsIndex_) + 1);
  if (!element || element->integerValue == 0) return 0;
  ++contentsIndex_;
  return element->integerValue;
}

}  // namespace vellora
