// Starting programs for the monitor, the way WinExec does: through the
// platform's starter (argument vector, never a shell), detached (own
// session, standard streams on /dev/null, no zombie left). A host running as
// root starts the job owner's programs as the owner and touches the owner's
// files with the owner's file-system identity.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace vellora::monitor {

// The user a program is started as; `valid` false keeps the caller's.
using UserIdentity = platform::RunAsUser;

inline bool execStarted(unsigned result) { return platform::execSucceeded(result); }

// Finds argv[0] (platform/process.h: a name with '/' as it stands, relative
// to `workingDirectory` when given; else `workingDirectory`, the program's
// folder, then $PATH) and starts it. Returns 33 when started, else 2 (not
// found), 3 (path not found), 5 (access denied), 11 (bad format) or 0 (out
// of resources).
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
