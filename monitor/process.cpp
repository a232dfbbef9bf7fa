#include "monitor/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace vellora::monitor {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string findProgram(const std::string& name, const std::string& workingDirectory) {
  if (name.find('/') != std::string::npos) {
    if (name[0] != '/' && !workingDirectory.empty()) return workingDirectory + "/" + name;
    return name;
  }
  if (!workingDirectory.empty() && isExecutableFile(workingDirectory + "/" + name))
    return workingDirectory + "/" + name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (isExecutableFile(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return {};
}

unsigned winExecResult(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOEXEC: return 11;
    default: return 0;
  }
}

}  // namespace

UserIdentity lookUpIdentity(const std::string& name) {
  UserIdentity id;
  if (name.empty()) return id;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwnam_r(name.c_str(), &pw, buf, sizeof buf, &found) != 0 || !found) return id;
  id.valid = true;
  id.uid = found->pw_uid;
  id.gid = found->pw_gid;
  id.name = found->pw_name;
  return id;
}

UserIdentity ownerToActAs(const std::string& ownerName) {
  if (geteuid() != 0) return {};
  UserIdentity owner = lookUpIdentity(ownerName);
  if (!owner.valid || owner.uid == 0) return {};
  return owner;
}

unsigned startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory,
                       const UserIdentity& runAs) {
  if (argv.empty() || argv[0].empty()) return 2;
  std::string program = findProgram(argv[0], workingDirectory);
  if (program.empty()) return 2;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Supplementary groups are looked up before forking: the child may only
  // make async-signal-safe calls.
  std::vector<gid_t> groups;
  if (runAs.valid) {
    int count = 64;
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(runAs.name.c_str(), runAs.gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<size_t>(count));
      getgrouplist(runAs.name.c_str(), runAs.gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(count > 0 ? count : 0));
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return 0;
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return 0;
  }
  if (child == 0) {
    // The middle process: start the program in a grandchild and leave at
    // once, so the program is nobody's zombie.
    close(pipeFds[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int error = 0;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (runAs.valid && (setgroups(groups.size(), groups.data()) != 0 || setresgid(runAs.gid, runAs.gid, runAs.gid) != 0 ||
                        setresuid(runAs.uid, runAs.uid, runAs.uid) != 0))
      error = EPERM;
    if (!error && !workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) error = errno;
    if (!error) {
      execve(program.c_str(), args.data(), environ);
      error = errno;
    }
    ssize_t ignored = write(pipeFds[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(pipeFds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(pipeFds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  if (n == static_cast<ssize_t>(sizeof error)) return winExecResult(error);
  return 33;
}

ActAsUser::ActAsUser(const UserIdentity& user) {
  if (!user.valid || geteuid() != 0) return;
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
