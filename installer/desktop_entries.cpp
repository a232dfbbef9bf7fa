/*
 * Writes and deletes freedesktop `.desktop` files: menu shortcuts in <applications
 * directory>/<program folder> and the dispatcher's autostart entry. Each Exec line is built from
 * arguments quoted by desktopExecArgument, and the whole line then goes through entryValue, so the
 * quoting is layered twice. Both directories depend on VELLORA_ROOT, and the applications
 * directory first on the registry's common programs value; the add and remove functions must
 * therefore run with the same environment to find the same files.
 */
#include "installer/desktop_entries.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "installer/file_copier.h"
#include "platform/line_escape.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "settings/installer_defaults.h"
#include "settings/registry_layout.h"

namespace vellora::installer {

namespace {

// A VELLORA_ROOT that is set but empty counts as unset.
bool privateRoot() {
  const char* root = std::getenv("VELLORA_ROOT");
  return root && *root;
}

// A value of a desktop entry: backslashes doubled, no line breaks.
std::string entryValue(const std::string& text) { return platform::escapeLine(text); }

// `extra` is appended as given after Categories, so it must end with its own line break.
std::string entryText(const std::string& name, const std::string& exec, const std::string& extra = {}) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entryValue(name) + "\nExec=" + entryValue(exec) +
         "\nTerminal=false\nCategories=Office;Printing;\n" + extra;
}

}  // namespace

std::string applicationsDirectory() {
  platform::RegKey folders;
  std::string common;
  // The registry value wins only when the key opens, the value reads and it is not empty.
  if (folders.open(platform::RegHive::LocalMachine, settings::kShellFoldersKeyPath, platform::kKeyQueryValue) ==
          platform::kRegOk &&
      folders.queryText(settings::kCommonProgramsValue, common) == platform::kRegOk && !common.empty())
    return common;
  return privateRoot() ? platform::stateRoot() + "/share/applications" : "/usr/local/share/applications";
}

std::string autostartDirectory() {
  return privateRoot() ? platform::stateRoot() + "/etc/xdg/autostart" : "/etc/xdg/autostart";
}

std::string programFolderName(const std::string& printer) {
  // strcasecmp makes "VELLORA" and "vellora" match too.
  return strcasecmp(printer.c_str(), "Vellora") == 0 ? "Vellora" : "Tarnwick Software";
}

std::string desktopExecArgument(const std::string& argument) {
  std::string out;
  // An empty argument is quoted so it still stands as an argument ("").
  bool quote = argument.empty();
  for (char c : argument) {
    // '%' starts a field code in Exec, so it is doubled, inside quotes too.
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Any reserved character quotes the whole argument; only '"', '`', '$' and '\\' also get a
    // backslash, so `a b$` becomes "a b\$".
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return quote ? "\"" + out + "\"" : out;
}

bool addShortcut(const std::string& programFolder, const std::string& installDir, const std::string& fileName,
                 const std::string& title) {
  // The split is at the first dot: "Vault.admin.htm" gives name "Vault" and extension
  // ".admin.htm", which is not taken as a page.
  const std::size_t dot = fileName.find('.');
  const std::string name = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
  const std::string folder = applicationsDirectory() + "/" + programFolder;
  if (!platform::makeDirectories(folder, 0755)) return false;
  const std::string target = settings::withTrailingSeparator(installDir) + name + extension;
  // Pages open through xdg-open and ".bat" files run through sh, both matched without regard to
  // case; anything else is run directly.
  const bool page = strcasecmp(extension.c_str(), ".htm") == 0 || strcasecmp(extension.c_str(), ".html") == 0;
  const std::string exec =
      page ? "xdg-open " + desktopExecArgument(target)
           : (strcasecmp(extension.c_str(), ".bat") == 0 ? "sh " : "") + desktopExecArgument(target);
  // Without a title the entry shows the name; Path makes the install folder the working directory.
  return writeTextFile(folder + "/" + name + ".desktop",
                    entryText(title.empty() ? name : title, exec, "Path=" + entryValue(installDir) + "\n"));
}

bool addOptionsShortcut(const std::string& programFolder, const std::string& installDir, const std::string& printer,
                        const std::string& port) {
  const std::string folder = applicationsDirectory() + "/" + programFolder;
  if (!platform::makeDirectories(folder, 0755)) return false;
  // "-config" is written as is, while printer and port each become one quoted argument of the form
  // -printer=<name>.
  const std::string exec = desktopExecArgument(settings::withTrailingSeparator(installDir) + "vellview") +
                           " -config " + desktopExecArgument("-printer=" + printer) + " " +
                           desktopExecArgument("-port=" + port);
  return writeTextFile(folder + "/VelloraOptions.desktop", entryText("Vellora Options", exec));
}

void removeShortcut(const std::string& name, const std::string& programFolder) {
  const std::string folder = applicationsDirectory() + "/" + programFolder;
  unlink((folder + "/" + name + ".desktop").c_str());
  // rmdir fails on a folder that still holds other entries, so shared folders stay.
  rmdir(folder.c_str());  // only when empty
}

bool writeAutostartEntry(const std::string& installDir, const std::string& printer, const std::string& port) {
  const std::string folder = autostartDirectory();
  if (!platform::makeDirectories(folder, 0755)) return false;
  const std::string exec = desktopExecArgument(settings::withTrailingSeparator(installDir) + "mailhop") + " " +
                           desktopExecArgument("-printer=" + printer) + " " + desktopExecArgument("-port=" + port);
  // NoDisplay keeps the entry out of menus while the autostart still runs it.
  return writeTextFile(folder + "/" + kAutostartFileName,
                    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Vellora dispatcher\n"
                    "Comment=Carries out mail and command requests of Vellora print jobs\nExec=" +
                        entryValue(exec) + "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
}

// A missing file is ignored.
void removeAutostartEntry() { unlink((autostartDirectory() + "/" + kAutostartFileName).c_str()); }

}  // namespace vellora::installer
