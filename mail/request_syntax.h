// The dispatcher's command-line syntax: the syntax of mailhop's own command
// line and of every request in the command file.
//
// Tokens: blanks, tabs, CR and LF separate tokens outside double quotes; a
// double quote toggles the quoted state (which lasts across tokens) and is
// dropped; an "=" ends a token even inside quotes (so a quoted path holding
// "=" is cut there). Before a token one "=" is skipped, then separators.
// Option names ignore case; an option's value is the next token. "-cmd"
// ends the parsing: its value is all the text after the option name and one
// more character, with trailing separators removed and quotes kept.
//
// Values are held in fixed room: 259 characters for an option value, 519
// for the command (what every reader and writer of requests agrees on).
// Longer values are cut to that and flagged, so the dispatcher can refuse to
// act on a cut path or command instead of acting on something else.
//
// The syntax has no escape: a path holding "=" or a double quote would be
// cut or split. Writers hand such a path as "-sendfilehex=" followed by the
// path's bytes in hexadecimal, which the reader decodes; every other path
// keeps the plain "-sendfile=" form.
#pragma once

#include <string>
#include <vector>

namespace vellora::mail {

inline constexpr std::size_t kMaxRequestValue = 259;
inline constexpr std::size_t kMaxRequestCommand = 519;

// The option naming the file to mail: "-sendfile=\"PATH\"", or the
// hexadecimal form for a path the plain form cannot carry.
std::string sendFileOption(const std::string& path);

struct RequestValues {
  std::string sendFile;  // -sendfile
  std::string port;      // -port
  std::string command;   // -cmd
  std::string printer;   // -printer (no effect)
  std::string monitor;   // -monitor (no effect)
  std::string subject;   // -subject (no effect)
  std::string body;      // -body (no effect)
  bool uninstall = false;
  bool sendFileCut = false;  // the text's -sendfile was longer than 259 characters
  bool commandCut = false;   // the text's -cmd was longer than 519 characters

  // What is cleared after each request.
  void clearRequest() {
    sendFile.clear();
    command.clear();
    subject.clear();
    body.clear();
    sendFileCut = commandCut = false;
  }
};

// Parses `text` (up to its first NUL) into `values`; values the text does not
// set keep what they had. Tokens that begin with "-" but name no option are
// skipped and, when `unknown` is given, listed there.
void parseRequest(const std::string& text, RequestValues& values,
                  std::vector<std::string>* unknown = nullptr);

// The process's command line as the system would report it, rebuilt from
// the argument vector: arguments holding separators are quoted, as
// "-name=\"value\"" for an option with a value; a -sendfile value the
// syntax cannot carry takes the hexadecimal form.
std::string commandLineFromArgv(int argc, const char* const* argv);

}  // namespace vellora::mail
