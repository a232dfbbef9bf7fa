/*
 * Holds the open file image, the PdfDocument parsed from it and one long-lived handler, and turns
 * every load, append, insert, delete and move into a swap of those three. Loads copy or read bytes
 * into an image and install it. Appends, inserts, deletes and most moves run a MergeWriter into a
 * MemoryFileSink and install the written image. Moves that fit overwrite the root's /Kids text in
 * the current image. A Snapshot carries the old document and image so a failed step can restore
 * them, and the handler is detached before any document it reads goes away.
 */
#include "engine/pdf_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/log_error.h"
#include "engine/memory_file_sink.h"
#include "engine/merge_writer.h"
#include "engine/object_reader_handler.h"
#include "platform/file_descriptor.h"

namespace vellora {

namespace {

// A genuine rebuild writes each object once, at most about twice its source
// size; anything near this bound is a hostile file, and memory must stay bounded.
std::size_t outputLimit(std::size_t inputBytes) {
  // Example: 10 MiB of input allows 41 MiB of output; the cap keeps the length representable as
  // int32_t.
  const std::size_t limit = 4 * inputBytes + (std::size_t{1} << 20);
  const auto hardLimit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 1);
  return limit < hardLimit ? limit : hardLimit;
}

}  // namespace

PdfEngine::PdfEngine(HandlerFactory makeHandler) : makeHandler_(std::move(makeHandler)) {}

PdfEngine::~PdfEngine() {
  // The document reads the image and is read by the handler: drop it first.
  if (handler_) handler_->attachDocument(nullptr);
  // Members die in reverse order, which would free image_ before document_; resetting here keeps
  // the document from outliving the bytes it points into.
  document_.reset();
}

void PdfEngine::ensureHandler() {
  if (handler_) return;
  if (makeHandler_) handler_ = makeHandler_();
  // A factory that returns null still leaves a working reader handler.
  if (!handler_) handler_ = std::make_unique<ObjectReaderHandler>();
}

void PdfEngine::install(MallocBuffer image, int32_t length, Snapshot* previous) {
  ensureHandler();
  // The new document is built before anything is swapped, so the old one stays attached and intact
  // until the new one exists.
  auto document = std::make_unique<PdfDocument>(image.get(), length, handler_.get());
  if (previous) {
    previous->document = std::move(document_);
    previous->image = std::move(image_);
    previous->imageLength = imageLength_;
  }
  // Without a snapshot the old document is freed here, before the old image it reads on the next
  // line.
  document_ = std::move(document);
  image_ = std::move(image);
  imageLength_ = length;
  handler_->attachDocument(document_.get());
}

void PdfEngine::restore(Snapshot& previous) {
  // Detached first so the handler never sees the failed document being destroyed by the move
  // below.
  handler_->attachDocument(nullptr);
  document_ = std::move(previous.document);
  image_ = std::move(previous.image);
  imageLength_ = previous.imageLength;
  handler_->attachDocument(document_.get());
}

