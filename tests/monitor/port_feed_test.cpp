// A job's data handed to the monitor by the host: from a file inside the
// kernel, from a pipe through WritePort, and what happens when the data end
// before the job's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/file_descriptor.h"
#include "spooler/port_feed.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

// Bytes that show any block out of place.
std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

class PortFeedTest : public MonitorFixture {
 protected:
  // One job on PDFPORT1: whose data come from `feed` between StartDocPort
  // and EndDocPort; returns the file it left in the output folder ("" when
  // none) and whether the monitor kept it.
  std::string runJob(const std::function<void(const MonitorLibrary&, HANDLE)>& feed, bool failJob = false) {
    const MonitorLibrary* library = monitor();
    EXPECT_NE(library, nullptr);
    if (!library) return "";
    const std::string title = "Feed";
    const DWORD jobId = queueJob(title);
    HANDLE port = nullptr;
    EXPECT_TRUE(library->openPort("PDFPORT1:", &port));
    EXPECT_TRUE(library->startDocPort(port, "Tarnwick Vellora", jobId, &title));
    feed(*library, port);
    PrinterHandle printer;
    openPrinter("Tarnwick Vellora", printer);
    if (failJob) setJobStatus(printer, jobId, kJobStatusError, 0);
    EXPECT_TRUE(library->endDocPort(port));
    EXPECT_TRUE(library->closePort(port));
    removeJob(printer, jobId);
    const std::vector<std::string> files = listFolder(out_);
    if (files.size() != 1) return "";
    const std::string bytes = readFile(out_ + "/" + files[0]);
    unlink((out_ + "/" + files[0]).c_str());
    return bytes;
  }

  UniqueFd openData(const std::string& bytes) {
    const std::string path = root_->file("data.bin");
    EXPECT_TRUE(writeFile(path, bytes));
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
};

// The same bytes arrive whichever way they travel: a file large enough for
// several kernel copies, a file the host has read into, and a pipe (no
// kernel copy: WritePort in blocks).
TEST_P(PortFeedTest, EveryByteArrivesWhicheverWayItTravels) {
  setUpPrinter({});
  const std::string data = patternBytes((33u << 20) + 12345);
  struct Case {
    const char* label;
    size_t skip;  // bytes the host had already read from a file
    bool pipe;
    size_t block;
  } cases[] = {
      {"file, in the kernel", 0, false, 1 << 20},
      {"file read from an offset", 777, false, 1 << 20},
      {"pipe through WritePort", 0, true, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spooler::FeedResult fed;
    std::thread writer;
    UniqueFd source;
    UniqueFd pipeIn;
    if (c.pipe) {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      source.reset(fds[0]);
      pipeIn.reset(fds[1]);
      writer = std::thread([&] {
        writeAll(pipeIn.get(), data.data(), data.size());
        pipeIn.reset();
      });
    } else {
      source = openData(data);
      ASSERT_TRUE(source);
      ASSERT_EQ(lseek(source.get(), static_cast<off_t>(c.skip), SEEK_SET), static_cast<off_t>(c.skip));
    }
    const std::string expected = data.substr(c.skip);
    const std::string output = runJob([&](const MonitorLibrary& library, HANDLE port) {
      fed = spooler::feedPort(library, port, source.get(), c.pipe ? 0 : expected.size(), c.block, {});
    });
    if (writer.joinable()) writer.join();
    EXPECT_EQ(fed.bytes, expected.size());
    EXPECT_FALSE(fed.writeFailed || fed.readFailed || fed.endedEarly || fed.cancelled);
    EXPECT_TRUE(output == expected) << "output of " << output.size() << " bytes differs";
  }
}

// The monitor's file path takes only what the file has: asked for more (the
// file was cut short meanwhile) it says how much there was, and the host
// reports the job as ended early rather than whole. Sources it cannot copy
// from, and a job that has not started, are left to WritePort.
TEST_P(PortFeedTest, ShortFileIsToldAndOtherCasesGoToWritePort) {
  setUpPrinter({});
  const std::string data = patternBytes(3 << 20);
  UniqueFd source = openData(data);
  ASSERT_TRUE(source);

  int answer = 0;
  uint64_t written = 1;
  std::string output = runJob([&](const MonitorLibrary& library, HANDLE port) {
    answer = library.writePortFromFile(port, source.get(), 0, data.size() + 4096, &written);
  });
  EXPECT_EQ(answer, TRUE);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(output == data);

  spooler::FeedResult fed;
  output = runJob(
      [&](const MonitorLibrary& library, HANDLE port) {
        fed = spooler::feedPort(library, port, source.get(), data.size() + 1, 1 << 20, {});
      },
      /*failJob=*/true);
  EXPECT_TRUE(fed.endedEarly);
  EXPECT_EQ(fed.bytes, data.size());
  EXPECT_EQ(output, "") << "a job in error keeps no file";

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  writeAll(writeEnd.get(), "abc", 3);
  output = runJob([&](const MonitorLibrary& library, HANDLE port) {
    written = 1;
    EXPECT_EQ(library.writePortFromFile(port, readEnd.get(), 0, 3, &written), kWritePortFromFileUnsupported);
    EXPECT_EQ(written, 0u);
    DWORD taken = 0;
    EXPECT_TRUE(library.writePort(port, reinterpret_cast<const uint8_t*>("xyz"), 3, &taken));
  });
  EXPECT_EQ(output, "xyz");

  HANDLE idle = nullptr;
  ASSERT_TRUE(monitor()->openPort("PDFPORT1:", &idle));
  EXPECT_EQ(monitor()->writePortFromFile(idle, source.get(), 0, 10, &written), kWritePortFromFileUnsupported);
  EXPECT_TRUE(monitor()->closePort(idle));
}

INSTANTIATE_TEST_SUITE_P(Builds, PortFeedTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
