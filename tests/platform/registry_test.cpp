/*
 * Tests the registry store by opening a Registry on a fresh TempRoot for each test. Values of
 * every type must round-trip, and names must match without regard to case while keeping the
 * spelling they were first written with. Subkeys list in case-folded name order and values in
 * first-write order. Deleting a tree must remove that tree only, and changing an access list must
 * leave the values in place. Other tests start separate processes that write at once, act as an
 * unprivileged user, or damage the store file, then check the result through this process's
 * handles or through a tool's exit status and stderr.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_root.h"

using namespace vellora::platform;
using vellora::testing::TempRoot;

// Passed to posix_spawn so each child starts with this process's environment unchanged.
extern char** environ;

namespace {

// kAdminKey is this key's grandparent: the port key is kAdminKey followed by "\Ports\PDFPORT1:".
// The unprivileged-caller test gives these two keys different access lists.
const char kPortKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor\\Ports\\PDFPORT1:";
const char kAdminKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor";

// EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning void.
// A failure is reported with the store's error text, and the null pointer is still returned.
Registry* openRoot(const TempRoot& root) {
  std::string error;
  Registry* registry = Registry::atRoot(root.path(), &error);
  EXPECT_NE(registry, nullptr) << error;
  return registry;
}

// Creates the key with full access and then sets its access list, defaulting to administrators
// only. The returned handle keeps full access, so callers can write values and change the list
// again.
RegKey createKey(Registry* registry, const std::string& path, KeyAcl acl = KeyAcl::AdministratorsOnly) {
  RegKey key;
  EXPECT_EQ(key.create(RegHive::LocalMachine, path, kKeyAllAccess, nullptr, registry), kRegOk);
  EXPECT_EQ(key.setAcl(acl), kRegOk);
  return key;
}

// Starts several programs at once and returns their exit statuses.
std::vector<int> runTogether(const std::vector<std::vector<std::string>>& commands) {
  // Every child is spawned before any is waited for, so the programs really overlap.
  std::vector<pid_t> pids;
  for (const auto& argv : commands) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a full path. A failed spawn is kept as
    // pid -1 so that results stay in the same order as commands.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) pid = -1;
    pids.push_back(pid);
  }
  std::vector<int> results;
  for (pid_t pid : pids) {
    int status = 0;
    // Gives -1 for a child that never started, could not be waited for, or ended by a signal.
    // Otherwise it gives the child's exit code.
    results.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                                      : -1);
  }
  return results;
}

}  // namespace

TEST(Registry, ValuesRoundTripEveryType) {
  TempRoot root;
  RegKey key = createKey(openRoot(root), kPortKey);
  struct Case {
    const char* name;
    RegValue value;
  };
  // Covers empty text and empty binary data, text with backslashes, quotes and a non-ASCII
  // character, and both dword bounds, 0 and 0xFFFFFFFF.
  const Case cases[] = {
      {"EmptyText", RegValue::fromText("")},
      {"Text", RegValue::fromText("c:\\path with \"quotes\" and ü")},
      {"Zero", RegValue::fromDword(0)},
      {"MinusOne", RegValue::fromDword(0xFFFFFFFFu)},
      {"Binary", RegValue{kRegBinary, {0, 1, 0x7f, 0xff}}},
      {"EmptyBinary", RegValue{kRegBinary, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(key.setValue(c.name, c.value), kRegOk);
    RegValue back;
    ASSERT_EQ(key.queryValue(c.name, back), kRegOk);
    EXPECT_EQ(back.type, c.value.type);
    EXPECT_EQ(back.data, c.value.data);
  }
  uint32_t dword = 0;
  // Lookup ignores case, so "minusone" finds the value written as "MinusOne".
  EXPECT_EQ(key.queryDword("minusone", dword), kRegOk);
  EXPECT_EQ(dword, 0xFFFFFFFFu);
  std::string text;
  // A value of another type is refused with kRegInvalidParameter, not converted to text.
  EXPECT_EQ(key.queryText("Zero", text), kRegInvalidParameter) << "a dword is not text";
  EXPECT_EQ(key.queryText("Missing", text), kRegNotFound);
  // "TEXT" removes the value spelled "Text", so the exact spelling then finds nothing.
  EXPECT_EQ(key.deleteValue("TEXT"), kRegOk);
  EXPECT_EQ(key.deleteValue("Text"), kRegNotFound);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
  TempRoot root;
  Registry* registry = openRoot(root);
  RegKey key = createKey(registry, "Software\\Tarnwick Software");
  ASSERT_EQ(key.setDword("NextAction", 1), kRegOk);
  // Same name in other case: this overwrites the existing value instead of adding a second one.
  // The check below expects one entry, spelled "NextAction", holding 2.
  ASSERT_EQ(key.setDword("NEXTACTION", 2), kRegOk);
  std::string name;
  RegValue value;
  ASSERT_EQ(key.enumValue(0, name, &value), kRegOk);
  EXPECT_EQ(name, "NextAction");
  EXPECT_EQ(value.dword(), 2u);
  EXPECT_EQ(key.enumValue(1, name), kRegNoMoreItems);

  RegKey again;
  // Matching ignores case at every level of the path, not only in the last name.
  EXPECT_EQ(again.open(RegHive::LocalMachine, "SOFTWARE\\tarnwick software", kKeyRead, registry), kRegOk);
  RegKey hive;
  // An empty path opens the hive itself; its one subkey is reported with its creation spelling.
  ASSERT_EQ(hive.open(RegHive::LocalMachine, "", kKeyRead, registry), kRegOk);
  ASSERT_EQ(hive.enumSubKey(0, name), kRegOk);
  EXPECT_EQ(name, "Software");
  RegKey other;
  // The same path under ClassesRoot is not found, because each hive has its own keys.
  EXPECT_EQ(other.open(RegHive::ClassesRoot, "Software", kKeyRead, registry), kRegNotFound)
      << "hives are separate";
}

TEST(Registry, EnumeratesSubkeysByNameAndValuesByFirstWrite) {
  TempRoot root;
  Registry* registry = openRoot(root);
  RegKey ports = createKey(registry, "Ports");
  for (const char* sub : {"PDFPORT2:", "pdfport10:", "PDFPORT1:"})
    createKey(registry, std::string("Ports\\") + sub);
  // Values are written in the order b, A, c, which is not sorted order.
  for (const char* value : {"b", "A", "c"}) ASSERT_EQ(ports.setText(value, value), kRegOk);
  ASSERT_EQ(ports.setText("b", "again"), kRegOk) << "rewriting keeps the place";

  std::vector<std::string> keys, values;
  std::string name;
  // Enumeration stops at the first status that is not kRegOk, which ends the list.
  for (uint32_t i = 0; ports.enumSubKey(i, name) == kRegOk; ++i) keys.push_back(name);
  for (uint32_t i = 0; ports.enumValue(i, name) == kRegOk; ++i) values.push_back(name);
  // Case-folded byte order: "0" sorts before ":".
  EXPECT_EQ(keys, (std::vector<std::string>{"pdfport10:", "PDFPORT1:", "PDFPORT2:"}));
  // First-write order holds: "A" does not move ahead of "b", and rewriting "b" did not move it to
  // the end.
  EXPECT_EQ(values, (std::vector<std::string>{"b", "A", "c"}));
  uint32_t count = 0;
  EXPECT_EQ(ports.countSubKeys(count), kRegOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ports.countValues(count), kRegOk);
  EXPECT_EQ(count, 3u);
}

TEST(Registry, DeleteTreeTakesSubkeysAndValuesAndNothingElse) {
  TempRoot root;
  Registry* registry = openRoot(root);
  // The doomed key's access list differs from its child's, so the tree delete must remove keys
  // under both kinds of list.
  RegKey doomed = createKey(registry, "A\\Doomed", KeyAcl::EveryUserReadWrite);
  RegKey child = createKey(registry, "A\\Doomed\\Child");
  RegKey sibling = createKey(registry, "A\\Sibling");
  ASSERT_EQ(doomed.setText("shared", "x"), kRegOk);
  ASSERT_EQ(child.setDword("v", 1), kRegOk);
  ASSERT_EQ(sibling.setDword("kept", 7), kRegOk);

  // Path given in lower case; the tree is still found.
  ASSERT_EQ(deleteKeyTree(RegHive::LocalMachine, "a\\doomed", registry), kRegOk);
  RegKey gone;
  EXPECT_EQ(gone.open(RegHive::LocalMachine, "A\\Doomed\\Child", kKeyRead, registry), kRegNotFound);
  RegValue value;
  // A handle still open on a deleted key reports kRegKeyDeleted rather than kRegNotFound.
  EXPECT_EQ(doomed.queryValue("shared", value), kRegKeyDeleted);
  EXPECT_EQ(sibling.queryValue("kept", value), kRegOk);
  // Deleting the same tree again fails with kRegNotFound.
  EXPECT_EQ(deleteKeyTree(RegHive::LocalMachine, "A\\Doomed", registry), kRegNotFound);

  // A key made again under the same name starts empty.
  RegKey reborn = createKey(registry, "A\\Doomed", KeyAcl::EveryUserReadWrite);
  EXPECT_EQ(reborn.queryValue("shared", value), kRegNotFound);
}

TEST(Registry, ValuesFollowTheirKeyWhenTheAccessListChanges) {
  TempRoot root;
  RegKey key = createKey(openRoot(root), kPortKey);
  ASSERT_EQ(key.setDword("NextAction", 3), kRegOk);
  ASSERT_EQ(key.setText("ExecCmdLine", "vellview"), kRegOk);
  // Switches to every-user, back to administrators, and to every-user again. After each switch the
  // list must read back as set, and the values must keep their original order.
  for (KeyAcl acl : {KeyAcl::EveryUserReadWrite, KeyAcl::AdministratorsOnly, KeyAcl::EveryUserReadWrite}) {
    ASSERT_EQ(key.setAcl(acl), kRegOk);
    KeyAcl now;
    ASSERT_EQ(key.getAcl(now), kRegOk);
    EXPECT_EQ(now, acl);
    std::string name;
    std::vector<std::string> names;
    for (uint32_t i = 0; key.enumValue(i, name) == kRegOk; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"NextAction", "ExecCmdLine"}));
  }
  RegKey readOnly;
  // A second Registry on the same root, with this handle opened for reading only.
  ASSERT_EQ(readOnly.open(RegHive::LocalMachine, kPortKey, kKeyRead, openRoot(root)), kRegOk);
  EXPECT_EQ(readOnly.setAcl(KeyAcl::AdministratorsOnly), kRegAccessDenied)
      << "changing the list takes its own right";
  EXPECT_EQ(readOnly.setDword("x", 1), kRegAccessDenied) << "the handle was opened for reading";
}

// Four processes write 500 values each into one key at once; none is lost,
// whatever the key's access list.
TEST(Registry, ConcurrentWritersInSeveralProcessesLoseNothing) {
  // The whole scenario runs once per access list, each time on a fresh root.
  for (KeyAcl acl : {KeyAcl::EveryUserReadWrite, KeyAcl::AdministratorsOnly}) {
    SCOPED_TRACE(static_cast<int>(acl));
    TempRoot root;
    // The key exists before the writers start, because each writer only opens it, with set-value
    // rights.
    RegKey key = createKey(openRoot(root), kPortKey, acl);
    std::vector<std::vector<std::string>> writers;
    for (const char* prefix : {"a", "b", "c", "d"})
      writers.push_back({vellora::testing::programPath("registry_writer"), "write", kPortKey, prefix, "500"});
    for (int status : runTogether(writers)) EXPECT_EQ(status, 0);
    uint32_t count = 0;
    ASSERT_EQ(key.countValues(count), kRegOk);
    // Four writers times 500 values gives 2000, so a lost write shows up as a lower count.
    EXPECT_EQ(count, 2000u);
    uint32_t value = 0;
    // "d499" is the last value written by writer "d", and its value is 499.
    EXPECT_EQ(key.queryDword("d499", value), kRegOk);
    EXPECT_EQ(value, 499u);
  }
}

// The access list holds for callers that are not the store's administrator,
// and is backed by file permissions: the administrator's file is not
// writable by others at all.
TEST(Registry, UnprivilegedCallerIsHeldToTheAccessList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody'";
  TempRoot root;
  Registry* registry = openRoot(root);
  RegKey admin = createKey(registry, kAdminKey);
  // The port key is every-user read-write; its grandparent stays administrators-only.
  RegKey port = createKey(registry, kPortKey, KeyAcl::EveryUserReadWrite);
  ASSERT_EQ(admin.setText("Driver", "libspoolqnt.so"), kRegOk);

  const std::string writer = vellora::testing::programPath("registry_writer");
  // Prepends the writer's path and "--as-user nobody". For the try- commands the exit status is
  // the RegStatus itself.
  auto asNobody = [&](std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {writer, "--as-user", "nobody"});
    return vellora::testing::runProgram(args, out);
  };
  std::string out;
  // Setting a value and creating a subkey under the administrators-only key are both refused.
  EXPECT_EQ(asNobody({"try-set", kAdminKey, "Driver"}), kRegAccessDenied);
  EXPECT_EQ(asNobody({"try-create", std::string(kAdminKey) + "\\Planted"}), kRegAccessDenied);
  // Reading that key is allowed, and the writer prints the value's text to stdout.
  EXPECT_EQ(asNobody({"try-read", kAdminKey, "Driver"}, &out), kRegOk);
  EXPECT_EQ(out, "libspoolqnt.so");
  // Setting a value is allowed under the every-user key.
  EXPECT_EQ(asNobody({"try-set", kPortKey, "EmailTo"}), kRegOk);

  std::string text;
  EXPECT_EQ(port.queryText("EmailTo", text), kRegNotFound) << "another user's value is that user's own";
  EXPECT_EQ(admin.queryText("Driver", text), kRegOk);
  EXPECT_EQ(text, "libspoolqnt.so");
  struct stat st {};
  ASSERT_EQ(stat(root.file("registry.db").c_str(), &st), 0);
  // Mask 0022 tests the group-write and other-write bits, and both must be clear.
  EXPECT_EQ(st.st_mode & 0022, 0u) << "only the administrator may write the key file";
}

TEST(Registry, DamagedStoreIsAnErrorNeverAnEmptyStore) {
  struct Case {
    const char* name;
    void (*damage)(const TempRoot&);
  };
  // Two kinds of damage: the file replaced by 4096 bytes of 'x', or cut to its first third.
  const Case cases[] = {
      {"garbage",
       [](const TempRoot& r) { vellora::testing::writeFile(r.file("registry.db"), std::string(4096, 'x')); }},
      {"truncated",
       [](const TempRoot& r) {
         std::string bytes = vellora::testing::readFile(r.file("registry.db"));
         // For example, a 3000-byte file keeps its first 1000 bytes.
         vellora::testing::writeFile(r.file("registry.db"), bytes.substr(0, bytes.size() / 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    // Made by another process, so this one has no connection cached.
    ASSERT_EQ(
        vellora::testing::runProgram({vellora::testing::programPath("vellreg"), "set", kPortKey, "x", "1"}),
        0);
    // Give one key every-user values, so losing the shared file matters.
    ASSERT_EQ(vellora::testing::runProgram(
                  {vellora::testing::programPath("registry_writer"), "make-shared", "SYSTEM\\Shared"}),
              0);
    // The damage is done only after both children have exited and closed the store.
    c.damage(root);
    std::string err;
    int status = vellora::testing::runProgram({vellora::testing::programPath("vellreg"), "list", "SYSTEM"},
                                              nullptr, &err);
    // The damaged store must give exit status 2 and a message naming the store. It must not give a
    // listing that looks like an empty store.
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("registry store"), std::string::npos) << err;
  }
}
