/*
 * Works on the one-byte-per-page Selection shared by the page views. applyClick changes it for a
 * mouse press, and the lowest, highest and selectedPages helpers read it. moveQuestion and
 * keyboardMoveTarget turn a selection plus a target into a move decision, and moveQuestionText
 * gives the question's wording. selectionAfterMove reorders the selection flags with the engine's
 * movedOrder.
 */
#include "editor/page_selection.h"

#include <algorithm>

#include "engine/pdf_engine.h"
#include "viewer/strings.h"

namespace vellora::editor {

void applyClick(Selection& selection, int page, ClickModifier modifier) {
  const int count = static_cast<int>(selection.size());
  const bool hit = page >= 0 && page < count;
  if (hit && modifier == ClickModifier::Shift) {
    // With page 2 selected, a Shift click on 5 selects 2 through 5, and one on 0 selects 0 through
    // 2; pages already selected outside that range stay selected.
    const int lowest = lowestSelected(selection);
    if (lowest >= 0) {
      for (int i = std::min(lowest, page); i <= std::max(lowest, page); ++i)
        selection[static_cast<std::size_t>(i)] = 1;
      return;
    }
    modifier = ClickModifier::None;  // nothing selected: a plain click
  }
  if (hit && modifier == ClickModifier::Control) {
    selection[static_cast<std::size_t>(page)] = 1;
    return;
  }
  // Any other case clears everything first, so a click whose page is out of range only clears.
  std::fill(selection.begin(), selection.end(), 0);
  if (hit) selection[static_cast<std::size_t>(page)] = 1;
}

bool anySelected(const Selection& selection) {
  return std::any_of(selection.begin(), selection.end(), [](uint8_t b) { return b != 0; });
}

int lowestSelected(const Selection& selection) {
  for (std::size_t i = 0; i < selection.size(); ++i)
    if (selection[i]) return static_cast<int>(i);
  return -1;
}

int highestSelected(const Selection& selection) {
  for (std::size_t i = selection.size(); i-- > 0;)
    if (selection[i]) return static_cast<int>(i);
  return -1;
}

std::vector<int> selectedPages(const Selection& selection) {
  std::vector<int> out;
  for (std::size_t i = 0; i < selection.size(); ++i)
    if (selection[i]) out.push_back(static_cast<int>(i));
  return out;
}

std::string moveQuestionText(const Selection& selection, int target) {
  std::string text = viewer::viewerString(viewer::kStrMoveQuestionStart);
  const std::vector<int> pages = selectedPages(selection);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(pages[i] + 1);
  }
  if (target < 0)
    text += viewer::viewerString(viewer::kStrMoveToStart);
  else
    text += viewer::formatString(viewer::viewerString(viewer::kStrMoveAfterPage), std::to_string(target + 1));
  return text;
}

MoveQuestion moveQuestion(const Selection& selection, int target, int dropX, int centreX, int pageCount) {
  MoveQuestion question;
  // An out-of-range target, a document of one page or an empty selection leaves ask false.
  if (pageCount <= 1 || target < 0 || target >= pageCount || !anySelected(selection)) return question;
  const std::vector<int> pages = selectedPages(selection);
  const int single = pages.size() == 1 ? pages[0] : -1;
  // Only a drop on page 0 left of its centre means the start (-1). A single page dropped after
  // itself or after the page before it would not move: page 3 onto target 2 already sits after
  // page 2. A selection of several pages always asks.
  if (target != 0 || dropX >= centreX) {
    if (single == target || single == target + 1) return question;
    question.target = target;
  } else {
    if (single == 0) return question;
    question.target = -1;
  }
  question.ask = true;
  question.text = moveQuestionText(selection, question.target);
  return question;
}

int keyboardMoveTarget(const Selection& selection, int delta) {
  const int count = static_cast<int>(selection.size());
  if (delta < 0) {
    const int lowest = lowestSelected(selection);
    // With lowest 3 the target is 1, so the pages land after page 1, one place up; lowest 1 gives
    // -1, the start, and lowest 0 cannot move up.
    if (lowest <= 0) return -2;
    return lowest - 2;  // after the page before the one above: -1 is the start
  }
  const int highest = highestSelected(selection);
  // A selection whose last page is the document's last page cannot move down.
  if (highest < 0 || highest >= count - 1) return -2;
  return highest + 1;
}

Selection selectionAfterMove(const Selection& selection, int target) {
  const std::vector<int32_t> order =
      PdfEngine::movedOrder(selection, static_cast<int32_t>(selection.size()), target);
  Selection moved(selection.size(), 0);
  // Each new slot takes the flag of the page that movedOrder places there, so the flags travel
  // with their pages.
  for (std::size_t i = 0; i < order.size() && i < moved.size(); ++i)
    moved[i] = selection[static_cast<std::size_t>(order[i])];
  return moved;
}

}  // namespace vellora::editor
