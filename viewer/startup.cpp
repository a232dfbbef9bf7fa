/*
 * Loads the port's settings into ViewerState at start-up and writes the window rectangle back at
 * close, both through the port key that ViewerState caches at its first use; the path helpers cut
 * at the last '\' or '/', whichever comes later.
 */
#include "viewer/startup.h"

#include <fcntl.h>

#include <cstdint>

#include "platform/file_descriptor.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "settings/registry_layout.h"
#include "settings/security_values.h"

namespace vellora::viewer {

namespace {

// Either separator counts, so a mixed path such as C:\docs/a.pdf is cut at the '/', which comes
// after the '\'.
std::size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

// A missing value reads as kWindowUnset; the cast back to int32_t undoes the unsigned cast in
// storePlacement, so an x of -8 written there comes back as -8.
int32_t readSigned(const settings::SettingsKey& key, const char* name) {
  return static_cast<int32_t>(key.readNumber(name, settings::port::kWindowUnset));
}

}  // namespace

std::string archiveClientDirectoryOf(const std::string& adminAppExe) {
  std::size_t cut = lastSeparator(adminAppExe);
  return cut == std::string::npos ? std::string() : adminAppExe.substr(0, cut);
}

std::string fileNameOf(const std::string& navPath) {
  std::size_t cut = lastSeparator(navPath);
  // A separator at index 0 counts as no name: "/a.pdf" and "a.pdf" both give an empty result,
  // while C:\in\a.pdf gives a.pdf.
  if (cut == std::string::npos || cut == 0) return {};
  return navPath.substr(cut + 1);
}

std::string directoryOf(const std::string& path) {
  std::size_t cut = lastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool openShownFile(ViewerState& state) {
  if (state.navPath.empty()) return false;
  // Opened without blocking, so a pipe given as the file never hangs the
  // viewer; the engine refuses anything but a regular file.
  platform::UniqueFd fd(::open(state.navPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // The descriptor is closed when fd leaves scope; a failed open, an engine refusal or a document
  // with zero pages all return false.
  return fd && state.document.loadOpenFile(fd.get()) && state.document.pageCount() > 0;
}

bool storedPlacementApplies(int32_t x, int32_t y, int32_t screenWidth, int32_t screenHeight) {
  // On a 1920 by 1080 virtual screen, an x of 2000 is refused, while an x of -300 with a y of 40
  // is used.
  return x != -1 && x < screenWidth && y < screenHeight;
}

void storePlacement(ViewerState& state, int32_t x, int32_t y, int32_t width, int32_t height) {
  const settings::SettingsKey& key = state.portKey();
  key.writeNumber(settings::port::kXpos, static_cast<uint32_t>(x));
  key.writeNumber(settings::port::kYpos, static_cast<uint32_t>(y));
  key.writeNumber(settings::port::kCx, static_cast<uint32_t>(width));
  key.writeNumber(settings::port::kCy, static_cast<uint32_t>(height));
}

bool readStartupSettings(ViewerState& state) {
  if (!state.registry && !platform::Registry::machine()) {
    platform::showMessageBox("vellview - failed to open registry!!!", "Error", platform::kMbOk);
    return false;
  }
  namespace port = settings::port;
  const settings::SettingsKey& key = state.portKey();
  // Called here only so the printer key is cached for the printer name as it stands now; the
  // returned key is not needed.
  state.printerKey();
  state.defaultExtension = key.readText(port::kDefaultExtension, port::kDefaultExtensionDefault);
  state.installDir = key.readText(port::kInstallDir);
  if (state.installDir.empty() || (state.installDir.back() != '\\' && state.installDir.back() != '/')) {
    // An empty value or one without a trailing separator gains '/': C:\Vellora becomes
    // C:\Vellora/, and an empty value becomes /.
    state.installDir += '/';
  }
  state.windowX = readSigned(key, port::kXpos);
  state.windowY = readSigned(key, port::kYpos);
  state.windowWidth = readSigned(key, port::kCx);
  state.windowHeight = readSigned(key, port::kCy);
  state.showCorvaultButton = key.readNumber(port::kShowCorvaultButton, port::kShowCorvaultButtonDefault) == 1;
  settings::SettingsKey archive = settings::SettingsKey::forArchiveClient(state.registry);
  // Read only: a missing key is not made as a side effect.
  std::string exe = archive.readText(settings::archive::kAdminAppExe);
  // With no adminAppExe, the earlier archiveClientDir is kept.
  if (!exe.empty()) state.archiveClientDir = archiveClientDirectoryOf(exe);
  settings::loadSecuritySettings(key, state.security, settings::passwordScramblingKey(state.registry));
  return true;
}

}  // namespace vellora::viewer
