/*
 * Stops and starts the mail dispatcher (mailhop) around an installation. stopDispatchers finds
 * running processes by the resolved path of <installDir>/mailhop and asks the dispatcher of each
 * owning user to stop. It then waits, and terminates whatever is left.
 * startDispatcherForSessionUser starts a detached mailhop for the desktop user, or leaves the
 * start to the next login when there is no such user.
 */
#include "installer/dispatcher_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <set>
#include <thread>

#include "mail/dispatcher_handoff.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/user_account.h"
#include "settings/installer_defaults.h"

namespace vellora::installer {

namespace {

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  // When realpath fails (for example the folder is gone), the path is used as given.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The folder's real path joined with the name, so a replaced (deleted)
// executable still compares equal.
std::string executableOf(const std::string& installDir) {
  return realPath(installDir) + "/mailhop";
}

}  // namespace

bool stopDispatchers(const std::string& installDir, Reporter& reporter) {
  const std::string executable = executableOf(installDir);
  auto running = [&] {
    return platform::findProcessesByExecutable(executable, platform::ExecutableMatch::ExactPath);
  };
  // The current user is always asked, even when no process was found.
  std::set<std::string> users = {platform::currentUserName()};
  for (pid_t pid : running()) {
    struct stat info{};
    // A process's owner is read from its /proc directory; one that ended in the meantime is
    // skipped.
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0) users.insert(platform::userNameOf(info.st_uid));
  }
  for (const std::string& user : users)
    if (mail::stopDispatcher(user)) reporter.log(kLevelNote, "Asked the dispatcher of " + user + " to stop");
  // A dispatcher that was asked ends on its own within moments; a loaded
  // machine gets a few seconds before the rest are ended.
  for (int i = 0; i < 100 && !running().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // After up to 10 seconds of polling in 100 ms steps, up to 50 rounds of terminate and a 300 ms
  // wait follow, about 15 seconds, before the final check.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<pid_t> left = running();
    if (left.empty()) return true;
    for (pid_t pid : left) {
      reporter.log(kLevelNote, "Ending dispatcher process " + std::to_string(pid));
      platform::terminateProcess(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // True only when no matching process is left.
  return running().empty();
}

bool startDispatcherForSessionUser(const std::string& installDir, const std::string& printer,
                                   const std::string& port, Reporter& reporter) {
  // A desktop session means DISPLAY or WAYLAND_DISPLAY is set and not empty.
  const bool desktop = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  platform::StartOptions options;
  options.detached = true;
  // Run as root, mailhop starts only as the sudo user of a desktop session and never as root;
  // otherwise the autostart entry starts it later, and this still counts as success.
  if (geteuid() == 0) {
    const char* sudoUser = std::getenv("SUDO_USER");
    if (!desktop || !sudoUser || !*sudoUser || std::string(sudoUser) == "root") {
      reporter.log(kLevelNote, "The dispatcher starts at each user's next login");
      return true;
    }
    options.runAs = platform::lookUpRunAsUser(sudoUser);
    if (!options.runAs.valid || options.runAs.uid == 0) {
      reporter.log(kLevelNote, "The dispatcher starts at each user's next login");
      return true;
    }
  } else if (!desktop) {
    reporter.log(kLevelNote, "The dispatcher starts at the next login");
    return true;
  }
  int error = 0;
  // Each value is its own argv entry, so names with blanks need no quoting.
  const std::vector<std::string> argv = {settings::withTrailingSeparator(installDir) + "mailhop",
                                         "-printer=" + printer, "-port=" + port};
  if (platform::startProcess(argv, options, &error) < 0) {
    // `error` is the number startProcess reported, shown as is.
    reporter.log(kLevelNote, "Cannot start " + argv[0] + ": " + std::to_string(error));
    return false;
  }
  return true;
}

}  // namespace vellora::installer
