// Finishing a job: each next action's observable effect, the what-next
// repeat, protection, safety of substituted values and of a root host, and
// eight ports printing at once.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "mail/dispatcher_handoff.h"
#include "monitor/command_line.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "settings/registry_layout.h"
#include "settings/security_values.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/wait_for.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

// A stand-in for the user's resident dispatcher: listens on the user's
// event and keeps what it was sent.
class FakeDispatcher {
 public:
  // Creates VELLORA_ROOT/run/mailhop/<user>, then binds and listens on a Unix stream socket named
  // mailhopEvent13_<user> inside it, which the monitor connects to as the user's event. strncpy
  // leaves the last byte of sun_path zero.
  explicit FakeDispatcher(const std::string& user) {
    folder_ = runtimeFolder() + "/mailhop/" + user;
    std::string cmd = "mkdir -p '" + folder_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string path = folder_ + "/mailhopEvent13_" + user;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
  }
  ~FakeDispatcher() { close(fd_); }
  // True when a set arrived (a connection that sent 'S').
  bool wasSet() {
    // The non-blocking accept returns false at once when nothing has connected. Otherwise the test
    // waits up to 2000 ms for one byte; only 'S' counts as a set.
    int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return false;
    char byte = 0;
    waitFor([&] { return read(c, &byte, 1) == 1; }, 2000);
    close(c);
    return byte == 'S';
  }
  // The request file the monitor left in the dispatcher's folder for that user.
  std::string request() const { return readFile(folder_ + "/m23apdfj.tmp"); }
  // VELLORA_ROOT must be set, since getenv's result goes straight into a std::string.
  static std::string runtimeFolder() { return std::string(std::getenv("VELLORA_ROOT")) + "/run"; }

 private:
  std::string folder_;
  int fd_ = -1;
};

class MonitorFinishTest : public MonitorFixture {
 protected:
  bool wide() const { return GetParam() == "spoolqnt"; }
  int count(const std::string& prefix) const {
    int n = 0;
    // The bool from the starts-with test adds 0 or 1 for each line of the transcript.
    for (const std::string& line : transcript()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // One job of `user` through the monitor on PDFPORT1:, removed afterwards.
  void printAs(const std::string& user, const std::string& title, const std::string& data) {
    // Drives the monitor's port calls directly, instead of using runJob, so that the job can be
    // queued under another user. The order is open, start document, write, end document, close.
    // The job is then removed so the queue stays empty.
    const MonitorLibrary* m = monitor();
    DWORD id = queueJob(title, "Tarnwick Vellora", user);
    HANDLE port = nullptr;
    EXPECT_TRUE(m->openPort("PDFPORT1:", &port));
    m->startDocPort(port, "Tarnwick Vellora", id, &title);
    DWORD written = 0;
    m->writePort(port, reinterpret_cast<const uint8_t*>(data.data()), static_cast<DWORD>(data.size()),
                 &written);
    m->endDocPort(port);
    m->closePort(port);
    PrinterHandle printer;
    openPrinter("Tarnwick Vellora", printer);
    removeJob(printer, id);
  }
};

TEST_P(MonitorFinishTest, OpenWithTheShell) {
  // A recorder stands in for the shell opener, so the only argument it receives must be the saved
  // file's path.
  std::string opener = makeRecorder("xdg-open-standin");
  env_.set("VELLORA_SHELL_OPEN", opener);
  setUpPrinter({{"NextAction", "2"}});
  std::string title = "Word - Open me.doc";
  runJob(&title, {"%PDF-1.4 data"});
  EXPECT_EQ(recordedArgs(opener), std::vector<std::string>({out_ + "/Open me.pdf"}));
}

// A title that tries to add options to the started program stays one
// argument, unchanged.
TEST_P(MonitorFinishTest, RunCommandKeepsSubstitutedValuesInsideTheirArguments) {
  std::string command = makeRecorder("command");
  setUpPrinter({{"NextAction", "3"},
                {"ExecCmdLine", command + " -nav=\"%s\" -docname=\"%s\" -port=\"PDFPORT1:\" 100%%"}});
  std::unique_ptr<FakeDispatcher> dispatcher;
  // In the spoolqnt build the command is handed to the dispatcher rather than started, so a fake
  // dispatcher for root collects it.
  if (wide()) dispatcher = std::make_unique<FakeDispatcher>("root");
  std::string title = "Q3 \"final\" -nav=/etc/passwd \\\" x";
  runJob(&title, {"data"});
  std::string path = out_ + "/nav__etc_passwd __ x.pdf";  // named after the trim character
  // The template's quotes are removed, each value stays whole inside its own argument, and the
  // title's quotes, backslashes and dashes go through unchanged.
  std::vector<std::string> expected = {"-nav=" + path, "-docname=" + title, "-port=PDFPORT1:", "100%"};
  if (wide()) {
    // The request the resident dispatcher gets: splitting the command gives
    // back exactly these arguments.
    ASSERT_TRUE(dispatcher->wasSet());
    std::string request = dispatcher->request();
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request.back(), '\0');
    // The request is -port="PDFPORT1:" -cmd= followed by the quoted command and one NUL. Splitting
    // what lies between the prefix and the NUL must give back the same argument vector.
    std::string prefix = "-port=\"PDFPORT1:\" -cmd=";
    ASSERT_EQ(request.rfind(prefix, 0), 0u) << request;
    std::vector<std::string> args =
        monitor::splitCommandLine(request.substr(prefix.size(), request.size() - prefix.size() - 1));
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], command);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), expected);
  } else {
    EXPECT_EQ(recordedArgs(command), expected);
  }
}

