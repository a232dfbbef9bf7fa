// Test helper: writes its working directory and argument vector to the file
// named by $ARGV_RECORDER_OUT, one a line (\n, \r and \\ escaped). The file
// appears whole (written beside it, then renamed), so a test can poll for it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/line_escape.h"

using vellora::platform::escapeLine;

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGV_RECORDER_OUT");
  if (!out || !*out) return 2;
  char cwd[PATH_MAX] = "?";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '?', cwd[1] = '\0';
  std::string text = escapeLine(cwd) + "\n";
  for (int i = 0; i < argc; ++i) text += escapeLine(argv[i]) + "\n";
  std::string temp = std::string(out) + ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return 3;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fclose(file) == 0 && ok;
  return ok && std::rename(temp.c_str(), out) == 0 ? 0 : 4;
}
