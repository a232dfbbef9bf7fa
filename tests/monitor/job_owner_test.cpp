// Whose job it is, as a host running as root sees it, tried by a second real
// user: the owner is taken once when the job starts, from the job's file; a
// job whose owner cannot be told is refused with nothing written; a record
// changed or replaced afterwards changes nothing; users cannot steer job
// ids; a lock another user holds on a job file hangs nobody.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "settings/security_values.h"
#include "tests/monitor/job_safety_support.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

class JobOwnerTest : public MonitorFixture {
 protected:
  void SetUp() override {
    MonitorFixture::SetUp();
    users_ = twoUsers();
    // The users' programs reach the machine root; their jobs go to a shared
    // folder, as /tmp is.
    chmod(root_->path().c_str(), 0755);
    shared_ = root_->file("public");
    mkdir(shared_.c_str(), 0777);
    chmod(shared_.c_str(), 01777);
  }

  std::string jobFile(DWORD id) const { return spoolJobsDirectory() + "/" + std::to_string(id) + ".job"; }

  // One job of `user` through the monitor, as a root host drives it;
  // `tamper` runs after StartDocPort's queueing, `midJob` between the data
  // and EndDocPort.
  void printAs(const std::string& user, const std::string& title, const std::string& data,
               const std::function<void(DWORD)>& tamper = {}, const std::function<void(DWORD)>& midJob = {}) {
    const MonitorLibrary* m = monitor();
    ASSERT_NE(m, nullptr);
    DWORD id = queueJob(title, "Tarnwick Vellora", user);
    if (tamper) tamper(id);
    HANDLE port = nullptr;
    ASSERT_TRUE(m->openPort("PDFPORT1:", &port));
    m->startDocPort(port, "Tarnwick Vellora", id, &title);
    DWORD written = 0;
    m->writePort(port, reinterpret_cast<const uint8_t*>(data.data()), static_cast<DWORD>(data.size()),
                 &written);
    if (midJob) midJob(id);
    m->endDocPort(port);
    m->closePort(port);
    PrinterHandle printer;
    openPrinter("Tarnwick Vellora", printer);
    removeJob(printer, id);
  }

  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : transcript()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  TwoUsers users_;
  std::string shared_;
};

struct Refusal {
  const char* label;
  std::function<void(const std::string& jobFile)> tamper;
};

// Nothing is written as root for somebody the host cannot name.
TEST_P(JobOwnerTest, ARootHostRefusesAJobWhoseOwnerItCannotTell) {
  if (!users_.valid()) GTEST_SKIP() << kNeedsTwoUsers;
  setUpPrinter({{"DefaultSaveDir", shared_}});
  scriptUi({});
  const Refusal cases[] = {
      {"record removed before the job starts", [](const std::string& file) { unlink(file.c_str()); }},
      {"owner without an account", [](const std::string& file) { chown(file.c_str(), 54321, 54321); }},
  };
  int refused = 0;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.label);
    printAs(users_.a.name, "Word - Refused.doc", "data", [&](DWORD id) { c.tamper(jobFile(id)); });
    EXPECT_TRUE(listFolder(shared_).empty());
    EXPECT_EQ(count("message: Error: The owner of this print job cannot be determined"), ++refused);
  }
}

