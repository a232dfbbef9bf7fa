// A fake archive client library (libombrosnd.so) for the viewer's tests. It
// appends one line per call to $VELLORA_FAKE_ARCHIVE_LOG: "start <title>
// <reserved>", "send <handle> <path> pdf=<0|1> key=<0|1>" (whether the PDF
// and its ".key" file exist at that moment), "end <handle>". SessionStart
// answers with $VELLORA_FAKE_ARCHIVE_HANDLE (default 7; 0 means failure).
// Built several times; FAKE_OMIT_<name> leaves that export out.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void record(const std::string& line) {
  const char* path = std::getenv("VELLORA_FAKE_ARCHIVE_LOG");
  if (!path || !*path) return;
  if (FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

[[maybe_unused]] bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

#ifndef FAKE_OMIT_SessionStart
EXPORT intptr_t SessionStart(const char* title, int reserved) {
  record("start " + std::string(title ? title : "(null)") + " " + std::to_string(reserved));
  const char* handle = std::getenv("VELLORA_FAKE_ARCHIVE_HANDLE");
  return handle && *handle ? std::atoi(handle) : 7;
}
#endif

#ifndef FAKE_OMIT_SessionSendToServer
EXPORT int SessionSendToServer(intptr_t session, const char* path) {
  std::string pdf = path ? path : "";
  record("send " + std::to_string(session) + " " + pdf + " pdf=" + (exists(pdf) ? "1" : "0") +
         " key=" + (exists(pdf + ".key") ? "1" : "0"));
  return 1;
}
#endif

#ifndef FAKE_OMIT_SessionEnd
EXPORT int SessionEnd(intptr_t session) {
  record("end " + std::to_string(session));
  return 1;
}
#endif
