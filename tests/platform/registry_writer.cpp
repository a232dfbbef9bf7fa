// Test helper: writes values into one key of the store of VELLORA_ROOT from
// a process of its own, optionally as another (unprivileged) user.
//
//   registry_writer [--as-user NAME] write KEY PREFIX COUNT
//   registry_writer [--as-user NAME] try-set KEY NAME   exit 0 allowed, 5 refused
//   registry_writer [--as-user NAME] try-create KEY     exit 0 allowed, 5 refused
//   registry_writer [--as-user NAME] try-read KEY NAME  prints the value's text
//   registry_writer make-shared KEY                     a key every user may write, with one value
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "tests/support/as_user_option.h"

using namespace vellora::platform;

int main(int argc, char** argv) {
  int i = vellora::testing::takeAsUserOption(argc, argv, "registry_writer");
  if (i < 0) return 3;
  if (argc - i < 2) return 2;
  std::string command = argv[i], path = argv[i + 1];
  std::string error;
  Registry* registry = Registry::machine(&error);
  if (!registry) {
    std::fprintf(stderr, "registry_writer: %s\n", error.c_str());
    return 4;
  }
  RegKey key;
  if (command == "write" && argc - i == 4) {
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeySetValue);
    int count = std::atoi(argv[i + 3]);
    for (int n = 0; status == kRegOk && n < count; ++n)
      status = key.setDword(std::string(argv[i + 2]) + std::to_string(n), static_cast<uint32_t>(n));
    if (status != kRegOk)
      std::fprintf(stderr, "registry_writer: %s (%s)\n", regStatusText(status),
                   registry->lastError().c_str());
    return status == kRegOk ? 0 : 1;
  }
  if (command == "try-set" && argc - i == 3) {
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeySetValue);
    if (status == kRegOk) status = key.setText(argv[i + 2], "written by another user");
    return static_cast<int>(status);
  }
  if (command == "try-create" && argc - i == 2) {
    return static_cast<int>(key.create(RegHive::LocalMachine, path, kKeySetValue));
  }
  if (command == "make-shared" && argc - i == 2) {
    RegStatus status = key.create(RegHive::LocalMachine, path, kKeyAllAccess);
    if (status == kRegOk) status = key.setAcl(KeyAcl::EveryUserReadWrite);
    if (status == kRegOk) status = key.setText("value", "kept by every user");
    return static_cast<int>(status);
  }
  if (command == "try-read" && argc - i == 3) {
    std::string text;
    RegStatus status = key.open(RegHive::LocalMachine, path, kKeyRead);
    if (status == kRegOk) status = key.queryText(argv[i + 2], text);
    std::printf("%s", text.c_str());
    return static_cast<int>(status);
  }
  return 2;
}
