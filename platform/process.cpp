/*
 * Starts programs and finds, waits for and kills processes. startProcess resolves argv[0] with
 * findProgram and opens or copies the requested standard streams. It hands the start to
 * posix_spawn or, when another user's identity or a detached start is asked for, to forkStart, and
 * closes the streams it opened before returning. runCommandLine and runCommandLineIn split a
 * command line and start it through runSplit, which records the pid in startedChildren.
 * reapStartedChildren, called before every such start, clears ended children from that list under
 * startedMutex.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/command_line.h"
#include "platform/user_account.h"

extern char** environ;

namespace vellora::platform {

namespace {

// Accepts only an existing regular file this process may execute; a directory with its execute bit
// is refused, and stat follows links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

// The names to try for a program: as given, then without ".exe".
std::vector<std::string> nameVariants(const std::string& name) {
  // For "tool.exe" the list is {"tool.exe", "tool"}; "tool" gives just {"tool"}, and the suffix
  // test ignores case.
  std::vector<std::string> names{name};
  if (endsWithExe(name)) names.push_back(name.substr(0, name.size() - 4));
  return names;
}

// The folders of $PATH in order (unset: /usr/local/bin:/usr/bin:/bin). An
// empty entry would mean the current directory; it is not searched.
std::vector<std::string> pathFolders() {
  const char* path = std::getenv("PATH");
  // splitFolderList drops empty entries, so "/bin::/usr/bin" or a trailing colon never adds the
  // current directory.
  return splitFolderList(path ? path : "/usr/local/bin:/usr/bin:/bin");
}

// Resolves argv[0]; on failure `error` tells ENOENT (not found), ENOTDIR
// (a folder on the way is missing) or EACCES.
std::string findProgram(const std::string& name, const std::string& workingDirectory, int* error) {
  *error = ENOENT;
  // ENOENT is preset, so each early return that does not change it, the empty name included,
  // reports not found.
  if (name.empty()) return {};
  // A name with a slash is a path: a relative one is taken from workingDirectory when given, else
  // from the current directory, and no folders are searched.
  if (name.find('/') != std::string::npos) {
    std::string base = name;
    if (name[0] != '/' && !workingDirectory.empty()) base = workingDirectory + "/" + name;
    for (const std::string& candidate : nameVariants(base)) {
      if (isExecutableFile(candidate)) return candidate;
    }
    // Explains the failure from the name as given: for "/opt/app/bin/tool" the folder is
    // "/opt/app/bin"; if stat cannot see it, ENOTDIR; if the file exists but is not usable,
    // EACCES; otherwise ENOENT stays. "/tool" leaves an empty folder, which is not checked.
    std::string folder = base.substr(0, base.find_last_of('/'));
    struct stat st {};
    if (!folder.empty() && stat(folder.c_str(), &st) != 0)
      *error = ENOTDIR;
    else if (access(base.c_str(), F_OK) == 0)
      *error = EACCES;
    return {};
  }
  // Bare names: working directory, then the running program's folder, then $PATH; in each folder
  // the name as given is tried before its ".exe"-less form.
  std::vector<std::string> folders;
  if (!workingDirectory.empty()) folders.push_back(workingDirectory);
  folders.push_back(programDirectory());
  const std::vector<std::string> onPath = pathFolders();
  folders.insert(folders.end(), onPath.begin(), onPath.end());
  for (const std::string& folder : folders)
    for (const std::string& candidate : nameVariants(name)) {
      std::string full = folder + "/" + candidate;
      if (isExecutableFile(full)) return full;
    }
  return {};
}

// Pids started by runSplit, kept until reapStartedChildren sees them end; every access holds
// startedMutex.
std::mutex startedMutex;
std::vector<pid_t> startedChildren;

unsigned runSplit(const std::string& workingDirectory, const std::string& commandLine) {
  std::vector<std::string> argv = splitCommandLine(commandLine);
  // An empty command line, or an empty first word, is reported as file not found without starting
  // anything.
  if (argv.empty() || argv[0].empty()) return kExecFileNotFound;
  StartOptions options;
  options.workingDirectory = workingDirectory;
  int error = 0;
  pid_t pid = startProcess(argv, options, &error);
  if (pid < 0) return execResultFor(error);
  std::lock_guard<std::mutex> lock(startedMutex);
  startedChildren.push_back(pid);
  return kExecStarted;
}

int openForStream(const std::string& path, int flags) { return open(path.c_str(), flags | O_CLOEXEC, 0600); }

long monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The start with fork and exec, for what posix_spawn cannot do: taking
// another user's identity, and leaving no child behind. Only
// async-signal-safe calls after the fork; a pipe carries the child's errno.
pid_t forkStart(const std::string& program, const std::vector<std::string>& argv, const StartOptions& options,
                const int fds[3], int* err) {
  // Everything that allocates happens before fork, the argv pointer array and the group list, so
  // the child needs only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<gid_t> groups;
  if (options.runAs.valid) {
    // When the user belongs to more than 64 groups, getgrouplist fails, sets count to the number
    // needed, and is called again with a vector of that size. A count below one leaves just the
    // primary group.
    int count = 64;
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(options.runAs.name.c_str(), options.runAs.gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      getgrouplist(options.runAs.name.c_str(), options.runAs.gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (groups.empty()) groups.push_back(options.runAs.gid);
  }
  // Close-on-exec: a successful execve closes the child's write end, so the parent's read sees end
  // of file; a failure sends the errno first.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *err = errno;
    return -1;
  }
  pid_t child = fork();
  if (child < 0) {
    *err = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (child == 0) {
    close(pipeFds[0]);
    if (options.newSession) setsid();
    // The middle process forks the program and exits at once, 0 if the fork worked and 1 if not;
    // the parent reaps it, and the grandchild is never the caller's child.
    if (options.detached) {
      pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    }
    int error = 0;
    // Each supplied descriptor becomes stream k, and dup2 clears close-on-exec on the copy. A
    // failed dup2 skips the remaining steps and is reported.
    for (int k = 0; k < 3; ++k)
      if (fds[k] >= 0 && dup2(fds[k], k) < 0) error = errno;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Default dispositions and an empty mask, as posix_spawn's attributes give the other path;
    // SIGKILL and SIGSTOP cannot be changed.
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // Groups and gid are set while still root, before setresuid gives root up; a failure of any of
    // the three is reported as EPERM.
    if (!error && options.runAs.valid &&
        (setgroups(groups.size(), groups.data()) != 0 ||
         setresgid(options.runAs.gid, options.runAs.gid, options.runAs.gid) != 0 ||
         setresuid(options.runAs.uid, options.runAs.uid, options.runAs.uid) != 0))
      error = EPERM;
    if (!error && !options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      error = errno;
    if (!error) {
      execve(program.c_str(), args.data(), environ);
      error = errno;
    }
    // Only reached on failure: the errno goes through the pipe and the child exits with 127.
    ssize_t ignored = write(pipeFds[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  // With the parent's write end closed, read ends once the last child copy closes on exec or exit.
  close(pipeFds[1]);
  int status = 0;
  // Detached: the middle process is reaped first; its exit status says whether the grandchild was
  // forked.
  if (options.detached) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  int error = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(pipeFds[0]);
  // A whole errno arrived, so the start failed; a non-detached child has exited with 127 and is
  // reaped here.
  if (n == static_cast<ssize_t>(sizeof error)) {
    if (!options.detached) waitpid(child, &status, 0);
    *err = error;
    return -1;
  }
  // Detached and no errno: success only when the middle process exited 0, else EAGAIN. The caller
  // gets 0, having no child.
  if (options.detached) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      *err = EAGAIN;
      return -1;
    }
    return 0;
  }
  return child;
}

}  // namespace

// Any errno not listed, such as ENOMEM or EAGAIN, maps to 0, which execSucceeded counts as
// failure.
unsigned execResultFor(int error) {
  switch (error) {
    case ENOENT: return kExecFileNotFound;
    case ENOTDIR: return kExecPathNotFound;
    case EACCES:
    case EPERM: return kExecAccessDenied;
    case ENOEXEC: return kExecBadFormat;
    default: return kExecOutOfResources;
  }
}

RunAsUser lookUpRunAsUser(const std::string& name) {
  RunAsUser user;
  UserAccount account;
  if (name.empty() || !findUserByName(name, account)) return user;
  user.valid = true;
  user.uid = account.uid;
  user.gid = account.gid;
  user.name = account.name;
  return user;
}

// Empty pieces are dropped: "a::b:" gives {"a", "b"} and "" gives nothing. The loop runs while
// start <= size, so a last piece without a trailing colon is kept.
std::vector<std::string> splitFolderList(const std::string& list) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> xdgDataFolders() {
  std::vector<std::string> folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome)
    folders.push_back(dataHome);
  else if (home && *home)
    folders.push_back(std::string(home) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  for (std::string& folder : splitFolderList(dirs && *dirs ? dirs : "/usr/local/share:/usr/share"))
    folders.push_back(std::move(folder));
  return folders;
}

std::string findOnPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  for (const std::string& folder : pathFolders()) {
    std::string full = folder + "/" + name;
    if (isExecutableFile(full)) return full;
  }
  return {};
}

// readlink does not terminate the buffer, so only n bytes are used; an unreadable link gives ".",
// and a program in "/" gives "/".
std::string programDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

pid_t startProcess(const std::vector<std::string>& argv, const StartOptions& options, int* error) {
  int dummy = 0;
  // A null error pointer sends failures to a local, so err can be assigned everywhere below.
  int& err = error ? *error : dummy;
  if (argv.empty()) {
    err = ENOENT;
    return -1;
  }
  std::string program = findProgram(argv[0], options.workingDirectory, &err);
  if (program.empty()) return -1;
  // A missing working directory, or a file in its place, fails with ENOTDIR before any stream is
  // opened.
  if (!options.workingDirectory.empty()) {
    struct stat st {};
    if (stat(options.workingDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      err = ENOTDIR;
      return -1;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Streams are opened here rather than in the child so a failure is ours to
  // report, and closed again after the start.
  int fds[3] = {-1, -1, -1};
  const std::string* paths[3] = {&options.stdinPath, &options.stdoutPath, &options.stderrPath};
  const int given[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k) {
    if (given[k] < 0 && paths[k]->empty()) continue;
    // Copies land on descriptor 3 or above, so dup2 onto 0, 1 or 2 for one stream cannot overwrite
    // the source of another; the caller's own descriptor is left alone.
    if (given[k] >= 0)
      fds[k] = fcntl(given[k], F_DUPFD_CLOEXEC, 3);
    else
      fds[k] = k == 0 ? openForStream(*paths[k], O_RDONLY)
                      : openForStream(*paths[k], O_WRONLY | O_CREAT | O_APPEND);
    // The first failure stops the loop with its errno; nothing is started, and streams already
    // opened are still closed below.
    if (fds[k] < 0) {
      err = errno;
      ok = false;
    } else {
      posix_spawn_file_actions_adddup2(&actions, fds[k], k);
    }
  }
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  // The child starts with default signal handling and an empty mask, whatever
  // the caller had (a dispatcher that ignores SIGHUP, for one).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  // posix_spawn can neither change identity nor leave no child behind, so those starts go to
  // forkStart, which does its own stream, signal and chdir work; the actions and attributes built
  // above then go unused.
  if (ok && (options.runAs.valid || options.detached)) {
    pid = forkStart(program, argv, options, fds, &err);
  } else if (ok) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    if (rc != 0) {
      err = rc;
      pid = -1;
    }
  }
  // The child holds its own copies by now, so every descriptor opened here is closed, on success
  // and failure alike.
  for (int fd : fds)
    if (fd >= 0) close(fd);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

unsigned runCommandLine(const std::string& commandLine, int /*showCommand*/) {
  reapStartedChildren();
  return runSplit({}, commandLine);
}

