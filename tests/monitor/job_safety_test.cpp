// Faults and hostile input on the print path, through the real host
// (`vellspool`, a child process, loading the monitor) or the monitor driven
// directly: whatever goes wrong, a file already there keeps its contents,
// the job is reported as not printed with its reason, no next action runs,
// and the next job prints. Also: protection that fails fails the job, only
// the viewer as the command's program gets an unprotected file, planted
// links are never followed, titles never leave the output folder nor add
// arguments, and set-up never installs a library it could not read whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "monitor/command_line.h"
#include "platform/file_descriptor.h"
#include "settings/security_values.h"
#include "tests/monitor/job_safety_support.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

constexpr const char* kOld = "the report printed last week\n";

// What `vellspool print` said.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class JobSafetyTest : public MonitorFixture {
 protected:
  void SetUp() override {
    MonitorFixture::SetUp();
    opener_ = makeRecorder("opener");
    setenv("VELLORA_SHELL_OPEN", opener_.c_str(), 1);
  }

  // `vellspool print` of `file` (with a file size limit in 512-byte blocks
  // when `sizeLimit` is given).
  Outcome print(const std::string& file, const std::string& title, int sizeLimit = 0) {
    Outcome o;
    std::vector<std::string> argv = {programPath("vellspool"), "print", file, "--title", title};
    if (sizeLimit)
      argv = {"/bin/sh",
              "-c",
              "trap '' XFSZ; ulimit -f " + std::to_string(sizeLimit) + "; exec \"$0\" \"$@\"",
              programPath("vellspool"),
              "print",
              file,
              "--title",
              title};
    o.status = runWithin(argv, 60000, &o.out, &o.err);
    return o;
  }
  std::string dataFile(const std::string& name, const std::string& bytes) {
    std::string path = root_->file(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
  void protect(bool enabled) {
    SecuritySettings security;
    security.enabled = enabled;
    security.userPassword = "user";
    security.ownerPassword = "owner";
    security.keyLength = 16;
    ASSERT_TRUE(settings::saveSecuritySettings(portKey(), security, settings::passwordScramblingKey()));
  }
  bool encrypted(const std::string& path) {
    std::string out;
    runProgram({"qpdf", "--show-encryption", "--password=user", path}, &out);
    return out.find("R = 3") != std::string::npos;
  }

  std::string opener_;
};

// ---------------------------------------------------------------- faults

struct Fault {
  const char* label;
  std::function<bool()> arrange;   // false: the fault cannot be made here
  std::function<Outcome()> print;  // prints "Word - Report.doc" into the fault
  const char* reason;              // part of what vellspool says
  std::function<void()> undo;
};

TEST_P(JobSafetyTest, FaultsLeaveTheOldFileNoFragmentNoNextActionAndTheNextJobPrints) {
  setUpPrinter({{"NextAction", "2"}});
  const std::string title = "Word - Report.doc";
  std::string report = out_ + "/Report.pdf";
  std::unique_ptr<SmallFileSystem> disk;
  auto plain = [&]() { return print(dataFile("job.pdf", pdfBytes(3, "new")), title); };

  const Fault faults[] = {
      {"disk full mid-job",
       [&]() {
         disk = std::make_unique<SmallFileSystem>(out_, 2);
         // Without a file system of our own, a file size limit stands for it.
         return writeFile(report, kOld + std::string(disk->mounted() ? 1 << 20 : 0, 'o'));
       },
       [&]() { return print(dataFile("big.pdf", pdfBytes(1500, "big")), title, disk->mounted() ? 0 : 1024); },
       "could not be written", [&]() {}},
      {"output folder read-only",
       [&]() {
         if (!disk || !disk->mounted()) disk = std::make_unique<SmallFileSystem>(out_, 2);
         if (disk->mounted()) return disk->setReadOnly(true);
         return geteuid() != 0 && chmod(out_.c_str(), 0555) == 0;
       },
       plain, "could not be created",
       [&]() {
         if (disk->mounted()) disk->setReadOnly(false);
         chmod(out_.c_str(), 0755);
       }},
      {"output folder missing", [&]() { return portKey().writeText("DefaultSaveDir", out_ + "/gone"); },
       plain, "could not be created: No such file or directory",
       [&]() { portKey().writeText("DefaultSaveDir", out_); }},
      // Every file the driver stage writes can be protected; a key length
      // the encrypted-file writer refuses makes the protection fail.
      {"protection fails",
       [&]() {
         protect(true);
         return portKey().writeNumber("sd_keyLen", 7);
       },
       plain, "could not be protected",
       [&]() {
         portKey().writeNumber("sd_keyLen", 16);
         protect(false);
       }},
      // A job cancelled in the queue while its data is written is the
      // monitor's case "deleted" in monitor_job_test.cpp: vellspool's driver
      // stage reads the whole input before the job is queued.
      {"cancelled in the progress dialog",
       [&]() {
         portKey().writeNumber("SaveFilenameAction", 3);
         scriptUi({"progress=cancel-at=100000"});
         return true;
       },
       [&]() { return print(dataFile("long.pdf", pdfBytes(600, "long")), title); }, "cancelled",
       [&]() {
         portKey().writeNumber("SaveFilenameAction", 2);
         setenv("VELLORA_MONITOR_UI", "headless", 1);
       }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.label);
    unlink((opener_ + ".args").c_str());
    if (!f.arrange()) {
      ADD_FAILURE() << "could not arrange the fault";
      continue;
    }
    if (access(report.c_str(), F_OK) != 0) writeFile(report, kOld);
    std::string before = readFile(report);
    Outcome o = f.print();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.out.find("not printed"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(f.reason), std::string::npos) << o.out;
    EXPECT_EQ(readFile(report), before);
    EXPECT_EQ(listFolder(out_), std::vector<std::string>({"Report.pdf"}));
    EXPECT_TRUE(recordedArgs(opener_, 300).empty());
    std::vector<JobInfo> left;
    enumAllJobs(left);
    EXPECT_TRUE(left.empty());

    f.undo();
    Outcome next = print(dataFile("next.pdf", pdfBytes(1, "the next job")), "Word - Next.doc");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(checkProductForm(readFile(out_ + "/Next.pdf")), "");
    EXPECT_EQ(recordedArgs(opener_), std::vector<std::string>({out_ + "/Next.pdf"}));
    unlink((out_ + "/Next.pdf").c_str());
  }
  // The user saw why, in the job's messages (headless: the host's log).
}

// A folder the user cannot write: the message says so, with the file's name.
TEST_P(JobSafetyTest, TheUserSeesWhyNothingWasWritten) {
  setUpPrinter({{"DefaultSaveDir", out_ + "/missing"}});
  Outcome o = print(dataFile("job.pdf", pdfBytes(1, "data")), "Word - Report.doc");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error opening file: " + out_ + "/missing/Report.pdf"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("No such file or directory"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "job 1 not printed: The file " + out_ +
                       "/missing/Report.pdf could not be created: "
                       "No such file or directory\n");
}

