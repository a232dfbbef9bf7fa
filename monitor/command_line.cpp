/*
 * Builds a monitor command's argument list from an ExecCmdLine template and checks which program
 * that template starts. Conversions are first turned into one-byte marks. The marked template is
 * then split by the platform's rules, and only after that are the marks replaced by the path and
 * title, so those values never take part in splitting.
 */
#include "monitor/command_line.h"

#include <strings.h>

namespace vellora::monitor {

namespace {

constexpr char kPathMark = '\x01';
constexpr char kTitleMark = '\x02';
constexpr char kEmptyMark = '\x03';

}  // namespace

std::vector<std::string> formatCommandArguments(const std::string& format, const std::string& path,
                                                const std::string& title) {
  // Mark the conversions, split, then fill each argument.
  std::string marked;
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // Mark bytes already in the template are dropped, so they cannot be taken for conversions.
    if (c == kPathMark || c == kTitleMark || c == kEmptyMark) continue;
    // A '%' that comes last, or is followed by anything other than '%' or 's', is kept as written.
    if (c == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        marked += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's') {
        ++conversions;
        marked += conversions == 1 ? kPathMark : conversions == 2 ? kTitleMark : kEmptyMark;
        ++i;
        continue;
      }
    }
    marked += c;
  }
  std::vector<std::string> args = splitCommandLine(marked);
  for (std::string& arg : args) {
    std::string filled;
    for (char c : arg) {
      if (c == kPathMark)
        filled += path;
      else if (c == kTitleMark)
        filled += title;
      else if (c != kEmptyMark)
        filled += c;
    }
    arg = filled;
  }
  return args;
}

bool commandRunsViewer(const std::string& execCmdLine) {
  std::vector<std::string> args = splitCommandLine(execCmdLine);
  if (args.empty()) return false;
  std::string program = args[0];
  size_t cut = program.find_last_of("/\\");
  if (cut != std::string::npos) program.erase(0, cut + 1);
  // Only the suffix ignores case; the name comparison below is exact, so "VellView.exe" does not
  // match.
  if (program.size() > 4 && strcasecmp(program.c_str() + program.size() - 4, ".exe") == 0)
    program.resize(program.size() - 4);
  return program == "vellview";
}

}  // namespace vellora::monitor
