/*
 * Runs the viewer from its stored settings to the end of the event loop, and wires the Edit
 * command to open the page editor.
 */
#include "viewer/viewer_program.h"

#include <QApplication>

#include "editor/editor_frame.h"
#include "options/options_sheet.h"
#include "platform/message_box.h"
#include "viewer/startup.h"
#include "viewer/strings.h"
#include "viewer/viewer_frame.h"

namespace vellora::viewer {

void connectEditor(ViewerFrame& frame, ViewerState& state) {
  frame.setEditorStarter([&state](ViewerFrame& viewer, std::function<void()> done) {
    // The editor opens over the viewer's frame geometry and deletes itself when closed; its closed
    // handler is done, which re-enables the viewer.
    auto* editor = new editor::EditorFrame(state, viewer.frameGeometry());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setClosedHandler(std::move(done));
    editor->show();
    editor->raise();
    editor->activateWindow();
  });
}

int runViewerProgram(ViewerState& state, const std::function<void(ViewerFrame&)>& shown) {
  readStartupSettings(state);
  if (state.configMode) {
    options::OptionsTarget target;
    target.printerName = state.printerName;
    target.portName = state.portName;
    target.registry = state.registry;
    options::runOptionsSheet(target, state.security, nullptr);
    return 0;
  }
  // launchPath and fileName are fixed before the file is opened, so later changes of navPath alter
  // neither.
  state.launchPath = state.navPath;
  state.fileName = fileNameOf(state.navPath);
  if (!openShownFile(state)) {
    platform::showMessageBox(viewerString(kStrFileOpenFailed), viewerString(kStrFileOpenError),
                             platform::kMbOk | platform::kMbIconError);
    return 0;
  }
  ViewerFrame frame(state);
  connectEditor(frame, state);
  // This default size holds only when applyStoredPlacement, called after show, finds no usable
  // stored place.
  frame.resize(900, 1000);
  frame.show();
  frame.applyStoredPlacement();
  frame.updateTitle();
  if (shown) shown(frame);
  QApplication::exec();
  return 1;
}

}  // namespace vellora::viewer