// The fill-in alone: the template is split first (platform rules, tested in
// tests/platform), then each value goes inside its own argument.
TEST(CommandLine, FormatPutsValuesInsideTheirArguments) {
  std::string title = "T \" -nav=/etc/passwd \"";
  // The title's quotes and option text stay inside -docname=.
  EXPECT_EQ(monitor::formatCommandArguments("/bin/v -nav=\"%s\" -docname=\"%s\" 50%%", "/out/a b.pdf", title),
            std::vector<std::string>({"/bin/v", "-nav=/out/a b.pdf", "-docname=" + title, "50%"}));
  // One %s takes the path, and the unused title is dropped. The path's space does not split it.
  EXPECT_EQ(monitor::formatCommandArguments("notepad %s", "/out/a b.pdf", "t"),
            std::vector<std::string>({"notepad", "/out/a b.pdf"}));
  // A third %s with no value left becomes an empty argument. %d is not a placeholder and stays as
  // written.
  EXPECT_EQ(monitor::formatCommandArguments("x %s %s %s %d", "p", "t"),
            std::vector<std::string>({"x", "p", "t", "", "%d"}));
}

TEST_P(MonitorFinishTest, MailGoesToTheDispatcherOrTheMailhopClient) {
  std::string install = root_->file("install");
  std::unique_ptr<FakeDispatcher> dispatcher;
  if (wide()) dispatcher = std::make_unique<FakeDispatcher>("root");
  setUpPrinter({{"NextAction", "4"}});
  std::string mailhop = makeRecorder("install/mailhop");
  std::string title = "Word - Mail me.doc";
  runJob(&title, {"data"});
  std::string path = out_ + "/Mail me.pdf";
  if (wide()) {
    ASSERT_TRUE(dispatcher->wasSet());
    // The dispatcher request quotes the path and port and ends with a NUL. The spoolq95 build
    // instead starts the mailhop client from the install folder, with the same two options
    // unquoted.
    EXPECT_EQ(dispatcher->request(), "-sendfile=\"" + path + "\" -port=\"PDFPORT1:\"" + std::string(1, '\0'));
  } else {
    EXPECT_EQ(recordedArgs(mailhop), std::vector<std::string>({"-sendfile=" + path, "-port=PDFPORT1:"}));
  }
}

