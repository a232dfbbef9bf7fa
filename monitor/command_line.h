// Command lines for the monitor: splitting and quoting with the Windows
// (Microsoft C run-time) rules, and ExecCmdLine filled in so that the
// substituted path and title can never add or split arguments.
//
// Private to the monitor until the platform's process layer lands; its
// splitting rules are the same (program name: to the next blank, or quoted
// to the next quote, backslashes ordinary; later arguments: blanks and tabs
// outside quotes separate, 2n / 2n+1 backslashes before a quote, "" inside
// quotes is a literal quote).
#pragma once

#include <string>
#include <vector>

namespace vellora::monitor {

std::vector<std::string> splitCommandLine(const std::string& commandLine);
std::string quoteArgument(const std::string& argument);
// The inverse of splitCommandLine for a whole vector.
std::string joinCommandLine(const std::vector<std::string>& arguments);

// ExecCmdLine is a format whose first %s takes the file's path and whose
// second takes the document title ("%%" is a percent sign). The template is
// split into arguments first and the values are put into the arguments
// afterwards, so a title holding quotes or blanks stays inside its own
// argument, unchanged. Further %s conversions receive empty text.
std::vector<std::string> formatCommandArguments(const std::string& format, const std::string& path,
                                                const std::string& title);

}  // namespace vellora::monitor
