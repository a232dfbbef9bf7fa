// Test helper: acts on the store of VELLORA_ROOT from a process of its own,
// optionally as another user, to try the settings layers as that user would.
//
//   layer_actor [--as-user NAME] [--for UID] set KEY NAME TEXT   exit: the status
//   layer_actor [--as-user NAME] [--for UID] get KEY NAME        prints the text; exit: the status
//   layer_actor [--as-user NAME] [--for UID] delete KEY NAME     exit: the status
//   layer_actor [--as-user NAME] write KEY PREFIX COUNT          COUNT values; exit 0 when all were written
//   layer_actor [--as-user NAME] settings-set KEY NAME TEXT      as the settings helper does it: makes the
//                                                                key (administrator) an every-user key
//   layer_actor [--as-user NAME] hold-layer MARKER               holds an exclusive lock on the caller's own
//                                                                layer file, creates MARKER, then sleeps
//   layer_actor [--as-user NAME] open-rw PATH                    exit 0 when PATH opens for writing, else
//   errno layer_actor [--as-user NAME] exec PROGRAM ARGS...            runs PROGRAM as that user
//
// --for UID reads and writes for that user (a ScopedSettingsUser), as a host
// acting for a job's owner does. Failures print the store's last error on
// standard error.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/registry.h"

using namespace vellora::platform;

namespace {

int report(RegStatus status, Registry* registry) {
  if (status != kRegOk && registry)
    std::fprintf(stderr, "layer_actor: %s (%s)\n", regStatusText(status), registry->lastError().c_str());
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--as-user") == 0) {
    const passwd* user = getpwnam(argv[i + 1]);
    if (!user || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
      std::perror("layer_actor: cannot become the user");
      return 100;
    }
    i += 2;
  }
  std::optional<ScopedSettingsUser> forUser;
  if (i + 1 < argc && std::strcmp(argv[i], "--for") == 0) {
    forUser.emplace(static_cast<uid_t>(std::strtoul(argv[i + 1], nullptr, 10)));
    i += 2;
  }
  if (argc - i < 2) return 101;
  const std::string command = argv[i];
  if (command == "exec") {
    execv(argv[i + 1], argv + i + 1);
    std::perror("layer_actor: exec");
    return 102;
  }
  if (command == "open-rw") {
    int fd = open(argv[i + 1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }
  std::string error;
  Registry* registry = Registry::machine(&error);
  if (!registry) {
    std::fprintf(stderr, "layer_actor: %s\n", error.c_str());
    return 103;
  }
  if (command == "hold-layer") {
    // Straight through SQLite, as a user who bypasses the library could.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(registry->layerPath(geteuid()).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE vals SET data=data;", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
      std::fprintf(stderr, "layer_actor: cannot lock: %s\n", sqlite3_errmsg(db));
      return 104;
    }
    int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    for (;;) pause();  // until the test ends it
  }
  RegKey key;
  const std::string path = argv[i + 1];
  if (command == "set" && argc - i == 4) {
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeySetValue, registry);
    if (status == kRegOk) status = key.setText(argv[i + 2], argv[i + 3]);
    return report(status, registry);
  }
  if (command == "get" && argc - i == 3) {
    std::string text;
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeyQueryValue, registry);
    if (status == kRegOk) status = key.queryText(argv[i + 2], text);
    std::printf("%s", text.c_str());
    return report(status, registry);
  }
  if (command == "delete" && argc - i == 3) {
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeySetValue, registry);
    if (status == kRegOk) status = key.deleteValue(argv[i + 2]);
    return report(status, registry);
  }
  if (command == "settings-set" && argc - i == 4) {
    if (!openSettingsKey(key, path, true, registry)) return report(kRegAccessDenied, registry);
    return report(key.setText(argv[i + 2], argv[i + 3]), registry);
  }
  if (command == "write" && argc - i == 4) {
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeySetValue, registry);
    int count = std::atoi(argv[i + 3]);
    for (int n = 0; status == kRegOk && n < count; ++n)
      status = key.setDword(std::string(argv[i + 2]) + std::to_string(n), static_cast<uint32_t>(n));
    return report(status, registry) == 0 ? 0 : 1;
  }
  return 101;
}
