#include "viewer/document_actions.h"

#include <cstdio>
#include <unistd.h>

#include "platform/message_box.h"
#include "security/encrypt_file.h"
#include "viewer/strings.h"

namespace vellora::viewer {

namespace {

void showError(const std::string& text) {
  platform::showMessageBox(text, viewerString(kStrError), platform::kMbOk | platform::kMbIconError);
}

void showSaveError(const std::string& path) { showError(formatString(viewerString(kStrErrorSaving), path)); }

// Writes the image to a fresh file beside `path` and renames it over, so a
// full disk or a cut write never leaves half a file under the user's name.
bool writeImageReplacing(const PdfEngine& document, const std::string& path) {
  std::string part = path + ".part";
  for (int n = 1; access(part.c_str(), F_OK) == 0 && n < 1000; ++n) {
    part = path + ".part" + std::to_string(n);
  }
  if (!document.writeImage(part)) {
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool saveCopyTo(ViewerState& state, const std::string& path) {
  if (path.empty()) return false;
  if (path == state.navPath) {
    std::string aside = state.navPath + ".tmpxx.pdf";
    if (std::rename(state.navPath.c_str(), aside.c_str()) == 0) {
      if (state.launchPath == state.navPath) state.launchPath = aside;
      state.navPath = aside;
    }
  }
  if (!state.security.enabled) {
    if (!writeImageReplacing(state.document, path)) {
      showSaveError(path);
      return false;
    }
    return true;
  }
  std::string plain = path + ".TMP";
  if (!writeImageReplacing(state.document, plain)) {
    showSaveError(plain);
    return false;
  }
  // The protected copy is made beside the target and renamed over it, so an
  // encryption that stops half-way leaves the user's earlier file alone.
  std::string encrypted = path + ".enc.part";
  if (!encryptFile(plain, encrypted, state.security)) {
    std::remove(encrypted.c_str());
    showError(viewerString(kStrEncryptionFailed));
    return false;
  }
  if (std::rename(encrypted.c_str(), path.c_str()) != 0) {
    std::remove(encrypted.c_str());
    showSaveError(path);
    return false;
  }
  std::remove(plain.c_str());
  return true;
}

bool saveEditedDocument(ViewerState& state) {
  if (state.navPath.empty()) return false;
  if (!writeImageReplacing(state.document, state.navPath)) {
    showSaveError(state.navPath);
    return false;
  }
  if (state.savedAsPath.empty() || saveCopyTo(state, state.savedAsPath)) {
    state.modified = false;
    state.reloadViewer = true;
    return true;
  }
  return false;
}

}  // namespace vellora::viewer
