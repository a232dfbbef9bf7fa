#include "monitor/command_line.h"

namespace vellora::monitor {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr char kPathMark = '\x01';
constexpr char kTitleMark = '\x02';
constexpr char kEmptyMark = '\x03';

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0, n = line.size();
  while (i < n && isBlank(line[i])) ++i;
  if (i >= n) return args;
  // The program name: backslashes are ordinary, quotes only group.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !isBlank(line[i])) program += line[i++];
  }
  args.push_back(program);
  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
          // an even count leaves the quote to toggle below
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && isBlank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

std::string quoteArgument(const std::string& argument) {
  bool plain = !argument.empty();
  for (char c : argument)
    if (isBlank(c) || c == '"') plain = false;
  if (plain) return argument;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(slashes, '\\');
      out += c;
    }
    slashes = 0;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (k) line += ' ';
    const std::string& a = arguments[k];
    if (k == 0) {
      // The program name cannot carry a quote; blanks need the quotes.
      bool blank = a.empty();
      for (char c : a) blank = blank || isBlank(c);
      line += blank ? "\"" + a + "\"" : a;
    } else {
      line += quoteArgument(a);
    }
  }
  return line;
}

std::vector<std::string> formatCommandArguments(const std::string& format, const std::string& path,
                                                const std::string& title) {
  // Mark the conversions, split, then fill each argument.
  std::string marked;
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == kPathMark || c == kTitleMark || c == kEmptyMark) continue;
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
      if (c == kPathMark) filled += path;
      else if (c == kTitleMark) filled += title;
      else if (c != kEmptyMark) filled += c;
    }
    arg = filled;
  }
  return args;
}

}  // namespace vellora::monitor
