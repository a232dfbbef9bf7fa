// The viewer from its settings to its exit code, once the command line is
// read and Qt is up: -config shows only the options sheet (0); a file that
// cannot be shown gives the open-error box (0, the file kept); otherwise
// the window runs until it is closed (1).
#pragma once

#include <functional>

#include "viewer/viewer_state.h"

namespace vellora::viewer {

class ViewerFrame;

// Edit opens the page editor at the viewer's place; the viewer is
// disabled until it closes.
void connectEditor(ViewerFrame& frame, ViewerState& state);

// `shown` (tests, the editor's wiring) is called with the window once it
// is on the screen, before the event loop runs.
int runViewerProgram(ViewerState& state, const std::function<void(ViewerFrame&)>& shown = {});

}  // namespace vellora::viewer
