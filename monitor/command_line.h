// ExecCmdLine for the monitor. Splitting and quoting are the platform's
// (Windows run-time rules, platform/command_line.h); only the fill-in of the
// path and title is the monitor's own.
#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace vellora::monitor {

using platform::joinCommandLine;
using platform::quoteArgument;
using platform::splitCommandLine;

// ExecCmdLine is a format whose first %s takes the file's path and whose
// second takes the document title ("%%" is a percent sign). The template is
// split into arguments first and the values are put into the arguments
// afterwards, so a title holding quotes or blanks stays inside its own
// argument, unchanged. Further %s conversions receive empty text.
std::vector<std::string> formatCommandArguments(const std::string& format, const std::string& path,
                                                const std::string& title);

// Does ExecCmdLine start the viewer? Only its program counts (the first
// argument's last path component, a ".exe" suffix ignored), not a "vellview"
// somewhere in its arguments: the viewer gets the file unprotected and
// protects what it saves or sends itself, any other program gets the
// protected file.
bool commandRunsViewer(const std::string& execCmdLine);

}  // namespace vellora::monitor
