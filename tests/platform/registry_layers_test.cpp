// Settings layers as two real users and root use them: one user's values
// never reach another user's (or root's) reads, nobody writes another's
// layer or the machine's values, a broken or locked layer stops nobody else,
// and one user on a private root sees no difference.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_root.h"

using namespace vellora::platform;
using vellora::testing::programPath;
using vellora::testing::readFile;
using vellora::testing::runProgram;
using vellora::testing::TempRoot;
using vellora::testing::writeFile;

extern char** environ;

namespace {

const char kPortKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor\\Ports\\PDFPORT1:";
const char kMonitorKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor";
const char kUserA[] = "vellora-layer-a";  // made for these tests
const char kUserB[] = "nobody";

// A system account for the tests, made once with useradd (kept: other test
// processes may be using it). Parallel test processes may find the password
// file locked for a moment.
bool ensureUser(const std::string& name, std::string& why) {
  for (int attempt = 0; attempt < 50 && !getpwnam(name.c_str()); ++attempt) {
    int status =
        runProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    if (status == 0 || status == 9) break;  // 9: it exists already
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (getpwnam(name.c_str())) return true;
  why = "cannot create the test user " + name + " with useradd";
  return false;
}

uid_t uidOf(const std::string& name) {
  const passwd* entry = getpwnam(name.c_str());
  return entry ? entry->pw_uid : 0;
}

// Polls until `done` holds, for at most 20 s.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// layer_actor as `user` (empty: as this process).
ToolRun actor(const std::string& user, std::vector<std::string> args) {
  std::vector<std::string> argv = {programPath("layer_actor")};
  if (!user.empty()) argv.insert(argv.end(), {"--as-user", user});
  argv.insert(argv.end(), args.begin(), args.end());
  ToolRun run;
  run.status = runProgram(argv, &run.out, &run.err);
  return run;
}

ToolRun vellregAs(const std::string& user, std::vector<std::string> args) {
  args.insert(args.begin(), {"exec", programPath("vellreg")});
  return actor(user, args);
}

// A program running in the background until this goes.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Background() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

 private:
  pid_t pid_ = -1;
};

class SettingsLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the cases act as two other real users";
    std::string why;
    if (!ensureUser(kUserA, why) || !ensureUser(kUserB, why)) GTEST_SKIP() << why;
    a_ = uidOf(kUserA);
    b_ = uidOf(kUserB);
    root_ = std::make_unique<TempRoot>();
    std::string error;
    registry_ = Registry::atRoot(root_->path(), &error);
    ASSERT_NE(registry_, nullptr) << error;
    // The installer's defaults: the machine's values of an every-user key.
    RegKey port;
    ASSERT_EQ(port.create(RegHive::LocalMachine, kPortKey, kKeyAllAccess, nullptr, registry_), kRegOk);
    ASSERT_EQ(port.setAcl(KeyAcl::EveryUserReadWrite), kRegOk);
    ASSERT_EQ(port.setText("ExecCmdLine", "machine-cmd"), kRegOk);
    ASSERT_EQ(port.setText("DefaultSaveDir", "/srv/pdf"), kRegOk);
    RegKey monitor;
    ASSERT_EQ(monitor.open(RegHive::LocalMachine, kMonitorKey, kKeyAllAccess, registry_), kRegOk);
    ASSERT_EQ(monitor.setText("Driver", "libspoolqnt.so"), kRegOk);
  }

  // A value of the port key as this (root) process reads it, for `user`
  // when given; "<status>" when there is none.
  std::string readFor(std::optional<uid_t> user, const std::string& name) const {
    std::optional<ScopedSettingsUser> scope;
    if (user) scope.emplace(*user);
    RegKey key;
    std::string text;
    RegStatus status = key.open(RegHive::LocalMachine, kPortKey, kKeyQueryValue, registry_);
    if (status == kRegOk) status = key.queryText(name, text);
    return status == kRegOk ? text : std::string("<") + regStatusText(status) + ">";
  }

  std::string folderOf(uid_t uid) const { return root_->file("users/" + std::to_string(uid)); }

  std::unique_ptr<TempRoot> root_;
  Registry* registry_ = nullptr;
  uid_t a_ = 0;
  uid_t b_ = 0;
};