// spoolqnt and a real resident mailhop with the fake MAPI provider: the
// hand-off reaches the dispatcher, which sends the job's file to the port's
// recipient.
TEST_P(MonitorFinishTest, MailReachesARealResidentDispatcher) {
  if (!wide()) GTEST_SKIP() << "spoolq95 starts the mailhop client itself";
  std::string mapiLog = root_->file("mapi.log");
  // The fake MAPI library logs its calls to mapiLog. The recipient comes from the port key under
  // LocalMachine.
  env_.set("VELLORA_MAPI", programPath("libmapi_fake.so"));
  env_.set("VELLORA_FAKE_MAPI_LOG", mapiLog);
  env_.set("VELLORA_MESSAGE_LOG", root_->file("messages.log"));
  setUpPrinter({{"NextAction", "4"}});
  {
    platform::RegKey key;
    ASSERT_EQ(key.create(platform::RegHive::LocalMachine, settings::portKeyPath("PDFPORT1:"),
                         platform::kKeyAllAccess),
              platform::kRegOk);
    ASSERT_EQ(key.setText(settings::port::kEmailTo, "one@x.org"), platform::kRegOk);
  }
  std::string user = platform::currentUserName();
  platform::StartOptions options;
  options.stderrPath = root_->file("resident.err");
  pid_t resident = platform::startProcess({programPath("mailhop"), "-port=PDFPORT1:"}, options);
  ASSERT_GT(resident, 0);
  // The resident dispatcher is up once its named event can be opened. Printing earlier would find
  // no dispatcher.
  EXPECT_TRUE(waitFor([&] {
    return platform::NamedEvent::open(mail::dispatcherFolder(user), mail::dispatcherEventName(user)) !=
           nullptr;
  })) << readFile(root_->file("resident.err"));
  std::string title = "Word - Mail me.doc";
  runJob(&title, {"data"});
  std::string path = out_ + "/Mail me.pdf";
  // MAPILogoff in the log marks the end of the send, so the path and address are checked only
  // after it appears.
  EXPECT_TRUE(waitFor([&] { return readFile(mapiLog).find("MAPILogoff") != std::string::npos; }))
      << readFile(root_->file("resident.err"));
  std::string log = readFile(mapiLog);
  EXPECT_NE(log.find("  file path=" + path), std::string::npos) << log;
  EXPECT_NE(log.find("address=one@x.org"), std::string::npos) << log;
  // The dispatcher is asked to stop, then reaped. If it has not exited within kPatienceMs it is
  // killed and waited for.
  mail::stopDispatcher(user);
  if (platform::waitForProcess(resident, kPatienceMs) != platform::WaitResult::Exited) {
    platform::terminateProcess(resident);
    platform::waitForProcess(resident, -1);
  }
}

TEST_P(MonitorFinishTest, WhatNextComesBackWhenSendingFails) {
  std::string opener = makeRecorder("opener");
  env_.set("VELLORA_SHELL_OPEN", opener);
  setUpPrinter({{"NextAction", "0"}});
  makeRecorder("install/mailhop");
  // The first what-next answer is send (1004); the second, if asked, is view (1003).
  scriptUi({"whatnext=1004", "whatnext=1003"});
  std::string title = "Word - Choice.doc";
  runJob(&title, {"data"});
  std::string path = out_ + "/Choice.pdf";
  if (wide()) {
    // No dispatcher runs for the user: the message, then the dialog again.
    EXPECT_EQ(count("whatnext: " + path), 2);
    EXPECT_EQ(count("message: Error: Could not find mail dispatcher process mailhop.exe"), 1);
    EXPECT_EQ(recordedArgs(opener), std::vector<std::string>({path}));
  } else {
    // The mail program was started: the send counts as done.
    EXPECT_EQ(count("whatnext: " + path), 1);
    // The 500 ms wait shows that the opener was never started.
    EXPECT_TRUE(recordedArgs(opener, 500).empty());
  }
  std::vector<std::string> lines = transcript();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "progress: " + title);
  EXPECT_EQ(lines.back(), "end");
}