bool PdfEngine::loadImage(const char* bytes, std::size_t length) {
  // Set first so a size refusal reports TooLarge rather than the previous outcome.
  lastFileCheck_ = FileCheck::TooLarge;
  if (length >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  lastFileCheck_ = checkOwnFile(bytes, length);
  if (lastFileCheck_ != FileCheck::Ok) return false;
  FileImage copy;
  // One extra byte for the NUL terminator that PdfDocument expects after the image.
  if (!reallocateBuffer(copy.bytes, length + 1)) return false;
  if (length) std::memcpy(copy.bytes.get(), bytes, length);
  copy.bytes.get()[length] = '\0';
  copy.length = static_cast<int32_t>(length);
  return installLoaded(copy);
}

bool PdfEngine::load(const std::string& path) {
  FileImage file;
  lastFileCheck_ = readProductFile(path, file);
  return installLoaded(file);
}

bool PdfEngine::loadOpenFile(int fd) {
  FileImage file;
  lastFileCheck_ = readProductFile(fd, file);
  return installLoaded(file);
}

bool PdfEngine::installLoaded(FileImage& file) {
  if (lastFileCheck_ != FileCheck::Ok) return false;
  install(std::move(file.bytes), file.length, nullptr);
  // The document is installed even when it does not parse; it then has no pages and the caller
  // learns why from lastFileCheck().
  if (!document_->isValid()) lastFileCheck_ = FileCheck::Unparsable;
  return document_->isValid();
}

bool PdfEngine::rebuild(const MergeInput* inputs, std::size_t count, std::size_t inputBytes,
                        Snapshot* previous) {
  // Pages never written cost nothing, so room for some growth up front
  // saves copying the image when the output comes out a little longer.
  MemoryFileSink sink(inputBytes + inputBytes / 4 + 4096, outputLimit(inputBytes));
  bool ok = false;
  {
    // Scoped so the writer is done with the sink before its state is checked and its image taken.
    MergeWriter writer(sink);
    ok = writer.merge(inputs, count);
  }
  if (!ok || sink.failed()) return false;
  const auto length = static_cast<int32_t>(sink.length());
  // The sink's image becomes the engine's; `previous` receives the old document and image when
  // given.
  install(sink.takeImage(), length, previous);
  if (document_->isValid()) return true;
  if (previous) restore(*previous);
  return false;
}

// Merges the file's pages behind the open document's; `previous` keeps the
// document as it was.
bool PdfEngine::appendFile(const std::string& path, Snapshot* previous) {
  FileImage file;
  lastFileCheck_ = readProductFile(path, file);
  if (lastFileCheck_ != FileCheck::Ok) return false;
  const MergeInput inputs[2] = {{image_.get(), imageLength_, nullptr},
                                {file.bytes.get(), file.length, nullptr}};
  // The combined input size sets both the sink's starting room and its upper bound.
  if (!rebuild(inputs, 2, static_cast<std::size_t>(imageLength_) + static_cast<std::size_t>(file.length),
               previous)) {
    lastFileCheck_ = FileCheck::Unparsable;
    return false;
  }
  return true;
}

bool PdfEngine::append(const std::string& path) {
  if (!image_) return load(path);
  Snapshot previous;
  return appendFile(path, &previous);
}

bool PdfEngine::insert(const std::string& path, int32_t afterPage) {
  if (!document_ || !document_->isValid()) return false;
  const int32_t before = document_->pageCount();
  Snapshot previous;
  if (!appendFile(path, &previous)) return false;
  const int32_t after = document_->pageCount();
  // Marks exactly the appended pages, which sit at indices before..after-1.
  std::vector<uint8_t> selection(static_cast<std::size_t>(after), 0);
  for (int32_t i = before; i < after; ++i) selection[static_cast<std::size_t>(i)] = 1;
  // Appended pages already follow the last original page, so no move is needed.
  if (afterPage >= before - 1) return true;  // already in place
  // Passing null keeps a rebuild inside reorder from overwriting the snapshot taken by the append.
  if (reorder(movedOrder(selection, after, afterPage), nullptr)) return true;
  restore(previous);
  return false;
}

bool PdfEngine::deletePages(const std::vector<uint8_t>& selection) {
  if (!document_ || !document_->isValid()) return false;
  const std::vector<int32_t>& pages = document_->pageList();
  std::vector<int32_t> remaining;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (i >= selection.size() || !selection[i]) remaining.push_back(pages[i]);
  if (remaining.empty()) return false;
  // Nothing to remove: no rebuild, and the image stays as it is.
  if (remaining.size() == pages.size()) return true;  // nothing selected
  const MergeInput input{image_.get(), imageLength_, &remaining};
  return rebuild(&input, 1, static_cast<std::size_t>(imageLength_), nullptr);
}

std::vector<int32_t> PdfEngine::movedOrder(const std::vector<uint8_t>& selection, int32_t pageCount,
                                           int32_t target) {
  // Indices beyond the selection count as unselected.
  auto selected = [&](int32_t i) {
    return static_cast<std::size_t>(i) < selection.size() && selection[static_cast<std::size_t>(i)];
  };
  std::vector<int32_t> block;
  for (int32_t i = 0; i < pageCount; ++i)
    if (selected(i)) block.push_back(i);
  // A target past the last page would never be reached and lose the block.
  if (target >= pageCount) target = pageCount - 1;
  // Example with 5 pages, selection {1,3}: target 0 gives [0,1,3,2,4]; target -1 gives
  // [1,3,0,2,4]; target 3 gives [0,2,1,3,4].
  const int32_t position = target < 0 ? 0 : target;
  std::vector<int32_t> order;
  order.reserve(static_cast<std::size_t>(pageCount));
  for (int32_t i = 0; i < pageCount; ++i) {
    if (i == position) {
      // A non-negative target keeps its own page ahead of the block; a negative one puts the block
      // first.
      if (target >= 0 && !selected(i)) order.push_back(i);
      order.insert(order.end(), block.begin(), block.end());
      if (target < 0 && !selected(i)) order.push_back(i);
      continue;
    }
    if (!selected(i)) order.push_back(i);
  }
  return order;
}

bool PdfEngine::rewriteKidsInPlace(const std::vector<int32_t>& pages) {
  std::unique_ptr<PdfObject> root = document_->readDictionaryObject(document_->pageTreeRoot(), "Pages");
  const PdfObject* kids = root ? root->findValue("/Kids") : nullptr;
  if (!kids || !kids->is(ObjectKind::Array)) {
    logError("movePages - Kids attribute in Pages dictionary not found.");
    return false;
  }
  // The array's text runs from '[' up to the ']'; it lies in our own image.
  const int32_t open = kids->sourceOffset;
  const int32_t close = open + kids->textLength;
  // Both brackets must sit inside the image where the parsed offsets say, or the text is left
  // untouched.
  if (open < 0 || close > imageLength_ || image_.get()[open] != '[' || image_.get()[close] != ']')
    return false;
  std::string text;
  text.reserve(pages.size() * 10);
  char entry[32];
  for (int32_t page : pages) {
    const int length = std::snprintf(entry, sizeof entry, "%d 0 R\n", page);
    text.append(entry, static_cast<std::size_t>(length));
  }
  // Example: 20 bytes between the brackets and pages {4,9} give 12 bytes of entries and 8 spaces,
  // so the file length and every object offset stay the same.
  const auto room = static_cast<std::size_t>(close - open - 1);
  if (text.size() > room) return false;
  char* start = image_.get() + open + 1;
  std::memcpy(start, text.data(), text.size());
  std::memset(start + text.size(), ' ', room - text.size());
  return true;
}

bool PdfEngine::reorder(const std::vector<int32_t>& order, Snapshot* previous) {
  const std::vector<int32_t>& pages = document_->pageList();
  std::vector<int32_t> newPages;
  std::vector<PageBox> newBoxes;
  newPages.reserve(order.size());
  newBoxes.reserve(order.size());
  for (int32_t index : order) {
    // `order` holds indices into the current page list, each page exactly once.
    newPages.push_back(pages[static_cast<std::size_t>(index)]);
    newBoxes.push_back(document_->mediaBox(index));
  }
  if (document_->pagesAreRootKids() && rewriteKidsInPlace(newPages)) {
    const int32_t current = document_->currentPageIndex();
    document_->setPages(std::move(newPages), std::move(newBoxes));
    // Reloads the same index, which may now name a different page.
    document_->loadPage(current);
    return true;
  }
  // The new /Kids text does not fit (or the tree is nested): write the
  // file anew in the new order rather than refuse the move.
  const MergeInput input{image_.get(), imageLength_, &newPages};
  return rebuild(&input, 1, static_cast<std::size_t>(imageLength_), previous);
}

bool PdfEngine::movePages(const std::vector<uint8_t>& selection, int32_t target) {
  if (!document_ || !document_->isValid()) return false;
  const int32_t count = document_->pageCount();
  const std::vector<int32_t> order = movedOrder(selection, count, target);
  bool unchanged = true;
  // The order has exactly `count` entries, one per page, so the identity check needs no bounds
  // test.
  for (int32_t i = 0; i < count; ++i) unchanged = unchanged && order[static_cast<std::size_t>(i)] == i;
  if (unchanged) return true;
  return reorder(order, nullptr);
}

bool PdfEngine::writeImage(const std::string& path) const {
  if (!image_) return false;
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return false;
  const bool written = platform::writeAll(file.get(), image_.get(), static_cast<std::size_t>(imageLength_));
  // A failed close also counts as failure, and the file is closed even when the write failed.
  return file.close() && written;
}

}  // namespace vellora
