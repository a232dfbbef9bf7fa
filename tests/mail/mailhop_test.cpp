// mailhop as real processes in a private machine root: a resident
// dispatcher receives requests the three ways (a mailhop client, the print
// monitor's request form, the installer's stop), and what it did is read
// from the fake MAPI provider's record, a recorded argument vector and the
// message log.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mail/dispatcher_handoff.h"
#include "platform/machine_root.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "settings/registry_layout.h"
#include "tests/mail/mail_desktop.h"
#include "tests/support/recorded_argv.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"

using namespace vellora;
using namespace vellora::testing;
using Lines = std::vector<std::string>;

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  TempRoot root;
  std::string mailhop = programPath("mailhop");
  std::string recorder = programPath("argv_recorder");
  std::string user = platform::currentUserName();
  std::string folder = mail::dispatcherFolder(user);
  std::string mapiLog = root.file("mapi.log");
  std::string messages = root.file("messages.log");
  std::string argvOut = root.file("argv.txt");
  std::string residentErr = root.file("resident.err");
  ScopedEnv library{"VELLORA_MAPI", programPath("libmapi_fake.so")};
  ScopedEnv log{"VELLORA_FAKE_MAPI_LOG", mapiLog};
  ScopedEnv messageLog{"VELLORA_MESSAGE_LOG", messages};
  ScopedEnv recorderOut{"ARGV_RECORDER_OUT", argvOut};
  ScopedEnv logon{"VELLORA_FAKE_MAPI_LOGON", nullptr};
  ScopedEnv sendResult{"VELLORA_FAKE_MAPI_SEND", nullptr};
  ScopedEnv version{"VELLORA_WINVER", nullptr};
  pid_t resident = -1;
  std::string pdf = root.file("out/report.pdf");

  void SetUp() override {
    std::filesystem::create_directories(root.file("out"));
    writeFile(pdf, "%PDF-1.4\n");
    setTo("PDFPORT1:", "one@x.org");
    setTo("PDFPORT2:", "two@x.org");
  }
  void TearDown() override {
    if (resident > 0 && waitForProcess(resident, 0) != platform::WaitResult::Exited) {
      platform::terminateProcess(resident);
      waitForProcess(resident, kPatienceMs);
    }
  }
  static platform::WaitResult waitForProcess(pid_t pid, int ms, int* code = nullptr) {
    return platform::waitForProcess(pid, ms, code);
  }

  void setTo(const std::string& port, const std::string& to) {
    platform::RegKey key;
    ASSERT_EQ(
        key.create(platform::RegHive::LocalMachine, settings::portKeyPath(port), platform::kKeyAllAccess),
        platform::kRegOk);
    ASSERT_EQ(key.setText(settings::port::kEmailTo, to), platform::kRegOk);
  }

  // Starts a resident dispatcher and waits until its event can be opened.
  void startResident(std::vector<std::string> args = {}) {
    args.insert(args.begin(), mailhop);
    platform::StartOptions options;
    options.stderrPath = residentErr;
    options.stdoutPath = root.file("resident.out");
    resident = platform::startProcess(args, options);
    ASSERT_GT(resident, 0);
    ASSERT_TRUE(waitFor([&] {
      return platform::NamedEvent::open(folder, mail::dispatcherEventName(user)) != nullptr;
    })) << readFile(residentErr);
  }
  // Waits for the resident to end by itself; true when it ended with 0.
  bool residentEnds() {
    int code = -1;
    bool ended = waitForProcess(resident, kPatienceMs, &code) == platform::WaitResult::Exited;
    if (ended) resident = -1;
    return ended && code == 0;
  }
  bool residentRuns() { return waitForProcess(resident, 0) == platform::WaitResult::TimedOut; }

  mail::HandoffResult handOff(const std::string& bytes) { return mail::handOffRequest(user, bytes).result; }

  Lines mapiRecords(const std::string& prefix) {
    Lines out;
    for (const std::string& line : splitLines(readFile(mapiLog)))
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  std::size_t sends() { return mapiRecords("MAPISendMail").size(); }
  // Until n sends are recorded whole (the log-off comes after every field).
  bool waitForSends(std::size_t n) {
    return waitFor([&] { return sends() >= n && mapiRecords("MAPILogoff").size() >= n; });
  }
  Lines messageLines() { return splitLines(readFile(messages)); }
};

}  // namespace