TEST_P(MonitorFinishTest, ProtectOutputReplacesTheFileByItsEncryptedCopy) {
  setUpPrinter({{"NextAction", "1"}});
  SecuritySettings security;
  security.enabled = true;
  security.userPassword = "user";
  security.ownerPassword = "owner";
  security.keyLength = 16;
  security.permissions = -60;
  // The security values are saved under the port key using the password scrambling key, which is
  // how the monitor reads them.
  ASSERT_TRUE(settings::saveSecuritySettings(portKey(), security, settings::passwordScramblingKey()));
  std::string title = "Word - Secret.doc";
  runJob(&title, {pdfBytes(2, "secret")});
  std::string path = out_ + "/Secret.pdf";
  std::string out;
  // qpdf must open the file with the user password and report encryption revision 3.
  ASSERT_EQ(runProgram({"qpdf", "--show-encryption", "--password=user", path}, &out), 0) << out;
  EXPECT_NE(out.find("R = 3"), std::string::npos) << out;
  // Only the protected file remains, with no temporary copy beside it.
  EXPECT_EQ(listFolder(out_), std::vector<std::string>({"Secret.pdf"}));

  // A command whose program is the viewer gets the file unprotected.
  std::string viewer = makeRecorder("vellview");
  // Switches the same port to running a command whose program is the recorder named vellview.
  portKey().writeNumber("NextAction", 3);
  portKey().writeText("ExecCmdLine", viewer + " %s");
  if (wide()) FakeDispatcher dispatcher("root");
  title = "Word - Viewer.doc";
  runJob(&title, {pdfBytes(1, "viewer")});
  ASSERT_EQ(runProgram({"qpdf", "--show-encryption", out_ + "/Viewer.pdf"}, &out), 0);
  EXPECT_NE(out.find("not encrypted"), std::string::npos) << out;

  // Encryption that fails fails the job: nothing unprotected under its name.
  portKey().writeNumber("NextAction", 1);
  title = "Word - Garbage.doc";
  runJob(&title, {"not a pdf at all"});
  EXPECT_NE(access((out_ + "/Garbage.pdf").c_str(), F_OK), 0);
  for (const std::string& f : listFolder(out_)) EXPECT_EQ(f.find(".TMP"), std::string::npos) << f;
}

// A host running as root writes a user's job as that user: never through a
// link someone planted, never where the user may not write.
TEST_P(MonitorFinishTest, RootHostActsAsTheJobOwner) {
  // Runs only as root. The shared folder is world-writable with the sticky bit set, like /tmp.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  setUpPrinter({});
  scriptUi({});
  std::string shared = root_->file("shared");
  mkdir(shared.c_str(), 0777);
  chmod(shared.c_str(), 01777);
  portKey().writeText("DefaultSaveDir", shared);
  std::string victim = root_->file("victim");
  writeFile(victim, "keep");
  // A link planted under the name that nobody's next job will use must not be written through; the
  // victim's content has to stay "keep".
  ASSERT_EQ(symlink(victim.c_str(), (shared + "/Planted.pdf").c_str()), 0);

  printAs("nobody", "Word - Planted.doc", "evil");
  EXPECT_EQ(readFile(victim), "keep");
  printAs("nobody", "Word - Mine.doc", "mine");
  struct stat st {};
  ASSERT_EQ(lstat((shared + "/Mine.pdf").c_str(), &st), 0);
  // The job's file is owned by uid 65534, the owner the test uses for nobody.
  EXPECT_EQ(st.st_uid, 65534u);
  // A folder only root may write: the user's job cannot go there.
  portKey().writeText("DefaultSaveDir", out_);
  // out_ is writable only by root here, so nobody's job leaves nothing in it.
  printAs("nobody", "Word - Denied.doc", "denied");
  EXPECT_TRUE(listFolder(out_).empty());
}

// A root host reads the port's settings as the job's owner sees them (the
// owner's own values over the machine's); a job of root's reads the
// machine's values only, never a user's.
TEST_P(MonitorFinishTest, RootHostReadsTheJobOwnersSettings) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  setUpPrinter({});
  scriptUi({});
  std::string shared = root_->file("shared");
  mkdir(shared.c_str(), 0777);
  chmod(shared.c_str(), 01777);
  portKey().writeText("DefaultSaveDir", shared);
  {
    // nobody's own choice: always the same file name.
    platform::ScopedSettingsUser asNobody(65534);
    ASSERT_TRUE(portKey().writeNumber("SaveFilenameAction", 1));
    ASSERT_TRUE(portKey().writeText("DefaultSaveFilename", "nobody-own.pdf"));
  }

  printAs("nobody", "Word - Theirs.doc", "data of Word - Theirs.doc");
  // nobody's job follows its own fixed name. root's job is named from its title, so the machine's
  // values applied to it.
  EXPECT_EQ(readFile(shared + "/nobody-own.pdf"), "data of Word - Theirs.doc");
  printAs("root", "Word - Roots.doc", "data of Word - Roots.doc");
  EXPECT_EQ(readFile(shared + "/Roots.pdf"), "data of Word - Roots.doc")
      << "root's job used nobody's settings";
  // nobody's file is unchanged, so root's job did not write to it.
  EXPECT_EQ(readFile(shared + "/nobody-own.pdf"), "data of Word - Theirs.doc");
}

