// Named events across real processes: automatic reset, life bound to the
// creator, names of every length, and sets from other users refused.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/named_event.h"
#include "platform/process.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"

using namespace vellora::platform;
using namespace vellora::testing;

namespace {

class NamedEventTest : public ::testing::Test {
 protected:
  TempRoot root;
  // Declared after root, so root is already constructed when file() is called here; moving this
  // member above root would call file() on an object that does not yet exist.
  std::string folder = root.file("events");
  std::string tool = programPath("event_tool");
  // Each test gets a fresh TempRoot, so the folder should not exist yet and create_directories
  // should report that it made it.
  void SetUp() override { ASSERT_TRUE(std::filesystem::create_directories(folder)); }

  int runTool(std::vector<std::string> args) {
    // Puts the helper's path first, so callers pass only the subcommand and its operands; the
    // return value is compared with 0 as the tool's exit status.
    args.insert(args.begin(), tool);
    return runProgram(args);
  }
};

}  // namespace

// Automatic reset: three sets through separate handles in this process and one from another
// process, all made before any wait, add up to a single pending wake.
TEST_F(NamedEventTest, SeveralSetsBeforeAWaitWakeItOnce) {
  auto event = NamedEvent::create(folder, "Global\\mailhopEvent13_someone");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->isCreator());
  EXPECT_FALSE(event->wait(0)) << "created not set";

  for (int k = 0; k < 3; ++k) {
    auto opened = NamedEvent::open(folder, "Global\\mailhopEvent13_someone");
    ASSERT_NE(opened, nullptr);
    // The opener reads the creator's effective uid, which here is this same process.
    EXPECT_EQ(opened->creatorUid(), geteuid());
    EXPECT_TRUE(opened->set());
  }
  // A set from another process too, before anyone waits.
  EXPECT_EQ(runTool({"set", folder, "Global\\mailhopEvent13_someone"}), 0);
  EXPECT_TRUE(event->wait(kPatienceMs));
  // The first wait consumed the only pending wake, so a 50 ms wait now times out.
  EXPECT_FALSE(event->wait(50)) << "the four sets were one wake";

  // Opening (without setting) does not wake it; a handle may set repeatedly.
  auto opened = NamedEvent::open(folder, "mailhopEvent13_someone");  // the namespace prefix does not matter
  ASSERT_NE(opened, nullptr);
  // Opening alone leaves the event unset, so this short wait times out.
  EXPECT_FALSE(event->wait(50));
  EXPECT_TRUE(opened->set());
  EXPECT_TRUE(event->wait(kPatienceMs));
  // A set made after the previous wake was consumed arms the event again, so one handle can wake
  // the creator once per set.
  EXPECT_TRUE(opened->set());
  EXPECT_TRUE(event->wait(kPatienceMs));
}

TEST_F(NamedEventTest, AWaitingCreatorWakesOnASetFromAnotherProcess) {
  std::string ready = root.file("ready");
  // The child creates "wake me" and then writes the ready file; opening before that file exists
  // could fail with NotFound.
  pid_t child = startProcess({tool, "create", folder, "wake me", ready});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(waitFor([&] { return fileExists(ready); }));
  auto opened = NamedEvent::open(folder, "wake me");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->set());
  int code = -1;
  // The child's exit code is how its wait result reaches this process.
  EXPECT_EQ(waitForProcess(child, kPatienceMs, &code), WaitResult::Exited);
  EXPECT_EQ(code, 0) << "the child's wait returned true";
}

