// The "--as-user NAME" first option of the test helper programs: the
// program drops to that user (groups, group, user) before it does anything.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace vellora::testing {

// The index of the first argument after the option (1 without it), or -1
// when the user cannot be taken (the reason is on standard error).
inline int takeAsUserOption(int argc, char** argv, const char* program) {
  if (argc < 3 || std::strcmp(argv[1], "--as-user") != 0) return 1;
  const passwd* user = getpwnam(argv[2]);
  if (!user || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
    std::perror((std::string(program) + ": cannot become the user").c_str());
    return -1;
  }
  return 3;
}

}  // namespace vellora::testing
