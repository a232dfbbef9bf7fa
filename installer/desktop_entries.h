// Start-menu shortcuts and the dispatcher's start at login, the Linux way:
// `.desktop` entries in the applications menu (a folder per program folder
// name) and an XDG autostart entry.
//
// Places: the registry's "Common Programs" folder when it is set; else, in
// a private machine root (VELLORA_ROOT), <root>/share/applications and
// <root>/etc/xdg/autostart; else /usr/local/share/applications (the
// administrator's own, which package files never use) and /etc/xdg/autostart.
#pragma once

#include <string>

namespace vellora::installer {

inline constexpr char kAutostartFileName[] = "vellora-mailhop.desktop";

std::string applicationsDirectory();
std::string autostartDirectory();
// "Vellora" for a printer named "Vellora" (any case), else "Tarnwick Software".
std::string programFolderName(const std::string& printer);

// One Exec argument quoted as the desktop entry format wants it.
std::string desktopExecArgument(const std::string& argument);

// Adds the shortcut for `fileName` of the install folder ("VelloraHelp.htm",
// "Vaultadmin", "VaultmailConfigure.bat"...): <folder>/<name before the
// first dot>.desktop. An HTML file opens in the browser; anything else runs.
bool addShortcut(const std::string& programFolder, const std::string& installDir, const std::string& fileName,
                 const std::string& title = {});
// The options sheet of this printer and port: vellview -config.
bool addOptionsShortcut(const std::string& programFolder, const std::string& installDir,
                        const std::string& printer, const std::string& port);
// Deletes <folder>/<name>.desktop, then the folder when it is empty.
void removeShortcut(const std::string& name, const std::string& programFolder);

// The autostart entry that starts `mailhop -printer="…" -port="…"` at
// each user's login, and its removal.
bool writeAutostartEntry(const std::string& installDir, const std::string& printer, const std::string& port);
void removeAutostartEntry();

}  // namespace vellora::installer
