// The page-editing commands of one editor window against the viewer's
// document, with undo and redo.
//
// Every command that changes the document leaves a new file image in the
// engine; the session keeps the images in a history (shared, so a command
// that changes nothing costs no copy). Undo and redo load a kept image
// back, so the document returns to exactly the bytes the engine wrote
// then. The history is bounded by a byte budget: the oldest states go
// first, the current one always stays.
//
// `modified` follows the history: a command sets it, Save clears it, and
// undoing or redoing to the state last saved clears it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/page_selection.h"
#include "viewer/viewer_state.h"

namespace vellora::editor {

enum class EditResult {
  Changed,     // the document changed (or, for Delete with nothing selected, counts as changed)
  Unchanged,   // nothing to do (a keyboard move at the end, undo with nothing to undo)
  OpenFailed,  // the other file was refused; the open-error box was shown
  Refused,     // deleting every page: the message was shown
  Failed,      // the engine could not do it; nothing changed
};

class EditSession {
 public:
  static constexpr std::size_t kHistoryBudget = std::size_t{256} << 20;  // bytes of kept images

  explicit EditSession(viewer::ViewerState& state, std::size_t historyBudget = kHistoryBudget);

  // Insert after the lowest selected page; Append when none is selected.
  EditResult insertPages(const std::string& path, const Selection& selection);
  EditResult appendPages(const std::string& path);
  EditResult deletePages(const Selection& selection);
  // After page `target`; -1: to the start.
  EditResult movePages(const Selection& selection, int target);
  // Up (-1) or down (+1) by one page; `moved` (optional) gets the selection
  // of the moved pages in their new places.
  EditResult moveByOne(const Selection& selection, int delta, Selection* moved);

  EditResult undo();
  EditResult redo();
  bool canUndo() const { return current_ > 0; }
  bool canRedo() const { return current_ + 1 < states_.size(); }

  // The editor's Save: writes over navPath and refreshes the Save As copy.
  bool save();
  // Opens another file in place of the document: a fresh history. False
  // (with the open-error box) when the engine refuses it.
  bool open(const std::string& path);
  // The document was loaded again from its file (the edits dropped).
  void restart();

  std::size_t historySize() const { return states_.size(); }
  std::size_t historyBytes() const;

 private:
  using Image = std::shared_ptr<const std::string>;
  Image currentImage() const;
  void recordChange();
  EditResult loadState(std::size_t index);
  void showOpenError() const;

  viewer::ViewerState& state_;
  std::size_t budget_;
  std::vector<Image> states_;
  std::size_t current_ = 0;
  // The state that matches the file on disk; none when the document was
  // already modified when the session began.
  std::ptrdiff_t saved_ = -1;
};

}  // namespace vellora::editor
