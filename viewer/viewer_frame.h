// The viewer window: menu bar, labelled toolbar (with or without Archive),
// status bar with the command prompts, and the document pane (QtPdf's
// QPdfView: continuous pages, zoom, page keys). Its commands are the
// document actions; closing it deletes the file the viewer was started
// with and stores the window's place.
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

#include "viewer/viewer_state.h"

class QAction;
class QBuffer;
class QPdfDocument;
class QPdfView;
class QToolBar;

namespace vellora::viewer {

class ViewerFrame : public QMainWindow {
 public:
  explicit ViewerFrame(ViewerState& state, QWidget* parent = nullptr);
  ~ViewerFrame() override;

  // "Vellora - " and the Save As path, else the document's title.
  void updateTitle();
  // Shows the document's current bytes again (after the editor saved).
  void reloadDocument();
  // Moves and sizes the window to the stored place when the rule allows.
  void applyStoredPlacement();

  QAction* action(int commandId) const;
  QToolBar* toolBar() const { return toolBar_; }
  QPdfView* documentView() const { return view_; }
  QPdfDocument* pdfDocument() const { return pdf_; }

  // What the Edit command runs; the viewer is disabled until `done` is
  // called. Unset, Edit is disabled.
  using EditorStarter = std::function<void(ViewerFrame& viewer, std::function<void()> done)>;
  void setEditorStarter(EditorStarter starter);

  // Asks for the Save As name (initial folder, proposed name, filter);
  // empty when cancelled. The system's save dialog unless replaced (tests).
  using SaveDialog = std::function<std::string(const std::string& folder, const std::string& name,
                                               const std::string& filter)>;
  void setSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

  // The command handlers, as the menus and the toolbar call them.
  void saveAsCommand();
  void sendCommand();
  void archiveCommand();
  void editCommand();
  void optionsCommand();
  void helpCommand();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* makeAction(int commandId, int menuTextId, const char* iconName, int fallbackIcon);
  void buildMenus();
  void buildToolBar();
  void editorClosed();

  ViewerState& state_;
  std::map<int, QAction*> actions_;
  QToolBar* toolBar_ = nullptr;
  QPdfView* view_ = nullptr;
  QPdfDocument* pdf_ = nullptr;
  QBuffer* bytes_ = nullptr;
  EditorStarter editorStarter_;
  SaveDialog saveDialog_;
};

}  // namespace vellora::viewer
