// The spooler client functions over a private machine root: what the
// installer and the hosts rely on.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

// Each test runs once per monitor build listed in the instantiation at the end, and GetParam()
// gives that build's name.
class SpoolerTest : public MonitorFixture {};

TEST_P(SpoolerTest, SetupRegistersMonitorPortDriverAndPrinter) {
  // Everything checked below comes from this one setup call with default options.
  setUpPrinter({});
  std::vector<MonitorInfo> monitors;
  ASSERT_TRUE(enumMonitors(2, monitors));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, "PDF Port Monitor");
  // For the build "spoolq95", the monitor's library name must contain "libspoolq95.so".
  EXPECT_NE(monitors[0].dllName.find("lib" + GetParam() + ".so"), std::string::npos);

  std::vector<PortInfo> ports;
  ASSERT_TRUE(enumPorts(2, ports));
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].portName, "PDFPORT1:");
  EXPECT_EQ(ports[0].monitorName, "PDF Port Monitor");
  EXPECT_EQ(ports[0].description, "Vellora Port");

  PrinterHandle printer;
  ASSERT_TRUE(openPrinter("tarnwick vellora", printer));  // names compare without regard to case
  PrinterInfo info;
  ASSERT_TRUE(getPrinter(printer, 2, info));
  EXPECT_EQ(info.printerName, "Tarnwick Vellora");
  EXPECT_EQ(info.portName, "PDFPORT1:");
  EXPECT_EQ(info.driverName, "Tarnwick Vellora");
  EXPECT_EQ(info.printProcessor, "winprint");
  EXPECT_EQ(info.datatype, "RAW");
  EXPECT_EQ(info.attributes, kPrinterAttributeLocal);
  EXPECT_EQ(info.jobs, 0u);

  // Printer data lands in the printer key every deliverable reads.
  settings::SettingsKey printerKey = settings::SettingsKey::forPrinter("Tarnwick Vellora");
  // The fallback values passed to readNumber differ from the expected ones, so a missing value
  // fails the check instead of passing by default.
  EXPECT_EQ(printerKey.readNumber("imageDPI", 0), 300u);
  EXPECT_EQ(printerKey.readNumber("jpegImageQuality", 0), 90u);
  EXPECT_EQ(printerKey.readNumber("PrinterData4", 7), 0x10u);
  // The launch command is the install directory's vellview followed by the quoted printer and port
  // names.
  EXPECT_EQ(printerKey.readText("LaunchOptionsCmd"),
            root_->file("install") + "/vellview -config -printer=\"Tarnwick Vellora\" -port=\"PDFPORT1:\"");
  EXPECT_EQ(portKey().readNumber("NextAction", 9), 1u);
  EXPECT_EQ(portKey().readText("installDir"), root_->file("install"));

  std::string driverDir;
  // An empty server name asks for the local machine's directory under the private root.
  ASSERT_TRUE(getPrinterDriverDirectory("", driverDir));
  EXPECT_EQ(driverDir, root_->path() + "/system/spool/drivers/w32x86");
  struct stat st {};
  // The directory must exist on disk, not just be reported.
  EXPECT_EQ(stat(driverDir.c_str(), &st), 0);
}

TEST_P(SpoolerTest, RefusalsCarryTheirErrorCodes) {
  setUpPrinter({});
  PrinterInfo info;
  info.printerName = "Second";
  info.portName = "PDFPORT1:";
  info.driverName = "No Such Driver";
  // Each call changes one field, so each refusal checks exactly one rule: first an unknown driver,
  // then an unknown port, then an existing name.
  EXPECT_FALSE(addPrinter(2, info));
  EXPECT_EQ(lastError(), kErrorUnknownPrinterDriver);
  info.driverName = "Tarnwick Vellora";
  info.portName = "PDFPORT9:";
  EXPECT_FALSE(addPrinter(2, info));
  EXPECT_EQ(lastError(), kErrorUnknownPort);
  info.printerName = "Tarnwick Vellora";
  info.portName = "PDFPORT1:";
  EXPECT_FALSE(addPrinter(2, info));
  EXPECT_EQ(lastError(), kErrorPrinterAlreadyExists);
  PrinterHandle missing;
  // Opening a printer that does not exist fails with kErrorInvalidPrinterName.
  EXPECT_FALSE(openPrinter("Nobody's Printer", missing));
  EXPECT_EQ(lastError(), kErrorInvalidPrinterName);

  // In use: neither the driver nor the monitor can go while the printer is there.
  EXPECT_FALSE(deletePrinterDriver("", "Tarnwick Vellora"));
  EXPECT_EQ(lastError(), kErrorPrinterDriverInUse);
  EXPECT_FALSE(deleteMonitor("", "PDF Port Monitor"));
  EXPECT_EQ(lastError(), kErrorPrintMonitorInUse);
  // A second monitor under the same name is refused, even with a different library.
  MonitorInfo again{"PDF Port Monitor", "", "libspoolq95.so"};
  EXPECT_FALSE(addMonitor(2, again));
  EXPECT_EQ(lastError(), kErrorPrintMonitorAlreadyInstalled);

  PrinterHandle printer;
  // This handle is opened with full access for the delete that follows.
  ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer, kPrinterAllAccess));
  ASSERT_TRUE(deletePrinter(printer));
  // Teardown runs printer, driver, port, monitor; the refusals above show that the driver and the
  // monitor cannot go while the printer still exists.
  EXPECT_TRUE(deletePrinterDriver("", "Tarnwick Vellora"));
  EXPECT_TRUE(deletePort("PDFPORT1:"));
  std::vector<PortInfo> ports;
  // The return value is not checked; only the empty result matters.
  enumPorts(1, ports);
  EXPECT_TRUE(ports.empty());
  EXPECT_TRUE(deleteMonitor("", "PDF Port Monitor"));
  std::vector<MonitorInfo> monitors;
  enumMonitors(1, monitors);
  EXPECT_TRUE(monitors.empty());
}

