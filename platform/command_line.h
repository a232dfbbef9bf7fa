// Command lines in the Windows form: one text that the started program's
// run-time library splits into an argument vector. Here the split happens
// before the program is started (posix_spawn gets the vector), so what a
// Windows program would have received is exactly what a Linux program
// receives, and nothing ever passes through a shell.
//
// Splitting rules (those of the Microsoft C run-time library):
// - The program name (first argument) runs to the next blank or tab; when it
//   starts with a double quote it runs to the next double quote. Backslashes
//   in it are ordinary characters.
// - Later arguments are separated by blanks and tabs outside double quotes.
//   A double quote toggles the quoted state and is not kept. 2n backslashes
//   before a double quote give n backslashes (the quote toggles); 2n+1
//   backslashes before a double quote give n backslashes and a literal quote.
//   Backslashes not before a double quote are kept as they are. Inside quotes
//   two double quotes in a row give one literal double quote.
#pragma once

#include <string>
#include <vector>

namespace vellora::platform {

std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Quotes one argument so that splitCommandLine gives it back unchanged
// (for arguments after the program name).
std::string quoteArgument(const std::string& argument);

// The inverse of splitCommandLine for a whole vector.
std::string joinCommandLine(const std::vector<std::string>& arguments);

}  // namespace vellora::platform
