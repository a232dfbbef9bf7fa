/*
 * Starts a detached program with its standard streams on /dev/null, and lets a root process open
 * files as a given user for the life of an ActAsUser object.
 */
#include "monitor/process.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace vellora::monitor {

unsigned startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory,
                       const UserIdentity& runAs) {
  // An empty command reports file-not-found before anything is started.
  if (argv.empty() || argv[0].empty()) return platform::kExecFileNotFound;
  platform::StartOptions options;
  options.workingDirectory = workingDirectory;
  options.stdinPath = options.stdoutPath = options.stderrPath = "/dev/null";
  options.runAs = runAs;
  options.detached = true;
  int error = 0;
  if (platform::startProcess(argv, options, &error) < 0) return platform::execResultFor(error);
  return platform::kExecStarted;
}

ActAsUser::ActAsUser(const UserIdentity& user) {
  if (!user.valid || geteuid() != 0) return;
  // Only the file-system ids change, group before user; the destructor restores them in reverse
  // order.
  oldGid_ = static_cast<gid_t>(setfsgid(user.gid));
  oldUid_ = static_cast<uid_t>(setfsuid(user.uid));
  active_ = true;
}

ActAsUser::~ActAsUser() {
  if (!active_) return;
  setfsuid(oldUid_);
  setfsgid(oldGid_);
}

}  // namespace vellora::monitor
