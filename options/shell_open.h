// Opening a file or an address with the desktop (ShellExecute "open"), and
// the help launcher: installDir + "VelloraHelp.htm#topic". The viewer's
// help command is meant to use the same functions.
#pragma once

#include <string>

#include "options/options_target.h"

namespace vellora::options {

// Starts the desktop's opener on `target` ($VELLORA_SHELL_OPEN when set,
// else xdg-open) without waiting; true when it could be started. The
// target is one argument, never parsed by a shell.
bool openWithShell(const std::string& target);

// The address of a help topic: "file://" and the path of VelloraHelp.htm in
// `installDir` (a '/' added when it ends in neither '\' nor '/'), with
// characters outside the unreserved set percent-encoded, "#" and the topic.
// A relative folder gives the path without "file://".
std::string helpAddress(const std::string& installDir, const std::string& topic);

// Starts the opener and waits a few seconds for its verdict: true when it
// ended with status 0 or is still busy (it then handles the target itself).
bool openWithShellChecked(const std::string& target);

// The desktop's default program for HTML pages (xdg-mime's default for
// text/html, its desktop entry's Exec line) cut before the field code that
// takes the file or address; empty when there is none.
std::string htmlOpenCommand();

// Opens the help at `topic` for the port's installation folder (installDir):
// with the desktop's opener, else with the default program for HTML pages.
bool openHelp(const OptionsTarget& target, const std::string& topic);

}  // namespace vellora::options
