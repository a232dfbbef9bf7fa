// What the viewer and the editor do with the document as a whole: the copy
// the user keeps (with the port's protection), Save As, the outgoing file
// for mail and archive, Send, Archive, text extraction for the archive
// client, and the editor's Save. Messages go through the platform's
// message boxes; the window that owns them is the program's business.
#pragma once

#include <string>

#include "viewer/viewer_state.h"

namespace vellora::viewer {

// Writes the document to `path` as the user gets it: protected when the
// security settings say so (a plain ".TMP" copy beside it, encrypted into
// `path`, then removed). A target equal to navPath first moves the shown
// file aside to navPath + ".tmpxx.pdf". Shows string 5 or 26 on failure.
// Nothing half-written is left under `path`.
bool saveCopyTo(ViewerState& state, const std::string& path);

// The editor's Save: writes the document over navPath (a new file renamed
// over it, so a failure loses nothing), then refreshes the Save As copy.
// On success clears `modified` and sets `reloadViewer`. True when saved.
bool saveEditedDocument(ViewerState& state);

}  // namespace vellora::viewer
