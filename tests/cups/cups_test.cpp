// Printing through CUPS, end to end: a private cupsd (scripts/cups-sandbox)
// with the Vellora queue and our backend, two real users made for the run
// with their own output folders and resident mailhop, jobs sent with the
// real `lp`, cancelled with the real `cancel`, judged by the real peers
// (qpdf, pdftotext) and by what the users' dispatchers ran.
//
// The daemon and the users are shared by the tests of the suite (starting
// cupsd is the slow part); each test sets what it changes back.
#include <cups/cups.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "mail/dispatcher_handoff.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "settings/password_scramble.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"
#include "spooler/spool_setup.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/monitor/job_safety_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"

namespace vellora::testing {
namespace {

using platform::RunAsUser;

const char kPortKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor\\Ports\\PDFPORT1:";
const char* const kUserNames[] = {"vellora-cups-a", "vellora-cups-b"};
constexpr int kJobPatienceMs = 90000;

std::string buildDir() {
  return std::filesystem::path(programPath("x")).parent_path().parent_path().string();
}

// A system account made for the run when missing; kept afterwards (another
// run uses it again), and never one this test did not make removed.
RunAsUser testUser(const std::string& name) {
  RunAsUser user = platform::lookUpRunAsUser(name);
  if (!user.valid) {
    runProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    user = platform::lookUpRunAsUser(name);
  }
  return user;
}

bool cupsdInstalled() { return access("/usr/sbin/cupsd", X_OK) == 0 && access("/usr/bin/lp", X_OK) == 0; }

struct JobState {
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  bool found = false;
};

// One job's state, asked of the daemon on `socket`.
JobState jobState(const std::string& socket, int id) {
  JobState result;
  http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return result;
  cups_job_t* jobs = nullptr;
  int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  for (int i = 0; i < count; ++i) {
    if (jobs[i].id != id) continue;
    result.state = jobs[i].state;
    result.found = true;
  }
  cupsFreeJobs(count, jobs);
  httpClose(http);
  return result;
}

class CupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      skip_ = "needs root (a private cupsd runs the backend as root; jobs are printed as two created users)";
      return;
    }
    if (!cupsdInstalled()) {
      skip_ = "cupsd or lp is not installed (scripts/install-deps installs cups-daemon and cups-client)";
      return;
    }
    root_ = new TempRoot();
    const std::string r = root_->path();
    for (int k = 0; k < 2; ++k) {
      users_[k] = testUser(kUserNames[k]);
      if (!users_[k].valid) {
        skip_ = std::string("cannot create the test user ") + kUserNames[k] + " with useradd";
        return;
      }
      out_[k] = r + "/out-" + users_[k].name;
      mkdir(out_[k].c_str(), 0700);
      chown(out_[k].c_str(), users_[k].uid, users_[k].gid);
    }
    // The users' dispatchers meet the backend in the machine root's runtime
    // folder; what they run writes its record into a folder of everyone's.
    mkdir((r + "/run").c_str(), 0755);
    mkdir((r + "/run/mailhop").c_str(), 0755);
    chmod((r + "/run/mailhop").c_str(), 01777);
    records_ = r + "/records";
    mkdir(records_.c_str(), 0755);
    chmod(records_.c_str(), 01777);
    mkdir((r + "/bin").c_str(), 0755);
    recorder_ = r + "/bin/record";
    writeFile(recorder_, "#!/bin/sh\nprintf '%s\\t%s\\t%s\\n' \"$(id -un)\" \"$1\" \"$2\" >> " + records_ +
                             "/commands.log\n");
    chmod(recorder_.c_str(), 0755);
    // The desktop's notifier, as the users' sessions would run it.
    writeFile(r + "/bin/notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + records_ +
                                          "/notice-$(id -un).tmp\nmv " + records_ + "/notice-$(id -un).tmp " +
                                          records_ + "/notice-$(id -un).log\n");
    chmod((r + "/bin/notify-send").c_str(), 0755);