unsigned runCommandLineIn(const std::string& workingDirectory, const std::string& commandLine,
                          int /*showCommand*/) {
  reapStartedChildren();
  return runSplit(workingDirectory, commandLine);
}

int reapStartedChildren() {
  std::lock_guard<std::mutex> lock(startedMutex);
  int collected = 0;
  auto ended = [&](pid_t pid) {
    int status = 0;
    // WNOHANG returns 0 for a child still running, which keeps its pid; ECHILD means another
    // waiter took it, so it is dropped and counted.
    pid_t r = waitpid(pid, &status, WNOHANG);
    // Gone (collected, or by someone else): forget it.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      ++collected;
      return true;
    }
    return false;
  };
  startedChildren.erase(std::remove_if(startedChildren.begin(), startedChildren.end(), ended),
                        startedChildren.end());
  return collected;
}

WaitResult waitForProcess(pid_t pid, int timeoutMs, int* exitCode) {
  auto decode = [&](int status) {
    // Death by signal gives 128 plus its number, so SIGKILL yields 137.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return WaitResult::Exited;
  };
  int status = 0;
  if (timeoutMs < 0) {
    pid_t r;
    do r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid ? decode(status) : WaitResult::Failed;
  }
  long deadline = monotonicMs() + timeoutMs;
  // A pidfd lets us sleep until the child ends; without one, poll waitpid.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (pidfd >= 0) close(pidfd);
      return decode(status);
    }
    if (r < 0 && errno != EINTR) {
      if (pidfd >= 0) close(pidfd);
      return WaitResult::Failed;
    }
    long left = deadline - monotonicMs();
    if (left <= 0) break;
    // The pidfd turns readable when the child exits, so poll wakes at once and the next turn
    // collects it with waitpid.
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      timespec nap{0, 5 * 1000000L};
      nanosleep(&nap, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return WaitResult::TimedOut;
}

