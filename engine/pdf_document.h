// A parsed view of one PDF file image held in memory: its object offsets,
// its flat page list with one integer MediaBox per page, and on-demand
// reading of any object. The document does not own the image; whoever
// built it keeps the bytes alive (and NUL-terminated) for its lifetime.
//
// Only classic cross-reference tables are read, and the catalog is found by
// scanning the objects, as the product's own files need nothing more.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/malloc_buffer.h"
#include "engine/parse_context.h"
#include "engine/pdf_object.h"

namespace vellora {

class ByteSink;
class OperatorHandler;

struct PageBox {
  int32_t llx = 0, lly = 0, urx = 0, ury = 0;  // integer parts of the MediaBox numbers
};

class PdfDocument {
 public:
  // Reads the cross-reference table, finds the catalog, walks the page tree
  // and loads page 0. Always yields a document; isValid() tells whether all
  // of that succeeded. `handler` is borrowed and must outlive the document.
  PdfDocument(const char* image, int32_t length, OperatorHandler* handler);
  virtual ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool isValid() const { return !invalid_; }

  // Positions the cursor on the first byte after "N G obj". On request
  // gives the object's start offset and its length (through the white-space
  // byte after `endobj`).
  bool seekObject(int32_t number, int32_t* start = nullptr, int32_t* length = nullptr);
  // The outermost dictionary of object N (owned by the caller), or null.
  // `contextName` (may be null) only serves the failure message.
  std::unique_ptr<PdfObject> readDictionaryObject(int32_t number, const char* contextName);

  bool loadPage(int32_t index);
  // Object numbers of the current page's content streams in source order; 0 ends.
  int32_t firstContentStream();
  int32_t nextContentStream();

  // Makes the cursor read the decoded bytes of `stream` (its own bytes when
  // unfiltered, inflated when /FlateDecode), keeping the file cursor in the
  // one saved-cursor slot. finishDecodedStream() puts it back and frees the
  // decoded bytes.
  bool decodeStream(const PdfObject& stream);
  bool isReadingDecodedStream() const { return savedCursor_.buffer != nullptr; }
  void finishDecodedStream();

  int32_t pageCount() const { return pageCount_; }
  void setPageCount(int32_t count) { pageCount_ = count; }
  const std::vector<int32_t>& pageList() const { return pageList_; }
  const std::vector<PageBox>& mediaBoxes() const { return mediaBoxes_; }
  PageBox mediaBox(int32_t index) const;
  // Replaces the page list and its boxes (same length), for page moves.
  void setPages(std::vector<int32_t> pages, std::vector<PageBox> boxes);
  // True when every page is a direct kid of the page tree root.
  bool pagesAreRootKids() const { return pagesAreRootKids_; }

  // True for the /Pages nodes the page-tree walk passed (the root included).
  bool isPagesNode(int32_t number) const {
    return number >= 0 && static_cast<std::size_t>(number) < pagesNodes_.size() &&
           pagesNodes_[static_cast<std::size_t>(number)];
  }
  int32_t catalogNumber() const { return catalogNumber_; }
  int32_t pageTreeRoot() const { return pageTreeRoot_; }
  int32_t currentPageIndex() const { return currentPageIndex_; }
  const PdfObject* currentPageDictionary() const { return currentPage_.get(); }
  double pageWidth() const { return pageWidth_; }
  double pageHeight() const { return pageHeight_; }
  // Size of the offset table: one more than the highest object number read.
  int32_t objectTableSize() const { return static_cast<int32_t>(offsets_.size()); }
  int32_t objectOffset(int32_t number) const;

  const char* image() const { return fileCursor_.buffer; }
  int32_t imageLength() const { return fileCursor_.end; }

  ParseContext& context() { return context_; }
  OperandStack& operandStack() { return context_.stack; }
  OperatorHandler* handler() const { return context_.handler; }

  // Set by the writer while it copies this document.
  ByteSink* outputSink() const { return outputSink_; }
  void setOutputSink(ByteSink* sink) { outputSink_ = sink; }
  // Source object number → new number in the file being written; 0 = not copied.
  std::vector<int32_t>& renumberingMap() { return renumbering_; }

 private:
  bool readCrossReference();
  bool findCatalog();
  bool walkPageTree();
  int32_t findEndObject(int32_t from);

  ByteSink* outputSink_ = nullptr;
  ParseContext context_;
  std::vector<int32_t> offsets_;
  PdfCursor fileCursor_;
  int32_t catalogNumber_ = 0;
  int32_t pageTreeRoot_ = 0;
  std::unique_ptr<PdfObject> currentPage_;
  const PdfObject* currentContents_ = nullptr;
  int32_t contentsIndex_ = 0;
  int32_t pageCount_ = 0;
  std::vector<int32_t> renumbering_;
  int32_t currentPageIndex_ = 0;
  double pageWidth_ = 0;
  double pageHeight_ = 0;
  PdfCursor savedCursor_;
  MallocBuffer decoded_;
  std::vector<int32_t> pageList_;
  std::vector<PageBox> mediaBoxes_;
  bool invalid_ = true;
  bool pagesAreRootKids_ = true;
  std::vector<uint8_t> pagesNodes_;
  // seekObject searches forward for "endobj" from each object. Once those
  // searches together have scanned twice the image's length (hostile
  // tables point many objects at places far from any endobj), every
  // "endobj" of the image is indexed once and looked up from then on.
  int64_t directSearchBytes_ = 0;
  std::vector<int32_t> endObjectPositions_;
  bool endObjectsIndexed_ = false;
};

}  // namespace vellora
