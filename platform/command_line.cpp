/*
 * Splits a Windows-style command line into an argument vector and builds such a line from a
 * vector. splitCommandLine reads the program name without escape handling, then walks each later
 * argument while tracking the quoted state and runs of backslashes. quoteArgument produces a form
 * that splitting gives back unchanged, and joinCommandLine applies it to every argument except the
 * program name, which gets plain quotes only.
 */
#include "platform/command_line.h"

namespace vellora::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0, n = line.size();
  while (i < n && isBlank(line[i])) ++i;
  // A line made only of blanks gives an empty vector, not a vector holding an empty program name.
  if (i >= n) return args;

  // The program name: no escapes.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    // If the closing quote is missing, the program name runs to the end of the line.
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !isBlank(line[i])) program += line[i++];
  }
  args.push_back(program);

  for (;;) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < n && line[i] == '\\') ++count, ++i;
        if (i < n && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote for the next round, which toggles.
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, two quotes in a row give one literal quote and the argument stays quoted.
        // Outside quotes the pair simply toggles twice.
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
    // An argument made only of quotes, such as "", is still pushed, as an empty string.
    args.push_back(arg);
  }
  return args;
}

std::string quoteArgument(const std::string& arg) {
  // The argument is returned bare only when it is non-empty and has no blank, tab or quote; an
  // empty argument becomes "" so the split does not lose it.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Before a quote, n backslashes become 2n+1: the split halves them back to n and the odd one
      // makes the quote literal. One backslash before a quote is written as three.
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // Backslashes before the closing quote must be doubled.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (k) line += ' ';
    const std::string& arg = arguments[k];
    // The program name cannot hold a double quote; quote it when it has blanks.
    if (k == 0)
      line += (arg.empty() || arg.find_first_of(" \t") != std::string::npos) ? "\"" + arg + "\"" : arg;
    else
      line += quoteArgument(arg);
  }
  return line;
}

}  // namespace vellora::platform
