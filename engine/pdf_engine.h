// The owner of the open document: its file image, the PdfDocument parsed
// from it and the handler that reads (and, once a renderer is plugged in,
// draws) it. Every change produces a new file image; moves that fit are
// done in place in the page tree root's /Kids.
//
// The handler is a seam: by default the engine reads with an
// ObjectReaderHandler; a renderer is plugged in by passing a factory that
// makes it. The handler is made on the first load and kept for the
// engine's lifetime; attachDocument() tells it of every new document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/malloc_buffer.h"
#include "engine/operator_handler.h"
#include "engine/pdf_document.h"
#include "engine/product_file.h"

namespace vellora {

struct MergeInput;

class PdfEngine {
 public:
  using HandlerFactory = std::function<std::unique_ptr<OperatorHandler>()>;

  explicit PdfEngine(HandlerFactory makeHandler = {});
  ~PdfEngine();
  PdfEngine(const PdfEngine&) = delete;
  PdfEngine& operator=(const PdfEngine&) = delete;

  // Reads the file (own-file check included) and installs it. False when it
  // cannot be read, fails the check, or does not parse; in the last case
  // the unparsable document is installed anyway (it has no pages).
  bool load(const std::string& path);
  // The same for a file already open (borrowed, read from its start): the
  // caller chooses how it is opened and the bytes are read once, into the
  // engine's own image.
  bool loadOpenFile(int fd);
  // The same for bytes already in memory (copied).
  bool loadImage(const char* bytes, std::size_t length);
  // Appends the file's pages (loads instead when nothing is open). A failure
  // leaves the open document untouched.
  bool append(const std::string& path);
  // Inserts the file's pages after page `afterPage` (a negative value puts
  // them first). A failure leaves the open document untouched.
  bool insert(const std::string& path, int32_t afterPage);
  // `selection`: one byte per page in page order, non-zero = selected.
  // Deleting every page fails. A failure leaves the document untouched.
  bool deletePages(const std::vector<uint8_t>& selection);
  // Moves the selected pages after page `target` (negative: to the start).
  // Rewrites the root's /Kids in place when the new list fits there and
  // every page is a direct kid of the root; rebuilds the file otherwise.
  bool movePages(const std::vector<uint8_t>& selection, int32_t target);
  // Writes the image to `path` (created or truncated) in one piece; true
  // only when every byte was written and the file closed cleanly.
  bool writeImage(const std::string& path) const;

  PdfDocument* document() const { return document_.get(); }
  OperatorHandler* handler() const { return handler_.get(); }
  int32_t pageCount() const { return document_ ? document_->pageCount() : 0; }
  const char* image() const { return image_.get(); }
  int32_t imageLength() const { return imageLength_; }
  // Why the last load, append or insert failed to take its file.
  FileCheck lastFileCheck() const { return lastFileCheck_; }

  // The page order a move produces, as indices into the current order.
  static std::vector<int32_t> movedOrder(const std::vector<uint8_t>& selection, int32_t pageCount,
                                         int32_t target);

 private:
  struct Snapshot {
    std::unique_ptr<PdfDocument> document;
    MallocBuffer image;
    int32_t imageLength = 0;
  };

  void ensureHandler();
  void install(MallocBuffer image, int32_t length, Snapshot* previous);
  // Installs a whole file read for a load, when lastFileCheck_ let it through.
  bool installLoaded(FileImage& file);
  void restore(Snapshot& previous);
  bool rebuild(const MergeInput* inputs, std::size_t count, std::size_t inputBytes, Snapshot* previous);
  bool appendFile(const std::string& path, Snapshot* previous);
  bool rewriteKidsInPlace(const std::vector<int32_t>& pages);
  bool reorder(const std::vector<int32_t>& order, Snapshot* previous);

  HandlerFactory makeHandler_;
  std::unique_ptr<OperatorHandler> handler_;
  std::unique_ptr<PdfDocument> document_;
  MallocBuffer image_;
  int32_t imageLength_ = 0;
  FileCheck lastFileCheck_ = FileCheck::Ok;
};

}  // namespace vellora