// The job's owner is the one it started with: a record replaced mid-job by
// another user's file under the same id makes the job gone, not theirs.
TEST_P(JobOwnerTest, TheOwnerIsFixedWhenTheJobStarts) {
  if (!users_.valid()) GTEST_SKIP() << kNeedsTwoUsers;
  std::string script = shared_ + "/whoami.sh";
  writeFile(script, "#!/bin/sh\nid -u > \"$1\"\n");
  chmod(script.c_str(), 0755);
  std::string ran = shared_ + "/uid.txt";
  setUpPrinter({{"DefaultSaveDir", shared_}, {"NextAction", "3"}, {"ExecCmdLine", script + " " + ran}});
  scriptUi({});
  printAs(users_.a.name, "Word - Swapped.doc", "data", {}, [&](DWORD id) {
    std::string file = jobFile(id);
    std::string record = readFile(file);
    ASSERT_FALSE(record.empty());
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_TRUE(writeFile(file, record));
    ASSERT_EQ(chown(file.c_str(), users_.b.uid, users_.b.gid), 0);
  });
  usleep(500 * 1000);
  EXPECT_NE(access(ran.c_str(), F_OK), 0) << readFile(ran);
  EXPECT_EQ(listFolder(shared_), std::vector<std::string>({"whoami.sh"}));

  // Untouched, the same job is the first user's from start to end.
  printAs(users_.a.name, "Word - Kept.doc", "data");
  struct stat st {};
  ASSERT_EQ(lstat((shared_ + "/Kept.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_.a.uid);
  if (GetParam() == "spoolq95") {
    for (int i = 0; i < 1500 && readFile(ran).find('\n') == std::string::npos; ++i) usleep(10000);
    EXPECT_EQ(readFile(ran), std::to_string(users_.a.uid) + "\n");
  }
}

// A root host writes as the owner: the file is theirs, with their umask's
// mode, and replacing their own file keeps its permission bits.
TEST_P(JobOwnerTest, ARootHostWritesAsTheOwner) {
  if (!users_.valid()) GTEST_SKIP() << kNeedsTwoUsers;
  setUpPrinter({{"DefaultSaveDir", shared_}});
  scriptUi({});
  mode_t previous = umask(022);
  printAs(users_.b.name, "Word - Fresh.doc", "fresh");
  std::string mine = shared_ + "/Mine.pdf";
  writeFile(mine, "old");
  chown(mine.c_str(), users_.b.uid, users_.b.gid);
  chmod(mine.c_str(), 0600);
  printAs(users_.b.name, "Word - Mine.doc", "new");
  umask(previous);
  struct stat st {};
  ASSERT_EQ(lstat((shared_ + "/Fresh.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_.b.uid);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(lstat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_.b.uid);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(mine), "new");
  // Another user's file of that name in the shared folder is not theirs to
  // replace: the job fails and the file stays.
  printAs(users_.a.name, "Word - Mine.doc", "not yours");
  EXPECT_EQ(readFile(mine), "new");
  // Protected, the encrypted copy is theirs too.
  SecuritySettings security;
  security.enabled = true;
  security.userPassword = "user";
  ASSERT_TRUE(settings::saveSecuritySettings(portKey(), security, settings::passwordScramblingKey()));
  printAs(users_.b.name, "Word - Sealed.doc", pdfBytes(1, "sealed"));
  std::string sealed = shared_ + "/Sealed.pdf";
  ASSERT_EQ(lstat(sealed.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_.b.uid);
  std::string out;
  EXPECT_EQ(runProgram({"qpdf", "--show-encryption", "--password=user", sealed}, &out), 0) << out;
  EXPECT_NE(out.find("R = "), std::string::npos) << out;
  EXPECT_EQ(listFolder(shared_), std::vector<std::string>({"Fresh.pdf", "Mine.pdf", "Sealed.pdf"}));
}

// No file that users can write chooses the next job's id.
TEST_P(JobOwnerTest, UsersCannotSteerJobIds) {
  if (!users_.valid()) GTEST_SKIP() << kNeedsTwoUsers;
  setUpPrinter({});
  DWORD first = queueJob("first");
  std::string folder = spoolJobsDirectory();
  // What a user can try: set the counter that used to choose ids.
  EXPECT_EQ(
      runWithin({"/bin/sh", "-c", "printf 500 > \"$0/.nextid\"", folder}, 10000, nullptr, nullptr, users_.b),
      0);
  DWORD second = queueJob("second");
  EXPECT_EQ(second, first + 1);
  for (const std::string& name : listFolder(folder)) {
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    if (st.st_uid == users_.b.uid) continue;  // what the user made is the user's own
    EXPECT_EQ(st.st_mode & 0022, 0u) << name;
  }
}

// A user holding a lock on a job file (every user can open every job file)
// neither hangs readers of the queue nor stops the job.
TEST_P(JobOwnerTest, ALockedJobFileHangsNobody) {
  setUpPrinter({});
  DWORD other = queueJob("someone's job");
  int locked = open(jobFile(other).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  std::string out;
  EXPECT_EQ(runWithin({programPath("vellspool"), "jobs"}, 20000, &out), 0) << "vellspool jobs hung";
  EXPECT_NE(out.find("someone's job"), std::string::npos) << out;

  // The host's own job, locked by someone else before it ends.
  std::string title = "Word - Locked.doc";
  std::atomic<int> ownLock{-1};
  auto job = std::async(std::launch::async, [&] {
    return runJob(&title, {"locked but printed"}, "PDFPORT1:", "Tarnwick Vellora", [&](DWORD id) {
      int fd = open(jobFile(id).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) flock(fd, LOCK_EX);
      ownLock = fd;
    });
  });
  std::future_status status = job.wait_for(std::chrono::seconds(30));
  EXPECT_EQ(status, std::future_status::ready) << "the job hung on a lock";
  for (int fd : {locked, ownLock.load()}) {
    if (fd < 0) continue;
    flock(fd, LOCK_UN);
    close(fd);
  }
  job.wait();
  EXPECT_GE(ownLock.load(), 0);
  EXPECT_EQ(readFile(out_ + "/Locked.pdf"), "locked but printed");
}

INSTANTIATE_TEST_SUITE_P(Builds, JobOwnerTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
