/*
 * Carries out the viewer's whole-document commands on a shared ViewerState: saving copies, Save
 * As, handing a file to mail or the archive client, and the editor's Save. Every write of the
 * document goes through writeImageReplacing, which writes a side file and renames it over the
 * target, and saveCopyTo adds the port's encryption on top of it. prepareOutgoingFile returns the
 * Save As copy or writes a fresh copy under a free name, which sendDocument and archiveDocument
 * then pass on. Errors are reported through platform message boxes with viewer strings.
 */
#include "viewer/document_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "mail/mapi_mail_sender.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "security/encrypt_file.h"
#include "settings/registry_layout.h"
#include "viewer/archive_client.h"
#include "viewer/startup.h"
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
  // Tries path.part first, then path.part1 and so on, stopping at path.part999.
  for (int n = 1; access(part.c_str(), F_OK) == 0 && n < 1000; ++n) {
    part = path + ".part" + std::to_string(n);
  }
  if (!document.writeImage(part)) {
    std::remove(part.c_str());
    return false;
  }
  // rename replaces an existing target in one step, so the old file stays whole until the new one
  // is complete.
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool saveCopyTo(ViewerState& state, const std::string& path) {
  if (path.empty()) return false;
  // The shown file is moved aside before it is written over, and launchPath follows it so the file
  // removed at close is still found; if the move fails the save goes ahead on the old paths.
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
  // The plain image is written first, because encryptFile works from a file.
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
  // The plain copy is removed only once the protected file is in place.
  std::remove(plain.c_str());
  return true;
}

bool saveEditedDocument(ViewerState& state) {
  if (state.navPath.empty()) return false;
  if (!writeImageReplacing(state.document, state.navPath)) {
    showSaveError(state.navPath);
    return false;
  }
  // An existing Save As copy is rewritten from the edited document so it matches; with none,
  // writing navPath alone counts as saved.
  if (state.savedAsPath.empty() || saveCopyTo(state, state.savedAsPath)) {
    state.modified = false;
    state.reloadViewer = true;
    return true;
  }
  return false;
}

std::string saveAsFilter(const std::string& defaultExtension) {
  // substr(1) drops the dot: ".pdf" gives "PDF" for the label and "*.pdf" for the pattern, and "."
  // alone gives the all-files filter.
  std::string upper = defaultExtension.empty() ? std::string() : defaultExtension.substr(1);
  if (upper.empty()) return withoutMnemonic(viewerString(kStrAllFilesFilter));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string pattern = "*." + defaultExtension.substr(1);
  return formatString(viewerString(kStrExtensionFiles), upper) + " (" + pattern + ")";
}

std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension) {
  std::size_t n = defaultExtension.size();
  // Requiring a longer path means a bare ".pdf" still becomes ".pdf.pdf"; "Report.PDF" is kept,
  // "Report" becomes "Report.pdf".
  if (path.size() > n) {
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) ==
             std::tolower(static_cast<unsigned char>(defaultExtension[i]));
    }
    if (same) return path;
  }
  return path + defaultExtension;
}

