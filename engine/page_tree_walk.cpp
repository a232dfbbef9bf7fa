// Page-tree walk of PdfDocument: flattens /Pages and /Page nodes into the
// page list, giving each page its own MediaBox or the nearest inherited one.
//
// The walk keeps its own stack of nodes instead of recursing, so a deep
// tree cannot exhaust the call stack, and it visits each object at most
// once: a kid that leads back to an ancestor (a cycle) or to a node already
// visited fails the walk. That also bounds the work by the number of
// objects, where a tree of shared nodes would otherwise grow exponentially.
#include <optional>
#include <vector>

#include "engine/log_error.h"
#include "engine/pdf_document.h"

namespace vellora {

namespace {

// A node's /MediaBox as the walk passes it down: absent, or present and
// maybe malformed (only a page that uses a malformed box fails).
struct InheritedBox {
  bool present = false;
  bool valid = false;
  PageBox box;
};

InheritedBox boxOf(const PdfObject* value) {
  InheritedBox result;
  if (!value) return result;
  result.present = true;
  if (!value->is(ObjectKind::Array) || value->values.size() != 4) return result;
  result.valid = true;
  result.box =
      PageBox{value->elementInSourceOrder(0)->integerValue, value->elementInSourceOrder(1)->integerValue,
              value->elementInSourceOrder(2)->integerValue, value->elementInSourceOrder(3)->integerValue};
  return result;
}

struct PagesFrame {
  int32_t node = 0;
  InheritedBox boxForKids;
  std::vector<int32_t> kids;  // object numbers in source order
  std::size_t next = 0;
};

}  // namespace

bool PdfDocument::walkPageTree() {
  std::vector<uint8_t> visited(offsets_.size(), 0);
  pagesNodes_.assign(offsets_.size(), 0);
  std::vector<PagesFrame> frames;
  pagesAreRootKids_ = true;

  // Visits one node; a /Pages node is pushed as a new frame.
  auto visit = [&](int32_t node, const InheritedBox& inherited, int32_t parent) -> bool {
    if (node >= 0 && node < static_cast<int32_t>(visited.size())) {
      if (visited[static_cast<std::size_t>(node)]) {
        logError("Invalid Kids array in obnum= %d", parent);
        return false;
      }
      visited[static_cast<std::size_t>(node)] = 1;
    }
    std::unique_ptr<PdfObject> dictionary = readDictionaryObject(node, "Pages");
    if (!dictionary) return false;
    const PdfObject* type = dictionary->findValue("/Type");
    if (!type) {
      logError("Expected /Type in page dictionary obnum= %d", node);
      return false;
    }
    const InheritedBox own = boxOf(dictionary->findValue("/MediaBox"));
    if (type->isName("/Page")) {
      const InheritedBox& box = own.present ? own : inherited;
      if (!box.valid) {
        logError("no MediaBox or invalid MediaBox defined for /Page object %d", node);
        return false;
      }
      if (frames.size() > 1) pagesAreRootKids_ = false;
      appendGrowing(pageList_, node);
      appendGrowing(mediaBoxes_, box.box);
      return true;
    }
    if (type->isName("/Pages")) {
      const PdfObject* kids = dictionary->findValue("/Kids");
      if (!kids || !kids->is(ObjectKind::Array)) {
        logError("Expected /Kids present in obnum= %d", node);
        return false;
      }
      if (!frames.empty()) pagesAreRootKids_ = false;
      if (node >= 0 && node < static_cast<int32_t>(pagesNodes_.size()))
        pagesNodes_[static_cast<std::size_t>(node)] = 1;
      PagesFrame frame;
      frame.node = node;
      frame.boxForKids = own.present ? own : inherited;
      frame.kids.reserve(kids->values.size());
      for (std::size_t i = 0; i < kids->values.size(); ++i)
        frame.kids.push_back(kids->elementInSourceOrder(i)->integerValue);
      frames.push_back(std::move(frame));
      return true;
    }
    logError("Expected /Type to be either /Pages or Page object , obnum= %d", node);
    return false;
  };

  if (!visit(pageTreeRoot_, InheritedBox{}, pageTreeRoot_)) return false;
  if (frames.empty()) pagesAreRootKids_ = false;  // the root itself is a page
  while (!frames.empty()) {
    PagesFrame& top = frames.back();
    if (top.next == top.kids.size()) {
      frames.pop_back();
      continue;
    }
    const int32_t kid = top.kids[top.next++];
    const InheritedBox inherited = top.boxForKids;
    const int32_t parent = top.node;
    if (!visit(kid, inherited, parent)) return false;
  }
  return true;
}

}  // namespace vellora