TEST_P(SpoolerTest, JobsQueueControlAndOwner) {
  setUpPrinter({});
  DWORD first = queueJob("first");
  PrinterHandle printer;
  ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer));
  JobSubmission submission;
  submission.document = "second\nwith a line break";
  DWORD second = 0;
  ASSERT_TRUE(addJob(printer, submission, &second));
  // Job ids increase, so the job added later has the larger id.
  EXPECT_GT(second, first);

  PrinterInfo info;
  ASSERT_TRUE(getPrinter(printer, 2, info));
  EXPECT_EQ(info.jobs, 2u);
  std::vector<JobInfo> jobs;
  // The arguments are first index 0, a count of info.jobs and level 2. Job positions count from 1.
  ASSERT_TRUE(enumJobs(printer, 0, info.jobs, 2, jobs));
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].jobId, first);
  EXPECT_EQ(jobs[0].position, 1u);
  EXPECT_EQ(jobs[1].document, "second\nwith a line break");
  EXPECT_EQ(jobs[1].userName, "root");  // the job file's owner
  EXPECT_EQ(jobs[1].status, kJobStatusSpooling);
  EXPECT_EQ(jobs[1].driverName, "Tarnwick Vellora");
  // Starting at index 1 with a count of 5 returns only the one remaining job. At level 1 the
  // driver name is left empty.
  ASSERT_TRUE(enumJobs(printer, 1, 5, 1, jobs));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].driverName.empty());  // level 1
  // Level 3 is refused with kErrorInvalidLevel.
  EXPECT_FALSE(enumJobs(printer, 0, 5, 3, jobs));
  EXPECT_EQ(lastError(), kErrorInvalidLevel);

  ASSERT_TRUE(setJob(printer, second, kJobControlPause));
  JobInfo job;
  ASSERT_TRUE(getJob(printer, second, 1, job));
  // Status is a bit mask, so only the paused bit is tested.
  EXPECT_EQ(job.status & kJobStatusPaused, kJobStatusPaused);
  ASSERT_TRUE(setJob(printer, second, kJobControlResume));
  ASSERT_TRUE(getJob(printer, second, 1, job));
  EXPECT_EQ(job.status & kJobStatusPaused, 0u);

  // A queued job goes at once; one being printed is marked deleting until
  // its host lets go of it.
  ASSERT_TRUE(setJob(printer, second, kJobControlCancel));
  EXPECT_FALSE(getJob(printer, second, 1, job));
  // The first job is not removed at once: it stays, flagged deleting, until removeJob.
  ASSERT_TRUE(setJob(printer, first, kJobControlCancel));
  ASSERT_TRUE(getJob(printer, first, 1, job));
  EXPECT_EQ(job.status & kJobStatusDeleting, kJobStatusDeleting);
  ASSERT_TRUE(removeJob(printer, first));
  EXPECT_FALSE(getJob(printer, first, 1, job));
}

TEST_P(SpoolerTest, RootQueuesForAnotherUserWhoOwnsTheJob) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  setUpPrinter({});
  DWORD id = queueJob("theirs", "Tarnwick Vellora", "nobody");
  PrinterHandle printer;
  ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer));
  JobInfo job;
  ASSERT_TRUE(getJob(printer, id, 1, job));
  EXPECT_EQ(job.userName, "nobody");
  struct stat st {};
  // The job file is named after the id in the jobs directory, and it is owned by the user, not by
  // root.
  ASSERT_EQ(stat((spoolJobsDirectory() + "/" + std::to_string(id) + ".job").c_str(), &st), 0);
  EXPECT_NE(st.st_uid, 0u);
  // A symbolic link planted where a job file goes is never followed.
  std::string victim = root_->file("victim");
  writeFile(victim, "keep");
  symlink(victim.c_str(), (spoolJobsDirectory() + "/" + std::to_string(id + 1) + ".job").c_str());
  DWORD next = queueJob("after the link");
  // The link already holds the name for id+1, so the next job gets another number instead of
  // writing through the link.
  EXPECT_NE(next, id + 1);
  EXPECT_EQ(readFile(victim), "keep");
}

// Both monitor builds run every test above.
INSTANTIATE_TEST_SUITE_P(Builds, SpoolerTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
