// Processes: starting a command line the way WinExec and CreateProcess do,
// waiting for a child, finding and ending processes by executable name.
//
// A command line is split with the Windows quoting rules (command_line.h)
// and started with posix_spawn, never through a shell: a substituted path or
// title can never add or split arguments, and shell characters mean nothing.
//
// Finding the program (the first argument):
// - a name holding '/' is used as it stands;
// - otherwise the working directory given to runCommandLineIn, then the
//   folder of the running program (where the installation keeps its
//   siblings), then each folder of $PATH. The current directory is not
//   searched otherwise.
// - Executables here have no ".exe" suffix: a name ending in ".exe" that is
//   not found is looked for again without it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32_errors.h"

namespace vellora::platform {

// Show states of the Windows calls. Linux programs choose their own window
// state; the value is accepted for the callers' sake and has no effect.
enum ShowCommand : int {
  kSwHide = 0,
  kSwShowNormal = 1,
  kSwShowMinimized = 2,
  kSwShowMaximized = 3,
  kSwShow = 5,
  kSwShowDefault = 10,
};

// WinExec results: a value above 31 means the program was started.
inline constexpr unsigned kExecStarted = 33;
inline constexpr unsigned kExecOutOfResources = 0;
inline constexpr unsigned kExecFileNotFound = kErrorFileNotFound;
inline constexpr unsigned kExecPathNotFound = kErrorPathNotFound;
inline constexpr unsigned kExecAccessDenied = kErrorAccessDenied;
inline constexpr unsigned kExecBadFormat = kErrorBadFormat;
inline bool execSucceeded(unsigned result) { return result > 31; }
// The WinExec result for a start that failed with errno `error`.
unsigned execResultFor(int error);

// A user to start a program as (only root can); `valid` false keeps ours.
struct RunAsUser {
  bool valid = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // for the supplementary groups
};
// The identity of user `name`; not valid when unknown.
RunAsUser lookUpRunAsUser(const std::string& name);

struct StartOptions {
  std::string workingDirectory;  // empty: the caller's
  // Files for the standard streams (opened for appending; created 0600);
  // empty keeps the caller's stream.
  std::string stdinPath;
  std::string stdoutPath;
  std::string stderrPath;
  // Descriptors for the standard streams instead (borrowed, -1: unused); a
  // descriptor given wins over the path of the same stream.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // Own session: the child outlives the caller's terminal and process group,
  // as a program started from Windows does.
  bool newSession = true;
  // Started as this user (uid, gid and the user's supplementary groups).
  RunAsUser runAs;
  // Nobody's child: started by a short-lived middle process, so no zombie
  // is left and nobody has to wait. startProcess then returns 0 on success.
  bool detached = false;
};

// Starts a program with an argument vector (argv[0] is found as above).
// Returns the child's pid (0 when detached), or -1 with `error` set to an
// errno value (also when the identity of `runAs` could not be taken).
pid_t startProcess(const std::vector<std::string>& argv, const StartOptions& options = {},
                   int* error = nullptr);

// WinExec: splits the command line and starts it. Returns kExecStarted, or a
// value of 31 or less saying why it could not be started. The child is not
// waited for; reapStartedChildren collects it once it has ended.
unsigned runCommandLine(const std::string& commandLine, int showCommand = kSwShowNormal);
// The same, started in a working directory (searched first for the program).
unsigned runCommandLineIn(const std::string& workingDirectory, const std::string& commandLine,
                          int showCommand = kSwShowNormal);

// Collects children started by runCommandLine that have ended, so a long
// running process leaves no zombies. Returns how many were collected.
int reapStartedChildren();

enum class WaitResult { Exited, TimedOut, Failed };
// Waits for a child of this process; timeoutMs < 0 waits without limit.
// `exitCode` gets the exit status, or 128 + the signal number.
WaitResult waitForProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);

// How findProcessesByExecutable compares a process's executable.
enum class ExecutableMatch {
  // By name: compared without regard to case with the whole path or its
  // last part; a ".exe" suffix on either side is ignored. Processes whose
  // executable cannot be read (other users' when not root) are matched by
  // their command name.
  Name,
  // By path: only processes whose /proc/<pid>/exe is exactly `name`, also
  // when that file has been deleted or replaced since the process started.
  // A process whose executable cannot be read never matches, and neither
  // does a bare name.
  ExactPath,
};

// Processes whose executable matches `name` (see ExecutableMatch).
std::vector<pid_t> findProcessesByExecutable(const std::string& name,
                                             ExecutableMatch match = ExecutableMatch::Name);

// Ends a process: SIGKILL, as TerminateProcess does. False when it could not
// be signalled.
bool terminateProcess(pid_t pid);

// A program as a shell finds it: a name holding '/' as it stands, otherwise
// the first executable regular file of that name in a folder of $PATH
// (unset: /usr/local/bin:/usr/bin:/bin; empty entries, which would mean the
// current directory, are skipped). Neither the program's folder nor a name
// without ".exe" is tried. Empty when there is none.
std::string findOnPath(const std::string& name);
// The entries of a colon-separated list of folders ($PATH, $XDG_DATA_DIRS)
// in order, empty ones left out.
std::vector<std::string> splitFolderList(const std::string& list);
// The folders desktop entries and other data are looked up in, in order:
// $XDG_DATA_HOME (else $HOME/.local/share), then the entries of
// $XDG_DATA_DIRS (unset or empty: /usr/local/share:/usr/share).
std::vector<std::string> xdgDataFolders();

// The folder of the running program, without a trailing '/'.
std::string programDirectory();

}  // namespace vellora::platform