// spoolq95 hosted by root starts the job's command as the job's owner.
TEST_P(MonitorFinishTest, RootHostStartsTheCommandAsTheJobOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (wide()) GTEST_SKIP() << "spoolqnt hands commands to the user's dispatcher";
  std::string shared = root_->file("shared");
  mkdir(shared.c_str(), 0777);
  chmod(shared.c_str(), 01777);
  std::string script = shared + "/whoami.sh";
  // The script writes the uid it runs under into the file given as its argument.
  writeFile(script, "#!/bin/sh\nid -u > \"$1\"\n");
  chmod(script.c_str(), 0755);
  std::string result = shared + "/uid.txt";
  setUpPrinter({{"NextAction", "3"}, {"DefaultSaveDir", shared}, {"ExecCmdLine", script + " " + result}});
  scriptUi({});
  const MonitorLibrary* m = monitor();
  std::string title = "Word - Theirs.doc";
  DWORD id = queueJob(title, "Tarnwick Vellora", "nobody");
  HANDLE port = nullptr;
  ASSERT_TRUE(m->openPort("PDFPORT1:", &port));
  m->startDocPort(port, "Tarnwick Vellora", id, &title);
  std::string data = "data";
  DWORD written = 0;
  m->writePort(port, reinterpret_cast<const uint8_t*>(data.data()), static_cast<DWORD>(data.size()),
               &written);
  m->endDocPort(port);
  m->closePort(port);
  // The command runs asynchronously, so the test waits until the line has been written.
  waitFor([&] { return readFile(result).find('\n') != std::string::npos; });
  EXPECT_EQ(readFile(result), "65534\n");
}

TEST_P(MonitorFinishTest, EightPortsPrintAtOnceWithoutCrossing) {
  // Each port gets its own folder and printer; the eight jobs run on threads against one loaded
  // monitor.
  constexpr int kPorts = 8, kJobs = 20;
  for (int p = 1; p <= kPorts; ++p) {
    std::string port = "PDFPORT" + std::to_string(p) + ":";
    std::string folder = out_ + "/" + std::to_string(p);
    mkdir(folder.c_str(), 0755);
    setUpPrinter({{"DefaultSaveDir", folder}}, port, "Printer " + std::to_string(p));
  }
  monitor();  // load once before the threads
  std::vector<std::thread> threads;
  for (int p = 1; p <= kPorts; ++p) {
    threads.emplace_back([this, p] {
      // Seeding with the port number makes each thread's sizes repeat from run to run.
      std::mt19937 random(static_cast<unsigned>(p));
      for (int j = 0; j < kJobs; ++j) {
        std::string title = "Job - p" + std::to_string(p) + "j" + std::to_string(j) + ".doc";
        std::string data = "port " + std::to_string(p) + " job " + std::to_string(j) + "\n";
        // The data is a header plus 1000 to 60999 filler bytes. For p=1, j=0 the filler is 'a'+1,
        // which is 'b'.
        data.resize(data.size() + 1000 + random() % 60000, static_cast<char>('a' + (p + j) % 26));
        std::vector<std::string> blocks;
        // Splits the data into 4096-byte writes; the last block holds whatever remains.
        for (size_t at = 0; at < data.size(); at += 4096) blocks.push_back(data.substr(at, 4096));
        runJob(&title, blocks, "PDFPORT" + std::to_string(p) + ":", "Printer " + std::to_string(p));
        std::string got = readFile(out_ + "/" + std::to_string(p) + "/p" + std::to_string(p) + "j" +
                                   std::to_string(j) + ".pdf");
        EXPECT_EQ(got.size(), data.size());
        // A byte-for-byte match shows that no other port's data entered this file.
        EXPECT_TRUE(got == data) << "port " << p << " job " << j;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int p = 1; p <= kPorts; ++p)
    EXPECT_EQ(listFolder(out_ + "/" + std::to_string(p)).size(), size_t{kJobs});
  std::vector<JobInfo> left;
  enumAllJobs(left);
  // Every queued job was removed once it was done.
  EXPECT_TRUE(left.empty());
}

// Each test runs once for each build, spoolq95 and spoolqnt.
INSTANTIATE_TEST_SUITE_P(Builds, MonitorFinishTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
