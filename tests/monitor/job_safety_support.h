// Helpers of the job-safety, owner and load tests: real users to print as,
// a small file system of our own (a full disk, a read-only folder), and a
// program run with a time limit so that a hang fails the test instead of
// stopping it.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/user_account.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/temp_root.h"

namespace vellora::testing {

// Two real users who are not root: "nobody" and "vellora-test-b" (made,
// without a home, when missing). Valid only when this process runs as root.
struct TwoUsers {
  platform::RunAsUser a, b;
  bool valid() const { return a.valid && b.valid; }
};

inline TwoUsers twoUsers() {
  TwoUsers users;
  if (geteuid() != 0) return users;
  users.a = platform::lookUpRunAsUser("nobody");
  users.b = platform::lookUpRunAsUser("vellora-test-b");
  if (!users.b.valid) {
    // Another test may be making it at the same moment: look again either way.
    runProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "vellora-test-b"});
    users.b = platform::lookUpRunAsUser("vellora-test-b");
  }
  return users;
}

// The title that names job `job` on port `port` of the load test's user
// `tag`, and the job's data: a PDF whose second text line is that title,
// of a length of its own.
inline std::string loadJobTitle(const std::string& tag, int port, int job) {
  return tag + " port " + std::to_string(port) + " job " + std::to_string(job);
}
inline std::string loadJobData(const std::string& tag, int port, int job) {
  FixtureOptions options;
  options.title = loadJobTitle(tag, port, job);
  options.textLines = 2 + (port * 7919 + job * 104729) % 40;
  return makeProductPdf(options);
}

inline const char* kNeedsTwoUsers = "needs root (to act as the users 'nobody' and 'vellora-test-b')";

// A tmpfs of `megabytes` mounted on `folder` for as long as the object
// lives (root only; `mounted` false otherwise).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, int megabytes) : folder_(folder) {
    std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    mounted_ = geteuid() == 0 && mount("vellora-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  bool setReadOnly(bool readOnly) {
    unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return mounted_ && mount("vellora-test", folder_.c_str(), "tmpfs", flags, nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Runs a program and waits at most `limitMs`; a program still running then
// is killed and reported as -2 (a hang). Standard output and error go to
// `out` and `err` when given.
inline int runWithin(const std::vector<std::string>& argv, int limitMs, std::string* out = nullptr,
                     std::string* err = nullptr, const platform::RunAsUser& runAs = {}) {
  char folder[] = "/tmp/vellora-run-XXXXXX";
  if (!mkdtemp(folder)) return -1;
  chmod(folder, 0777);
  std::string outFile = std::string(folder) + "/out", errFile = std::string(folder) + "/err";
  platform::StartOptions options;
  options.stdoutPath = outFile;
  options.stderrPath = errFile;
  options.newSession = false;
  options.runAs = runAs;
  pid_t pid = platform::startProcess(argv, options);
  int status = -1;
  if (pid > 0) {
    if (platform::waitForProcess(pid, limitMs, &status) != platform::WaitResult::Exited) {
      platform::terminateProcess(pid);
      platform::waitForProcess(pid, -1);
      status = -2;
    }
  }
  if (out) *out = readFile(outFile);
  if (err) *err = readFile(errFile);
  unlink(outFile.c_str());
  unlink(errFile.c_str());
  rmdir(folder);
  return status;
}

}  // namespace vellora::testing
