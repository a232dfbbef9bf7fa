/*
 * Each page command runs an engine call on state_.document and, only when that succeeds,
 * recordChange appends the engine's new file image to states_ and trims from the front. Undo and
 * redo go through loadState, which reloads one kept image and sets the modified flag by comparing
 * current_ with saved_. open and restart reset the history to a single entry holding the engine's
 * current image.
 */
#include "editor/edit_session.h"

#include "platform/message_box.h"
#include "viewer/document_actions.h"
#include "viewer/strings.h"

namespace vellora::editor {

EditSession::EditSession(viewer::ViewerState& state, std::size_t historyBudget)
    : state_(state), budget_(historyBudget) {
  restart();
}

void EditSession::restart() {
  // One entry, the engine's current image; saved_ is 0 only when the document is unmodified, so a
  // session begun on an edited document never turns clean by undoing.
  states_.assign(1, currentImage());
  current_ = 0;
  saved_ = state_.modified ? -1 : 0;
}

EditSession::Image EditSession::currentImage() const {
  const PdfEngine& engine = state_.document;
  // A missing engine image becomes an empty string, so no entry in states_ is null and each can be
  // sized and compared.
  if (engine.image() == nullptr) return std::make_shared<const std::string>();
  return std::make_shared<const std::string>(engine.image(), static_cast<std::size_t>(engine.imageLength()));
}

std::size_t EditSession::historyBytes() const {
  std::size_t total = 0;
  const std::string* previous = nullptr;
  // Neighbouring entries that share one string are counted once; recordChange shares only with the
  // back entry, so shared entries are always adjacent. Example: sizes 10, 10 (shared), 20 give 30.
  for (const Image& image : states_) {
    if (image.get() != previous) total += image->size();
    previous = image.get();
  }
  return total;
}

void EditSession::recordChange() {
  states_.resize(current_ + 1);  // a change after undo drops what could be redone
  // If the saved state lay among the dropped redo states, no kept state matches the disk: saved_ 3
  // with current_ 1 becomes -1.
  if (saved_ > static_cast<std::ptrdiff_t>(current_)) saved_ = -1;
  const PdfEngine& engine = state_.document;
  const Image& last = states_.back();
  // Unchanged bytes reuse the last pointer instead of a new copy; a null engine image never counts
  // as unchanged.
  const bool same = engine.image() != nullptr && last->size() == static_cast<std::size_t>(engine.imageLength()) &&
                    last->compare(0, last->size(), engine.image(), last->size()) == 0;
  states_.push_back(same ? last : currentImage());
  current_ = states_.size() - 1;
  // Keep within the budget, dropping the oldest states; the current stays.
  while (states_.size() > 1 && historyBytes() > budget_) {
    states_.erase(states_.begin());
    --current_;
    saved_ = saved_ > 0 ? saved_ - 1 : -1;
  }
  state_.modified = true;
}

void EditSession::showOpenError() const {
  platform::showMessageBox(viewer::viewerString(viewer::kStrFileOpenFailed),
                           viewer::viewerString(viewer::kStrFileOpenError), platform::kMbIconError);
}

EditResult EditSession::insertPages(const std::string& path, const Selection& selection) {
  const int lowest = lowestSelected(selection);
  if (lowest < 0) return appendPages(path);
  if (!state_.document.insert(path, lowest)) {
    showOpenError();
    return EditResult::OpenFailed;
  }
  recordChange();
  return EditResult::Changed;
}

EditResult EditSession::appendPages(const std::string& path) {
  if (!state_.document.append(path)) {
    showOpenError();
    return EditResult::OpenFailed;
  }
  recordChange();
  return EditResult::Changed;
}

EditResult EditSession::deletePages(const Selection& selection) {
  const int count = state_.document.pageCount();
  int selected = 0;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < selection.size(); ++i)
    if (selection[static_cast<std::size_t>(i)]) ++selected;
  // count > 0 stops an empty document with nothing selected from matching; selection entries past
  // the page count are ignored.
  if (count > 0 && selected == count) {
    // An empty document can be neither written nor shown.
    platform::showMessageBox(viewer::viewerString(viewer::kStrCannotDeleteAll),
                             viewer::viewerString(viewer::kStrVellora), platform::kMbIconWarning);
    return EditResult::Refused;
  }
  if (!state_.document.deletePages(selection)) return EditResult::Failed;
  recordChange();
  return EditResult::Changed;
}

EditResult EditSession::movePages(const Selection& selection, int target) {
  if (!state_.document.movePages(selection, target)) return EditResult::Failed;
  recordChange();
  return EditResult::Changed;
}

EditResult EditSession::moveByOne(const Selection& selection, int delta, Selection* moved) {
  // Padded or cut to one flag per page, the same vector feeds the target, the move and the
  // resulting selection; a target below -1 means there is nowhere to go.
  Selection sized = selection;
  sized.resize(static_cast<std::size_t>(state_.document.pageCount()), 0);
  const int target = keyboardMoveTarget(sized, delta);
  if (target < -1) return EditResult::Unchanged;
  const EditResult result = movePages(sized, target);
  if (result == EditResult::Changed && moved != nullptr) *moved = selectionAfterMove(sized, target);
  return result;
}

EditResult EditSession::loadState(std::size_t index) {
  const Image image = states_[index];
  if (!state_.document.loadImage(image->data(), image->size())) {
    // Every kept image is one the engine wrote and read; if it is refused
    // now, the document is put back as it was.
    const Image back = states_[current_];
    state_.document.loadImage(back->data(), back->size());
    return EditResult::Failed;
  }
  current_ = index;
  // With saved_ at -1 every state reads as modified.
  state_.modified = static_cast<std::ptrdiff_t>(current_) != saved_;
  return EditResult::Changed;
}

EditResult EditSession::undo() {
  if (!canUndo()) return EditResult::Unchanged;
  return loadState(current_ - 1);
}

EditResult EditSession::redo() {
  if (!canRedo()) return EditResult::Unchanged;
  return loadState(current_ + 1);
}

bool EditSession::save() {
  if (!viewer::saveEditedDocument(state_)) return false;
  // saved_ moves only after a successful write.
  saved_ = static_cast<std::ptrdiff_t>(current_);
  return true;
}

bool EditSession::open(const std::string& path) {
  if (!state_.document.load(path)) {
    // A file that parses badly is installed all the same; put the document
    // back as it was.
    const Image back = states_[current_];
    const PdfEngine& engine = state_.document;
    // The engine is reloaded only when its bytes now differ from the current state.
    const bool untouched = engine.image() != nullptr &&
                           static_cast<std::size_t>(engine.imageLength()) == back->size() &&
                           back->compare(0, back->size(), engine.image(), back->size()) == 0;
    if (!untouched) state_.document.loadImage(back->data(), back->size());
    showOpenError();
    return false;
  }
  state_.navPath = path;
  // modified is cleared before restart, so restart marks the new single state as saved.
  state_.modified = false;
  restart();
  return true;
}

}  // namespace vellora::editor
