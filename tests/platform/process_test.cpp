// Processes started from command lines, the user name, the version query,
// dynamic libraries and message boxes: the platform pieces the mail
// dispatcher and the monitor stand on, tried with real child processes and
// real libraries.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "tests/support/recorded_argv.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"

using namespace vellora::platform;
using namespace vellora::testing;
using Args = std::vector<std::string>;

// Fixture: each test gets a temporary root and the argv_recorder helper; while outEnv lives,
// ARGV_RECORDER_OUT points the recorder, started as a child, at argv.txt, where it writes its
// arguments and working directory. outEnv is declared after out so that out is set first.
class ProcessTest : public ::testing::Test {
 protected:
  TempRoot root;
  std::string recorder = programPath("argv_recorder");
  std::string out = root.file("argv.txt");
  ScopedEnv outEnv{"ARGV_RECORDER_OUT", out};
};

TEST_F(ProcessTest, RunCommandLineStartsTheProgramWithTheSplitArguments) {
  // The file name holds a space, a semicolon and "rm -rf", so the expected argv shows the line is
  // split into arguments and not handed to a shell.
  std::string pdf = root.file("my file; rm -rf x.pdf");
  // Double quotes group "-nav=..." into one argument and are removed; "$HOME" is not expanded;
  // single quotes are not quoting characters and stay inside the argument.
  unsigned result = runCommandLine(recorder + " -nav=\"" + pdf + "\" \"$HOME\" 'single'", kSwShowDefault);
  EXPECT_TRUE(execSucceeded(result)) << result;
  ASSERT_TRUE(waitFor([&] { return fileExists(out); }));
  EXPECT_EQ(recordedArgv(out), (Args{recorder, "-nav=" + pdf, "$HOME", "'single'"}));
  // runCommandLine does not wait for the child; reapStartedChildren collects the children that
  // have ended and returns their count, so it is polled until that count is nonzero.
  EXPECT_TRUE(waitFor([] { return reapStartedChildren() > 0; })) << "the ended child is collected";
}

TEST_F(ProcessTest, ProgramsAreFoundBesideUsOnThePathAndWithoutExe) {
  // Beside the running program (build/bin), with and without ".exe".
  EXPECT_TRUE(execSucceeded(runCommandLine("argv_recorder.exe one")));
  ASSERT_TRUE(waitFor([&] { return fileExists(out); }));
  EXPECT_EQ(recordedArgv(out), (Args{"argv_recorder.exe", "one"}));
  // On $PATH.
  unlink(out.c_str());
  std::filesystem::create_directories(root.file("bin"));
  std::filesystem::copy_file(recorder, root.file("bin/recorder-on-path"));
  // PATH is replaced only for this scope, with the copied program's folder first.
  ScopedEnv path("PATH", root.file("bin") + ":/usr/bin:/bin");
  EXPECT_TRUE(execSucceeded(runCommandLine("recorder-on-path two")));
  ASSERT_TRUE(waitFor([&] { return fileExists(out); }));
  EXPECT_EQ(recordedArgv(out), (Args{"recorder-on-path", "two"}));
}

// Failures return small codes in the WinExec style, where 31 or less means failure: a program
// found nowhere gives kExecFileNotFound, and a missing folder in an explicit path gives
// kExecPathNotFound.
TEST_F(ProcessTest, FailuresAreReportedAsWinExecDoes) {
  EXPECT_EQ(runCommandLine("no-such-program-anywhere x"), kExecFileNotFound);
  EXPECT_EQ(runCommandLine(root.file("missing-dir/prog")), kExecPathNotFound);
  EXPECT_EQ(runCommandLine(""), kExecFileNotFound);
  writeFile(root.file("not-executable"), "data");
  EXPECT_LE(runCommandLine(root.file("not-executable")), 31u);
  // A working folder that does not exist gives kExecPathNotFound, and the recorder never ran, so
  // no record was written.
  EXPECT_EQ(runCommandLineIn(root.file("no-such-folder"), recorder), kExecPathNotFound);
  EXPECT_FALSE(fileExists(out));
}

