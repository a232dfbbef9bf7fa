// The viewer's command line: -printer, -port, -nav, -docname (each takes
// the next token as its value) and -config, compared without regard to
// case; other tokens are skipped. The tokenizer is the one the monitor's
// command lines are written for: an "=" always ends a token (also inside
// quotes) and one "=" before a token is skipped, so -nav="a b.pdf" and
// -nav "a b.pdf" read alike.
#pragma once

#include <string>
#include <string_view>

#include "viewer/viewer_state.h"

namespace vellora::viewer {

// Reads the next token from `rest` and advances it past what was looked
// at; false when no token is left. Tokens are kept whole: a Linux path may
// be far longer than the 519 characters a Windows token held.
bool nextToken(std::string_view& rest, std::string& token);

// Applies the options of `line` to `state`.
void readOptions(std::string_view line, ViewerState& state);

// The command line the program was given, rebuilt from its arguments (the
// system has already split and unquoted them): each run of text between
// "=" signs that holds white space is quoted again, so the tokenizer reads
// back the same values. Quotes inside a value are lost, as they would be
// on the original command line.
std::string commandLineFromArguments(int argc, const char* const* argv);

}  // namespace vellora::viewer