    spooler::SpoolSetup setup;
    setup.monitorBuild = "spoolqnt";
    setup.libraryDir = buildDir() + "/bin";
    setup.installDir = buildDir() + "/bin";
    setup.copyLibrary = false;
    setup.config["NextAction"] = "3";
    setup.config["ExecCmdLine"] = recorder_ + " %s %s";
    std::string error;
    if (!spooler::runSpoolSetup(setup, &error)) {
      skip_ = "cannot set up the printer: " + error;
      return;
    }
    for (int k = 0; k < 2; ++k) setUserValue(k, "DefaultSaveDir", out_[k]);

    server_ = r + "/cups";
    std::string out, err;
    if (runProgram({sandboxScript(), "start", server_, "--build", buildDir()}, &out, &err) != 0) {
      serverFailed_ = "cups-sandbox start failed: " + err;
      return;
    }
    socket_ = splitLines(out).empty() ? std::string() : splitLines(out).back();

    // Each user's resident dispatcher, as their session starts it; the
    // notifier stand-in comes first on its path.
    ScopedEnv path("PATH", r + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    for (int k = 0; k < 2; ++k) {
      platform::StartOptions options;
      options.runAs = users_[k];
      options.stdoutPath = r + "/mailhop-" + users_[k].name + ".log";
      options.stderrPath = options.stdoutPath;
      dispatchers_[k] = platform::startProcess({programPath("mailhop")}, options);
      const std::string name = users_[k].name;
      waitFor([&] {
        return platform::NamedEvent::open(mail::dispatcherFolder(name), mail::dispatcherEventName(name)) !=
               nullptr;
      });
    }
  }

  static void TearDownTestSuite() {
    for (pid_t& pid : dispatchers_) {
      if (pid > 0) {
        platform::terminateProcess(pid);
        platform::waitForProcess(pid, 5000);
      }
      pid = -1;
    }
    if (!server_.empty()) runProgram({sandboxScript(), "stop", server_});
    if (!client_.empty()) runProgram({sandboxScript(), "stop", client_});
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(serverFailed_.empty()) << serverFailed_;
    ASSERT_FALSE(socket_.empty());
  }

  static std::string sandboxScript() { return std::string(VELLORA_SOURCE_DIR) + "/scripts/cups-sandbox"; }

  // A value of user k's own settings layer, written as that user does.
  static void setUserValue(int k, const std::string& name, const std::string& value,
                           const std::string& type = "sz") {
    std::string err;
    int code = runWithin({programPath("vellreg"), "set", kPortKey, name, value, "--type", type}, 20000,
                         nullptr, &err, users_[k]);
    EXPECT_EQ(code, 0) << err;
  }
  static void deleteUserValue(int k, const std::string& name) {
    runWithin({programPath("vellreg"), "delete", kPortKey, name}, 20000, nullptr, nullptr, users_[k]);
  }

  // A file the users may read, in the machine root.
  std::string input(const std::string& name, const std::string& bytes) const {
    std::string path = root_->file(name);
    writeFile(path, bytes);
    chmod(path.c_str(), 0644);
    return path;
  }

