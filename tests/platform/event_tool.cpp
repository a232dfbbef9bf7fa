// Test helper: a named event from a process of its own, optionally as
// another (unprivileged) user.
//
//   event_tool [--as-user NAME] set FOLDER NAME      exit 0 set, 1 no event, 2 set failed
//   event_tool create FOLDER NAME READY_FILE         creates, writes READY_FILE, waits for one set
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/named_event.h"
#include "tests/support/as_user_option.h"

using namespace vellora::platform;

int main(int argc, char** argv) {
  int i = vellora::testing::takeAsUserOption(argc, argv, "event_tool");
  if (i < 0) return 3;
  if (argc - i == 3 && std::strcmp(argv[i], "set") == 0) {
    auto event = NamedEvent::open(argv[i + 1], argv[i + 2]);
    if (!event) return 1;
    return event->set() ? 0 : 2;
  }
  if (argc - i == 4 && std::strcmp(argv[i], "create") == 0) {
    EventStatus status;
    auto event = NamedEvent::create(argv[i + 1], argv[i + 2], &status);
    if (!event) return 1;
    FILE* ready = std::fopen(argv[i + 3], "w");
    if (ready) std::fclose(ready);
    return event->wait() ? 0 : 2;
  }
  return 4;
}