TEST_F(ProcessTest, WorkingDirectoryVariantStartsThereAndFindsTheProgramThere) {
  std::string dir = root.file("install dir");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(recorder, dir + "/viewer-copy");
  // The program is found in the working folder itself, with ".exe" dropped, and the child starts
  // with that folder as its current directory.
  EXPECT_TRUE(execSucceeded(runCommandLineIn(dir, "viewer-copy.exe -nav=x")));
  ASSERT_TRUE(waitFor([&] { return fileExists(out); }));
  std::string cwd;
  EXPECT_EQ(recordedArgv(out, &cwd), (Args{"viewer-copy.exe", "-nav=x"}));
  EXPECT_EQ(cwd, dir);
}

// A detached start leaves no child of ours; as root, a program started as
// another user runs with that user's ids, and a failed identity change is
// reported, never run as root.
TEST_F(ProcessTest, DetachedAndRunAsAnotherUser) {
  std::string ids = root.file("ids.txt");
  StartOptions options;
  options.detached = true;
  options.stdoutPath = ids;
  RunAsUser nobody = lookUpRunAsUser("nobody");
  bool asRoot = geteuid() == 0 && nobody.valid;
  if (asRoot) {
    options.runAs = nobody;
    // The file must be writable by the user the program runs as.
    writeFile(ids, "");
    ASSERT_EQ(chown(ids.c_str(), nobody.uid, nobody.gid), 0);
  }
  int error = 0;
  // A detached start returns 0 rather than a pid; on failure the reason comes back through error.
  EXPECT_EQ(startProcess({"sh", "-c", "id -u; id -g"}, options, &error), 0) << error;
  std::string expected = asRoot ? std::to_string(nobody.uid) + "\n" + std::to_string(nobody.gid) + "\n"
                                : std::to_string(geteuid()) + "\n" + std::to_string(getegid()) + "\n";
  EXPECT_TRUE(waitFor([&] { return readFile(ids) == expected; })) << readFile(ids);
  // waitpid(-1, WNOHANG) returns -1 only when this process has no children at all, so the detached
  // program is not a child of ours.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child of ours is left";
  EXPECT_FALSE(lookUpRunAsUser("no-such-user-here").valid);
  // A missing program gives a negative return, with ENOENT in error.
  EXPECT_LT(startProcess({"no-such-program-anywhere"}, options, &error), 0);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(ProcessTest, WaitTerminateAndFindByName) {
  StartOptions options;
  options.stdoutPath = root.file("stdout.txt");
  pid_t pid = startProcess({"sh", "-c", "echo hello; exit 7"}, options);
  ASSERT_GT(pid, 0);
  int code = -1;
  EXPECT_EQ(waitForProcess(pid, kPatienceMs, &code), WaitResult::Exited);
  // The exit status 7 comes back through code, and standard output went to stdoutPath.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(readFile(root.file("stdout.txt")), "hello\n");

  pid_t sleeper = startProcess({"sleep", "60"});
  ASSERT_GT(sleeper, 0);
  // A 20 ms wait on "sleep 60" times out and leaves the sleeper running.
  EXPECT_EQ(waitForProcess(sleeper, 20, &code), WaitResult::TimedOut);
  // Matching by name ignores case and a ".exe" suffix, so "SLEEP.EXE" finds sleep.
  std::vector<pid_t> found = findProcessesByExecutable("SLEEP.EXE");
  EXPECT_NE(std::find(found.begin(), found.end(), sleeper), found.end());
  EXPECT_TRUE(terminateProcess(sleeper));
  EXPECT_EQ(waitForProcess(sleeper, kPatienceMs, &code), WaitResult::Exited);
  // Exit by signal is reported the way a shell reports it: 128 plus the signal number, so 9 gives
  // 137.
  EXPECT_EQ(code, 128 + 9);
  found = findProcessesByExecutable("sleep");
  // Once the sleeper has ended and been collected, it no longer shows up in a search by name.
  EXPECT_EQ(std::find(found.begin(), found.end(), sleeper), found.end());
}

// By path, only the program at that very path counts: a copy of the same
// name elsewhere, the bare name or another spelling never does; a program
// whose file was replaced while it runs still does.
TEST_F(ProcessTest, FindByExactPathMatchesOnlyThatFile) {
  namespace fs = std::filesystem;
  const fs::path ours = fs::path(root.file("install")) / "hop";
  const fs::path other = fs::path(root.file("elsewhere")) / "hop";
  // The destructor ends and collects the child even when an ASSERT leaves the test early, so no
  // sleeper outlives the test.
  struct Running {
    pid_t pid = -1;
    ~Running() {
      if (pid > 0 && terminateProcess(pid)) waitForProcess(pid, kPatienceMs);
    }
  } ourProcess, otherProcess;
  for (const fs::path& copy : {ours, other}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file("/bin/sleep", copy);
  }
  ourProcess.pid = startProcess({ours.string(), "60"});
  otherProcess.pid = startProcess({other.string(), "60"});
  ASSERT_GT(ourProcess.pid, 0);
  ASSERT_GT(otherProcess.pid, 0);
  const pid_t ourPid = ourProcess.pid, otherPid = otherProcess.pid;
  auto has = [](const std::vector<pid_t>& found, pid_t pid) {
    return std::find(found.begin(), found.end(), pid) != found.end();
  };
  // The kernel names the running file by its real path.
  const std::string exact = fs::canonical(ours).string();
  const std::string otherExact = fs::canonical(other).string();
  const struct {
    std::string path;
    bool findsOurs, findsOther;
  } cases[] = {
      {exact, true, false},
      {otherExact, false, true},
      {"hop", false, false},
      {"HOP", false, false},
      {exact + ".exe", false, false},
      {fs::canonical(ours.parent_path()).string() + "/HOP", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // ExactPath matches only the full real path: the bare name, another case, a ".exe" suffix, a
    // differently cased last part and the empty string all match nothing.
    std::vector<pid_t> found = findProcessesByExecutable(c.path, ExecutableMatch::ExactPath);
    EXPECT_EQ(has(found, ourPid), c.findsOurs) << c.path;
    EXPECT_EQ(has(found, otherPid), c.findsOther) << c.path;
  }
  std::vector<pid_t> byName = findProcessesByExecutable("hop");
  EXPECT_TRUE(has(byName, ourPid) && has(byName, otherPid)) << "by name, both are found";

  // Replaced under the running program, as the installer's copier does.
  fs::copy_file("/bin/sleep", exact + ".new");
  // The copy is renamed over the running program's file, so the running process keeps the old file
  // while the path now names a new one; the exact-path search must still find it.
  fs::rename(exact + ".new", exact);
  std::vector<pid_t> found = findProcessesByExecutable(exact, ExecutableMatch::ExactPath);
  EXPECT_TRUE(has(found, ourPid));
  EXPECT_FALSE(has(found, otherPid));
}

TEST(SystemInfo, UserNameIsTheEffectiveUsers) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(currentUserName(), me->pw_name);
  // Starting from a uid other than the expected one shows that lookUpUser really writes its
  // output.
  uid_t uid = 12345;
  EXPECT_TRUE(lookUpUser(me->pw_name, &uid));
  EXPECT_EQ(uid, geteuid());
  // A string of digits is read as a numeric uid, which gives 4242.
  EXPECT_TRUE(lookUpUser("4242", &uid));
  EXPECT_EQ(uid, 4242u);
  // Empty names, "." and "..", and names with a slash or a newline are refused; a space is
  // allowed.
  for (const char* bad : {"", ".", "..", "a/b", "../etc", "new\nline"})
    EXPECT_FALSE(isUsableUserName(bad)) << bad;
  EXPECT_TRUE(isUsableUserName("John Smith"));
}

// VELLORA_WINVER changes the version reported. With it unset, 6.1 NT is reported. "98" and "4.10"
// give 4.10 Windows, "95" gives 4.0 Windows, a build number after the version is dropped, ",basic"
// makes only the extended query fail, "none" makes both queries fail, and unreadable text is
// ignored.
TEST(SystemInfo, WindowsVersionHonoursTheOverride) {
  struct Case {
    const char* setting;  // null: unset
    bool extendedOk, basicOk;
    uint32_t major, minor, platform;
  } cases[] = {
      {nullptr, true, true, 6, 1, kWinPlatformNt},
      {"4.10", true, true, 4, 10, kWinPlatformWindows},
      {"98", true, true, 4, 10, kWinPlatformWindows},
      {"95", true, true, 4, 0, kWinPlatformWindows},
      {"nt4", true, true, 4, 0, kWinPlatformNt},
      {"4.0", true, true, 4, 0, kWinPlatformNt},
      {"5.0.2195", true, true, 5, 0, kWinPlatformNt},
      {"5.1,basic", false, true, 5, 1, kWinPlatformNt},
      {"none", false, false, 0, 0, 0},
      {"garbage", true, true, 6, 1, kWinPlatformNt},  // an unreadable setting is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    ScopedEnv env("VELLORA_WINVER", c.setting);
    WindowsVersion v;
    EXPECT_EQ(queryWindowsVersion(v, true), c.extendedOk);
    EXPECT_EQ(queryWindowsVersion(v, false), c.basicOk);
    // windowsVersion succeeds exactly when the basic query does.
    bool any = windowsVersion(v);
    EXPECT_EQ(any, c.basicOk);
    if (any) {
      EXPECT_EQ(v.major, c.major);
      EXPECT_EQ(v.minor, c.minor);
      EXPECT_EQ(v.platformId, c.platform);
    }
  }
}

TEST(DynamicLibrary, WindowsNamesMapToSharedObjectsInTheSameFolder) {
  // A ".DLL" name becomes lib<name>.so in the same folder, first in the name's own case and then
  // in lowercase; a name without an extension gives one candidate, and a name that already ends in
  // .so.N is kept as it is.
  EXPECT_EQ(libraryCandidates("/x/MAPI32.DLL"), (Args{"/x/libMAPI32.so", "/x/libmapi32.so"}));
  EXPECT_EQ(libraryCandidates("/x/foo"), (Args{"/x/libfoo.so"}));
  EXPECT_EQ(libraryCandidates("/x/libbar.so.1"), (Args{"/x/libbar.so.1"}));
  // A bare name gives three candidates: the first is beside the running program and the last is
  // the bare file name.
  Args bare = libraryCandidates("probe.dll");
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[0], programDirectory() + "/libprobe.so");
  EXPECT_EQ(bare[2], "libprobe.so");

  TempRoot root;
  std::filesystem::copy_file(programPath("libdyn_probe.so"), root.file("libprobe.so"));
  // Windows names ignore case: "Probe.DLL" finds libprobe.so.
  auto library = DynamicLibrary::load(root.file("Probe.DLL"));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->path(), root.file("libprobe.so"));
  auto answer = library->findFunction<int (*)()>("probe_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->find("no_such_export"), nullptr);

  // A bare name is found beside the running program.
  EXPECT_NE(DynamicLibrary::load("DYN_PROBE.DLL"), nullptr);

  std::string error;
  EXPECT_EQ(DynamicLibrary::load(root.file("absent.dll"), &error), nullptr);
  // The error text names the file that could not be loaded.
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
  writeFile(root.file("libjunk.so"), "not an ELF file");
  // The file libjunk.so exists but is not a shared object, so loading it fails.
  EXPECT_EQ(DynamicLibrary::load(root.file("junk.dll")), nullptr);
}