  // lp as `user` (invalid: as root) on the daemon at `socket`; the job id,
  // or 0 with the failure noted.
  static int lp(const RunAsUser& user, const std::vector<std::string>& args,
                const std::string& socket = socket_) {
    std::vector<std::string> argv = {"lp", "-h", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    int code = runWithin(argv, 30000, &out, &err, user);
    size_t dash = out.rfind('-', out.find(" ("));
    if (code != 0 || out.find("request id is ") != 0 || dash == std::string::npos) {
      ADD_FAILURE() << "lp failed (" << code << "): " << out << err;
      return 0;
    }
    return std::atoi(out.c_str() + dash + 1);
  }

  // Waits until the job has ended (completed, cancelled or aborted).
  static ipp_jstate_t finalState(int id, const std::string& socket = socket_) {
    JobState s;
    waitFor(
        [&] {
          s = jobState(socket, id);
          return s.found && s.state >= IPP_JSTATE_CANCELED;
        },
        kJobPatienceMs);
    return s.state;
  }

  // The job's block of `lpstat -l`, as the print dialog's job list shows it.
  static std::string lpstatOf(int id, const std::string& socket = socket_) {
    std::string out;
    runProgram({"lpstat", "-h", socket, "-W", "completed", "-l", "-o"}, &out);
    std::string head = "Vellora-" + std::to_string(id) + " ";
    size_t at = out.find(head);
    if (at == std::string::npos) return {};
    size_t next = out.find("\nVellora-", at + 1);
    return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
  }

  // cupsd has seen the job's backend end.
  static bool backendEnded(int id) {
    std::string log = readFile(server_ + "/log/error_log");
    std::string mark = "[Job " + std::to_string(id) + "] PID ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      if (line.find("/backend/vellora)") != std::string::npos &&
          (line.find(" exited ") != std::string::npos || line.find(" stopped ") != std::string::npos ||
           line.find(" terminated ") != std::string::npos || line.find(" crashed ") != std::string::npos))
        return true;
    }
    return false;
  }

  // What the daemon logged of the job, for a failure's message.
  static std::string jobLog(int id) {
    std::string lines;
    for (const std::string& line : splitLines(readFile(server_ + "/log/error_log")))
      if (line.find("[Job " + std::to_string(id) + "]") != std::string::npos &&
          line.find("envp[") == std::string::npos && line.find("argv[") == std::string::npos)
        lines += line + "\n";
    return lines;
  }

  // The commands the users' dispatchers ran (user, path, title per line).
  static std::vector<std::string> commands() { return splitLines(readFile(records_ + "/commands.log")); }
  static void clearRecords() {
    unlink((records_ + "/commands.log").c_str());
    for (const RunAsUser& u : users_) unlink((records_ + "/notice-" + u.name + ".log").c_str());
  }
  static void clearOutputs() {
    for (const std::string& folder : out_)
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove(entry.path());
  }

  static std::vector<std::string> listed(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A PDF whose pages say "Page N" and `title`.
  static std::string productPdf(const std::string& title, int pages = 1) {
    FixtureOptions options;
    options.title = title;
    options.pages = pages;
    options.textLines = 3;
    return makeProductPdf(options);
  }

  static std::string textOf(const std::string& pdf, const std::string& password = {}) {
    std::string out;
    std::vector<std::string> argv = {"pdftotext"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {pdf, "-"});
    runProgram(argv, &out);
    return out;
  }

  void TearDown() override {
    if (!skip_.empty() || !root_) return;
    // The dispatchers may still be running the next actions of this test's
    // jobs: they must not land in the next test's records.
    std::string last = readFile(records_ + "/commands.log");
    for (int i = 0, stable = 0; i < 100 && stable < 10; ++i) {
      usleep(100 * 1000);
      std::string now = readFile(records_ + "/commands.log");
      stable = now == last ? stable + 1 : 0;
      last = now;
    }
    clearOutputs();
    clearRecords();
  }

  static inline std::string skip_, serverFailed_;
  static inline TempRoot* root_ = nullptr;
  static inline RunAsUser users_[2];
  static inline std::string out_[2];
  static inline pid_t dispatchers_[2] = {-1, -1};
  static inline std::string records_, recorder_, server_, client_, socket_;
};

