/*
 * A main window puts a thumbnail pane and a page pane side by side over the viewer's shared state
 * and document. Every menu item, toolbar button, key and drop calls a handler that asks the
 * EditSession to act and, when it reports Changed, refreshViews rebuilds both panes and sets undo
 * and redo from the history. Opening another file and closing both ask whether to save when the
 * document is modified. The first show adjusts the window so its outer frame fits the placement it
 * was given.
 */
#include "editor/editor_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "editor/edit_session.h"
#include "editor/page_view.h"
#include "options/options_target.h"
#include "options/shell_open.h"
#include "platform/message_box.h"
#include "viewer/strings.h"

namespace vellora::editor {

namespace {

QString text(int id) { return QString::fromStdString(viewer::viewerString(id)); }

// Scale of the thumbnail pane, initial thumbnail width in pixels, and the zoom list with its
// default index 3, 100%; applyZoom reads each item by its leading digits.
constexpr double kThumbnailZoom = 0.1;
constexpr int kSplitterPosition = 260;
const char* const kZoomItems[] = {"200%", "150%", "100%", "80%", "50%", "40%", "20%", "10%"};
constexpr int kDefaultZoomItem = 3;

}  // namespace

EditorFrame::EditorFrame(viewer::ViewerState& state, const QRect& placement, QWidget* parent)
    : QMainWindow(parent), state_(state), session_(std::make_unique<EditSession>(state)) {
  setObjectName(QStringLiteral("editorFrame"));
  thumbnails_ = new PageView;
  thumbnails_->setObjectName(QStringLiteral("thumbnails"));
  pages_ = new PageView;
  pages_->setObjectName(QStringLiteral("pages"));
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->addWidget(thumbnails_);
  splitter_->addWidget(pages_);
  splitter_->setChildrenCollapsible(false);
  // The thumbnail pane keeps its width when the window changes size.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  setCentralWidget(splitter_);

  // buildMenus must run before buildToolbar, which finds the save and help actions by object name,
  // and before updateActions, which uses undo_ and redo_.
  buildMenus();
  buildToolbar();
  statusBar()->showMessage(text(viewer::kStrReady));

  thumbnails_->setPageClickedHandler([this](int page) { pages_->scrollToPage(page); });
  // Both panes send a drag-and-drop move here with the selection flags and the page it goes after.
  auto onDrop = [this](const std::vector<uint8_t>& selection, int target) { movePages(selection, target); };
  thumbnails_->setMoveHandler(onDrop);
  pages_->setMoveHandler(onDrop);

  placement_ = placement;
  resize(placement.size());
  move(placement.topLeft());
  // The page pane gets the rest of the width, at least 1 pixel: width 1000 gives 260 and 740,
  // width 200 gives 260 and 1.
  splitter_->setSizes({kSplitterPosition, std::max(1, placement.width() - kSplitterPosition)});
  setTitle();
  // With no file path the panes stay empty until the first refreshViews.
  if (!state_.navPath.empty()) {
    applyZoom();
    thumbnails_->setDocument(&state_.document, kThumbnailZoom, 2, true);
  }
  updateActions();
}

EditorFrame::~EditorFrame() = default;

void EditorFrame::setClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }

