/*
 * Rebuilds one command line from the viewer's arguments and reads the options back out of it, with
 * a tokenizer where quotes only guard white space. commandLineFromArguments quotes each
 * "="-separated piece that is empty or holds blanks. nextToken splits the line again, and
 * readOptions pairs each option with the token after it.
 */
#include "viewer/command_line.h"

#include <strings.h>

namespace vellora::viewer {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool sameOption(const std::string& token, const char* option) {
  return strcasecmp(token.c_str(), option) == 0;
}

}  // namespace

bool nextToken(std::string_view& rest, std::string& token) {
  token.clear();
  if (rest.empty()) return false;
  std::size_t i = 0;
  // The "=" that ended the previous token is still at the front of rest, so skipping one here lets
  // -nav=x give x as the next token.
  if (rest[i] == '=') ++i;
  while (i < rest.size() && isBlank(rest[i])) ++i;
  bool quoted = false;
  for (; i < rest.size(); ++i) {
    char c = rest[i];
    // The "=" stays in rest for the next call to skip.
    if (c == '=') break;
    if (!quoted && isBlank(c)) break;
    // Quotes toggle and are dropped, so "a b".pdf reads as a b.pdf.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    token += c;
  }
  rest.remove_prefix(i);
  return true;
}

void readOptions(std::string_view line, ViewerState& state) {
  std::string token;
  // Takes whatever token follows, even another option name, and leaves the field empty when the
  // line has ended.
  auto value = [&](std::string& field) {
    std::string v;
    nextToken(line, v);
    field = v;
  };
  // A line ending in blanks gives one last empty token, which matches no option.
  while (nextToken(line, token)) {
    if (sameOption(token, "-printer")) {
      value(state.printerName);
    } else if (sameOption(token, "-port")) {
      value(state.portName);
    } else if (sameOption(token, "-nav")) {
      value(state.navPath);
    } else if (sameOption(token, "-docname")) {
      value(state.docName);
    } else if (sameOption(token, "-config")) {
      state.configMode = true;
    }
  }
}

std::string commandLineFromArguments(int argc, const char* const* argv) {
  std::string line;
  for (int a = 1; a < argc; ++a) {
    if (a > 1) line += ' ';
    std::string_view arg = argv[a];
    if (arg.empty()) {
      line += "\"\"";  // an empty value still takes its place
      continue;
    }
    std::size_t start = 0;
    while (true) {
      std::size_t end = arg.find('=', start);
      std::string_view piece = arg.substr(start, end == std::string_view::npos ? arg.npos : end - start);
      // An empty value after "=" keeps its place as "" (else the next
      // argument would be read as the value).
      bool blank = piece.empty() && start > 0;
      // Any blank in the piece quotes it, so the argument -nav=a b.pdf becomes -nav="a b.pdf".
      for (char c : piece) blank = blank || isBlank(c);
      if (blank) line += '"';
      for (char c : piece)
        if (c != '"') line += c;
      if (blank) line += '"';
      if (end == std::string_view::npos) break;
      line += '=';
      start = end + 1;
    }
  }
  return line;
}

}  // namespace vellora::viewer