// What applications hand to CUPS: a PDF of another producer, plain text,
// a picture and PostScript. Each becomes <the user's folder>/Report 3.pdf in
// the product's form, the user's own, and the next action runs as the user
// through their dispatcher.
TEST_F(CupsTest, EachKindOfInputBecomesTheUsersNamedPdf) {
  const std::string ps =
      input("page.ps",
            "%!PS\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (Hello PostScript) "
            "show\nshowpage\n");
  // A PDF and a picture made by Ghostscript, another producer.
  const std::string pdf = root_->file("page.pdf"), png = root_->file("page.png");
  ASSERT_EQ(runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, ps}),
            0);
  ASSERT_EQ(
      runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r30", "-o", png, ps}),
      0);
  chmod(pdf.c_str(), 0644);
  chmod(png.c_str(), 0644);
  struct Case {
    const char* label;
    std::string file;
    // What pdftotext finds in the result: nothing in a picture, and nothing
    // in cups-filters' text pages either (their fonts map no glyph to text).
    const char* text;
  };
  const Case cases[] = {
      {"PDF", pdf, "Hello PostScript"},
      {"text", input("note.txt", "Hello plain text\nsecond line\n"), ""},
      {"PNG", png, ""},
      {"PostScript", ps, "Hello PostScript"},
  };
  const std::string output = out_[0] + "/Report 3.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clearRecords();
    int id = lp(users_[0], {"-d", "Vellora", "-t", "Microsoft Word - Report 3.doc", c.file});
    ASSERT_GT(id, 0);
    EXPECT_EQ(finalState(id), IPP_JSTATE_COMPLETED) << lpstatOf(id);
    struct stat st {};
    ASSERT_EQ(lstat(output.c_str(), &st), 0) << lpstatOf(id);
    EXPECT_EQ(st.st_uid, users_[0].uid);
    EXPECT_EQ(checkProductForm(readFile(output)), "");
    EXPECT_EQ(runProgram({"qpdf", "--check", output}), 0);
    if (*c.text) {
      EXPECT_NE(textOf(output).find(c.text), std::string::npos) << textOf(output);
    }
    ASSERT_TRUE(waitFor([] { return !commands().empty(); })) << "the next action never ran";
    EXPECT_EQ(commands(),
              std::vector<std::string>{users_[0].name + "\t" + output + "\tMicrosoft Word - Report 3.doc"});
    EXPECT_EQ(listed(out_[0]), std::vector<std::string>{"Report 3.pdf"});
    unlink(output.c_str());
  }
}

