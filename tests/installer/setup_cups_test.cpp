// setup against a real CUPS scheduler: a private cupsd (scripts/cups-sandbox,
// without its own queue) holds our backend; setup, run quietly as a child
// process with the real lpstat and lpadmin, must leave a queue that prints a
// user's `lp` job into that user's folder, and its uninstall must take the
// queue away again. A second install on another port adds a second queue.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/monitor/job_safety_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"

namespace {

using namespace vellora;
namespace vt = vellora::testing;
namespace fs = std::filesystem;

const char kUserName[] = "vellora-cups-a";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string buildDir() { return fs::path(vt::programPath("setup")).parent_path().parent_path().string(); }
std::string sandboxScript() { return std::string(VELLORA_SOURCE_DIR) + "/scripts/cups-sandbox"; }

class SetupWithCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (the private cupsd runs the backend as root)";
    if (access("/usr/sbin/cupsd", X_OK) != 0 || access("/usr/bin/lp", X_OK) != 0)
      GTEST_SKIP() << "cupsd or lp is not installed (scripts/install-deps installs them)";
    user = platform::lookUpRunAsUser(kUserName);
    if (!user.valid) {
      vt::runProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUserName});
      user = platform::lookUpRunAsUser(kUserName);
    }
    ASSERT_TRUE(user.valid) << "cannot create the user " << kUserName;

    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    env.set("VELLORA_MONITOR_UI", "headless");
    server = root.file("cups");
    std::string out, err;
    ASSERT_EQ(vt::runProgram({sandboxScript(), "start", server, "--build", buildDir(), "--no-queue"}, &out, &err), 0)
        << err;
    socket = vt::splitLines(out).back();
    env.set("CUPS_SERVER", socket);

    source = root.file("src");
    output = root.file("out");
    fs::create_directories(source);
    fs::create_directories(output);
    chown(output.c_str(), user.uid, user.gid);
    chmod(output.c_str(), 0700);
    const std::string bin = buildDir() + "/bin";
    for (const char* file : {"velldrv", "libspoolqnt.so", "libspoolq95.so", "mailhop", "vellspool"})
      fs::copy_file(bin + "/" + file, source + "/" + file);
    fs::copy_file(std::string(VELLORA_SOURCE_DIR) + "/cups/vellora.ppd", source + "/vellora.ppd");
    ASSERT_TRUE(vt::writeFile(source + "/lic_vell.txt", "Licence\n"));
  }

  void TearDown() override {
    if (!server.empty()) vt::runProgram({sandboxScript(), "stop", server});
  }

  // A quiet setup of `printer` into `folder` under the root's opt/, with
  // `extra` lines of configuration and the command line `args`.
  int setup(const std::string& printer, const std::string& folder, const std::string& extra = {},
            const std::vector<std::string>& args = {}) {
    EXPECT_TRUE(vt::writeFile(source + "/vellview.ini",
                              "[init]\n" + extra + "quiet=1\nprinter=" + printer + "\ninstallDir=" + root.file("opt/" + folder) +
                                  "\nlogfile=" + root.file("setup.log") + "\nDefaultSaveDir=" + output +
                                  "\nNextAction=1\nfileList=mailhop,vellspool\n"));
    std::vector<std::string> argv = {buildDir() + "/bin/setup"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::StartOptions options;
    options.workingDirectory = source;
    options.stdoutPath = root.file("setup.out");
    options.stderrPath = root.file("setup.out");
    pid_t pid = platform::startProcess(argv, options);
    int code = -1;
    if (pid <= 0 || platform::waitForProcess(pid, 120000, &code) != platform::WaitResult::Exited) return -1;
    return code;
  }

  std::string log() const { return vt::readFile(root.file("setup.log")); }

  std::string lpstat(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"lpstat", "-h", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    vt::runProgram(argv, &out, &err);
    return out + err;
  }

  // `lp` as the test user; true when the scheduler took the job.
  bool lp(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"lp", "-h", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    const bool taken = vt::runWithin(argv, 30000, &out, &err, user) == 0;
    vt::writeFile(root.file("lp.out"), out + err);
    return taken;
  }

  // What the scheduler logged of jobs, for a failure's message.
  std::string jobLog() const {
    std::string lines;
    for (const std::string& line : vt::splitLines(vt::readFile(server + "/log/error_log")))
      if (contains(line, "[Job ") && !contains(line, "envp[") && !contains(line, "argv[")) lines += line + "\n";
    return lines;
  }

  std::string textOf(const std::string& pdf) const {
    std::string out;
    vt::runProgram({"pdftotext", pdf, "-"}, &out);
    return out;
  }

  vt::TempRoot root;
  vt::ScopedEnv env;
  platform::RunAsUser user;
  std::string server, socket, source, output;
};

