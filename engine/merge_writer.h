// Writes complete new single-revision files from the pages of one or more
// file images: the engine's only way of changing a document (append,
// insert, delete, and a move that cannot be done in place).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/byte_sink.h"
#include "engine/pdf_document.h"

namespace vellora {

struct MergeInput {
  const char* image = nullptr;
  int32_t length = 0;
  // The page objects to copy, in the order wanted; null copies the pages
  // in the document's own page order.
  const std::vector<int32_t>* pageOrder = nullptr;
};

class MergeWriter {
 public:
  // The sink must outlive the writer; begin-object on it appends to this
  // writer's offset list.
  explicit MergeWriter(ByteSink& sink);
  ~MergeWriter();
  MergeWriter(const MergeWriter&) = delete;
  MergeWriter& operator=(const MergeWriter&) = delete;

  // Writes one complete file: header, catalog 1, outlines 3, the copied
  // objects, page tree root 2, table and trailer. False when an image does
  // not parse, a page cannot be copied or a write failed; the sink's
  // content is then to be discarded.
  bool merge(const MergeInput* inputs, std::size_t count);

  // Copies object N of `document` with everything it references under new
  // numbers; the new number, or 0 on failure. References to /Pages nodes
  // of the old tree and a page's /Parent become "2 0 R". A page of the
  // document's page list without a /MediaBox of its own (it inherited one
  // from a node of the old tree, which is not copied) gets it written.
  int32_t copyObject(PdfDocument& document, int32_t number);
  // Copies the given pages in order, appending their new numbers to the
  // page-number list; the first failure fails the call.
  bool copyAllPages(PdfDocument& document, const std::vector<int32_t>& pages);

  // Index k holds the offset of object k + 1.
  const std::vector<int32_t>& objectOffsets() const { return offsets_; }
  const std::vector<int32_t>& pageNumbers() const { return pageNumbers_; }

 private:
  bool writeTail();
  int32_t reserveObjectNumber();
  bool beginReservedObject(int32_t number);
  void prepareCopyState(PdfDocument& document);

  ByteSink& sink_;
  std::vector<int32_t> offsets_;
  std::vector<int32_t> pageNumbers_;
  // Copy state of the current source document, by source object number.
  const PdfDocument* stateOwner_ = nullptr;
  std::vector<uint8_t> inProgress_;
  std::vector<int32_t> reserved_;
  std::unordered_map<int32_t, PageBox> pageBoxes_;  // the document's pages and their boxes
};

}  // namespace vellora
