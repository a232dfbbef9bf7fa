// Eight ports, twenty jobs each, printed at once by two users' processes
// (the real host code, loading the monitor): every file complete, owned by
// the user who printed it, nothing crossed, nothing left over. Two ports
// draw random names from one fixed seed, so their jobs keep colliding and
// must each find a free number without replacing another's file.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "tests/monitor/job_safety_support.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

class LoadTest : public MonitorFixture {};

TEST_P(LoadTest, EightPortsTwentyJobsTwoUsers) {
  constexpr int kPorts = 8, kJobsPerUser = 10, kRandomFrom = 7;
  TwoUsers users = twoUsers();
  // Without root the two processes are both this user's; the rest holds.
  struct User {
    std::string tag;
    RunAsUser runAs;
    uid_t uid;
  };
  const User byUser[] = {{"A", users.a, users.valid() ? users.a.uid : geteuid()},
                         {"B", users.b, users.valid() ? users.b.uid : geteuid()}};
  if (!users.valid()) std::fprintf(stderr, "note: %s; both processes run as this user\n", kNeedsTwoUsers);

  chmod(root_->path().c_str(), 0755);
  for (int p = 1; p <= kPorts; ++p) {
    std::string folder = out_ + "/" + std::to_string(p);
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 01777);
    setUpPrinter({{"DefaultSaveDir", folder}, {"SaveFilenameAction", p >= kRandomFrom ? "4" : "2"}},
                 "PDFPORT" + std::to_string(p) + ":", "Printer " + std::to_string(p));
  }
  // The queue's folder exists before users queue into it.
  PrinterHandle printer;
  ASSERT_TRUE(openPrinter("Printer 1", printer));
  ASSERT_TRUE(removeJob(printer, queueJob("make the queue", "Printer 1")));
  setenv("VELLORA_MONITOR_SEED", "7", 1);

  std::vector<pid_t> children;
  for (const User& user : byUser) {
    std::string work = root_->file("work-" + user.tag);
    mkdir(work.c_str(), 0700);
    if (user.runAs.valid) chown(work.c_str(), user.runAs.uid, user.runAs.gid);
    StartOptions options;
    options.runAs = user.runAs;
    options.stderrPath = root_->file("driver-" + user.tag + ".err");
    children.push_back(startProcess({programPath("job_load_driver"), work, std::to_string(kPorts),
                                     std::to_string(kJobsPerUser), user.tag},
                                    options));
    ASSERT_GT(children.back(), 0);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    int status = -1;
    if (waitForProcess(children[i], 180000, &status) != WaitResult::Exited) {
      terminateProcess(children[i]);
      waitForProcess(children[i], -1);
    }
    EXPECT_EQ(status, 0) << readFile(root_->file("driver-" + byUser[i].tag + ".err"));
  }

  for (int p = 1; p <= kPorts; ++p) {
    SCOPED_TRACE("port " + std::to_string(p));
    std::string folder = out_ + "/" + std::to_string(p);
    // Which job each file must hold (told by its title), and whose it must be.
    std::map<std::string, uid_t> expected;
    std::map<std::string, std::string> expectedName;
    for (const User& user : byUser)
      for (int j = 0; j < kJobsPerUser; ++j) {
        const std::string title = loadJobTitle(user.tag, p, j);
        expected[title] = user.uid;
        expectedName[title] = user.tag + "p" + std::to_string(p) + "j" + std::to_string(j) + ".pdf";
      }
    std::vector<std::string> files = listFolder(folder);
    EXPECT_EQ(files.size(), expected.size());
    std::set<std::string> seen;
    for (const std::string& name : files) {
      const std::string path = folder + "/" + name;
      EXPECT_EQ(checkProductForm(readFile(path)), "") << name << " is not a whole file";
      std::string text;
      EXPECT_EQ(runProgram({"pdftotext", path, "-"}, &text), 0) << name;
      const std::vector<std::string> lines = splitLines(text);
      const std::string title = lines.size() > 1 ? lines[1] : std::string();
      auto it = expected.find(title);
      ASSERT_NE(it, expected.end()) << name << " holds no job (title \"" << title << "\")";
      EXPECT_TRUE(seen.insert(title).second) << name << " repeats a job";
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, it->second) << name;
      if (p >= kRandomFrom) {
        EXPECT_EQ(name.find_first_not_of("0123456789"), name.size() - 4) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
      } else {
        EXPECT_EQ(name, expectedName[title]);
      }
    }
  }
  std::vector<JobInfo> left;
  enumAllJobs(left);
  EXPECT_TRUE(left.empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, LoadTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