void EditorFrame::buildMenus() {
  // Each menu action is also added to the window with a window-wide shortcut; a promptId of 0
  // gives no status tip.
  auto add = [this](QMenu* menu, const QString& label, const char* name, std::initializer_list<QKeySequence> keys,
                    int promptId, std::function<void()> slot) {
    QAction* action = menu->addAction(label);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(QList<QKeySequence>(keys));
    action->setShortcutContext(Qt::WindowShortcut);
    if (promptId != 0) action->setStatusTip(QString::fromStdString(viewer::promptText(promptId)));
    connect(action, &QAction::triggered, this, std::move(slot));
    addAction(action);
    return action;
  };
  QMenu* file = menuBar()->addMenu(text(viewer::kStrMenuFile));
  QAction* saveAction = add(file, text(viewer::kStrMenuSave), "save", {QKeySequence(Qt::CTRL | Qt::Key_S)},
                      viewer::kCmdSave, [this] { save(); });
  saveAction->setIcon(QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
  // Ctrl+O reaches the command through the accelerator only, as no menu lists it.
  auto* openAction = new QAction(this);
  openAction->setObjectName(QStringLiteral("open"));
  openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(openAction, &QAction::triggered, this, [this] { open(); });
  addAction(openAction);
  file->addSeparator();
  add(file, text(viewer::kStrMenuClose), "close", {}, viewer::kCmdExit, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(text(viewer::kStrMenuEdit));
  add(edit, text(viewer::kStrMenuInsertPages), "insertPages", {}, viewer::kCmdInsertPages, [this] { insertPages(); });
  add(edit, text(viewer::kStrMenuAppendPages), "appendPages", {}, viewer::kCmdAppendPages, [this] { appendPages(); });
  add(edit, text(viewer::kStrMenuDeletePages), "deletePages", {QKeySequence(Qt::Key_Delete)},
      viewer::kCmdDeletePages, [this] { deletePages(); });
  edit->addSeparator();
  // undo_ and redo_ are kept so updateActions can enable them from the session.
  undo_ = add(edit, text(viewer::kStrUndo), "undo",
              {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}, 0, [this] { undo(); });
  undo_->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
  redo_ = add(edit, text(viewer::kStrRedo), "redo",
              {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, 0,
              [this] { redo(); });
  redo_->setIcon(QIcon::fromTheme(QStringLiteral("edit-redo")));
  edit->addSeparator();
  QAction* all = edit->addAction(text(viewer::kStrSelectAll));
  all->setObjectName(QStringLiteral("selectAll"));
  all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  // Select All acts on the thumbnail pane, whose selection every page command reads.
  connect(all, &QAction::triggered, this, [this] { thumbnails_->selectAll(); });
  addAction(all);
  QAction* up = edit->addAction(text(viewer::kStrMovePagesUp));
  up->setObjectName(QStringLiteral("movePagesUp"));
  up->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::CTRL | Qt::Key_Up)});
  connect(up, &QAction::triggered, this, [this] { moveByOne(-1); });
  addAction(up);
  QAction* down = edit->addAction(text(viewer::kStrMovePagesDown));
  down->setObjectName(QStringLiteral("movePagesDown"));
  down->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::CTRL | Qt::Key_Down)});
  connect(down, &QAction::triggered, this, [this] { moveByOne(1); });
  addAction(down);

  QMenu* helpMenu = menuBar()->addMenu(text(viewer::kStrMenuHelp));
  QAction* about = add(helpMenu, text(viewer::kStrMenuAbout), "help", {}, viewer::kCmdHelp, [this] { help(); });
  about->setIcon(QIcon::fromTheme(QStringLiteral("help-browser"), style()->standardIcon(QStyle::SP_DialogHelpButton)));
}

void EditorFrame::buildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("toolbar"));
  bar->setObjectName(QStringLiteral("toolbar"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // One string holds the toolbar labels split by '|': first Save, then Help; value() yields an
  // empty label when one is missing.
  const QStringList labels = text(viewer::kStrEditorLabels).split(QLatin1Char('|'));
  QAction* saveAction = findChild<QAction*>(QStringLiteral("save"));
  QAction* helpAction = findChild<QAction*>(QStringLiteral("help"));
  // The toolbar buttons are separate actions that borrow the menu actions' icons and status tip
  // and call the same handlers.
  auto* saveButton = new QAction(saveAction->icon(), labels.value(0), this);
  saveButton->setObjectName(QStringLiteral("toolbarSave"));
  saveButton->setToolTip(QString::fromStdString(viewer::tooltipText(viewer::kCmdSave)));
  saveButton->setStatusTip(saveAction->statusTip());
  connect(saveButton, &QAction::triggered, this, [this] { save(); });
  bar->addAction(saveButton);
  bar->addSeparator();
  auto* helpButton = new QAction(helpAction->icon(), labels.value(1), this);
  helpButton->setObjectName(QStringLiteral("toolbarHelp"));
  helpButton->setToolTip(QString::fromStdString(viewer::tooltipText(viewer::kCmdHelp)));
  connect(helpButton, &QAction::triggered, this, [this] { help(); });
  bar->addAction(helpButton);
  bar->addSeparator();

  zoom_ = new QComboBox;
  zoom_->setObjectName(QStringLiteral("zoom"));
  zoom_->setToolTip(text(viewer::kStrZoom));
  for (const char* item : kZoomItems) zoom_->addItem(QString::fromLatin1(item));
  // The default is set before the signal is connected, so building the box calls no applyZoom.
  zoom_->setCurrentIndex(kDefaultZoomItem);
  zoom_->setFocusPolicy(Qt::ClickFocus);
  connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { applyZoom(); });
  bar->addWidget(zoom_);
}

void EditorFrame::setTitle() {
  QString title = text(viewer::kStrVellora) + QStringLiteral(" - ");
  title += QString::fromStdString(state_.savedAsPath.empty() ? state_.docName : state_.savedAsPath);
  title += QStringLiteral(" * ");
  setWindowTitle(title);
}

void EditorFrame::applyZoom() {
  // The leading digits of the chosen item, in per cent.
  const QString item = zoom_->currentText();
  // "150%" yields 150 and a scale of 1.5; an item that starts with no digit gives 0.
  int percent = 0;
  for (QChar c : item) {
    if (!c.isDigit()) break;
    percent = percent * 10 + c.digitValue();
  }
  pages_->setDocument(&state_.document, percent * 0.01, 1, false);
  pages_->setFocus();
}

void EditorFrame::refreshViews() {
  applyZoom();
  // Called after every change the session reports, so both panes show the engine's new pages and
  // undo and redo match the history.
  thumbnails_->setDocument(&state_.document, kThumbnailZoom, 2, true);
  updateActions();
}

