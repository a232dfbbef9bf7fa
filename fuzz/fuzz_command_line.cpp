// Fuzz target: command lines in the Windows form, as the monitors, mailhop
// and the viewer's start-up split them. Splitting never faults, and joining
// a vector and splitting it again gives the same arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora::platform;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = splitCommandLine(text);
  if (arguments.empty()) return 0;
  // The program name cannot hold a double quote or start with a blank, and
  // no argument holds a NUL: what is left round-trips exactly.
  const std::string& program = arguments.front();
  if (program.empty() || program.find_first_of("\" \t") != std::string::npos) return 0;
  for (const std::string& argument : arguments)
    if (argument.find('\0') != std::string::npos) return 0;
  if (splitCommandLine(joinCommandLine(arguments)) != arguments) std::abort();
  return 0;
}
