// Test helper: hands a request to a user's dispatcher from a process of its
// own, optionally as another (unprivileged) user, the way the print monitor
// does. The request bytes come from a file, so any bytes can be sent.
//
//   handoff_tool [--as-user NAME] USER BYTES_FILE    exit: the HandoffResult (0 delivered)
//   handoff_tool [--as-user NAME] --stop USER        exit 0 when an event was set
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mail/dispatcher_handoff.h"

int main(int argc, char** argv) {
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--as-user") == 0) {
    const passwd* user = getpwnam(argv[i + 1]);
    if (!user || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
      std::perror("handoff_tool: cannot become the user");
      return 10;
    }
    i += 2;
  }
  if (argc - i == 2 && std::strcmp(argv[i], "--stop") == 0)
    return vellora::mail::stopDispatcher(argv[i + 1]) ? 0 : 1;
  if (argc - i != 2) return 11;
  std::ifstream in(argv[i + 1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  vellora::mail::Handoff handoff = vellora::mail::handOffRequest(argv[i], bytes.str());
  return static_cast<int>(handoff.result);
}
