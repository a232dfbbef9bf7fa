// DefaultSaveFilename "@path" through both builds: a FIFO never holds the
// job, and a root host reads the file only as the job's owner could.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/root_group_member.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

class SettingsFileTest : public MonitorFixture {
 protected:
  // One whole job of `owner` (empty: this process's user) under the title
  // "Report"; false when the port could not be opened.
  bool runJobOf(const std::string& owner) {
    const MonitorLibrary* library = monitor();
    if (!library) return false;
    const std::string title = "Report", printer = "Tarnwick Vellora";
    DWORD id = queueJob(title, printer, owner);
    HANDLE handle = nullptr;
    if (!library->openPort("PDFPORT1:", &handle)) return false;
    library->startDocPort(handle, printer, id, &title);
    std::string data = pdfBytes(1, title);
    DWORD written = 0;
    library->writePort(handle, reinterpret_cast<const uint8_t*>(data.data()), static_cast<DWORD>(data.size()),
                       &written);
    library->endDocPort(handle);
    library->closePort(handle);
    PrinterHandle printerHandle;
    openPrinter(printer, printerHandle);
    removeJob(printerHandle, id);
    return true;
  }
};

TEST_P(SettingsFileTest, FifoNeverHoldsTheJob) {
  setUpPrinter({{"SaveFilenameAction", "1"}});
  const std::string fifo = root_->file("names.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_TRUE(portKey().writeText("DefaultSaveFilename", "@" + fifo));

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> rescued{false};
  // Frees a job that the FIFO holds (after 20 s), so a failure is reported
  // instead of hanging the test.
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        rescued = true;
        close(fd);
      }
    }
  });
  bool ran = runJobOf("");
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_all();
  guard.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(rescued) << "the job waited on the FIFO";
}

TEST_P(SettingsFileTest, RootHostReadsTheFileOnlyAsTheJobsOwnerCould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a job for another user";
  if (!lookUpRunAsUser("nobody").valid) GTEST_SKIP() << "no user 'nobody'";
  setUpPrinter({{"SaveFilenameAction", "1"}});
  ASSERT_EQ(chmod(out_.c_str(), 0777), 0);  // the owner's output folder
  // The host has root's group among its groups, as a root login has.
  RootGroupMember rootGroup;
  struct Case {
    const char* label;
    unsigned mode;  // of a file of root's, group root
    const char* name;
    bool used;
  };
  const Case cases[] = {
      {"readable by the owner", 0644, "shared-name.pdf", true},
      {"readable by root's group only", 0640, "group-secret.pdf", false},
      {"readable by root only", 0600, "root-secret.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = root_->file(std::string(c.name) + ".txt");
    ASSERT_TRUE(writeFile(file, std::string(c.name) + "\n"));
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    ASSERT_TRUE(portKey().writeText("DefaultSaveFilename", "@" + file));
    ASSERT_TRUE(runJobOf("nobody"));
    EXPECT_EQ(access((out_ + "/" + c.name).c_str(), F_OK) == 0, c.used);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, SettingsFileTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