TEST_F(SetupWithCupsTest, InstallMakesAWorkingQueueAndUninstallRemovesIt) {
  ASSERT_EQ(setup("Office PDF", "vellora"), 0) << log() << vt::readFile(root.file("setup.out"));
  EXPECT_TRUE(contains(log(), "CUPS queue [Office_PDF] created for vellora:/PDFPORT1:")) << log();
  EXPECT_TRUE(contains(lpstat({"-v", "Office_PDF"}), "vellora:/PDFPORT1:")) << lpstat({"-v"});
  EXPECT_TRUE(contains(lpstat({"-a", "Office_PDF"}), "Office_PDF accepting requests")) << lpstat({"-a"});
  EXPECT_TRUE(contains(lpstat({"-p", "Office_PDF"}), "printer Office_PDF is idle.  enabled")) << lpstat({"-p"});

  // A second printer takes the next port and its own queue.
  ASSERT_EQ(setup("Drafts", "drafts", "addPort=1\n"), 0) << log();
  EXPECT_TRUE(contains(lpstat({"-v", "Drafts"}), "vellora:/PDFPORT2:")) << lpstat({"-v"});

  // A user prints with lp; the file lands in the folder setup configured,
  // owned by the user, with the document's text.
  const std::string document = root.file("quarterly.pdf");
  ASSERT_EQ(vt::runProgram({"sh", "-c", "printf '.TH R 1\\n.SH NAME\\nr \\\\- quarterly figures\\n' | groff -man -Tpdf > '" +
                                             document + "'"}),
            0);
  chmod(document.c_str(), 0644);
  ASSERT_TRUE(lp({"-d", "Office_PDF", "-t", "Quarterly report", document})) << vt::readFile(root.file("lp.out"));
  const std::string printed = output + "/Quarterly report.pdf";
  EXPECT_TRUE(vt::waitFor([&] { return vt::fileExists(printed) && contains(textOf(printed), "quarterly figures"); },
                          90000))
      << lpstat({"-W", "completed", "-l", "-o"}) << jobLog();
  struct stat info {};
  ASSERT_EQ(stat(printed.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, user.uid);
  EXPECT_EQ(vt::runProgram({"qpdf", "--check", printed}), 0);

  // Uninstalling the second printer leaves the first queue printing.
  ASSERT_EQ(setup("Drafts", "drafts", "", {"-uninstall", "-printer=Drafts", "-port=PDFPORT2:"}), 0) << log();
  EXPECT_FALSE(contains(lpstat({"-v"}), "Drafts"));
  EXPECT_TRUE(contains(lpstat({"-v"}), "device for Office_PDF: vellora:/PDFPORT1:"));

  ASSERT_EQ(setup("Office PDF", "vellora", "", {"-uninstall"}), 0) << log();
  EXPECT_TRUE(contains(log(), "CUPS queue [Office_PDF] removed")) << log();
  EXPECT_FALSE(contains(lpstat({"-v"}), "Office_PDF")) << lpstat({"-v"});
  EXPECT_FALSE(lp({"-d", "Office_PDF", document}));
}

}  // namespace
