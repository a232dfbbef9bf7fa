// Account entries of local users (the password database through NSS), the
// one place that asks getpwnam_r / getpwuid_r.
#pragma once

#include <sys/types.h>

#include <string>

namespace vellora::platform {

struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;
};

// The entry of user `name`, or of `uid`; false when there is none (or the
// lookup itself failed).
bool findUserByName(const std::string& name, UserAccount& account);
bool findUserById(uid_t uid, UserAccount& account);

// The name of `uid`, or the number as text when the user has no entry.
std::string userNameOf(uid_t uid);

}  // namespace vellora::platform