// The port asks for protection in the second user's own settings: their
// file is encrypted with their passwords, and the first user's is not.
TEST_F(CupsTest, TheFileIsProtectedWhenTheUsersPortAsks) {
  const std::string key = settings::passwordScramblingKey();
  setUserValue(1, "sd_enabled", "1", "dword");
  setUserValue(1, "sd_keyLen", "16", "dword");
  setUserValue(1, "sd_permissionFlags", "4294967232", "dword");
  setUserValue(1, "sd_op", settings::scramblePassword("owner secret", key));
  setUserValue(1, "sd_up", settings::scramblePassword("user secret", key));
  const std::string note = input("secret.pdf", productPdf("Quarterly figures"));
  int a = lp(users_[0], {"-d", "Vellora", "-t", "Word - Open.doc", note});
  int b = lp(users_[1], {"-d", "Vellora", "-t", "Word - Closed.doc", note});
  EXPECT_EQ(finalState(a), IPP_JSTATE_COMPLETED) << lpstatOf(a);
  EXPECT_EQ(finalState(b), IPP_JSTATE_COMPLETED) << lpstatOf(b);
  for (const char* name : {"sd_enabled", "sd_keyLen", "sd_permissionFlags", "sd_op", "sd_up"})
    deleteUserValue(1, name);

  const std::string open = out_[0] + "/Open.pdf", closed = out_[1] + "/Closed.pdf";
  std::string shown;
  EXPECT_EQ(runProgram({"qpdf", "--show-encryption", open}, &shown), 0);
  EXPECT_NE(shown.find("File is not encrypted"), std::string::npos) << shown;
  EXPECT_EQ(runProgram({"qpdf", "--requires-password", closed}), 0);
  for (const char* password : {"--password=user secret", "--password=owner secret"}) {
    SCOPED_TRACE(password);
    shown.clear();
    EXPECT_EQ(runProgram({"qpdf", "--show-encryption", password, closed}, &shown), 0);
    EXPECT_NE(shown.find("R = 3"), std::string::npos) << shown;
  }
  EXPECT_NE(textOf(closed, "user secret").find("Quarterly figures"), std::string::npos);
  EXPECT_EQ(listed(out_[1]), std::vector<std::string>{"Closed.pdf"});
  struct stat st {};
  ASSERT_EQ(lstat(closed.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_[1].uid);
}

// `cancel` while the backend works on the job: no file, not even a
// half-written one, and nothing run afterwards.
TEST_F(CupsTest, ACancelledJobLeavesNoFileAndRunsNothing) {
  FixtureOptions options;
  options.pages = 12000;
  options.textLines = 4;
  options.title = "Long";
  const std::string big = input("long.pdf", makeProductPdf(options));
  int id = lp(users_[0], {"-d", "Vellora", "-t", "Word - Long.doc", big});
  ASSERT_GT(id, 0);
  // Cancelled while the backend converts it (what CUPS sends is SIGTERM).
  ASSERT_TRUE(waitFor([&] { return jobLog(id).find("Converting") != std::string::npos; }, kJobPatienceMs))
      << jobLog(id);
  std::string err;
  EXPECT_EQ(runWithin({"cancel", "-h", socket_, std::to_string(id)}, 20000, nullptr, &err, users_[0]), 0)
      << err;
  EXPECT_EQ(finalState(id), IPP_JSTATE_CANCELED);
  // The backend ends (after its driver stage), and any dispatcher would
  // have had its chance.
  EXPECT_TRUE(waitFor([&] { return backendEnded(id); }, kJobPatienceMs)) << jobLog(id);
  usleep(500 * 1000);
  EXPECT_EQ(listed(out_[0]), std::vector<std::string>{});
  EXPECT_EQ(commands(), std::vector<std::string>{});

  // The queue goes on: the next job of the same user prints.
  int next = lp(users_[0], {"-d", "Vellora", "-t", "Word - After.doc", input("after.txt", "after\n")});
  EXPECT_EQ(finalState(next), IPP_JSTATE_COMPLETED) << lpstatOf(next);
  EXPECT_EQ(listed(out_[0]), std::vector<std::string>{"After.pdf"});
  ASSERT_TRUE(waitFor([] { return !commands().empty(); }));
  EXPECT_EQ(commands(),
            std::vector<std::string>{users_[0].name + "\t" + out_[0] + "/After.pdf\tWord - After.doc"});
}

// An output folder the user cannot write: the job is aborted with the
// reason in the job list, the user's session is told, the queue goes on,
// and nothing is written or run.
TEST_F(CupsTest, AnUnwritableFolderAbortsTheJobWithTheReason) {
  const std::string locked = root_->file("locked");
  mkdir(locked.c_str(), 0755);
  setUserValue(0, "DefaultSaveDir", locked);
  int id =
      lp(users_[0], {"-d", "Vellora", "-t", "Microsoft Word - Report 3.doc", input("r.txt", "report\n")});
  ipp_jstate_t state = finalState(id);
  setUserValue(0, "DefaultSaveDir", out_[0]);
  EXPECT_EQ(state, IPP_JSTATE_ABORTED);
  const std::string status = lpstatOf(id);
  EXPECT_NE(status.find("The file " + locked + "/Report 3.pdf could not be created: Permission denied"),
            std::string::npos)
      << status;
  const std::string notice = records_ + "/notice-" + users_[0].name + ".log";
  ASSERT_TRUE(waitFor([&] { return fileExists(notice); })) << "the user's session was not told";
  EXPECT_NE(readFile(notice).find("could not be created: Permission denied"), std::string::npos)
      << readFile(notice);
  EXPECT_EQ(listed(locked), std::vector<std::string>{});
  EXPECT_EQ(commands(), std::vector<std::string>{});

  std::string printer;
  runProgram({"lpstat", "-h", socket_, "-p", "Vellora"}, &printer);
  EXPECT_NE(printer.find("enabled"), std::string::npos) << printer;
}

// A document the driver stage cannot read can never print: the job is
// cancelled with the reason, the user's session is told, and nothing is
// written or run.
TEST_F(CupsTest, ADocumentThatCannotBeConvertedIsCancelledWithTheReason) {
  const std::string broken = input("broken.pdf", "%PDF-1.4\n1 0 obj garbage\n%%EOF\n");
  int id = lp(users_[0], {"-d", "Vellora", "-t", "Word - Broken.doc", broken});
  EXPECT_EQ(finalState(id), IPP_JSTATE_CANCELED) << jobLog(id);
  EXPECT_NE(
      lpstatOf(id).find("the document could not be converted to PDF: standard input is not a readable PDF"),
      std::string::npos)
      << lpstatOf(id);
  const std::string notice = records_ + "/notice-" + users_[0].name + ".log";
  ASSERT_TRUE(waitFor([&] { return fileExists(notice); })) << "the user's session was not told";
  EXPECT_NE(readFile(notice).find("Word - Broken.doc"), std::string::npos) << readFile(notice);
  EXPECT_EQ(listed(out_[0]), std::vector<std::string>{});
  EXPECT_EQ(commands(), std::vector<std::string>{});
}

// The administrator's tools find the device: lpinfo runs the backend
// without arguments and lists its port.
TEST_F(CupsTest, LpinfoListsTheVelloraDevice) {
  std::string out, err;
  EXPECT_EQ(runProgram({"lpinfo", "-h", socket_, "-l", "-v", "--include-schemes", "vellora"}, &out, &err), 0)
      << err;
  EXPECT_NE(out.find("uri = vellora:/PDFPORT1:"), std::string::npos) << out << err;
  EXPECT_NE(out.find("make-and-model = Vellora PDF"), std::string::npos) << out;
}

// Twenty jobs from two users sent at once: every file complete, each in its
// owner's folder and theirs, nothing crossed.
TEST_F(CupsTest, TwentyJobsFromTwoUsersLandEachWithItsOwner) {
  constexpr int kPerUser = 10;
  std::vector<std::future<int>> sent;
  for (int j = 0; j < kPerUser; ++j) {
    for (int k = 0; k < 2; ++k) {
      std::string tag = users_[k].name + "-job-" + std::to_string(j);
      std::string file = input(tag + ".pdf", productPdf("Marker " + tag, 1 + j % 3));
      sent.push_back(std::async(std::launch::async, [k, tag, file] {
        return lp(users_[k], {"-d", "Vellora", "-t", "Word - " + tag + ".doc", file});
      }));
    }
  }
  std::vector<int> ids;
  for (auto& s : sent) ids.push_back(s.get());
  for (int id : ids) {
    ASSERT_GT(id, 0);
    EXPECT_EQ(finalState(id), IPP_JSTATE_COMPLETED) << lpstatOf(id);
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(users_[k].name);
    std::vector<std::string> expected;
    for (int j = 0; j < kPerUser; ++j)
      expected.push_back(users_[k].name + "-job-" + std::to_string(j) + ".pdf");
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(listed(out_[k]), expected);
    for (const std::string& name : expected) {
      const std::string path = out_[k] + "/" + name;
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, users_[k].uid) << name;
      EXPECT_EQ(runProgram({"qpdf", "--check", path}), 0) << name;
      std::string text = textOf(path);
      std::string tag = name.substr(0, name.size() - 4);
      EXPECT_NE(text.find("Marker " + tag + "\n"), std::string::npos) << name << ": " << text;
      EXPECT_EQ(text.find(users_[1 - k].name), std::string::npos) << name << ": " << text;
    }
  }
}