TEST_F(DispatcherTest, AClientHandsItsCommandLineToTheResidentDispatcher) {
  startResident({"-printer=Tarnwick Vellora", "-port=PDFPORT2:"});
  // The client runs from a folder whose name holds blanks.
  std::string dir = root.file("Program Files/Vellora");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(mailhop, dir + "/mailhop");
  std::string file = root.file("out/with blank.pdf");
  writeFile(file, "%PDF-1.4\n");
  EXPECT_EQ(runProgram({dir + "/mailhop", "-sendfile=" + file, "-port=PDFPORT1:"}), 0);
  ASSERT_TRUE(waitForSends(1));
  EXPECT_EQ(readFile(mail::commandFilePath(user)),
            "\"" + dir + "/mailhop\" -sendfile=\"" + file + "\" -port=PDFPORT1:\r\n");
  EXPECT_EQ(
      mapiRecords("  file path="),
      Lines{"  file path=" + file + " name=(none) type=(none) position=0xFFFFFFFF flags=0x0 reserved=0"});
  EXPECT_EQ(mapiRecords("  recipient "),
            Lines{"  recipient class=1 address=one@x.org name=one@x.org reserved=0 eid=0/(none)"});

  // A relative path is made whole by the client.
  EXPECT_EQ(runProgram(
                {"sh", "-c", "cd '" + root.file("out") + "' && exec '" + mailhop + "' -sendfile=report.pdf"}),
            0);
  ASSERT_TRUE(waitForSends(2));
  EXPECT_EQ(mapiRecords("  file path=").back().substr(0, 12 + pdf.size()), "  file path=" + pdf);

  // The installer's stop: the file deleted, the event set.
  EXPECT_TRUE(mail::stopDispatcher(user));
  EXPECT_TRUE(residentEnds());
  EXPECT_FALSE(fileExists(mail::commandFilePath(user)));
  EXPECT_EQ(sends(), 2u) << "the clients did not also send by themselves";
  EXPECT_EQ(readFile(messages), "");
}

TEST_F(DispatcherTest, MonitorRequestsMailRunCommandsAndKeepThePort) {
  startResident({"-port=PDFPORT1:"});
  // Mail request in the monitor's form, NUL byte included.
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::mailRequest(pdf, "PDFPORT2:"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitForSends(1));
  // A request without -port keeps the port of the earlier request.
  EXPECT_EQ(handOff(mail::monitorRequestBytes("-sendfile=\"" + pdf + "\"")), mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitForSends(2));
  EXPECT_EQ(mapiRecords("  recipient class="),
            (Lines{"  recipient class=1 address=two@x.org name=two@x.org reserved=0 eid=0/(none)",
                   "  recipient class=1 address=two@x.org name=two@x.org reserved=0 eid=0/(none)"}));

  // A command request runs exactly its text, quotes kept; no shell.
  std::string odd2 = root.file("out/a; b.pdf");
  EXPECT_EQ(
      handOff(mail::monitorRequestBytes(mail::commandRequest(
          "PDFPORT1:", recorder + " \"" + odd2 + "\" -nav=\"" + root.file("out/x y.pdf") + "\" $HOME"))),
      mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return fileExists(argvOut); }));
  EXPECT_EQ(recordedArgv(argvOut), (Lines{recorder, odd2, "-nav=" + root.file("out/x y.pdf"), "$HOME"}));

  // A path holding "=" or a double quote, which the plain syntax would cut
  // or split, reaches the dispatcher whole.
  const std::string oddPath = root.file("out/a=b \"c\".pdf");
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::mailRequest(oddPath, "PDFPORT1:"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitForSends(3));
  EXPECT_EQ(mapiRecords("  file path=").back().substr(0, 12 + oddPath.size() + 1),
            "  file path=" + oddPath + " ");

  // -cmd with nothing after it and no file: the dispatcher ends.
  EXPECT_EQ(handOff(mail::monitorRequestBytes("-port=\"PDFPORT1:\" -cmd=")), mail::HandoffResult::Delivered);
  EXPECT_TRUE(residentEnds());
  EXPECT_EQ(readFile(messages), "") << "no message on any of these";
  EXPECT_EQ(sends(), 3u);
}