TEST_F(SettingsLayers, OneUsersValuesReachThatUsersReadsOnly) {
  ASSERT_EQ(actor(kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}).status, 0);
  struct Reader {
    const char* who;
    std::function<std::string(const char*)> read;
    const char* execCmdLine;
  };
  auto as = [](const char* user) {
    return [user](const char* name) { return actor(user, {"get", kPortKey, name}).out; };
  };
  const Reader readers[] = {
      {"A itself", as(kUserA), "a-cmd"},
      {"B", as(kUserB), "machine-cmd"},
      {"root", [&](const char* name) { return readFor(std::nullopt, name); }, "machine-cmd"},
      {"root for A's job", [&](const char* name) { return readFor(a_, name); }, "a-cmd"},
      {"root for B's job", [&](const char* name) { return readFor(b_, name); }, "machine-cmd"},
      {"root for root's job", [&](const char* name) { return readFor(0, name); }, "machine-cmd"},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.who);
    EXPECT_EQ(r.read("ExecCmdLine"), r.execCmdLine);
    EXPECT_EQ(r.read("DefaultSaveDir"), "/srv/pdf") << "values the user has not set are the machine's";
  }

  // Deleting takes the user's own value away and the machine's shows again;
  // the machine's value is not a user's to delete.
  EXPECT_EQ(actor(kUserB, {"delete", kPortKey, "ExecCmdLine"}).status, kRegAccessDenied);
  EXPECT_EQ(actor(kUserA, {"delete", kPortKey, "ExecCmdLine"}).status, kRegOk);
  EXPECT_EQ(actor(kUserA, {"delete", kPortKey, "ExecCmdLine"}).status, kRegAccessDenied);
  EXPECT_EQ(actor(kUserA, {"delete", kPortKey, "NoSuchValue"}).status, kRegNotFound);
  EXPECT_EQ(readFor(a_, "ExecCmdLine"), "machine-cmd");
}

