// What the viewer reads before it shows anything: the port's settings, the
// archive client's folder and the protection settings, and the rules that
// place the window and name the shown file.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/viewer_state.h"

namespace vellora::viewer {

// Reads, in this order: DefaultExtension, installDir (a separator added
// when it has none at its end), xpos, ypos, cx, cy, showCorvaultButton, the
// archive client's folder (from adminAppExe) and the security settings.
// When the store cannot be opened, shows "vellview - failed to open
// registry!!!" and leaves every field as it was; false then.
bool readStartupSettings(ViewerState& state);

// The folder of the archive client program: the text before the last '\'
// or '/' of adminAppExe, empty when there is none.
std::string archiveClientDirectoryOf(const std::string& adminAppExe);

// The last component of navPath, or empty when its last separator is its
// first character or it has none (the file name is then unknown).
std::string fileNameOf(const std::string& navPath);

// The text before the last '\' or '/' of a path (empty when there is none).
std::string directoryOf(const std::string& path);

// Loads navPath into the document. A path that names no regular file (a
// folder, a pipe: nothing to wait for) fails as a damaged file does.
bool openShownFile(ViewerState& state);

// Whether a stored position is used: x not -1, x below the width and y
// below the height of the virtual screen (no lower bound).
bool storedPlacementApplies(int32_t x, int32_t y, int32_t screenWidth, int32_t screenHeight);

// Stores the window rectangle as xpos, ypos, cx, cy.
void storePlacement(ViewerState& state, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace vellora::viewer
