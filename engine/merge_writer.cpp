// The merge writer: copies pages of parsed documents, with everything they
// reference, into one new file with a fixed layout.
//
// Layout of every file written here (the reader, the page moves and the
// encrypted-file writer rely on it):
//   "%PDF-1.3" line, then "% created by Vellora from <marker> PDF merger"
//   object 1: catalog (/Pages 2 0 R, /Outlines 3 0 R)
//   object 3: empty outlines
//   objects 4…: the copied objects, children before parents, inputs in
//              order, pages in page order
//   object 2: page tree root, written last: /Count and /Kids with one
//              "n 0 R" line per page (so page moves can rewrite it in place)
//   one table "xref 0 n+1", every object in use; trailer /Size /Root only.
//
// copyObject is a depth-first walk kept on an explicit stack of frames (one
// per object being read), so chains of references cannot exhaust the call
// stack. Invariants:
//  1. An object's new number is taken when its body has been read and its
//     references copied, so referenced objects come first (children before
//     parents), exactly as a recursive copy would number them.
//  2. The renumbering map of the source document is filled the moment an
//     object is written; an object is never written twice.
//  3. A reference back to an object still being read (a cycle) reserves
//     that object's number at once; the object is written under the
//     reserved number when it completes. Cycles thus cost no recursion, and
//     every reference names the object's new number.
//  4. References to any /Pages node of the old tree, and a page's /Parent,
//     become "2 0 R": the old tree is never copied, so deleted pages cannot
//     come along through it. A page is any object of the page list, however
//     it is reached; one without its own /MediaBox gets the inherited one.
//  5. A reference to an object that does not exist (beyond the table, or an
//     unused entry) is written as null (a page's /Contents as []); an object that exists but cannot
//     be read (no endobj, bad /Length, wrong offset) fails the copy.
//  6. The tokenizer's cursor and operand stack of the document are given
//     back as they were when copyObject returns.
#include "engine/merge_writer.h"

#include <string>
#include <unordered_map>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/object_serializer.h"
#include "engine/own_file_marker.h"
#include "engine/tokenizer.h"

