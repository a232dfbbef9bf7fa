// Starting a program the way WinExec does, for the monitor: an argument
// vector (never a shell), detached (own session, standard streams on
// /dev/null, no zombie left), with a WinExec-style result. A host running as
// root starts the job owner's programs as the owner.
//
// Private to the monitor until the platform's process layer can start a
// program as another user.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vellora::monitor {

// The user a program is started as; `valid` false keeps the caller's.
struct UserIdentity {
  bool valid = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// The identity of user `name`; not valid when unknown.
UserIdentity lookUpIdentity(const std::string& name);
// When this process runs as root and the job belongs to someone else, the
// identity to act as; otherwise not valid (act as ourselves).
UserIdentity ownerToActAs(const std::string& ownerName);

inline bool execStarted(unsigned result) { return result > 31; }

// Finds argv[0] (a name with '/' as it stands, relative to `workingDirectory`
// when given; else `workingDirectory`, then $PATH) and starts it. Returns 33
// when started, else 2 (not found), 3 (path not found), 5 (access denied),
// 11 (bad format) or 0 (out of resources).
unsigned startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory = {},
                       const UserIdentity& runAs = {});

// For as long as it lives, this thread's file-system identity is `user`
// (setfsuid/setfsgid), so files are created, opened and checked as that user
// would: a host running as root never creates a job's files through a link
// planted by someone else, nor anywhere the owner may not write.
class ActAsUser {
 public:
  explicit ActAsUser(const UserIdentity& user);
  ~ActAsUser();
  ActAsUser(const ActAsUser&) = delete;
  ActAsUser& operator=(const ActAsUser&) = delete;

 private:
  bool active_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};

}  // namespace vellora::monitor