TEST_F(DispatcherTest, StartLineCommandIsNeverRunAndAnExtraSetRepeatsTheRequest) {
  startResident({"-port=PDFPORT1:", "-cmd=" + recorder + " from-start-line"});
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::mailRequest(pdf, "PDFPORT1:"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitForSends(1));
  // A set without a new request repeats the last one.
  auto event = platform::NamedEvent::open(folder, mail::dispatcherEventName(user));
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->set());
  ASSERT_TRUE(waitForSends(2));
  // A request with neither file nor command ends it (the start line's -cmd
  // is not taken for one).
  EXPECT_EQ(handOff(mail::monitorRequestBytes("-port=\"PDFPORT2:\"")), mail::HandoffResult::Delivered);
  EXPECT_TRUE(residentEnds());
  EXPECT_FALSE(fileExists(argvOut));
}

TEST_F(DispatcherTest, WithoutAResidentTheClientSendsItselfAndTheMonitorIsTold) {
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::mailRequest(pdf, "PDFPORT1:"))),
            mail::HandoffResult::NoDispatcher);
  EXPECT_FALSE(fileExists(mail::commandFilePath(user))) << "nothing is written without a dispatcher";
  EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf, "-port=PDFPORT2:"}), 0);
  EXPECT_EQ(sends(), 1u);
  EXPECT_EQ(mapiRecords("  recipient "),
            Lines{"  recipient class=1 address=two@x.org name=two@x.org reserved=0 eid=0/(none)"});

  // A missing provider library: the message, once, and still exit code 0.
  ScopedEnv missing("VELLORA_MAPI", root.file("nowhere/libmapi.so"));
  EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf}), 0);
  EXPECT_EQ(messageLines(), Lines{"Error\tloadlibrary mapi32.dll failed"});
}

TEST_F(DispatcherTest, OneResidentPerUserAndAStopEndsIt) {
  startResident();
  std::string err;
  EXPECT_EQ(runProgram({mailhop, "-port=PDFPORT2:"}, nullptr, &err), 0) << "a second one ends at once";
  EXPECT_NE(err.find("already runs"), std::string::npos) << err;
  EXPECT_TRUE(residentRuns());
  EXPECT_EQ(runProgram({programPath("handoff_tool"), "--stop", user}), 0);
  EXPECT_TRUE(residentEnds());
  EXPECT_EQ(readFile(messages), "");
}

TEST_F(DispatcherTest, BadInputIsHandledWithinBounds) {
  startResident();
  // A command longer than its buffer is reported, not run cut.
  std::string longCommand = recorder + " " + std::string(600, 'c');
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", longCommand))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return !messageLines().empty(); }));
  EXPECT_EQ(messageLines(), Lines{"Failed to launch command\t" + longCommand.substr(0, 519)});
  // A file path longer than its buffer is not mailed.
  std::string longPath = "/" + std::string(300, 'p') + ".pdf";
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::mailRequest(longPath, "PDFPORT1:"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return messageLines().size() == 2; }));
  EXPECT_EQ(messageLines()[1].rfind("Error\tFile name too long, not sent: /ppp", 0), 0u) << messageLines()[1];
  // A command that cannot start gives its message and the dispatcher goes on.
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", "no-such-program x"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return messageLines().size() == 3; }));
  EXPECT_EQ(messageLines()[2], "Failed to launch command\tno-such-program x");
  EXPECT_TRUE(residentRuns());
  // Binary junk without a NUL: no option in it, so the dispatcher ends.
  std::string junk(100000, 'x');
  std::mt19937 random(7);
  for (char& c : junk) {
    c = static_cast<char>(random() % 254 + 2);
    if (c == '-') c = '+';
  }
  EXPECT_EQ(handOff(junk), mail::HandoffResult::Delivered);
  EXPECT_TRUE(residentEnds());
  EXPECT_EQ(sends(), 0u);
  EXPECT_FALSE(fileExists(argvOut));
}

