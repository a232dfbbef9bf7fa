// The desktop the project's MAPI provider meets, made private for one test:
// - MailDesktop: no session bus unless a FakePortalBus gives one, the XDG
//   folders in the test's root (so the machine's own mail settings never
//   count), a bin folder first on $PATH with a recorded xdg-email
//   (argv_recorder), and the mailto: handler the test chooses, looked up by
//   the real xdg-mime;
// - FakePortalBus: dbus-run-session running the fake portal (fake_portal)
//   in a chosen mode; the bus ends with the object.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/recorded_argv.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"

namespace vellora::testing {

class MailDesktop {
 public:
  // Everything lives in `folder` (created).
  explicit MailDesktop(const std::string& folder) : folder_(folder) {
    for (const char* sub : {"bin", "config", "config-sys", "data/applications", "data-sys"})
      std::filesystem::create_directories(file(sub));
    std::filesystem::create_symlink(programPath("argv_recorder"), bin() + "/xdg-email");
    env_.set("PATH", bin() + ":/usr/bin:/bin");
    env_.set("ARGV_RECORDER_OUT", xdgEmailRecord());
    // A bus address where no bus is: the portal is not there.
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + file("no-bus"));
    env_.unset("XDG_RUNTIME_DIR");
    env_.set("XDG_CONFIG_HOME", file("config"));
    env_.set("XDG_CONFIG_DIRS", file("config-sys"));
    env_.set("XDG_DATA_HOME", file("data"));
    env_.set("XDG_DATA_DIRS", file("data-sys"));
    for (const char* name : {"MAILER", "BROWSER", "XDG_CURRENT_DESKTOP", "XDG_MENU_PREFIX", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DISPLAY", "WAYLAND_DISPLAY"})
      env_.unset(name);
  }

  std::string bin() const { return file("bin"); }
  std::string xdgEmailRecord() const { return file("xdg-email.argv"); }
  bool xdgEmailRan() const { return fileExists(xdgEmailRecord()); }
  // The arguments xdg-email was started with (without its own name).
  std::vector<std::string> xdgEmailArguments() const {
    std::vector<std::string> argv = recordedArgv(xdgEmailRecord());
    if (!argv.empty()) argv.erase(argv.begin());
    return argv;
  }
  void forgetXdgEmailRun() const { unlink(xdgEmailRecord().c_str()); }

  // Makes `program` (installed in bin, never run) the desktop's handler of
  // mailto: links, through a desktop entry `id` and mimeapps.list.
  void setMailHandler(const std::string& id, const std::string& program) const {
    writeFile(file("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=" + id + "\n");
    writeFile(file("data/applications/" + id),
              "[Desktop Entry]\nType=Application\nName=" + program + "\nExec=" + program + " %u\n");
    if (!program.empty() && program.find('/') == std::string::npos) installProgram(program);
  }
  // An executable in bin, by default one that does nothing.
  // An existing one (the recorded xdg-email too) is replaced, not written through.
  void installProgram(const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n") const {
    unlink((bin() + "/" + name).c_str());
    writeFile(bin() + "/" + name, script);
    chmod((bin() + "/" + name).c_str(), 0755);
  }

  ScopedEnv& env() { return env_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  ScopedEnv env_;
};

class FakePortalBus {
 public:
  FakePortalBus(const TempRoot& root, const std::string& mode)
      : ready_(root.file("portal-" + std::to_string(++count_) + ".ready")),
        record_(root.file("portal-" + std::to_string(count_) + ".record")) {
    platform::StartOptions options;
    options.stderrPath = root.file("portal.err");
    options.stdoutPath = root.file("portal.out");
    runner_ = platform::startProcess({"dbus-run-session", "--", programPath("fake_portal"), ready_, record_,
                                      mode, std::to_string(getpid())},
                                     options);
    if (runner_ > 0 && waitFor([&] { return fileExists(ready_); })) {
      std::vector<std::string> lines = splitLines(readFile(ready_));
      if (lines.size() == 2) {
        address_ = lines[0];
        helper_ = static_cast<pid_t>(std::stol(lines[1]));
      }
    }
  }
  ~FakePortalBus() {
    if (helper_ > 0) kill(helper_, SIGTERM);
    if (runner_ > 0 && platform::waitForProcess(runner_, kPatienceMs) != platform::WaitResult::Exited) {
      platform::terminateProcess(runner_);
      platform::waitForProcess(runner_, kPatienceMs);
    }
  }
  FakePortalBus(const FakePortalBus&) = delete;
  FakePortalBus& operator=(const FakePortalBus&) = delete;

  bool ready() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // What the portal received, one item a line (see fake_portal.cpp).
  std::vector<std::string> record() const { return splitLines(readFile(record_)); }
  bool called() const { return fileExists(record_); }
  const std::string& recordPath() const { return record_; }

 private:
  static inline int count_ = 0;
  std::string ready_, record_;
  pid_t runner_ = -1;
  pid_t helper_ = -1;
  std::string address_;
};

}  // namespace vellora::testing