void EditorFrame::updateActions() {
  undo_->setEnabled(session_->canUndo());
  redo_->setEnabled(session_->canRedo());
}

std::string EditorFrame::chooseFile() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("chooseFile"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  QString all = text(viewer::kStrAllFilesFilter);
  all.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));  // "*.*" misses names without a dot here
  dialog.setNameFilters({text(viewer::kStrPdfFilesFilter), all});
  // Empty when the dialog is cancelled; every caller takes an empty path as cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

void EditorFrame::save() {
  // The result is not used; updateActions runs either way.
  session_->save();
  updateActions();
}

void EditorFrame::open() {
  // No opens the other file without saving, so the edits are lost; Cancel or a failed save keeps
  // this document.
  if (state_.modified) {
    const int answer =
        platform::showMessageBox(viewer::viewerString(viewer::kStrSaveChanges), viewer::viewerString(viewer::kStrVellora),
                                 platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (answer == platform::kIdCancel) return;
    // Yes saves first, as the same question does on closing.
    if (answer == platform::kIdYes && !session_->save()) return;
  }
  const std::string path = chooseFile();
  if (path.empty()) return;
  // On failure the session has put the document back and shown the error, so nothing here changes.
  if (!session_->open(path)) return;
  state_.reloadViewer = true;  // the viewer shows navPath, which is now this file
  setTitle();
  refreshViews();
}

void EditorFrame::insertPages() {
  const Selection selection = thumbnails_->selection();
  const std::string path = chooseFile();
  if (path.empty()) return;
  if (session_->insertPages(path, selection) == EditResult::Changed) refreshViews();
}

void EditorFrame::appendPages() {
  const std::string path = chooseFile();
  if (path.empty()) return;
  if (session_->appendPages(path) == EditResult::Changed) refreshViews();
}

void EditorFrame::deletePages() {
  if (session_->deletePages(thumbnails_->selection()) == EditResult::Changed) refreshViews();
}

void EditorFrame::movePages(const std::vector<uint8_t>& selection, int target) {
  if (session_->movePages(selection, target) == EditResult::Changed) refreshViews();
}

void EditorFrame::moveByOne(int delta) {
  Selection moved;
  if (session_->moveByOne(thumbnails_->selection(), delta, &moved) != EditResult::Changed) return;
  refreshViews();
  // A keyboard move keeps the moved pages selected, so the key can repeat.
  thumbnails_->setSelection(moved);
  // Moving up scrolls to the topmost moved page, moving down to the bottommost, the edge that
  // leads the move.
  const int first = delta < 0 ? lowestSelected(moved) : highestSelected(moved);
  thumbnails_->scrollToPage(first);
}

void EditorFrame::undo() {
  if (session_->undo() == EditResult::Changed) refreshViews();
}

void EditorFrame::redo() {
  if (session_->redo() == EditResult::Changed) refreshViews();
}

void EditorFrame::help() {
  // Help takes only the printer, port and registry from the viewer's state; the second argument is
  // left empty.
  options::OptionsTarget target;
  target.printerName = state_.printerName;
  target.portName = state_.portName;
  target.registry = state_.registry;
  options::openHelp(target, std::string());
}

void EditorFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // placed_ limits the correction to the first show.
  if (placed_) return;
  placed_ = true;
  // The placement is the viewer's outer frame; once the window system has
  // put its frame around this window, take that frame out of the size.
  QTimer::singleShot(0, this, [this] {
    // Example: a placement of 800x600 with a frame of 810x630 around an 800x600 window gives
    // margins of 10x30 and a size of 790x570; no margins means the frame is not known yet, and
    // nothing changes.
    const QSize margins = frameGeometry().size() - geometry().size();
    if (margins.width() <= 0 && margins.height() <= 0) return;
    resize(placement_.size() - margins);
    move(placement_.topLeft());
  });
}

void EditorFrame::closeEvent(QCloseEvent* event) {
  if (state_.modified) {
    const int answer =
        platform::showMessageBox(viewer::viewerString(viewer::kStrSaveChanges), viewer::viewerString(viewer::kStrVellora),
                                 platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (answer == platform::kIdCancel) {
      event->ignore();
      return;
    }
    if (answer == platform::kIdYes) {
      // A failed save has shown its message; staying open keeps the edits
      // where the user can try again.
      if (!session_->save()) {
        event->ignore();
        return;
      }
    } else if (!state_.document.load(state_.navPath)) {
      platform::showMessageBox(viewer::viewerString(viewer::kStrFileOpenFailed),
                               viewer::viewerString(viewer::kStrFileOpenError), platform::kMbIconError);
    }
  }
  event->accept();
  // closedNotified_ lets the handler run once even if close events arrive again.
  if (!closedNotified_) {
    closedNotified_ = true;
    if (closed_) closed_();
  }
}

}  // namespace vellora::editor