TEST_F(NamedEventTest, OpenSucceedsOnlyWhileTheCreatorLives) {
  EventStatus status;
  // A missing event and a missing folder both report NotFound through the optional status
  // argument.
  EXPECT_EQ(NamedEvent::open(folder, "nobody made me", &status), nullptr);
  EXPECT_EQ(status, EventStatus::NotFound);
  EXPECT_EQ(NamedEvent::open(root.file("no-folder"), "x", &status), nullptr);
  EXPECT_EQ(status, EventStatus::NotFound);

  {
    auto event = NamedEvent::create(folder, "short lived");
    ASSERT_NE(event, nullptr);
    // While the first creator lives, a second create fails with AlreadyExists and does not take
    // the name over.
    EXPECT_EQ(NamedEvent::create(folder, "short lived", &status), nullptr);
    EXPECT_EQ(status, EventStatus::AlreadyExists);
    EXPECT_NE(NamedEvent::open(folder, "short lived"), nullptr);
  }
  // The creator was destroyed at the end of the block above, so the event can no longer be opened.
  EXPECT_EQ(NamedEvent::open(folder, "short lived", &status), nullptr);
  EXPECT_EQ(status, EventStatus::NotFound);

  // A creator that is killed leaves its socket behind: nobody can open it,
  // and the next creator takes the name over.
  std::string ready = root.file("ready");
  pid_t child = startProcess({tool, "create", folder, "killed", ready});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(waitFor([&] { return fileExists(ready); }));
  EXPECT_NE(NamedEvent::open(folder, "killed"), nullptr);
  // Killing the child skips its cleanup, so the file named by eventFileName stays in the folder,
  // but opening still fails, and a new create takes the name with status Ok.
  ASSERT_TRUE(terminateProcess(child));
  ASSERT_EQ(waitForProcess(child, kPatienceMs), WaitResult::Exited);
  EXPECT_TRUE(fileExists(folder + "/" + eventFileName("killed")));
  EXPECT_EQ(NamedEvent::open(folder, "killed", &status), nullptr);
  EXPECT_EQ(status, EventStatus::NotFound);
  auto again = NamedEvent::create(folder, "killed", &status);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(status, EventStatus::Ok);
  EXPECT_EQ(runTool({"set", folder, "killed"}), 0);
  EXPECT_TRUE(again->wait(kPatienceMs));
}

TEST_F(NamedEventTest, LongNamesAndDeepFolders) {
  // A folder path longer than a socket address holds.
  std::string deep = folder + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  // A name 281 characters long; eventFileName must shorten it to at most 200 characters and still
  // keep it distinct from a name one character shorter.
  std::string longName = "Global\\mailhopEvent13_" + std::string(259, 'u');
  std::string file = eventFileName(longName);
  EXPECT_LE(file.size(), 200u);
  EXPECT_NE(file, eventFileName("Global\\mailhopEvent13_" + std::string(258, 'u')));
  // '/', '\' and '%' are escaped as %2F, %5C and %25, so every name maps to a single file name and
  // the escaping cannot collide with a literal percent sign.
  EXPECT_EQ(eventFileName("a/b\\c%d"), "a%2Fb%5Cc%25d");
  // A "Local\" prefix is dropped in the same way as "Global\", so both spellings map to one file.
  EXPECT_EQ(eventFileName("Local\\x"), eventFileName("x"));

  auto event = NamedEvent::create(deep, longName);
  ASSERT_NE(event, nullptr);
  auto opened = NamedEvent::open(deep, longName);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->set());
  EXPECT_TRUE(event->wait(kPatienceMs));
  EXPECT_EQ(runTool({"set", deep, longName}), 0);
  EXPECT_TRUE(event->wait(kPatienceMs));
}

TEST_F(NamedEventTest, SetsFromAnotherUserAreRefused) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user 'nobody'";
  // A folder everyone can reach, so only the credential check stands between.
  chmod(folder.c_str(), 0777);
  auto event = NamedEvent::create(folder, "guarded");
  ASSERT_NE(event, nullptr);
  // The tool running as nobody can still connect and exits 0; only the creator's check of who sent
  // the set decides.
  EXPECT_EQ(runTool({"--as-user", "nobody", "set", folder, "guarded"}), 0)
      << "the connection itself is possible";
  EXPECT_FALSE(event->wait(300)) << "but the set does not count";
  EXPECT_EQ(event->refusedSets(), 1u);
  // The refusal does not disable the event: a set from the creator's own user still wakes it.
  EXPECT_EQ(runTool({"set", folder, "guarded"}), 0);
  EXPECT_TRUE(event->wait(kPatienceMs));
}