TEST(MessageBox, ScriptedRecordsAndHeadlessWritesOneLinePerBox) {
  // The scripted presenter answers kIdNo to the Yes/No box; the second box, given no style, gets
  // kIdOk.
  ScriptedMessageBoxes scripted({kIdNo});
  {
    // The scripted presenter is in effect only inside this block; afterwards showMessageBox runs
    // without a screen again.
    ScopedMessageBoxPresenter use(&scripted);
    EXPECT_EQ(showMessageBox("Remove it?", "Question", kMbYesNo), kIdNo);
    EXPECT_EQ(showMessageBox("Done", "Info"), kIdOk);
  }
  ASSERT_EQ(scripted.shown().size(), 2u);
  EXPECT_EQ(scripted.shown()[0].text, "Remove it?");
  EXPECT_EQ(scripted.shown()[0].style, static_cast<unsigned>(kMbYesNo));
  EXPECT_EQ(scripted.shown()[1].caption, "Info");

  // The default answer is the button picked by the DefButton flag, so the second button of
  // OK/Cancel gives Cancel; without such a flag it is the first button, so Yes/No gives Yes.
  EXPECT_EQ(defaultAnswer(kMbOkCancel | kMbDefButton2), kIdCancel);
  EXPECT_EQ(defaultAnswer(kMbYesNo), kIdYes);

  TempRoot root;
  ScopedEnv log("VELLORA_MESSAGE_LOG", root.file("boxes.log"));
  EXPECT_EQ(showMessageBox("line one\r\nline two\\", "Error"), kIdOk);  // headless again
  // Each box becomes one line, the caption and the text separated by a tab, with CR, LF and
  // backslash written as \r, \n and \\, so the text cannot break the line apart.
  EXPECT_EQ(readFile(root.file("boxes.log")), "Error\tline one\\r\\nline two\\\\\n");
}