// Each numeric /proc entry is one process; the result is a snapshot, since processes may start or
// end during the scan.
std::vector<pid_t> findProcessesByExecutable(const std::string& rawName, ExecutableMatch match) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const bool byPath = match == ExecutableMatch::ExactPath;
  std::string name = byPath ? rawName : lower(rawName);
  // Name mode folds case and drops ".exe": "Editor.EXE" becomes "editor", which matches
  // "/usr/bin/editor" by its last part.
  if (!byPath && endsWithExe(name)) name.resize(name.size() - 4);
  auto matchesName = [&](std::string candidate) {
    candidate = lower(candidate);
    if (endsWithExe(candidate)) candidate.resize(candidate.size() - 4);
    if (candidate == name) return true;
    std::size_t slash = candidate.find_last_of('/');
    return slash != std::string::npos && candidate.substr(slash + 1) == name;
  };
  std::vector<pid_t> found;
  // The kernel's link always holds an absolute path: a bare name never is one.
  if (byPath && (name.empty() || name[0] != '/')) return found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // strtol must use the whole name and give a positive number, which skips entries such as
    // "self".
    if (pid <= 0 || *end != '\0') continue;
    std::string base = std::string("/proc/") + entry->d_name;
    char exe[PATH_MAX];
    ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    bool matched = false;
    if (n > 0) {
      std::string path(exe, static_cast<std::size_t>(n));
      // A replaced or removed file: the kernel adds this to the old path.
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() &&
          path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
      matched = byPath ? path == name : matchesName(path);
    } else if (!byPath) {
      // comm holds the kernel's short, possibly truncated command name followed by a newline,
      // which is stripped before matching.
      int fd = open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        char comm[64] = {};
        ssize_t got = read(fd, comm, sizeof comm - 1);
        close(fd);
        if (got > 0) {
          std::string text(comm, static_cast<std::size_t>(got));
          while (!text.empty() && text.back() == '\n') text.pop_back();
          matched = matchesName(text);
        }
      }
    }
    if (matched) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

// The pid > 0 test keeps 0 and negative values, which kill applies to process groups or every
// process, from reaching it.
bool terminateProcess(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

}  // namespace vellora::platform
