/*
 * Reads local account entries through the reentrant password-database calls. Both lookups share
 * one helper that supplies the buffer and copies uid, gid, name and home out of it before the
 * buffer is freed, and userNameOf falls back to the decimal uid when there is no usable entry.
 */
#include "platform/user_account.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace vellora::platform {

namespace {

// Runs one reentrant lookup, growing the buffer when the entry does not fit.
template <typename Lookup>
bool lookUp(Lookup lookup, UserAccount& account) {
  // Starts at 16384 bytes and doubles on ERANGE while below 1 MiB (16384, 32768, … 1048576); an
  // ERANGE at 1048576 ends as false.
  std::vector<char> buffer(16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // No entry leaves found null with error 0, so that also gives false.
    if (error != 0 || !found) return false;
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    account.name = found->pw_name ? found->pw_name : "";
    account.home = found->pw_dir ? found->pw_dir : "";
    return true;
  }
}

}  // namespace

bool findUserByName(const std::string& name, UserAccount& account) {
  return lookUp([&](passwd* entry, char* buf, std::size_t size,
                    passwd** found) { return getpwnam_r(name.c_str(), entry, buf, size, found); },
                account);
}

bool findUserById(uid_t uid, UserAccount& account) {
  return lookUp([&](passwd* entry, char* buf, std::size_t size,
                    passwd** found) { return getpwuid_r(uid, entry, buf, size, found); },
                account);
}

std::string userNameOf(uid_t uid) {
  UserAccount account;
  return findUserById(uid, account) && !account.name.empty() ? account.name : std::to_string(uid);
}

}  // namespace vellora::platform