// A failed or cancelled job never touches the file it would have replaced;
// a job that prints replaces it whole, keeping its permission bits.
TEST_P(JobSafetyTest, TheOldFileGoesOnlyWhenTheNewOneIsComplete) {
  setUpPrinter({});
  std::string report = out_ + "/Report.pdf";
  writeFile(report, kOld);
  chmod(report.c_str(), 0600);
  std::string title = "Word - Report.doc";
  JobRun cancelled = runJob(&title, {"half of a"}, "PDFPORT1:", "Tarnwick Vellora", [](DWORD id) {
    PrinterHandle printer;
    openPrinter("Tarnwick Vellora", printer);
    setJob(printer, id, kJobControlCancel);
  });
  EXPECT_EQ(readFile(report), kOld);
  // While a job is received, the old file is still all there.
  runJob(&title, {"new ", "report"}, "PDFPORT1:", "Tarnwick Vellora",
         [&](DWORD) { EXPECT_EQ(readFile(report), kOld); });
  EXPECT_EQ(readFile(report), "new report");
  struct stat st {};
  ASSERT_EQ(stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(listFolder(out_), std::vector<std::string>({"Report.pdf"}));
}

// ---------------------------------------------------------------- protection

struct CommandCase {
  const char* label;
  std::string program;  // the command's program, made as a recorder
  std::string execCmdLine;
  bool protectedFile;
};

TEST_P(JobSafetyTest, OnlyTheViewerAsTheProgramGetsAnUnprotectedFile) {
  setUpPrinter({{"NextAction", "3"}});
  protect(true);
  std::string viewer = root_->file("bin/vellview");
  std::string odd = root_->file("vellview tools/convert");
  runProgram({"mkdir", "-p", root_->file("bin"), root_->file("vellview tools")});
  const CommandCase cases[] = {
      {"another program, vellview in an argument", root_->file("recorder"),
       root_->file("recorder") + " --viewer=vellview \"%s\"", true},
      {"another program in a folder named vellview", odd, "\"" + odd + "\" \"%s\"", true},
      {"the viewer", viewer, viewer + " -nav=\"%s\" -docname=\"%s\"", false},
      {"the viewer with .exe", viewer, viewer + ".exe -nav=\"%s\"", false},
  };
  int n = 0;
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.label);
    makeRecorder(c.program.substr(root_->path().size() + 1));
    portKey().writeText("ExecCmdLine", c.execCmdLine);
    std::string title = "Word - Case " + std::to_string(++n) + ".doc";
    runJob(&title, {pdfBytes(1, c.label)});
    std::string path = out_ + "/Case " + std::to_string(n) + ".pdf";
    ASSERT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(encrypted(path), c.protectedFile);
  }
  for (const std::string& f : listFolder(out_)) EXPECT_EQ(f.find(".TMP"), std::string::npos) << f;
}

