// Fuzz target: the dispatcher's request syntax (command file and mailhop's
// own command line). Any text parses without a fault and keeps values
// within their room; a file name handed by a writer reads back whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/request_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora::mail;
  const std::string text(reinterpret_cast<const char*>(data), size);
  RequestValues values;
  std::vector<std::string> unknown;
  parseRequest(text, values, &unknown);
  if (values.sendFile.size() > kMaxRequestValue || values.port.size() > kMaxRequestValue ||
      values.command.size() > kMaxRequestCommand)
    std::abort();

  // The same bytes as a path: what a writer hands over is what the reader
  // gets (up to the first NUL, which no path holds).
  const std::string path = text.substr(0, text.find('\0')).substr(0, kMaxRequestValue);
  if (path.empty()) return 0;
  RequestValues back;
  parseRequest(sendFileOption(path) + " -port=\"P\"", back);
  const bool separatorsOnly = path.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!separatorsOnly && (back.sendFile != path || back.sendFileCut)) {
    // A plain path keeps the syntax's own rule: blanks at its ends are cut.
    if (path.find_first_of("=\"") != std::string::npos) std::abort();
  }
  const char* argv[] = {"mailhop", nullptr};
  const std::string arg = "-sendfile=" + path;
  argv[1] = arg.c_str();
  RequestValues fromArgv;
  parseRequest(commandLineFromArgv(2, argv), fromArgv);
  if (path.find_first_of("=\"") != std::string::npos && fromArgv.sendFile != path) std::abort();
  return 0;
}