TEST_F(DispatcherTest, RequestsFromOtherUsersAreNotCarriedOut) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user 'nobody'";
  startResident();
  std::string commandFile = mail::commandFilePath(user);
  std::string request = root.file("request.bin");
  writeFile(request, mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", recorder + " by-nobody")));
  chmod(request.c_str(), 0644);

  // Another user can neither reach the folder nor the event.
  EXPECT_EQ(runProgram({programPath("handoff_tool"), "--as-user", "nobody", user, request}),
            static_cast<int>(mail::HandoffResult::NoDispatcher));
  EXPECT_EQ(runProgram({programPath("event_tool"), "--as-user", "nobody", "set", folder,
                        mail::dispatcherEventName(user)}),
            1);
  EXPECT_FALSE(fileExists(commandFile));

  // Files that another user could have written are ignored even when the
  // event is set: owned by another user, writable by others, a link.
  auto plant = [&](const std::function<void()>& make, const std::string& reason) {
    unlink(commandFile.c_str());
    make();
    auto event = platform::NamedEvent::open(folder, mail::dispatcherEventName(user));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->set());
    ASSERT_TRUE(waitFor([&] { return readFile(residentErr).find(reason) != std::string::npos; }))
        << readFile(residentErr);
    EXPECT_TRUE(residentRuns());
  };
  plant(
      [&] {
        std::filesystem::copy_file(request, commandFile);
        ASSERT_EQ(chown(commandFile.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      },
      "belongs to uid " + std::to_string(nobody->pw_uid));
  plant(
      [&] {
        std::filesystem::copy_file(request, commandFile);
        chmod(commandFile.c_str(), 0666);
      },
      "writable by others");
  plant([&] { ASSERT_EQ(symlink(request.c_str(), commandFile.c_str()), 0); }, "is a link");
  EXPECT_FALSE(fileExists(argvOut)) << "none of them ran";

  // The user's own request still runs.
  unlink(commandFile.c_str());
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", recorder + " by-owner"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return fileExists(argvOut); }));
  EXPECT_EQ(recordedArgv(argvOut), (Lines{recorder, "by-owner"}));
  EXPECT_TRUE(mail::stopDispatcher(user));
  EXPECT_TRUE(residentEnds());
}

TEST_F(DispatcherTest, RootWritesARequestForAnotherUserSafely) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user 'nobody'";
  // nobody's resident dispatcher, in the shared machine root.
  // The installer makes the shared parent; each user makes a folder in it.
  ASSERT_TRUE(platform::makeDirectories(mail::dispatcherRoot(), 0755));
  chmod(mail::dispatcherRoot().c_str(), 01777);
  std::string nobodyFolder = mail::dispatcherFolder("nobody");
  platform::StartOptions options;
  options.stderrPath = residentErr;
  pid_t nobodyResident = -1;
  {
    // Started as nobody through setpriv (util-linux).
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    nobodyResident = platform::startProcess(
        {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
         "--clear-groups", mailhop, "-port=PDFPORT1:"},
        options);
  }
  ASSERT_GT(nobodyResident, 0);
  resident = nobodyResident;
  ASSERT_TRUE(waitFor([&] {
    return platform::NamedEvent::open(nobodyFolder, mail::dispatcherEventName("nobody")) != nullptr;
  })) << readFile(residentErr);
  struct stat st {};
  ASSERT_EQ(lstat(nobodyFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A command file nobody cannot open (root's, mode 0600) is one request
  // ignored with its reason; the dispatcher does not stop.
  std::string commandFile = nobodyFolder + "/" + mail::kCommandFileName;
  writeFile(commandFile, mail::monitorRequestBytes("-port=\"PDFPORT1:\""));
  ASSERT_EQ(chmod(commandFile.c_str(), 0600), 0);
  {
    auto event = platform::NamedEvent::open(nobodyFolder, mail::dispatcherEventName("nobody"));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(event->set());
  }
  ASSERT_TRUE(waitFor([&] { return readFile(residentErr).find("cannot be opened") != std::string::npos; }))
      << readFile(residentErr);
  EXPECT_TRUE(residentRuns());
  ASSERT_EQ(unlink(commandFile.c_str()), 0);

  // A link planted where the command file goes does not redirect root's write.
  std::string victim = root.file("victim.txt");
  writeFile(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), commandFile.c_str()), 0);
  // The request names nothing nobody may run; the dispatcher ends on it.
  mail::Handoff handoff = mail::handOffRequest("nobody", mail::monitorRequestBytes("-port=\"PDFPORT1:\""));
  EXPECT_EQ(handoff.result, mail::HandoffResult::Delivered);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(residentEnds());
  ASSERT_EQ(lstat(commandFile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, nobody->pw_uid) << "the request belongs to its user";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DispatcherTest, ADispatcherKilledMidRequestLosesNothingSilently) {
  startResident();
  // A request is in the command file, but the dispatcher dies before it is told.
  writeFile(mail::commandFilePath(user),
            mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", recorder + " stale")));
  chmod(mail::commandFilePath(user).c_str(), 0600);
  ASSERT_TRUE(platform::terminateProcess(resident));
  ASSERT_EQ(waitForProcess(resident, kPatienceMs), platform::WaitResult::Exited);
  resident = -1;
  // A writer learns at once that nobody will carry its request out.
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", recorder + " lost"))),
            mail::HandoffResult::NoDispatcher);
  // The next dispatcher starts cleanly, runs nothing left behind, and takes the next request.
  startResident();
  usleep(300 * 1000);
  EXPECT_FALSE(fileExists(argvOut)) << "a request from before the restart ran";
  EXPECT_EQ(handOff(mail::monitorRequestBytes(mail::commandRequest("PDFPORT1:", recorder + " next"))),
            mail::HandoffResult::Delivered);
  ASSERT_TRUE(waitFor([&] { return fileExists(argvOut); }));
  EXPECT_EQ(recordedArgv(argvOut), (Lines{recorder, "next"}));
  EXPECT_TRUE(mail::stopDispatcher(user));
  EXPECT_TRUE(residentEnds());
}

TEST_F(DispatcherTest, AUserWithARuntimeFolderOfTheirOwnCannotBeSquatted) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user 'nobody'";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  // Another user took nobody's name in the shared folder first.
  ASSERT_TRUE(platform::makeDirectories(mail::dispatcherRoot(), 0755));
  chmod(mail::dispatcherRoot().c_str(), 01777);
  ASSERT_TRUE(platform::makeDirectories(mail::dispatcherRoot() + "/nobody", 0700));
  ASSERT_EQ(chown((mail::dispatcherRoot() + "/nobody").c_str(), 54321, 54321), 0);
  // nobody's own runtime folder, as the login manager makes it.
  ASSERT_TRUE(platform::makeDirectories(root.file("user-run"), 0755));
  const std::string userRuntime = root.file("user-run/" + std::to_string(nobody->pw_uid));
  ASSERT_TRUE(platform::makeDirectories(userRuntime, 0700));
  ASSERT_EQ(chown(userRuntime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ScopedEnv base{"VELLORA_USER_RUNTIME_BASE", root.file("user-run")};

  const std::string nobodyFolder = mail::dispatcherFolder("nobody");
  EXPECT_EQ(nobodyFolder, userRuntime + "/vellora-mailhop");
  platform::StartOptions options;
  options.stderrPath = residentErr;
  resident = platform::startProcess(
      {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
       "--clear-groups", mailhop, "-port=PDFPORT1:"},
      options);
  ASSERT_GT(resident, 0);
  ASSERT_TRUE(waitFor([&] {
    return platform::NamedEvent::open(nobodyFolder, mail::dispatcherEventName("nobody")) != nullptr;
  })) << readFile(residentErr);
  // Root's request reaches it there; it names nothing to do, so the dispatcher ends.
  EXPECT_EQ(mail::handOffRequest("nobody", mail::monitorRequestBytes("-port=\"PDFPORT1:\"")).result,
            mail::HandoffResult::Delivered);
  EXPECT_TRUE(residentEnds());
}

TEST_F(DispatcherTest, AFolderOfAnotherUserMeansCreateEventFailed) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user 'nobody'";
  ASSERT_TRUE(platform::makeDirectories(folder, 0700));
  chmod(mail::dispatcherRoot().c_str(), 01777);
  ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string err;
  EXPECT_EQ(runProgram({mailhop}, nullptr, &err), 0);
  EXPECT_EQ(messageLines(), Lines{"Error\tmailhop.exe  - CreateEvent failed"});
  EXPECT_NE(err.find("belongs to another user"), std::string::npos) << err;
}

TEST_F(DispatcherTest, UsageForHelpAndForUnknownOptions) {
  std::string out, err;
  EXPECT_EQ(runProgram({mailhop, "--help"}, &out, &err), 0);
  EXPECT_EQ(out.rfind("usage: mailhop", 0), 0u) << out;
  EXPECT_NE(out.find("-sendfile=FILE"), std::string::npos);
  EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf, "-prot=PDFPORT1:"}, &out, &err), 2);
  EXPECT_NE(err.find("unknown option \"-prot\""), std::string::npos) << err;
  EXPECT_NE(err.find("usage: mailhop"), std::string::npos);
  EXPECT_EQ(sends(), 0u);
}