TEST(CommandRunsViewer, OnlyTheProgramCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"/opt/vellora/vellview -nav=\"%s\"", true},
      {"vellview %s", true},
      {"\"C:\\Program Files\\Vellora\\vellview.EXE\" %s", true},
      {"/usr/bin/notepad vellview %s", false},
      {"/usr/bin/convert --out=/tmp/vellview %s", false},
      {"\"/opt/my vellview/tool\" %s", false},
      {"/opt/vellora/vellviewer %s", false},
      {"", false},
  };
  for (const auto& [command, viewer] : cases)
    EXPECT_EQ(monitor::commandRunsViewer(command), viewer) << command;
}

// ---------------------------------------------------------------- planted links

struct PlantCase {
  const char* label;
  std::function<void(const std::string& finalPath, const std::string& victim)> plant;
  bool protectedJob;
};

TEST_P(JobSafetyTest, PlantedLinksAreNeverFollowed) {
  setUpPrinter({});
  std::string victim = root_->file("victim");
  const PlantCase cases[] = {
      {"symbolic link at the output path",
       [](const std::string& path, const std::string& target) { symlink(target.c_str(), path.c_str()); },
       false},
      {"hard link at the output path",
       [](const std::string& path, const std::string& target) { link(target.c_str(), path.c_str()); }, false},
      {"symbolic link at the output's .TMP path",
       [](const std::string& path, const std::string& target) {
         symlink(target.c_str(), (path + ".TMP").c_str());
       },
       true},
  };
  int n = 0;
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(victim, "keep");
    protect(c.protectedJob);
    std::string name = "Planted " + std::to_string(++n);
    std::string path = out_ + "/" + name + ".pdf";
    c.plant(path, victim);
    std::string title = "Word - " + name + ".doc";
    std::string data = pdfBytes(1, name);
    runJob(&title, {data});
    EXPECT_EQ(readFile(victim), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    if (c.protectedJob)
      EXPECT_TRUE(encrypted(path));
    else
      EXPECT_EQ(readFile(path), data);
  }
}