std::string lastDirectory(ViewerState& state) {
  std::string dir = state.portKey().readText(settings::port::kLastDir, settings::port::kLastDirViewerDefault);
  struct stat info;
  // Only an existing absolute folder is used; anything else falls back to HOME, then /tmp.
  if (!dir.empty() && dir[0] == '/' && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dir;
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/tmp";
}

bool saveAs(ViewerState& state, const std::string& chosenPath) {
  if (chosenPath.empty()) return false;
  std::string dir = directoryOf(chosenPath);
  // LastDir is stored before the save, even when it then fails; an empty folder is stored as "/".
  state.portKey().writeText(settings::port::kLastDir, dir.empty() ? std::string("/") : dir);
  std::string path = withDefaultExtension(chosenPath, state.defaultExtension);
  if (!saveCopyTo(state, path)) return false;
  state.savedAsPath = path;
  return true;
}

std::string freeNameIn(const std::string& directory, const std::string& fileName) {
  std::string base = fileName, extension;
  std::size_t dot = fileName.rfind('.');
  // dot > 0 keeps a name like ".notes" whole, so numbers go at its end: ".notes (2)".
  if (dot != std::string::npos && dot > 0) {
    base = fileName.substr(0, dot);
    extension = fileName.substr(dot);
  }
  std::string candidate = directory + "/" + fileName;
  // Checks the name, then "(2)" through "(9998)"; lstat counts a dangling link as taken. Empty
  // when all are taken.
  for (int n = 2; n < 10000; ++n) {
    struct stat info;
    if (lstat(candidate.c_str(), &info) != 0) return candidate;
    candidate = directory + "/" + base + " (" + std::to_string(n) + ")" + extension;
  }
  return {};
}

OutgoingFile prepareOutgoingFile(ViewerState& state) {
  if (!state.savedAsPath.empty()) return {state.savedAsPath, false};
  if (state.navPath.empty()) return {};
  // The copy is deleted after use, so it must never take the place of a
  // file the user already has in that folder.
  std::string name = state.fileName.empty() ? fileNameOf("/" + state.navPath) : state.fileName;
  std::string path = freeNameIn(lastDirectory(state), name);
  // Gives an empty OutgoingFile when no free name was found or the save failed.
  if (path.empty() || !saveCopyTo(state, path)) return {};
  return {path, true};
}

bool sendDocument(ViewerState& state) {
  OutgoingFile outgoing = prepareOutgoingFile(state);
  mail::MapiMailSender sender;
  bool sent = sender.send(outgoing.path, state.portName.c_str());
  if (outgoing.temporary) state.outgoingCopies.push_back(outgoing.path);
  return sent;
}

bool archiveDocument(ViewerState& state) {
  std::unique_ptr<platform::DynamicLibrary> library =
      platform::DynamicLibrary::load(state.installDir + kArchiveClientLibrary);
  if (!library) {
    platform::showMessageBox(viewerString(kStrArchiveAbout), viewerString(kStrArchiveNotInstalled),
                             platform::kMbOk);
    return false;
  }
  auto start = library->findFunction<SessionStartFunction>("SessionStart");
  auto sendToServer = library->findFunction<SessionSendToServerFunction>("SessionSendToServer");
  auto end = library->findFunction<SessionEndFunction>("SessionEnd");
  // The first missing function picks the message; 0 means all three were found.
  int missing = !start          ? kStrNoSessionStart
                : !sendToServer ? kStrNoSessionSendToServer
                : !end          ? kStrNoSessionEnd
                                : 0;
  if (missing) {
    platform::showMessageBox(viewerString(missing), "", platform::kMbOk | platform::kMbIconError);
    return false;
  }
  OutgoingFile outgoing = prepareOutgoingFile(state);
  // Removes only a copy made by prepareOutgoingFile; the Save As copy stays.
  auto dropTemporary = [&] {
    if (outgoing.temporary) std::remove(outgoing.path.c_str());
  };
  // An empty outgoing path makes extractText fail, so a failed copy stops the archive here.
  if (!extractText(state.archiveClientDir, outgoing.path, outgoing.path + ".key")) {
    dropTemporary();
    return false;
  }
  intptr_t session = start(state.docName.c_str(), 0);
  if (session == 0) {
    dropTemporary();
    return false;
  }
  // The copy is dropped after sending and before the session ends; Archive counts as done once a
  // session has started.
  sendToServer(session, outgoing.path.c_str());
  dropTemporary();
  end(session);
  return true;
}

bool extractText(const std::string& directory, const std::string& pdfPath, const std::string& textPath) {
  if (pdfPath.empty() || textPath.empty()) return false;
  std::size_t cut = pdfPath.find_last_of("\\/");
  // The working folder keeps its trailing separator; a bare file name gives an empty one.
  std::string workingDirectory = cut == std::string::npos ? std::string() : pdfPath.substr(0, cut + 1);
  auto lastComponent = [](const std::string& path) {
    std::size_t at = path.find_last_of("\\/");
    // "./" keeps a name that begins with "-" from reading as an option.
    return "./" + (at == std::string::npos ? path : path.substr(at + 1));
  };
  std::string program = "pdftotext";
  if (!directory.empty()) {
    // A separator is added only when the folder lacks one, and the bundled program is used only
    // when it is executable.
    std::string own = directory + (directory.back() == '/' || directory.back() == '\\' ? "" : "/") + program;
    if (access(own.c_str(), X_OK) == 0) program = own;
  }
  platform::StartOptions options;
  options.workingDirectory = workingDirectory;
  options.newSession = true;
  int error = 0;
  pid_t child =
      platform::startProcess({program, lastComponent(pdfPath), lastComponent(textPath)}, options, &error);
  // The same text serves as title and message.
  if (child <= 0) {
    std::string text = viewerString(kStrCreateProcessFailed);
    platform::showMessageBox(text, text, platform::kMbOk | platform::kMbIconError);
    return false;
  }
  // The result is true once pdftotext has run, whatever its exit status.
  platform::waitForProcess(child, -1);
  return true;
}

}  // namespace vellora::viewer