// As a person at a desktop would: no VELLORA_MAPI, so mailhop loads the
// project's provider from beside itself. Without a mail portal it starts
// xdg-email (recorded), the desktop's mailto: handler being Thunderbird.
TEST_F(DispatcherTest, TheRealProviderOpensTheComposeWindowThroughXdgEmail) {
  ScopedEnv noOverride("VELLORA_MAPI", nullptr);
  MailDesktop desktop(root.file("desktop"));
  desktop.setMailHandler("thunderbird.desktop", "thunderbird");
  setTo("PDFPORT1:", "boss@example.org");
  startResident({"-port=PDFPORT1:"});
  EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf, "-port=PDFPORT1:"}), 0);
  ASSERT_TRUE(waitFor([&] { return desktop.xdgEmailRan(); }));
  EXPECT_EQ(desktop.xdgEmailArguments(), (Lines{"--utf8", "--attach", pdf, "boss@example.org"}));
  EXPECT_TRUE(mail::stopDispatcher(user));
  EXPECT_TRUE(residentEnds());
  EXPECT_EQ(readFile(messages), "");
}

// The same with the desktop's mail portal there: it gets the file as a
// descriptor, xdg-email is not started. And where neither could carry the
// file, the user is told where it is.
TEST_F(DispatcherTest, TheRealProviderPrefersThePortalAndSaysWhenNothingCanAttach) {
  ScopedEnv noOverride("VELLORA_MAPI", nullptr);
  MailDesktop desktop(root.file("desktop"));
  setTo("PDFPORT1:", "boss@example.org");
  {
    FakePortalBus bus(root, "respond=0");
    ASSERT_TRUE(bus.ready()) << readFile(root.file("portal.err"));
    desktop.env().set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf, "-port=PDFPORT1:"}), 0);
    Lines record = bus.record();
    ASSERT_EQ(record.size(), 5u) << readFile(root.file("portal.err"));
    EXPECT_EQ(Lines(record.begin() + 3, record.end()),
              (Lines{"addresses=boss@example.org", "attachment mode=r size=9 content=%PDF-1.4\\n"}));
    EXPECT_FALSE(desktop.xdgEmailRan());
    EXPECT_EQ(readFile(messages), "");
  }
  desktop.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.file("no-bus"));
  EXPECT_EQ(runProgram({mailhop, "-sendfile=" + pdf, "-port=PDFPORT1:"}), 0);
  EXPECT_FALSE(desktop.xdgEmailRan()) << "no mailto: handler: no link without the file";
  Lines shown = messageLines();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error\tThe file could not be attached", 0), 0u) << shown[0];
  EXPECT_EQ(shown[0].substr(shown[0].size() - pdf.size()), pdf);
}
