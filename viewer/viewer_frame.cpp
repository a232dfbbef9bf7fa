/*
 * Builds the viewer window around a QPdfView and routes its commands to the document actions on
 * the shared ViewerState. makeAction registers each menu command in actions_ by command id.
 * buildToolBar then makes its own labelled buttons, which forward to those actions and follow
 * their enabled state, so buildMenus must run first; setEditorStarter({}) comes last so that the
 * disabled Edit reaches the toolbar. The pane reads the engine's bytes through a QBuffer, which
 * reloadDocument replaces after the editor saves. Closing deletes the launch file and the outgoing
 * copies and stores the window's place.
 */
#include "viewer/viewer_frame.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenuBar>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <cstdio>

#include "options/options_sheet.h"
#include "options/shell_open.h"
#include "viewer/document_actions.h"
#include "viewer/startup.h"
#include "viewer/strings.h"

namespace vellora::viewer {

namespace {

QString text(int id) { return QString::fromStdString(viewerString(id)); }

// Toolbar labels come from one string split at '|'; one trailing empty part is dropped, so "Save
// As|Send|" gives two labels.
QStringList labels(int id) {
  QStringList list = text(id).split('|');
  if (!list.isEmpty() && list.back().isEmpty()) list.removeLast();
  return list;
}

// The options sheet and help get the port, printer and store that the viewer runs with.
options::OptionsTarget optionsTarget(const ViewerState& state) {
  options::OptionsTarget target;
  target.printerName = state.printerName;
  target.portName = state.portName;
  target.registry = state.registry;
  return target;
}

// Each zoom step multiplies or divides the factor by this value: 1.0 becomes 1.25, then 1.5625.
constexpr double kZoomStep = 1.25;

}  // namespace

ViewerFrame::ViewerFrame(ViewerState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
  setObjectName("ViewerFrame");
  buildMenus();
  buildToolBar();
  statusBar()->showMessage(text(kStrReady));
  // The status bar falls back to "Ready" whenever a prompt is cleared.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
    if (message.isEmpty()) statusBar()->showMessage(text(kStrReady));
  });
  // Ctrl+N is taken and does nothing, so no other handler sees it.
  auto* newShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
  connect(newShortcut, &QShortcut::activated, this, [] {});

  pdf_ = new QPdfDocument(this);
  view_ = new QPdfView(this);
  view_->setObjectName("DocumentView");
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setDocument(pdf_);
  setCentralWidget(view_);
  reloadDocument();
  updateTitle();
  setEditorStarter({});
}

ViewerFrame::~ViewerFrame() = default;

QAction* ViewerFrame::makeAction(int commandId, int menuTextId, const char* iconName, int fallbackIcon) {
  // fallbackIcon is a QStyle::StandardPixmap value, used when the theme has no icon of that name.
  QIcon fallback = style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallbackIcon));
  auto* act = new QAction(QIcon::fromTheme(iconName, fallback), text(menuTextId), this);
  // The menu text comes from menuTextId, while the prompt and tooltip come from the command id's
  // own string, split at its line feed.
  act->setStatusTip(QString::fromStdString(promptText(commandId)));
  act->setToolTip(QString::fromStdString(tooltipText(commandId)));
  // action() and the toolbar look commands up under this id; a second action with the same id
  // replaces the first in the map.
  actions_[commandId] = act;
  return act;
}

QAction* ViewerFrame::action(int commandId) const {
  auto it = actions_.find(commandId);
  // Returns null for a command id that makeAction never registered.
  return it == actions_.end() ? nullptr : it->second;
}