TEST_F(SettingsLayers, NobodyWritesAnotherUsersLayerOrTheMachineValues) {
  ASSERT_EQ(actor(kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}).status, 0);
  ASSERT_EQ(actor(kUserB, {"set", kPortKey, "ExecCmdLine", "b-cmd"}).status, 0);
  struct Attempt {
    const char* what;
    std::vector<std::string> args;  // as A
    int status;
  };
  const Attempt attempts[] = {
      {"B's values through the library",
       {"--for", std::to_string(b_), "set", kPortKey, "ExecCmdLine", "x"},
       kRegAccessDenied},
      {"the machine's values through the library",
       {"--for", "0", "set", kPortKey, "ExecCmdLine", "x"},
       kRegAccessDenied},
      {"an administrator-only key", {"set", kMonitorKey, "Driver", "x"}, kRegAccessDenied},
      {"B's layer file directly", {"open-rw", registry_->layerPath(b_)}, EACCES},
      {"the machine's file directly", {"open-rw", root_->file("registry.db")}, EACCES},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    EXPECT_EQ(actor(kUserA, attempt.args).status, attempt.status);
  }
  EXPECT_EQ(readFor(b_, "ExecCmdLine"), "b-cmd");
  EXPECT_EQ(readFor(std::nullopt, "ExecCmdLine"), "machine-cmd");
  struct stat st {};
  ASSERT_EQ(stat(folderOf(b_).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, b_);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(registry_->layerPath(b_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(root_->file("users").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

// Whatever is wrong with B's layer, B's jobs (read by B, or by root for B)
// get the machine's values and a warning that says why, and never A's values.
TEST_F(SettingsLayers, BrokenLayerIsIgnoredWithAWarning) {
  ASSERT_EQ(actor(kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}).status, 0);
  const std::string bFolder = folderOf(b_), bFile = registry_->layerPath(b_),
                    aFile = registry_->layerPath(a_);
  struct Case {
    const char* label;
    std::function<void()> damage;
    const char* why;  // part of the warning
  };
  const Case cases[] = {
      {"garbage in the file", [&] { writeFile(bFile, std::string(8192, 'x')); }, "settings.db"},
      {"file of another user", [&] { ASSERT_EQ(chown(bFile.c_str(), a_, static_cast<gid_t>(-1)), 0); },
       "belongs to user vellora-layer-a"},
      {"folder of another user", [&] { ASSERT_EQ(chown(bFolder.c_str(), a_, static_cast<gid_t>(-1)), 0); },
       "belongs to user vellora-layer-a"},
      {"file is a link to A's layer",
       [&] {
         ASSERT_EQ(unlink(bFile.c_str()), 0);
         ASSERT_EQ(symlink(aFile.c_str(), bFile.c_str()), 0);
       },
       "symbolic link"},
      {"folder is a link to A's folder",
       [&] {
         std::filesystem::remove_all(bFolder);
         ASSERT_EQ(symlink(folderOf(a_).c_str(), bFolder.c_str()), 0);
       },
       "link"},
      {"file writable by others", [&] { ASSERT_EQ(chmod(bFile.c_str(), 0666), 0); },
       "written by group or others"},
      {"folder writable by others", [&] { ASSERT_EQ(chmod(bFolder.c_str(), 0777), 0); },
       "written by group or others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(bFolder);
    ASSERT_EQ(actor(kUserB, {"set", kPortKey, "ExecCmdLine", "b-cmd"}).status, 0);
    ASSERT_EQ(readFor(b_, "ExecCmdLine"), "b-cmd");
    c.damage();

    ToolRun own = actor(kUserB, {"get", kPortKey, "ExecCmdLine"});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.out, "machine-cmd");
    EXPECT_NE(own.err.find("ignored"), std::string::npos) << own.err;
    EXPECT_NE(own.err.find(c.why), std::string::npos) << own.err;

    EXPECT_EQ(readFor(b_, "ExecCmdLine"), "machine-cmd");
    EXPECT_NE(registry_->lastError().find(c.why), std::string::npos) << registry_->lastError();
    EXPECT_EQ(readFor(a_, "ExecCmdLine"), "a-cmd") << "A's own layer is untouched";
  }
}

// Another user who makes B's folder first only keeps B from saving, with a
// message that says why; B's reads get the machine's values, never the
// squatter's.
TEST_F(SettingsLayers, SquattedFolderOnlyKeepsItsUserFromSaving) {
  ASSERT_EQ(actor(kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}).status, 0);
  ASSERT_EQ(actor(kUserA, {"exec", "/bin/mkdir", "-m", "0755", folderOf(b_)}).status, 0);
  ASSERT_EQ(actor(kUserA, {"exec", "/bin/cp", registry_->layerPath(a_), registry_->layerPath(b_)}).status, 0);

  ToolRun save = actor(kUserB, {"set", kPortKey, "ExecCmdLine", "b-cmd"});
  EXPECT_EQ(save.status, kRegAccessDenied);
  EXPECT_NE(save.err.find(folderOf(b_) + " belongs to user vellora-layer-a"), std::string::npos) << save.err;
  EXPECT_EQ(actor(kUserB, {"get", kPortKey, "ExecCmdLine"}).out, "machine-cmd");
  EXPECT_EQ(readFor(b_, "ExecCmdLine"), "machine-cmd");
}

// A holds an exclusive lock on its own layer file (bypassing the library)
// for as long as it likes; B's reads and writes and root's reads go on.
TEST_F(SettingsLayers, AUserLockingTheirLayerStopsNobodyElse) {
  ASSERT_EQ(actor(kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}).status, 0);
  ASSERT_EQ(actor(kUserB, {"set", kPortKey, "ExecCmdLine", "b-cmd"}).status, 0);
  const std::string drop = root_->file("drop");  // where A may leave the marker
  ASSERT_EQ(mkdir(drop.c_str(), 0777), 0);
  ASSERT_EQ(chmod(drop.c_str(), 0777), 0);
  const std::string marker = drop + "/held";
  Background holder({programPath("layer_actor"), "--as-user", kUserA, "hold-layer", marker});
  ASSERT_TRUE(waitFor([&] { return access(marker.c_str(), F_OK) == 0; })) << "the lock was never taken";

  EXPECT_EQ(actor(kUserB, {"get", kPortKey, "ExecCmdLine"}).out, "b-cmd");
  EXPECT_EQ(actor(kUserB, {"set", kPortKey, "DefaultSaveDir", "/home/b"}).status, 0);
  EXPECT_EQ(readFor(b_, "DefaultSaveDir"), "/home/b");
  EXPECT_EQ(readFor(std::nullopt, "ExecCmdLine"), "machine-cmd");
}

// A machine root reached through a symbolic link (as /var/run is) keeps
// its layers: only links inside the root are refused.
TEST_F(SettingsLayers, RootReachedThroughALinkKeepsTheLayers) {
  const std::string link = root_->path() + "-link";
  ASSERT_EQ(symlink(root_->path().c_str(), link.c_str()), 0);
  setenv("VELLORA_ROOT", link.c_str(), 1);
  ToolRun save = actor(kUserB, {"set", kPortKey, "ExecCmdLine", "b-cmd"});
  ToolRun read = actor(kUserB, {"get", kPortKey, "ExecCmdLine"});
  setenv("VELLORA_ROOT", root_->path().c_str(), 1);
  unlink(link.c_str());
  EXPECT_EQ(save.status, 0) << save.err;
  EXPECT_EQ(read.out, "b-cmd");
  EXPECT_EQ(read.err, "");
}

// Several processes of one user write into the user's layer at once, the
// first of them making it; none of the values is lost.
TEST_F(SettingsLayers, ConcurrentWritersOfOneLayerLoseNothing) {
  std::vector<pid_t> pids;
  for (const char* prefix : {"a", "b", "c", "d"}) {
    std::vector<std::string> argv = {
        programPath("layer_actor"), "--as-user", kUserB, "write", kPortKey, prefix, "100"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ScopedSettingsUser forB(b_);
  RegKey key;
  ASSERT_EQ(key.open(RegHive::LocalMachine, kPortKey, kKeyQueryValue, registry_), kRegOk);
  uint32_t count = 0;
  ASSERT_EQ(key.countValues(count), kRegOk);
  EXPECT_EQ(count, 400u + 2u) << "B's 400 and the machine's two";
  uint32_t value = 0;
  EXPECT_EQ(key.queryDword("d99", value), kRegOk);
  EXPECT_EQ(value, 99u);
}

TEST_F(SettingsLayers, VellregShowsWhereValuesComeFromAndGuardsTheMachineValues) {
  const std::string a = std::string("user ") + kUserA;
  struct Step {
    const char* who;  // "" for root
    std::vector<std::string> args;
    int status;
    std::string out;  // exact standard output, unless empty
    const char* err;  // part of standard error, or null
  };
  const Step steps[] = {
      {kUserA, {"set", kPortKey, "ExecCmdLine", "a-cmd"}, 0, "", nullptr},
      {kUserA,
       {"query", kPortKey, "--layers"},
       0,
       "ExecCmdLine\tREG_SZ\ta-cmd\t" + a + "\nExecCmdLine\tREG_SZ\tmachine-cmd\tmachine, hidden by " + a +
           "\nDefaultSaveDir\tREG_SZ\t/srv/pdf\tmachine\n",
       nullptr},
      {kUserA,
       {"query", kPortKey, "ExecCmdLine", "--layers"},
       0,
       "a-cmd\t" + a + "\nmachine-cmd\tmachine, hidden by " + a + "\n",
       nullptr},
      {kUserA, {"query", kPortKey, "ExecCmdLine"}, 0, "a-cmd\n", nullptr},
      {kUserA, {"query", "--machine", kPortKey, "ExecCmdLine"}, 0, "machine-cmd\n", nullptr},
      {kUserA, {"set", kPortKey, "ExecCmdLine", "x", "--machine"}, 2, "", "only the administrator"},
      {kUserA, {"delete", kPortKey, "ExecCmdLine", "--machine"}, 2, "", "only the administrator"},
      {kUserB, {"query", kPortKey, "ExecCmdLine", "--layers"}, 0, "machine-cmd\tmachine\n", nullptr},
      {kUserB, {"delete", kPortKey, "ExecCmdLine"}, 2, "", "the value is the machine's"},
      {"", {"query", kPortKey, "ExecCmdLine"}, 0, "machine-cmd\n", nullptr},
      {"",
       {"query", kPortKey, "ExecCmdLine", "--user", kUserA, "--layers"},
       0,
       "a-cmd\t" + a + "\nmachine-cmd\tmachine, hidden by " + a + "\n",
       nullptr},
      {"", {"set", kPortKey, "ExecCmdLine", "new-default", "--machine"}, 0, "", nullptr},
      {kUserB, {"query", kPortKey, "ExecCmdLine"}, 0, "new-default\n", nullptr},
      {kUserA, {"query", kPortKey, "ExecCmdLine"}, 0, "a-cmd\n", nullptr},
      {kUserA, {"delete", kPortKey, "ExecCmdLine"}, 0, "", nullptr},
      {kUserA, {"query", kPortKey, "ExecCmdLine", "--layers"}, 0, "new-default\tmachine\n", nullptr},
      {"", {"query", kPortKey, "--layers", "--machine", "--user", kUserA}, 2, "", "usage"},
  };
  for (const Step& step : steps) {
    std::string line = std::string(*step.who ? step.who : "root") + ":";
    for (const std::string& arg : step.args) line += " " + arg;
    SCOPED_TRACE(line);
    ToolRun run = vellregAs(step.who, step.args);
    EXPECT_EQ(run.status, step.status) << run.err;
    if (!step.out.empty()) {
      EXPECT_EQ(run.out, step.out);
    }
    if (step.err) {
      EXPECT_NE(run.err.find(step.err), std::string::npos) << run.err;
    }
  }
}

// The owner of a private root administers it: what they set is the
// machine's value, no layer is made, and a root host reading for them sees
// the same values they do.
TEST(SettingsLayersPrivateRoot, OneUserSeesNoDifference) {
  TempRoot root;
  const bool asRoot = geteuid() == 0;
  const std::string user = asRoot ? kUserB : "";
  const uid_t uid = asRoot ? uidOf(kUserB) : geteuid();
  if (asRoot) {
    ASSERT_EQ(chown(root.path().c_str(), uid, static_cast<gid_t>(-1)), 0);
  }
  ASSERT_EQ(actor(user, {"settings-set", kPortKey, "ExecCmdLine", "own-cmd"}).status, 0);
  ASSERT_EQ(actor(user, {"settings-set", kPortKey, "ExecCmdLine", "changed-cmd"}).status, 0);
  EXPECT_EQ(actor(user, {"get", kPortKey, "ExecCmdLine"}).out, "changed-cmd");
  EXPECT_EQ(vellregAs(user, {"query", kPortKey, "ExecCmdLine", "--layers"}).out, "changed-cmd\tmachine\n");

  std::string error;
  Registry* registry = Registry::atRoot(root.path(), &error);
  ASSERT_NE(registry, nullptr) << error;
  EXPECT_TRUE(registry->isMachineUser(uid));
  ScopedSettingsUser forOwner(uid);
  RegKey key;
  std::string text;
  ASSERT_EQ(key.open(RegHive::LocalMachine, kPortKey, kKeyQueryValue, registry), kRegOk);
  EXPECT_EQ(key.queryText("ExecCmdLine", text), kRegOk);
  EXPECT_EQ(text, "changed-cmd") << "a host acting for the owner sees what the owner set";
  EXPECT_FALSE(std::filesystem::exists(root.file("users/" + std::to_string(uid))))
      << "no layer for the owner";
}

}  // namespace
