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

// Save As's file-type filter for a default extension such as ".pdf":
// "PDF Files (*.pdf)", or all files when the extension is empty.
std::string saveAsFilter(const std::string& defaultExtension);

// The chosen name with the default extension appended unless it already
// ends with it (without regard to case) and is longer than it.
std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension);

// The folder Save As starts in and the outgoing copy goes to: LastDir when
// it names an absolute folder, else the user's home folder (the stored
// default "c:" names no folder here).
std::string lastDirectory(ViewerState& state);

// Save As after the user chose `chosenPath`: stores LastDir, applies the
// extension rule, writes the copy and remembers it as savedAsPath.
bool saveAs(ViewerState& state, const std::string& chosenPath);

// The file Send and Archive hand on: the Save As copy, or a protected copy
// of the shown file in the last folder under the shown file's name (or,
// when a file of that name is there, a free name beside it, which is then
// temporary). Empty when there is nothing to hand on or the copy failed.
struct OutgoingFile {
  std::string path;
  bool temporary = false;
};
OutgoingFile prepareOutgoingFile(ViewerState& state);

// A free name in `directory` for `fileName`: the name itself when no file
// has it, else "name (2).ext", "name (3).ext", ...
std::string freeNameIn(const std::string& directory, const std::string& fileName);

// Send: the outgoing file to the mail client through the Simple MAPI
// sender with the port's mail settings. A temporary copy is kept until the
// viewer closes (recorded in state.outgoingCopies): a mail client started
// through xdg-email reads the attachment after the sender has returned.
bool sendDocument(ViewerState& state);

// Archive: the archive client library from installDir (libombrosnd.so),
// its three functions, the text extraction, then the client's session.
bool archiveDocument(ViewerState& state);

// Runs pdftotext (from `directory` when it has one, else poppler's on the
// PATH) in pdfPath's folder on the last components of the two paths, and
// waits for it. String 3 when it cannot be started.
bool extractText(const std::string& directory, const std::string& pdfPath, const std::string& textPath);

}  // namespace vellora::viewer
