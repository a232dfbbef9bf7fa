// The editor window: thumbnails on the left, the zoomed pages on the right,
// the page-editing commands with undo and redo, and Save over the shown
// file. The viewer makes one from the document's current state each time
// the user chooses Edit, and is disabled until it closes.
#pragma once

#include <QMainWindow>
#include <QRect>

#include <functional>
#include <memory>

#include "viewer/viewer_state.h"

class QAction;
class QComboBox;
class QSplitter;

namespace vellora::editor {

class EditSession;
class PageView;

class EditorFrame : public QMainWindow {
 public:
  // Built from the document's current state, placed at `placement` (the
  // viewer window's frame geometry).
  EditorFrame(viewer::ViewerState& state, const QRect& placement, QWidget* parent = nullptr);
  ~EditorFrame() override;
  // Called once, after the editor has really closed (not when the close was
  // cancelled).
  void setClosedHandler(std::function<void()> handler);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildMenus();
  void buildToolbar();
  void setTitle();
  void applyZoom();
  void refreshViews();
  void updateActions();
  std::string chooseFile();

  void save();
  void open();
  void insertPages();
  void appendPages();
  void deletePages();
  void movePages(const std::vector<uint8_t>& selection, int target);
  void moveByOne(int delta);
  void undo();
  void redo();
  void help();

  viewer::ViewerState& state_;
  std::unique_ptr<EditSession> session_;
  PageView* thumbnails_ = nullptr;
  PageView* pages_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QComboBox* zoom_ = nullptr;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QRect placement_;
  bool placed_ = false;
  std::function<void()> closed_;
  bool closedNotified_ = false;
};

}  // namespace vellora::editor
