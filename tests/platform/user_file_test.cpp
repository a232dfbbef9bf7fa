// openRegularFileAs: the open that "@path" settings go through. It never
// waits on a FIFO, opens regular files only, and for a root host acting for a
// user opens only what that user could.
#include "platform/user_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/root_group_member.h"
#include "tests/support/temp_root.h"

using namespace vellora::platform;
using vellora::testing::RootGroupMember;
using vellora::testing::TempRoot;
using vellora::testing::writeFile;

namespace {

// Frees a reader that a FIFO holds: if the call under test has not
// returned within 20 s, opens the FIFO for writing (which wakes a reader
// waiting in open) and notes that it had to.
class FifoGuard {
 public:
  explicit FifoGuard(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { watch(); }) {}
  ~FifoGuard() { finish(); }
  // Call when the call under test has returned; true when it needed freeing.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
      int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        rescued_ = true;
        close(fd);
      }
    }
  }

  std::string fifo_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

RunAsUser nobodyOrSelf() {
  if (geteuid() != 0) return {};
  return lookUpRunAsUser("nobody");
}

}  // namespace

TEST(OpenRegularFileAs, OpensRegularFilesOnlyAndNeverWaits) {
  TempRoot root;
  const std::string text = root.file("name.txt"), fifo = root.file("fifo"), folder = root.file("folder"),
                    link = root.file("link");
  ASSERT_TRUE(writeFile(text, "weekly.pdf\n"));
  chmod(text.c_str(), 0644);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);
  struct Case {
    const char* label;
    std::string path;
    int flags;
    int error;
  };
  const Case cases[] = {
      {"regular file", text, 0, 0},
      {"FIFO", fifo, 0, EINVAL},
      {"folder", folder, 0, EINVAL},
      {"missing", root.file("missing"), 0, ENOENT},
      {"link, not followed", link, O_NOFOLLOW, ELOOP},
      {"link, followed", link, 0, 0},
  };
  for (const RunAsUser& user : {RunAsUser{}, nobodyOrSelf()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (user.valid ? " as nobody" : " as this process"));
      FifoGuard guard(fifo);
      int error = -1;
      UniqueFd fd = openRegularFileAs(c.path, user, c.flags, &error);
      EXPECT_FALSE(guard.finish()) << "the open waited on the FIFO";
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(fd.valid(), c.error == 0);
      if (fd) {
        char buffer[16] = {};
        EXPECT_EQ(read(fd.get(), buffer, sizeof buffer - 1), 11);
        EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "handed back as an ordinary descriptor";
      }
    }
  }
}

// Root's own rights and groups never apply to a path a user chose: a file
// that only root's group may read is not the user's to read. (A root host
// that merely switched its file-system uid kept root's supplementary groups
// and read it.)
TEST(OpenRegularFileAs, RootActingForAUserOpensOnlyWhatTheUserCould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  RunAsUser nobody = lookUpRunAsUser("nobody");
  if (!nobody.valid) GTEST_SKIP() << "no user 'nobody'";
  RootGroupMember rootGroup;
  TempRoot root;
  const std::string privateFolder = root.file("private");
  ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::string path;
    unsigned mode;
    int error;
  };
  const Case cases[] = {
      {"readable by all", root.file("public.txt"), 0644, 0},
      {"root's group only", root.file("group.txt"), 0640, EACCES},
      {"root only", root.file("root.txt"), 0600, EACCES},
      {"in a folder only root may enter", privateFolder + "/inside.txt", 0644, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(writeFile(c.path, "secret\n"));
    ASSERT_EQ(chown(c.path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    int error = -1;
    UniqueFd fd = openRegularFileAs(c.path, nobody, O_NOFOLLOW, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(fd.valid(), c.error == 0);
    // Root for itself reads all of them.
    EXPECT_TRUE(openRegularFileAs(c.path, RunAsUser{}, O_NOFOLLOW).valid());
  }
}
