// The selection of a page view (one byte per page, 1 = selected), how the
// mouse changes it, and the question a drag asks before it moves pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::editor {

using Selection = std::vector<uint8_t>;

enum class ClickModifier { None, Shift, Control };

// A left click on `page` (-1: beside every page). Shift selects the range
// from the lowest selected page to the hit page (a plain click when nothing
// is selected); Control adds the page; a plain click selects only the page;
// a click beside the pages clears everything.
void applyClick(Selection& selection, int page, ClickModifier modifier);

bool anySelected(const Selection& selection);
int lowestSelected(const Selection& selection);   // -1 when none
int highestSelected(const Selection& selection);  // -1 when none
std::vector<int> selectedPages(const Selection& selection);

// What a drop asks: whether to ask at all, where the pages would go (the
// page index to put them after; -1 the start) and the question's text.
struct MoveQuestion {
  bool ask = false;
  int target = -1;
  std::string text;
};

// The drop onto target page `target` (whose centre's x is `centreX`) at
// `dropX`, for a document of `pageCount` pages. A one-page document and a
// single page dropped where it already is ask nothing.
MoveQuestion moveQuestion(const Selection& selection, int target, int dropX, int centreX, int pageCount);

// The text of the question in the user's language: "Do you wish to move
// pages [1, 3] to after page 5?" or "... to the start of the document?".
std::string moveQuestionText(const Selection& selection, int target);

// The target of a keyboard move of the selection by one page up (delta -1)
// or down (+1): -1 for the start, -2 when the selection cannot move that
// way (nothing selected, or already at that end).
int keyboardMoveTarget(const Selection& selection, int delta);

// The selection after the selected pages were moved after `target`: the
// same number of pages, now side by side where they landed.
Selection selectionAfterMove(const Selection& selection, int target);

}  // namespace vellora::editor