// The queue shared over IPP with CUPS's own means: a second private cupsd
// on the loopback address prints through it. A local user's job lands in
// their folder; a user this machine does not know is refused, unless the
// administrator names a local user for such jobs.
TEST_F(CupsTest, ASharedQueueServesLocalUsersAndRefusesStrangersByDefault) {
  if (client_.empty()) {
    client_ = root_->file("cups-client");
    std::string err;
    ASSERT_EQ(
        runProgram({sandboxScript(), "start", client_, "--build", buildDir(), "--no-queue"}, nullptr, &err),
        0)
        << err;
  }
  const std::string clientSocket = client_ + "/cups.sock";
  const std::string port = splitLines(readFile(server_ + "/ipp-port")).at(0);
  ASSERT_EQ(runProgram({"lpadmin", "-h", clientSocket, "-p", "Shared", "-E", "-v",
                        "ipp://127.0.0.1:" + port + "/printers/Vellora", "-m", "raw"}),
            0);
  const std::string note = input("shared.pdf", productPdf("Through the shared queue"));

  int local = lp(users_[0], {"-d", "Shared", "-t", "Word - Shared.doc", note}, clientSocket);
  EXPECT_EQ(finalState(local, clientSocket), IPP_JSTATE_COMPLETED);
  ASSERT_TRUE(waitFor([&] { return fileExists(out_[0] + "/Shared.pdf"); }, kJobPatienceMs));

  // The client hands the job on under its user's name; the server has no
  // such user.
  auto lastServerJob = [&] {
    std::string out;
    runProgram({"lpstat", "-h", socket_, "-W", "completed", "-o", "Vellora"}, &out);
    int highest = 0;
    for (const std::string& line : splitLines(out)) highest = std::max(highest, std::atoi(line.c_str() + 8));
    return highest;
  };
  int before = lastServerJob();
  lp({}, {"-d", "Shared", "-U", "nobody-here-7", "-t", "Word - Stranger.doc", note}, clientSocket);
  ASSERT_TRUE(waitFor([&] { return lastServerJob() > before; }, kJobPatienceMs));
  int refused = lastServerJob();
  EXPECT_EQ(finalState(refused), IPP_JSTATE_CANCELED);
  EXPECT_NE(lpstatOf(refused).find("\"nobody-here-7\" has no account here"), std::string::npos)
      << lpstatOf(refused);
  EXPECT_EQ(listed(out_[0]), std::vector<std::string>{"Shared.pdf"});
  EXPECT_EQ(listed(out_[1]), std::vector<std::string>{});

  // The administrator names the second user for such jobs.
  const std::string configKey = settings::kSystemConfigKeyPath;
  ASSERT_EQ(runProgram({programPath("vellreg"), "set", configKey, settings::kCupsRemoteJobUserValue,
                        users_[1].name, "--machine"}),
            0);
  before = lastServerJob();
  lp({}, {"-d", "Shared", "-U", "nobody-here-7", "-t", "Word - Stranger.doc", note}, clientSocket);
  ASSERT_TRUE(waitFor([&] { return lastServerJob() > before; }, kJobPatienceMs));
  int taken = lastServerJob();
  EXPECT_EQ(finalState(taken), IPP_JSTATE_COMPLETED) << lpstatOf(taken);
  runProgram({programPath("vellreg"), "delete", configKey, settings::kCupsRemoteJobUserValue, "--machine"});
  const std::string stranger = out_[1] + "/Stranger.pdf";
  ASSERT_TRUE(fileExists(stranger));
  struct stat st {};
  ASSERT_EQ(lstat(stranger.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, users_[1].uid);
  EXPECT_NE(textOf(stranger).find("Through the shared queue"), std::string::npos);
}

}  // namespace
}  // namespace vellora::testing