// ---------------------------------------------------------------- titles

TEST_P(JobSafetyTest, HostileTitlesStayInTheFolderAndInTheirArgument) {
  std::string recorder = makeRecorder("command");
  setUpPrinter({{"NextAction", "3"}, {"ExecCmdLine", recorder + " -nav=\"%s\" -docname=\"%s\""}});
  const std::pair<const char*, std::string> cases[] = {
      {"dot dot slash", "../../../escaped"},
      {"dot dot alone", ".."},
      {"quotes and options", "Q3 \"final\" -nav=/etc/passwd \\\" x"},
      {"equals signs", "Word - a=b -port=x=y"},
      {"new lines", "first line\nsecond line\r\n-cmd=evil"},
      {"1,000 characters", std::string(1000, 'L')},
  };
  std::string job = dataFile("job.pdf", "");
  PrinterHandle printer;
  ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer));
  ASSERT_TRUE(removeJob(printer, queueJob("makes the queue's folder")));
  std::vector<std::string> rootBefore = listFolder(root_->path());
  for (const auto& [label, title] : cases) {
    SCOPED_TRACE(label);
    unlink((recorder + ".args").c_str());
    writeFile(job, pdfBytes(1, label));
    Outcome o = print(job, title);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<std::string> files = listFolder(out_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].find('/'), std::string::npos);
    EXPECT_LE(files[0].size(), 255u);
    EXPECT_EQ(checkProductForm(readFile(out_ + "/" + files[0])), "");
    EXPECT_EQ(o.out, "job 1 printed: " + out_ + "/" + files[0] + "\n");
    if (GetParam() == "spoolq95") {
      // The title, cut to its 259 characters, is one argument, unchanged.
      EXPECT_EQ(recordedArgs(recorder), std::vector<std::string>({"-nav=" + out_ + "/" + files[0],
                                                                  "-docname=" + title.substr(0, 259)}));
    }
    unlink((out_ + "/" + files[0]).c_str());
  }
  unlink((recorder + ".args").c_str());
  EXPECT_EQ(listFolder(root_->path()), rootBefore);
}

// ---------------------------------------------------------------- set-up

// A library that cannot be read whole is not installed: the one in place
// stays, and set-up says it failed.
TEST_P(JobSafetyTest, SetUpInstallsNothingItCouldNotReadWhole) {
  std::string libraryFile = "lib" + GetParam() + ".so";
  spooler::SpoolSetup setup;
  setup.monitorBuild = GetParam();
  setup.libraryDir = programPath("");
  if (setup.libraryDir.back() == '/') setup.libraryDir.pop_back();
  setup.installDir = root_->file("install");
  setup.config["DefaultSaveDir"] = out_;
  std::string error;
  ASSERT_TRUE(spooler::runSpoolSetup(setup, &error)) << error;
  std::string installed = root_->file("system/" + libraryFile);
  std::string good = readFile(installed);
  ASSERT_FALSE(good.empty());

  // Where the library should be, something whose reading fails.
  std::string broken = root_->file("broken");
  ASSERT_EQ(runProgram({"mkdir", "-p", broken + "/" + libraryFile}), 0);
  setup.libraryDir = broken;
  EXPECT_FALSE(spooler::runSpoolSetup(setup, &error));
  EXPECT_NE(error.find("cannot copy"), std::string::npos) << error;
  std::string after = readFile(installed);
  EXPECT_TRUE(after == good) << "the installed library changed: " << good.size() << " bytes before, "
                             << after.size() << " after";
  EXPECT_EQ(access((installed + ".new").c_str(), F_OK), -1);
}

INSTANTIATE_TEST_SUITE_P(Builds, JobSafetyTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