void ViewerFrame::buildMenus() {
  QAction* saveAs = makeAction(kCmdSaveAs, kStrMenuSaveAs, "document-save-as", QStyle::SP_DialogSaveButton);
  QAction* send = makeAction(kCmdSend, kStrMenuSend, "mail-send", QStyle::SP_ArrowForward);
  QAction* archive = makeAction(kCmdArchive, kStrMenuArchive, "folder-documents", QStyle::SP_DirIcon);
  QAction* exit = makeAction(kCmdExit, kStrMenuExit, "application-exit", QStyle::SP_DialogCloseButton);
  QAction* edit = makeAction(kCmdEdit, kStrMenuEditPdf, "document-edit", QStyle::SP_FileDialogDetailedView);
  QAction* opts =
      makeAction(kCmdOptions, kStrMenuOptions, "preferences-system", QStyle::SP_FileDialogInfoView);
  QAction* help = makeAction(kCmdHelp, kStrMenuAbout, "help-browser", QStyle::SP_DialogHelpButton);
  connect(saveAs, &QAction::triggered, this, &ViewerFrame::saveAsCommand);
  connect(send, &QAction::triggered, this, &ViewerFrame::sendCommand);
  connect(archive, &QAction::triggered, this, &ViewerFrame::archiveCommand);
  connect(exit, &QAction::triggered, this, &QWidget::close);
  connect(edit, &QAction::triggered, this, &ViewerFrame::editCommand);
  connect(opts, &QAction::triggered, this, &ViewerFrame::optionsCommand);
  connect(help, &QAction::triggered, this, &ViewerFrame::helpCommand);

  QMenu* file = menuBar()->addMenu(text(kStrMenuFile));
  file->addAction(saveAs);
  file->addSeparator();
  file->addAction(send);
  file->addAction(archive);
  file->addSeparator();
  file->addAction(exit);
  QMenu* editMenu = menuBar()->addMenu(text(kStrMenuEdit));
  editMenu->addSeparator();
  editMenu->addAction(edit);
  editMenu->addAction(opts);

  // The document pane's own commands: what a reader of a PDF expects.
  QMenu* view = menuBar()->addMenu(text(kStrMenuView));
  QAction* zoomIn = view->addAction(QIcon::fromTheme("zoom-in"), text(kStrZoomIn));
  zoomIn->setShortcuts(QKeySequence::ZoomIn);
  connect(zoomIn, &QAction::triggered, this, [this] {
    // Leaves fit-to-width first, so the factor set next stays in force until Fit Width is chosen
    // again.
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setZoomFactor(view_->zoomFactor() * kZoomStep);
  });
  QAction* zoomOut = view->addAction(QIcon::fromTheme("zoom-out"), text(kStrZoomOut));
  zoomOut->setShortcuts(QKeySequence::ZoomOut);
  connect(zoomOut, &QAction::triggered, this, [this] {
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setZoomFactor(view_->zoomFactor() / kZoomStep);
  });
  QAction* fit = view->addAction(QIcon::fromTheme("zoom-fit-width"), text(kStrFitWidth));
  fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  connect(fit, &QAction::triggered, this, [this] { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
  view->addSeparator();
  QAction* next = view->addAction(QIcon::fromTheme("go-next"), text(kStrNextPage));
  next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  connect(next, &QAction::triggered, this, [this] {
    int page = view_->pageNavigator()->currentPage();
    // Page numbers are zero-based; on the last page nothing happens, and the jump keeps the
    // current zoom.
    if (page + 1 < pdf_->pageCount()) view_->pageNavigator()->jump(page + 1, {}, view_->zoomFactor());
  });
  QAction* previous = view->addAction(QIcon::fromTheme("go-previous"), text(kStrPreviousPage));
  previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  connect(previous, &QAction::triggered, this, [this] {
    int page = view_->pageNavigator()->currentPage();
    if (page > 0) view_->pageNavigator()->jump(page - 1, {}, view_->zoomFactor());
  });

  QMenu* helpMenu = menuBar()->addMenu(text(kStrMenuHelp));
  helpMenu->addAction(help);
}

void ViewerFrame::buildToolBar() {
  toolBar_ = addToolBar(QString());
  toolBar_->setObjectName("ViewerToolBar");
  toolBar_->setMovable(false);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolBar_->setIconSize(QSize(32, 32));
  // A 0 marks a separator; every other entry is a command id already made by buildMenus.
  std::vector<int> items = {kCmdSaveAs, 0, kCmdSend, kCmdEdit};
  if (state_.showCorvaultButton) items.push_back(kCmdArchive);
  items.push_back(kCmdOptions);
  items.push_back(kCmdHelp);
  // The label list must match the buttons in order: six labels with Archive, five without.
  QStringList names = labels(state_.showCorvaultButton ? kStrViewerLabelsWithArchive : kStrViewerLabels);
  int label = 0;
  for (int id : items) {
    if (id == 0) {
      toolBar_->addSeparator();
      continue;
    }
    // The toolbar shows its own label for a command, the menu keeps its text.
    auto* button = new QAction(actions_[id]->icon(), label < names.size() ? names[label] : QString(), this);
    ++label;
    button->setToolTip(actions_[id]->toolTip());
    button->setStatusTip(actions_[id]->statusTip());
    button->setObjectName(QString("toolbar-%1").arg(id));
    connect(button, &QAction::triggered, actions_[id], &QAction::trigger);
    // The button copies only later changes of the action's enabled state, which is why Edit is
    // disabled after the toolbar is built.
    connect(actions_[id], &QAction::enabledChanged, button, &QAction::setEnabled);
    toolBar_->addAction(button);
  }
}

void ViewerFrame::setEditorStarter(EditorStarter starter) {
  editorStarter_ = std::move(starter);
  // Needs the Edit action made by buildMenus; an empty starter disables Edit, and its toolbar
  // button with it.
  action(kCmdEdit)->setEnabled(static_cast<bool>(editorStarter_));
}

void ViewerFrame::updateTitle() {
  // Once a Save As has succeeded, its path is the title; otherwise docName is.
  const std::string& shown = state_.savedAsPath.empty() ? state_.docName : state_.savedAsPath;
  setWindowTitle(text(kStrVellora) + " - " + QString::fromStdString(shown));
}

void ViewerFrame::reloadDocument() {
  // The pane shows the engine's bytes, so it never reads a file that
  // changed (or vanished) after the engine took it.
  pdf_->close();
  // Deleted only after pdf_ was closed above, so the document no longer reads from it; the new
  // buffer is parented to the window.
  delete bytes_;
  bytes_ = new QBuffer(this);
  bytes_->setData(state_.document.image(), state_.document.imageLength());
  bytes_->open(QIODevice::ReadOnly);
  pdf_->load(bytes_);
}

void ViewerFrame::applyStoredPlacement() {
  QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry() : QRect();
  if (!storedPlacementApplies(state_.windowX, state_.windowY, screen.width(), screen.height())) return;
  move(state_.windowX, state_.windowY);
  resize(state_.windowWidth, state_.windowHeight);
}

void ViewerFrame::saveAsCommand() {
  std::string filter = saveAsFilter(state_.defaultExtension);
  std::string folder = lastDirectory(state_);
  std::string chosen;
  // A dialog set by setSaveDialog replaces the system one; both propose folder/fileName.
  if (saveDialog_) {
    chosen = saveDialog_(folder, state_.fileName, filter);
  } else {
    chosen = QFileDialog::getSaveFileName(this, withoutMnemonic(viewerString(kStrMenuSaveAs)).c_str(),
                                          QString::fromStdString(folder + "/" + state_.fileName),
                                          QString::fromStdString(filter))
                 .toStdString();
  }
  // An empty answer means cancel: nothing is saved and the title stays; the title changes only
  // when saveAs reports success.
  if (chosen.empty()) return;
  if (saveAs(state_, chosen)) updateTitle();
}

void ViewerFrame::sendCommand() {
  sendDocument(state_);
  // Brings the viewer back to the front once sendDocument returns.
  activateWindow();
}

void ViewerFrame::archiveCommand() { archiveDocument(state_); }

void ViewerFrame::editCommand() {
  if (!editorStarter_) return;
  // The whole window stays disabled until the editor calls done, which runs editorClosed.
  setEnabled(false);
  // Cleared first, so that only a save during this editor session makes editorClosed reload the
  // pane.
  state_.reloadViewer = false;
  editorStarter_(*this, [this] { editorClosed(); });
}

void ViewerFrame::editorClosed() {
  setEnabled(true);
  if (state_.reloadViewer) reloadDocument();
  updateTitle();
  activateWindow();
}

void ViewerFrame::optionsCommand() { options::runOptionsSheet(optionsTarget(state_), state_.security, this); }

void ViewerFrame::helpCommand() { options::openHelp(optionsTarget(state_), ""); }

void ViewerFrame::closeEvent(QCloseEvent* event) {
  // The file the viewer was started with and every copy handed to the mail client are deleted;
  // failures of std::remove are ignored.
  if (!state_.launchPath.empty()) std::remove(state_.launchPath.c_str());
  for (const std::string& copy : state_.outgoingCopies) std::remove(copy.c_str());
  state_.outgoingCopies.clear();
  // Nothing is stored for a minimized or hidden window, or in -config mode, so the last normal
  // place is kept.
  if (!state_.configMode && !isMinimized() && isVisible()) {
    storePlacement(state_, x(), y(), width(), height());
  }
  event->accept();
}

}  // namespace vellora::viewer