namespace vellora {

namespace {

struct CopyFrame {
  int32_t source = 0;
  OperandStack stack;
  PdfCursor cursor;
  bool isPage = false;
};

}  // namespace

MergeWriter::MergeWriter(ByteSink& sink) : sink_(sink) { sink_.attachObjectOffsets(&offsets_); }

MergeWriter::~MergeWriter() { sink_.attachObjectOffsets(nullptr); }

int32_t MergeWriter::reserveObjectNumber() {
  appendGrowing(offsets_, 0);
  return static_cast<int32_t>(offsets_.size());
}

bool MergeWriter::beginReservedObject(int32_t number) {
  offsets_[static_cast<std::size_t>(number) - 1] = static_cast<int32_t>(sink_.currentOffset());
  return sink_.writeFormat("%d 0 obj\n", number);
}

void MergeWriter::prepareCopyState(PdfDocument& document) {
  const auto size = static_cast<std::size_t>(document.objectTableSize());
  if (stateOwner_ != &document) {
    stateOwner_ = &document;
    inProgress_.assign(size, 0);
    reserved_.assign(size, 0);
  }
  if (document.renumberingMap().size() < size) document.renumberingMap().resize(size, 0);
}

namespace {

// Adds /MediaBox to a page dictionary that has none. The texts live in
// `storage` until the page has been serialised.
void addMediaBox(PdfObject& page, const PageBox& box, std::vector<std::string>& storage) {
  if (!page.is(ObjectKind::Dictionary) || page.findValue("/MediaBox")) return;
  storage = {"/MediaBox", std::to_string(box.llx), std::to_string(box.lly), std::to_string(box.urx),
             std::to_string(box.ury)};
  auto text = [&](std::size_t i, ObjectKind kind) {
    return std::make_unique<PdfObject>(kind, storage[i].c_str(), static_cast<int32_t>(storage[i].size()), 0);
  };
  auto array = std::make_unique<PdfObject>(ObjectKind::Array, "[", 1, 0);
  for (std::size_t i = 4; i >= 1; --i) array->values.push_back(text(i, ObjectKind::Number));
  page.keys.push_back(text(0, ObjectKind::Name));
  page.values.push_back(std::move(array));
}

}  // namespace

int32_t MergeWriter::copyObject(PdfDocument& document, int32_t number) {
  prepareCopyState(document);
  std::vector<int32_t>& renumbered = document.renumberingMap();
  const int32_t tableSize = document.objectTableSize();
  auto inTable = [&](int32_t n) { return n >= 0 && n < tableSize; };
  if (inTable(number) && renumbered[static_cast<std::size_t>(number)])
    return renumbered[static_cast<std::size_t>(number)];

  ParseContext& context = document.context();
  const PdfCursor callerCursor = context.cursor;
  OperandStack callerStack;
  context.stack.swap(callerStack);

  std::vector<CopyFrame> frames;
  // 1: a frame was opened; 0: no such object (the reference is null); -1: unreadable.
  auto open = [&](int32_t n) -> int {
    if (!inTable(n) || document.objectOffset(n) <= 0) return 0;
    if (!document.seekObject(n)) return -1;
    CopyFrame frame;
    frame.source = n;
    frame.cursor = context.cursor;
    frame.isPage = pageBoxes_.count(n) != 0;
    frames.push_back(std::move(frame));
    inProgress_[static_cast<std::size_t>(n)] = 1;
    return 1;
  };

  int32_t result = 0;
  bool failed = open(number) != 1;
  while (!frames.empty() && !failed) {
    const std::size_t current = frames.size() - 1;
    context.cursor = frames[current].cursor;
    context.stack.swap(frames[current].stack);
    bool finished = false;
    int32_t follow = -1;
    for (;;) {
      if (!nextToken(context)) {
        failed = true;  // the object ended without endobj, or did not parse
        break;
      }
      PdfObject* top = context.stack.top();
      if (!top) continue;
      if (top->isOperator("endobj")) {
        finished = true;
        break;
      }
      if (top->isOperator("obj")) {
        logError("could not find endobj");  // ran into the next object
        failed = true;
        break;
      }
      if (!top->is(ObjectKind::ObjectRef)) continue;
      const int32_t target = top->integerValue;
      const PdfObject* key = context.stack.belowTop();
      if (target == document.pageTreeRoot() || document.isPagesNode(target) ||
          (frames[current].isPage && key && key->isName("/Parent"))) {
        top->previousNumber = target;
        top->integerValue = 2;
        continue;
      }
      if (inTable(target) && renumbered[static_cast<std::size_t>(target)]) {
        top->previousNumber = target;
        top->integerValue = renumbered[static_cast<std::size_t>(target)];
        continue;
      }
      if (inTable(target) && inProgress_[static_cast<std::size_t>(target)]) {
        int32_t& reservedNumber = reserved_[static_cast<std::size_t>(target)];
        if (!reservedNumber) reservedNumber = reserveObjectNumber();
        top->previousNumber = target;
        top->integerValue = reservedNumber;
        continue;
      }
      follow = target;
      break;
    }
    frames[current].cursor = context.cursor;
    context.stack.swap(frames[current].stack);
    if (failed) break;

    if (finished) {
      CopyFrame& frame = frames[current];
      const auto source = static_cast<std::size_t>(frame.source);
      const int32_t reservedNumber = reserved_[source];
      int32_t newNumber = 0;
      if (reservedNumber) {
        newNumber = beginReservedObject(reservedNumber) ? reservedNumber : 0;
      } else {
        newNumber = sink_.beginObject();
      }
      if (!newNumber) {
        failed = true;
        break;
      }
      renumbered[source] = newNumber;
      inProgress_[source] = 0;
      std::vector<std::string> boxText;
      if (frame.isPage && frame.stack.size() >= 2)
        addMediaBox(*frame.stack.fromBottom(0), pageBoxes_.at(frame.source), boxText);
      for (std::size_t i = 0; i < frame.stack.size(); ++i) {
        if (!serializeObject(sink_, *frame.stack.fromBottom(i))) failed = true;
      }
      const int32_t sourceNumber = frame.source;
      frames.pop_back();
      if (failed) break;
      if (frames.empty()) {
        result = newNumber;
      } else {
        PdfObject* reference = frames.back().stack.top();
        reference->previousNumber = sourceNumber;
        reference->integerValue = newNumber;
      }
      continue;
    }

    const int opened = open(follow);
    if (opened < 0) {
      failed = true;
    } else if (opened == 0) {
      PdfObject* reference = frames[current].stack.top();
      reference->previousNumber = follow;
      reference->integerValue = 0;  // written as null
      const PdfObject* key = frames[current].stack.belowTop();
      if (frames[current].isPage && key && key->isName("/Contents")) {
        // Content that does not exist is a blank page; the reader needs
        // /Contents to be a reference or an array, so write an empty one.
        reference->kind = ObjectKind::Array;
        reference->text = "[";
        reference->textLength = 1;
      }
    }
  }

  for (const CopyFrame& frame : frames) inProgress_[static_cast<std::size_t>(frame.source)] = 0;
  context.cursor = callerCursor;
  context.stack.swap(callerStack);
  return failed ? 0 : result;
}

bool MergeWriter::copyAllPages(PdfDocument& document, const std::vector<int32_t>& pages) {
  document.setOutputSink(&sink_);
  pageBoxes_.clear();
  for (std::size_t i = 0; i < document.pageList().size(); ++i)
    pageBoxes_.emplace(document.pageList()[i], document.mediaBox(static_cast<int32_t>(i)));
  bool ok = true;
  for (int32_t page : pages) {
    const int32_t number = copyObject(document, page);
    if (!number) {
      ok = false;
      break;
    }
    appendGrowing(pageNumbers_, number);
  }
  document.setOutputSink(nullptr);
  pageBoxes_.clear();
  return ok;
}

bool MergeWriter::writeTail() {
  bool ok = true;
  if (offsets_.size() < 2) return false;
  offsets_[1] = static_cast<int32_t>(sink_.currentOffset());
  ok = sink_.writeFormat("%ld 0 obj\n", 2L) && ok;
  ok = sink_.writeFormat("<<\n/Type /Pages\n/Count %ld\n/Kids [\n", static_cast<long>(pageNumbers_.size())) &&
       ok;
  for (int32_t page : pageNumbers_) ok = sink_.writeFormat("%ld 0 R\n", static_cast<long>(page)) && ok;
  ok = sink_.writeText("]\n>>\nendobj\n") && ok;
  const int64_t tableOffset = sink_.currentOffset();
  const long size = static_cast<long>(offsets_.size()) + 1;
  ok = sink_.writeFormat("xref\n%ld %ld\n", 0L, size) && ok;
  ok = sink_.writeText("0000000000 65535 f \n") && ok;
  for (int32_t offset : offsets_)
    ok = sink_.writeFormat("%010ld 00000 n \n", static_cast<long>(offset)) && ok;
  ok = sink_.writeFormat("trailer\n<<\n/Size %ld /Root 1 0 R\n>>\n", size) && ok;
  ok = sink_.writeFormat("startxref\n%ld\n%%%%EOF\n", static_cast<long>(tableOffset)) && ok;
  return ok;
}

bool MergeWriter::merge(const MergeInput* inputs, std::size_t count) {
  bool ok = sink_.writeText("%PDF-1.3\n");
  ok = sink_.writeText("% created by Vellora from ") && ok;
  ok = sink_.writeText(kOwnFileMarker) && ok;
  ok = sink_.writeText(" PDF merger\n") && ok;
  ok = sink_.beginObject() == 1 && ok;
  ok = sink_.writeText("<<\n/Type /Catalog\n/Pages 2 0 R\n/Outlines 3 0 R\n>>\nendobj\n") && ok;
  appendGrowing(offsets_, 0);  // object 2 is written last
  ok = sink_.beginObject() == 3 && ok;
  ok = sink_.writeText("<<\n/Type /Outlines\n/Count 0\n>>\nendobj\n") && ok;

  for (std::size_t i = 0; ok && i < count; ++i) {
    ObjectReaderHandler handler;
    PdfDocument document(inputs[i].image, inputs[i].length, &handler);
    if (!document.isValid()) {
      ok = false;
      break;
    }
    const std::vector<int32_t>& pages = inputs[i].pageOrder ? *inputs[i].pageOrder : document.pageList();
    if (pages.empty() || !copyAllPages(document, pages)) ok = false;
    stateOwner_ = nullptr;
  }
  const bool tailWritten = writeTail();
  return ok && tailWritten;
}

}  // namespace vellora
