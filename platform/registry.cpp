/*
 * Keeps a hierarchical key/value store in SQLite under a machine root. registry.db holds the key
 * tree, each key a row with its parent, case-folded name and access setting, and the machine's
 * values; only its owner or root writes it, and everyone else opens it read-only. For keys marked
 * EveryUserReadWrite, every other user has a private layer, <real root>/users/<uid>/settings.db,
 * whose values, found by folded key path and name, override the machine's on reads and take that
 * user's writes. Each layer use goes through a LayerSession, which locks the layer, takes the
 * user's file identity when root, and checks and opens the file. store.mutex is never held while a
 * layer's lock is taken.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/user_account.h"

namespace vellora::platform {

namespace {

// Compared as text with the 'schema' row of registry.db; layers carry their own '1', checked
// separately in openLayer.
constexpr int kSchemaVersion = 1;
// Bounds waitBriefly: at its mean of 1.5 ms per sleep, a writer gives up after 20000 attempts,
// about 30 seconds.
constexpr int kBusyTimeoutMs = 30000;
// Fixed ids of the two root rows that the schema inserts; every key path is walked from one of
// them.
constexpr int64_t kLocalMachineId = 1;
constexpr int64_t kClassesRootId = 2;
constexpr char kUsersFolder[] = "users";
constexpr char kLayerFile[] = "settings.db";
constexpr char kOldSharedFile[] = "shared/registry-shared.db";

// ASCII-only folding: "Software" and "SOFTWARE" both give "software", while bytes outside A-Z,
// including every UTF-8 byte, stay as they are.
std::string fold(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Empty parts are dropped: "\A\\B\" gives {"A", "B"}, and an empty path gives no parts, which
// callers treat as the hive itself.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// A key's path as a user's layer stores it: hive and keys, case-folded, one
// backslash between them, so every spelling of a path names the same values.
std::string layerKeyPath(RegHive hive, const std::string& path) {
  // LocalMachine with "Software\\Tools" gives "hkey_local_machine\software\tools"; any hive but
  // ClassesRoot is written as the local machine.
  std::string out = hive == RegHive::ClassesRoot ? "hkey_classes_root" : "hkey_local_machine";
  for (const std::string& part : splitPath(path)) out += "\\" + fold(part);
  return out;
}

// A prepared statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves rc_ set and stmt_ null; step then returns that code without running
  // anything, so callers see prepare errors through step, and finalizing a null statement does
  // nothing.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepareResult() const { return rc_; }
  Statement& bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as fold(name) may die
    // before step.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, const std::vector<uint8_t>& v) {
    // An empty vector still passes a non-null pointer, so SQLite stores a zero-length blob rather
    // than NULL, which the NOT NULL data columns would refuse.
    sqlite3_bind_blob(stmt_, i, v.empty() ? "" : static_cast<const void*>(v.data()),
                      static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int step() { return ok() ? sqlite3_step(stmt_) : rc_; }
  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    // The length comes from column_bytes, so text holding NUL bytes is kept whole.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, col))
             : std::string();
  }
  std::vector<uint8_t> blob(int col) const {
    const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return b ? std::vector<uint8_t>(b, b + sqlite3_column_bytes(stmt_, col)) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

bool fileExists(const std::string& path, struct stat* st = nullptr) {
  struct stat local {};
  return stat(path.c_str(), st ? st : &local) == 0;
}

}  // namespace

// ---------------------------------------------------------------- settings user

namespace {

// Per-thread override of the user whose settings are read; without one, the effective uid is used.
thread_local bool threadHasSettingsUser = false;
thread_local uid_t threadSettingsUser = 0;

}  // namespace

uid_t settingsUser() { return threadHasSettingsUser ? threadSettingsUser : geteuid(); }

// Saves the thread's previous override and restores it on destruction, so nested scopes unwind in
// order.
ScopedSettingsUser::ScopedSettingsUser(uid_t uid)
    : hadPrevious_(threadHasSettingsUser), previous_(threadSettingsUser) {
  threadHasSettingsUser = true;
  threadSettingsUser = uid;
}

ScopedSettingsUser::~ScopedSettingsUser() {
  threadHasSettingsUser = hadPrevious_;
  threadSettingsUser = previous_;
}

// ---------------------------------------------------------------- store

namespace {

// One user's layer as this process holds it. Its own lock, so a layer that
// waits for its file (its user holds a lock on it) never holds up reads of
// the machine's values or of other users' layers.
struct Layer {
  // close_v2 on a null connection does nothing, so a layer that was never opened needs no check
  // here.
  ~Layer() { sqlite3_close_v2(db); }
  std::mutex mutex;
  uid_t uid = 0;
  sqlite3* db = nullptr;
  // Identity of the file db was opened on: openLayer keeps the connection only while the path
  // still names this same file.
  dev_t device = 0;  // the file `db` was opened on
  ino_t inode = 0;
  // Messages already printed for this layer; warnIgnored prints each text once but records it as
  // the last error every time.
  std::set<std::string> warned;  // each cause is logged once per process

  // close_v2: a statement still open on the connection finishes first.
  void closeDb() {
    sqlite3_close_v2(db);
    db = nullptr;
  }
};

// For as long as it lives, this thread reaches files as `uid` would
// (setfsuid/setfsgid, this thread only). Only root switches; anyone else
// already is who they are, or cannot become anyone else.
class FileSystemIdentity {
 public:
  // A non-root process, or root acting for root, changes nothing and restores nothing. An unknown
  // user gets this process's effective gid. The group is changed before the user and restored
  // after it.
  explicit FileSystemIdentity(uid_t uid) {
    if (geteuid() != 0 || uid == 0) return;
    UserAccount account;
    gid_t gid = findUserById(uid, account) ? account.gid : getegid();
    oldGid_ = static_cast<gid_t>(setfsgid(gid));
    oldUid_ = static_cast<uid_t>(setfsuid(uid));
    active_ = true;
  }
  ~FileSystemIdentity() {
    if (!active_) return;
    setfsuid(oldUid_);
    setfsgid(oldGid_);
  }
  FileSystemIdentity(const FileSystemIdentity&) = delete;
  FileSystemIdentity& operator=(const FileSystemIdentity&) = delete;

 private:
  bool active_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};

}  // namespace

// The SQLite side of a store: the connection to `registry.db` and the lock
// that serialises this process's threads over it, and the users' layers.
class RegistryStore {
 public:
  // Closes the registry.db connection; layers close their own connections when layers_ is
  // destroyed.
  ~RegistryStore() { sqlite3_close(admin_); }

  static std::unique_ptr<RegistryStore> open(const std::string& root, std::string& error);

  std::mutex mutex;  // guards admin_ and lastError
  std::string root;
  // realpath of root, or root itself when realpath fails; every layer path is built on it.
  std::string realRoot;
  // True when the effective uid is root or the owner of registry.db, or when this process created
  // the store.
  bool administrator = false;
  uid_t ownerUid = 0;  // of registry.db
  std::string lastError;

  sqlite3* admin() const { return admin_; }

  // For root and the owner of registry.db every key reads and writes registry.db alone, never a
  // layer.
  bool isMachineUser(uid_t uid) const { return uid == 0 || uid == ownerUid; }
  // Built on the root's real path: SQLite refuses (SQLITE_OPEN_NOFOLLOW) a
  // layer whose path holds a link anywhere, and the root itself may be
  // reached through one (e.g. /var/run).
  std::string usersPath() const { return realRoot + "/" + kUsersFolder; }
  std::string layerFolder(uid_t uid) const { return usersPath() + "/" + std::to_string(uid); }
  std::string layerPath(uid_t uid) const { return layerFolder(uid) + "/" + kLayerFile; }

  // Maps an SQLite failure to a status and remembers its text. Called with
  // `mutex` held.
  RegStatus fail(sqlite3* db, int rc) {
    // The text comes from the connection when there is one, else from the code alone.
    lastError = std::string("registry store: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return statusFor(rc);
  }
  static RegStatus statusFor(int rc) {
    // Extended result codes are on, so the low byte gives the primary code: every read-only,
    // permission, authorization or cannot-open variant becomes access denied, anything else a
    // store error.
    int primary = rc & 0xff;
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
        primary == SQLITE_CANTOPEN)
      return kRegAccessDenied;
    return kRegStoreError;
  }
  void setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    lastError = text;
  }

  // Looks a key up by path; 0 when missing.
  int64_t findChild(int64_t parent, const std::string& name) {
    // Matched on the folded name, which UNIQUE(parent, fold) keeps unique among siblings; 0 is the
    // hives' parent, never a key.
    Statement s(admin_, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    s.bind(1, parent).bind(2, fold(name));
    return s.step() == SQLITE_ROW ? s.int64(0) : 0;
  }

  bool keyAcl(int64_t id, KeyAcl& acl) {
    Statement s(admin_, "SELECT acl FROM keys WHERE id=?1");
    s.bind(1, id);
    if (s.step() != SQLITE_ROW) return false;
    // Any stored value other than EveryUserReadWrite's reads as AdministratorsOnly. False means
    // the key's row is gone.
    acl = s.int64(0) == static_cast<int>(KeyAcl::EveryUserReadWrite) ? KeyAcl::EveryUserReadWrite
                                                                     : KeyAcl::AdministratorsOnly;
    return true;
  }

  // Administrators get every right; others get read, plus set-value only on keys every user may
  // write. RegKey::open refuses any requested bit outside this.
  uint32_t granted(KeyAcl acl) const {
    if (administrator) return kKeyAllAccess;
    return kKeyRead | (acl == KeyAcl::EveryUserReadWrite ? kKeySetValue : 0u);
  }

  static bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // Commits the open transaction, or rolls it back and reports why.
  RegStatus commit(sqlite3* db) {
    // On a failed COMMIT the error is captured before ROLLBACK, so the reported text is the
    // commit's.
    if (exec(db, "COMMIT")) return kRegOk;
    RegStatus failure = fail(db, sqlite3_errcode(db));
    exec(db, "ROLLBACK");
    return failure;
  }

  // Runs one write statement in its own BEGIN IMMEDIATE transaction. Taking
  // the write lock first is what lets the busy timeout work: an autocommit
  // write that already holds a read lock gets SQLITE_BUSY at once when
  // another writer is committing (SQLite will not wait into a deadlock).
  // Returns the statement's result (SQLITE_DONE on success).
  static int writeOne(sqlite3* db, Statement& statement) {
    // Every exit path ends the transaction, so the connection is never left inside one.
    if (!exec(db, "BEGIN IMMEDIATE")) return sqlite3_errcode(db);
    int rc = statement.step();
    if (rc != SQLITE_DONE) {
      exec(db, "ROLLBACK");
      return rc;
    }
    if (!exec(db, "COMMIT")) {
      rc = sqlite3_errcode(db);
      exec(db, "ROLLBACK");
      return rc;
    }
    return SQLITE_DONE;
  }

  // The layer of `uid`, made on first use and kept for the store's life.
  Layer& layer(uid_t uid) {
    // Map nodes never move, so the returned reference stays valid after layersMutex_ is released;
    // the layer's own mutex guards what happens next.
    std::lock_guard<std::mutex> lock(layersMutex_);
    std::unique_ptr<Layer>& slot = layers_[uid];
    if (!slot) {
      slot = std::make_unique<Layer>();
      slot->uid = uid;
    }
    return *slot;
  }

  // Absent means no layer folder or file and none was to be made; reads then use the machine's
  // values without a warning.
  enum class LayerState { Usable, Absent, Unusable };
  // Checks and opens `layer` (its lock held, the thread acting as its
  // user). `create`: make the folder and the file when missing. Unusable
  // layers say why in `why`, with the status a write reports.
  LayerState openLayer(Layer& layer, bool create, std::string& why, RegStatus& status);
  // Logs that a layer is ignored: once per cause on standard error, and as
  // the last error.
  void warnIgnored(Layer& layer, const std::string& why);

  // `what` names the file in messages.
  static bool openDb(const std::string& path, int flags, sqlite3*& db, std::string& error,
                     const char* what = "registry store");
  static bool checkIntegrity(sqlite3* db, const std::string& path, std::string& error,
                             const char* what = "registry store");

 private:
  // <root>/users, sticky and writable by every user, as the administrator
  // or a user who may write the root makes it.
  bool makeUsersFolder() const;

  // The registry.db connection, guarded by mutex.
  sqlite3* admin_ = nullptr;
  std::mutex layersMutex_;
  std::map<uid_t, std::unique_ptr<Layer>> layers_;
};

namespace {

// SQLite's own busy handler backs off to 100 ms sleeps; a writer in that
// phase almost never finds the lock free while others commit back to back,
// and starves until its timeout. Short, slightly random sleeps keep every
// waiting process in the race.
int waitBriefly(void*, int attempts) {
  // Seeded once per thread from the pid and the first call's attempt count. Each sleep lasts 500
  // to 2499 microseconds; once attempts times 1500 reaches 30 seconds' worth, 20000 attempts,
  // returning 0 makes SQLite give up with SQLITE_BUSY.
  thread_local std::minstd_rand random(static_cast<unsigned>(getpid()) * 7919u +
                                       static_cast<unsigned>(attempts));
  constexpr int kMeanSleepUs = 1500;
  if (static_cast<long long>(attempts) * kMeanSleepUs >= static_cast<long long>(kBusyTimeoutMs) * 1000)
    return 0;
  usleep(static_cast<useconds_t>(500 + random() % 2000));
  return 1;
}

// INSERT OR IGNORE leaves the meta rows of an existing layer alone, so running the script on a
// layer that has them changes nothing; on failure openLayer rolls the open transaction back.
const char kLayerSchema[] =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS vals(keypath TEXT NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(keypath, fold));"
    "INSERT OR IGNORE INTO meta(name, value) VALUES('schema', '1');"
    "INSERT OR IGNORE INTO meta(name, value) VALUES('kind', 'vellora settings layer');"
    "COMMIT;";

}  // namespace

bool RegistryStore::openDb(const std::string& path, int flags, sqlite3*& db, std::string& error,
                           const char* what) {
  // FULLMUTEX lets threads share a connection; the busy handler and extended result codes are set
  // on every connection this file opens.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = std::string("cannot open ") + what + " " + path + ": " +
            (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // open_v2 may hand back a connection even on failure, so it is closed and the caller gets
    // null.
    sqlite3_close(db);
    db = nullptr;
    return false;
  }
  sqlite3_busy_handler(db, waitBriefly, nullptr);
  sqlite3_extended_result_codes(db, 1);
  return true;
}

bool RegistryStore::checkIntegrity(sqlite3* db, const std::string& path, std::string& error,
                                   const char* what) {
  // quick_check returns the single row "ok" when it finds no problem; otherwise its first row
  // names one.
  Statement check(db, "PRAGMA quick_check");
  int rc = check.step();
  if (rc == SQLITE_ROW && check.text(0) == "ok") return true;
  if (rc == SQLITE_ROW)
    error = std::string(what) + " " + path + " is damaged: " + check.text(0);
  else
    error = std::string(what) + " " + path + " cannot be read: " + sqlite3_errmsg(db);
  return false;
}

// An existing folder counts as success with its mode untouched; openLayer checks its owner and
// mode before using it.
bool RegistryStore::makeUsersFolder() const {
  const std::string path = usersPath();
  if (mkdir(path.c_str(), 0755) != 0) return errno == EEXIST;
  // Set apart from mkdir, which the umask trims.
  return chmod(path.c_str(), 01777) == 0;
}

// Decides who administers before opening: a missing registry.db makes the caller its creator; an
// existing one belongs to its file owner, with root also counted.
std::unique_ptr<RegistryStore> RegistryStore::open(const std::string& root, std::string& error) {
  auto store = std::make_unique<RegistryStore>();
  store->root = root;
  const std::string adminPath = root + "/registry.db";

  struct stat st {};
  bool exists = fileExists(adminPath, &st);
  if (!exists) {
    // A new store belongs to whoever makes it.
    if (!makeDirectories(root, 0755)) {
      error = "cannot create machine root " + root + ": " + std::strerror(errno);
      return nullptr;
    }
    store->administrator = true;
    store->ownerUid = geteuid();
  } else {
    store->ownerUid = st.st_uid;
    store->administrator = geteuid() == 0 || geteuid() == st.st_uid;
  }

  {
    char* real = realpath(root.c_str(), nullptr);
    store->realRoot = real ? real : root;
    std::free(real);
  }
  // Non-administrators open read-only and never create, so a missing or unreadable file fails
  // here.
  int adminFlags = store->administrator ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
  if (!openDb(adminPath, adminFlags, store->admin_, error)) return nullptr;

  // Only the administrator runs the schema, which creates tables and hive rows when missing and
  // leaves existing ones as they are.
  if (store->administrator) {
    // Rollback journal, not WAL: readers without write access to the folder
    // must never need to create files beside this database.
    const char* schema =
        "PRAGMA journal_mode=DELETE;"
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, acl INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));"
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, 0, 'HKEY_LOCAL_MACHINE', "
        "'hkey_local_machine');"
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(2, 0, 'HKEY_CLASSES_ROOT', "
        "'hkey_classes_root');"
        "INSERT OR IGNORE INTO meta(name, value) VALUES('schema', '1');"
        "COMMIT;";
    // An existing file is checked before the schema writes to it; a new one has nothing to check.
    if (exists && !checkIntegrity(store->admin_, adminPath, error)) return nullptr;
    if (!exec(store->admin_, schema)) {
      error = "registry store " + adminPath + " cannot be set up: " + sqlite3_errmsg(store->admin_);
      return nullptr;
    }
    // Users make their own layer folders in here.
    if (!store->makeUsersFolder())
      std::fprintf(stderr, "vellora: cannot create %s: %s\n", store->usersPath().c_str(),
                   std::strerror(errno));
    // The old shared file is only reported, never read or removed.
    const std::string oldShared = root + "/" + kOldSharedFile;
    if (fileExists(oldShared))
      std::fprintf(
          stderr,
          "vellora: %s is no longer read: every user could write it, so its values were not taken over. "
          "The machine's values live in registry.db (run setup to write the defaults again), each "
          "user's own in %s/<uid>/. Remove the old file.\n",
          oldShared.c_str(), store->usersPath().c_str());
  } else if (!checkIntegrity(store->admin_, adminPath, error)) {
    return nullptr;
  }
  {
    // Every caller, administrator or not, rejects a store whose schema row differs, e.g. '2' when
    // kSchemaVersion is 1.
    Statement version(store->admin_, "SELECT value FROM meta WHERE name='schema'");
    if (version.step() != SQLITE_ROW || version.text(0) != std::to_string(kSchemaVersion)) {
      error = "registry store " + adminPath + " is not a registry store of this version";
      return nullptr;
    }
  }
  return store;
}

namespace {

std::string whoIs(uid_t uid) { return "user " + userNameOf(uid); }

}  // namespace

// Checks run from the outside in, each on an open descriptor so a path replaced midway is not
// followed: the users folder must belong to root or the store's owner and, if others can write it,
// be sticky; the user's folder must belong to the user and be writable by no one else; the file
// must be a regular file of the user's, writable by no one else. Only then is SQLite opened.
RegistryStore::LayerState RegistryStore::openLayer(Layer& layer, bool create, std::string& why,
                                                   RegStatus& status) {
  const std::string usersDir = usersPath();
  const std::string folder = layerFolder(layer.uid);
  const std::string path = layerPath(layer.uid);
  const std::string folderName = std::to_string(layer.uid);
  // Both outcomes close any connection held, so a layer that fails a check is opened afresh on its
  // next use.
  auto unusable = [&](const std::string& text, RegStatus failure = kRegAccessDenied) {
    why = text;
    status = failure;
    layer.closeDb();
    return LayerState::Unusable;
  };
  auto absent = [&] {
    layer.closeDb();
    return LayerState::Absent;
  };
  // O_PATH: a folder is checked by its owner before anything in it is read,
  // even when the caller may not list it.
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

  UniqueFd users(::open(usersDir.c_str(), kFolderFlags));
  // A missing users folder is only made on a write; reads then see no layer.
  if (!users && errno == ENOENT) {
    if (!create) return absent();
    if (makeUsersFolder()) users.reset(::open(usersDir.c_str(), kFolderFlags));
    if (!users)
      return unusable(usersDir +
                      " is missing and cannot be made here; the administrator makes it (run setup)");
  }
  if (!users) return unusable("cannot open " + usersDir + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(users.get(), &st) != 0) return unusable("cannot check " + usersDir + ": " + std::strerror(errno));
  if (st.st_uid != 0 && st.st_uid != ownerUid)
    return unusable(usersDir + " belongs to " + whoIs(st.st_uid) + ", not to the administrator");
  // Mode 0777 without the sticky bit is refused; 01777, as makeUsersFolder sets, passes.
  if ((st.st_mode & 022) && !(st.st_mode & S_ISVTX))
    return unusable(usersDir + " can be written by others and lacks the sticky bit");

  UniqueFd dir(openat(users.get(), folderName.c_str(), kFolderFlags));
  bool made = false;
  if (!dir && errno == ENOENT) {
    if (!create) return absent();
    // EEXIST means another process made the folder first; it is opened either way and checked like
    // any other.
    if (mkdirat(users.get(), folderName.c_str(), 0700) == 0)
      made = true;
    else if (errno != EEXIST)
      return unusable("cannot create " + folder + ": " + std::strerror(errno));
    dir.reset(openat(users.get(), folderName.c_str(), kFolderFlags));
  }
  if (!dir) {
    if (errno == ELOOP || errno == ENOTDIR) return unusable(folder + " is a link or not a folder");
    return unusable("cannot open " + folder + ": " + std::strerror(errno));
  }
  // Only a folder made here is reset; an existing one must already pass the mode test below.
  if (made) fchmodat(users.get(), folderName.c_str(), 0700, 0);  // whatever the umask left
  if (fstat(dir.get(), &st) != 0) return unusable("cannot check " + folder + ": " + std::strerror(errno));
  if (st.st_uid != layer.uid)
    return unusable(folder + " belongs to " + whoIs(st.st_uid) + ", not to " + whoIs(layer.uid) +
                    "; remove it so that " + whoIs(layer.uid) + " can keep settings");
  if (st.st_mode & 022) return unusable(folder + " can be written by group or others");

  if (fstatat(dir.get(), kLayerFile, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return unusable("cannot check " + path + ": " + std::strerror(errno));
    if (!create) return absent();
    // Made here, not by SQLite, so that it is private from the start.
    UniqueFd file(openat(dir.get(), kLayerFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // EEXIST means another process created the file after the fstatat above; the fstatat below
    // then reads that file.
    if (!file && errno != EEXIST) return unusable("cannot create " + path + ": " + std::strerror(errno));
    if (file) fchmod(file.get(), 0600);
    if (fstatat(dir.get(), kLayerFile, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return unusable("cannot check " + path + ": " + std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) return unusable(path + " is a symbolic link");
  if (!S_ISREG(st.st_mode)) return unusable(path + " is not a regular file");
  if (st.st_uid != layer.uid)
    return unusable(path + " belongs to " + whoIs(st.st_uid) + ", not to " + whoIs(layer.uid));
  if (st.st_mode & 022) return unusable(path + " can be written by group or others");

  // Same device and inode as the open connection: the file has not been replaced, so the
  // connection is reused without reopening or checking integrity again.
  if (layer.db && layer.device == st.st_dev && layer.inode == st.st_ino) return LayerState::Usable;
  layer.closeDb();
  // A file created but never written reads as no layer rather than as an unusable one.
  if (st.st_size == 0 && !create) return absent();  // made, never written
  std::string error;
  // NOFOLLOW makes SQLite refuse a path with a link in it, which is why usersPath is built from
  // the real root.
  if (!openDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, layer.db, error, "settings layer"))
    return unusable(error, kRegStoreError);
  // A rollback journal, whatever the file says: readers then need no files
  // beside it.
  exec(layer.db, "PRAGMA journal_mode=DELETE");
  // An empty file has nothing to check; SQLite fills it when the schema runs.
  if (st.st_size != 0 && !checkIntegrity(layer.db, path, error, "settings layer"))
    return unusable(error, kRegStoreError);
  if (create && !exec(layer.db, kLayerSchema)) {
    std::string text = "settings layer " + path + " cannot be set up: " + sqlite3_errmsg(layer.db);
    exec(layer.db, "ROLLBACK");
    return unusable(text, kRegStoreError);
  }
  Statement version(layer.db, "SELECT value FROM meta WHERE name='schema'");
  int rc = version.step();
  // A layer whose schema row is missing or not '1' is refused, except that a file which was empty
  // when checked and holds no row counts as absent.
  if (rc != SQLITE_ROW || version.text(0) != "1") {
    if (rc != SQLITE_ROW && st.st_size == 0) return absent();
    return unusable("settings layer " + path + " is not a settings layer of this version", kRegStoreError);
  }
  // Recorded only once the layer passed every check, so a reopen happens only when the file
  // changes.
  layer.device = st.st_dev;
  layer.inode = st.st_ino;
  return LayerState::Usable;
}

void RegistryStore::warnIgnored(Layer& layer, const std::string& why) {
  std::string text = "settings of " + whoIs(layer.uid) + " ignored, the machine's values apply: " + why;
  if (layer.warned.insert(text).second) std::fprintf(stderr, "vellora: %s\n", text.c_str());
  setError(text);
}

namespace {

// One use of a user's layer: its lock, the user's file-system identity, and
// the layer checked and opened.
class LayerSession {
 public:
  // Members are initialized in declaration order: the layer's lock is taken before the file
  // identity switches, and on destruction the identity is restored before the lock is released.
  // openLayer runs with both in place.
  LayerSession(RegistryStore& store, uid_t uid, bool create)
      : store_(store), layer_(store.layer(uid)), lock_(layer_.mutex), identity_(uid) {
    state_ = store.openLayer(layer_, create, why_, status_);
  }
  bool usable() const { return state_ == RegistryStore::LayerState::Usable; }
  bool unusable() const { return state_ == RegistryStore::LayerState::Unusable; }
  sqlite3* db() const { return layer_.db; }
  const std::string& why() const { return why_; }
  RegStatus status() const { return status_; }
  // A read that found the layer unusable: the machine's values apply.
  void ignore() { store_.warnIgnored(layer_, why_); }
  // A read of the layer failed (damaged, locked for too long): it is
  // ignored this time and checked afresh next time.
  void readFailed(int rc) {
    // Closing the connection makes the next session check and open the file again.
    why_ = "settings layer " + store_.layerPath(layer_.uid) + " cannot be read: " + sqlite3_errstr(rc);
    layer_.closeDb();
    ignore();
  }
  // A write failed: says why, and the status to report.
  RegStatus writeFailed(int rc) {
    // The message comes from the connection when one is open, else from the code; statusFor turns
    // read-only or permission failures into access denied.
    store_.setError("settings layer " + store_.layerPath(layer_.uid) + ": " +
                    (layer_.db ? sqlite3_errmsg(layer_.db) : sqlite3_errstr(rc)));
    return RegistryStore::statusFor(rc);
  }

 private:
  RegistryStore& store_;
  Layer& layer_;
  std::unique_lock<std::mutex> lock_;
  FileSystemIdentity identity_;
  RegistryStore::LayerState state_ = RegistryStore::LayerState::Absent;
  std::string why_;
  RegStatus status_ = kRegOk;
};

}  // namespace

// ---------------------------------------------------------------- RegValue

std::string RegValue::text() const {
  // Text ends at the first NUL; data without one is taken whole, so {'a','b',0,'c'} gives "ab".
  auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

// Little-endian: bytes {0x01, 0x02, 0, 0} give 513; fewer than four bytes give 0, and extra bytes
// are ignored.
uint32_t RegValue::dword() const {
  if (data.size() < 4) return 0;
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

// A terminating NUL is stored, so "ab" becomes three bytes.
RegValue RegValue::fromText(const std::string& text) {
  RegValue v;
  v.type = kRegSz;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  return v;
}

// 513 becomes {0x01, 0x02, 0x00, 0x00}, the inverse of dword().
RegValue RegValue::fromDword(uint32_t value) {
  RegValue v;
  v.type = kRegDword;
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  return v;
}

// ---------------------------------------------------------------- Registry

Registry::Registry(std::unique_ptr<RegistryStore> store) : store_(std::move(store)) {}
Registry::~Registry() = default;

// One Registry per root string, kept until the process ends, so returned pointers stay valid;
// different spellings of one folder get separate entries. A failed open is not cached, so the next
// call retries.
Registry* Registry::atRoot(const std::string& root, std::string* error) {
  static std::mutex cacheMutex;
  static std::map<std::string, std::unique_ptr<Registry>> cache;
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto it = cache.find(root);
  if (it != cache.end()) return it->second.get();
  std::string message;
  std::unique_ptr<RegistryStore> store = RegistryStore::open(root, message);
  if (!store) {
    if (error) *error = message;
    return nullptr;
  }
  Registry* registry = new Registry(std::move(store));
  cache.emplace(root, std::unique_ptr<Registry>(registry));
  return registry;
}

// The store under stateRoot(), with the same caching and retry as atRoot.
Registry* Registry::machine(std::string* error) { return atRoot(stateRoot(), error); }

const std::string& Registry::root() const { return store_->root; }
bool Registry::callerIsAdministrator() const { return store_->administrator; }
bool Registry::isMachineUser(uid_t uid) const { return store_->isMachineUser(uid); }
std::string Registry::layerPath(uid_t uid) const { return store_->layerPath(uid); }
std::string Registry::lastError() const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->lastError;
}

// ---------------------------------------------------------------- RegKey

namespace {

// A null registry means the machine's; Registry::machine may itself return null.
Registry* resolveRegistry(Registry* registry) { return registry ? registry : Registry::machine(); }

int64_t hiveId(RegHive hive) { return hive == RegHive::ClassesRoot ? kClassesRootId : kLocalMachineId; }

}  // namespace

struct RegKey::Entry {
  std::string name;
  std::string fold;
  RegValue value;
  RegSource source = RegSource::Machine;
};

// Closes first, so a failed open leaves the handle closed. Each path part is looked up by folded
// name from the hive's row; an empty path opens the hive itself. Access bits beyond what granted
// allows fail the whole open.
RegStatus RegKey::open(RegHive hive, const std::string& path, uint32_t access, Registry* registry) {
  close();
  registry = resolveRegistry(registry);
  if (!registry) return kRegStoreError;
  RegistryStore& store = *registry->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  int64_t id = hiveId(hive);
  for (const std::string& part : splitPath(path)) {
    id = store.findChild(id, part);
    if (id == 0) return kRegNotFound;
  }
  KeyAcl acl;
  if (!store.keyAcl(id, acl)) return kRegNotFound;
  if (access & ~store.granted(acl)) return kRegAccessDenied;
  adopt(registry, id, hive, path, access);
  return kRegOk;
}

RegStatus RegKey::create(RegHive hive, const std::string& path, uint32_t access, bool* created,
                         Registry* registry) {
  if (created) *created = false;
  RegStatus status = open(hive, path, access, registry);
  // Only a missing key goes on to be made; access denied or a store error from open is returned as
  // it is.
  if (status != kRegNotFound) return status;
  registry = resolveRegistry(registry);
  RegistryStore& store = *registry->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  // Only the administrator adds keys; others get access denied even for a path that does not
  // exist.
  if (!store.administrator) return kRegAccessDenied;
  sqlite3* db = store.admin();
  if (!store.exec(db, "BEGIN IMMEDIATE")) return store.fail(db, sqlite3_errcode(db));
  int64_t id = hiveId(hive);
  bool madeOne = false;
  // All missing parts are inserted in one transaction, so a failure leaves none of them. For
  // "A\B\C" with only A present, B and then C are made, each with the default access list.
  for (const std::string& part : splitPath(path)) {
    int64_t child = store.findChild(id, part);
    if (child == 0) {
      Statement insert(db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
      insert.bind(1, id).bind(2, part).bind(3, fold(part));
      int rc = insert.step();
      if (rc != SQLITE_DONE) {
        store.exec(db, "ROLLBACK");
        return store.fail(db, rc);
      }
      child = sqlite3_last_insert_rowid(db);
      madeOne = true;
    }
    id = child;
  }
  if (RegStatus failure = store.commit(db); failure != kRegOk) return failure;
  // created is set only after the commit succeeded and only when at least one row was inserted.
  if (created) *created = madeOne;
  adopt(registry, id, hive, path, access);
  return kRegOk;
}

void RegKey::adopt(Registry* registry, int64_t id, RegHive hive, const std::string& path, uint32_t access) {
  registry_ = registry;
  id_ = id;
  hive_ = hive;
  path_ = path;
  access_ = access;
  // The settings user is fixed at open time: later reads and writes on this handle act for that
  // user, whichever thread uses it.
  user_ = settingsUser();
}

RegStatus RegKey::openSubKey(const std::string& path, uint32_t access, RegKey& out) const {
  if (!registry_) return kRegInvalidParameter;
  // The subkey is read for the same user as this key.
  ScopedSettingsUser sameUser(user_);
  // Extra backslashes from joining an empty path_ are dropped by splitPath.
  return out.open(hive_, path_ + "\\" + path, access, registry_);
}

void RegKey::close() {
  registry_ = nullptr;
  id_ = 0;
  path_.clear();
  access_ = 0;
  user_ = 0;
}

RegStatus RegKey::usesLayer(bool& layered) const {
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  KeyAcl acl;
  if (!store.keyAcl(id_, acl)) return kRegKeyDeleted;
  // A user's layer applies only to keys every user may write, and never for root or the store's
  // owner.
  layered = acl == KeyAcl::EveryUserReadWrite && !store.isMachineUser(user_);
  return kRegOk;
}

// Machine values come first in rowid order; each layer value then replaces the machine value of
// the same folded name in place, keeping its position and spelling, or is appended. Machine {A=1,
// B=2} with layer {b=5, C=7} gives A=1 machine, B=5 user, C=7 user.
RegStatus RegKey::readAll(std::vector<Entry>& entries) const {
  entries.clear();
  RegistryStore& store = *registry_->store_;
  bool layered = false;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    KeyAcl acl;
    if (!store.keyAcl(id_, acl)) return kRegKeyDeleted;
    layered = acl == KeyAcl::EveryUserReadWrite && !store.isMachineUser(user_);
    Statement s(store.admin(), "SELECT name, fold, type, data FROM vals WHERE key=?1 ORDER BY rowid");
    s.bind(1, id_);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
      entries.push_back(
          {s.text(0), s.text(1), {static_cast<RegValueType>(s.int64(2)), s.blob(3)}, RegSource::Machine});
    if (rc != SQLITE_DONE) return store.fail(store.admin(), rc);
  }
  // The store lock is released before the layer session starts, so a layer waiting on its file
  // never blocks other readers of registry.db.
  if (!layered) return kRegOk;
  LayerSession layer(store, user_, false);
  // An unusable layer is logged and an absent one passes silently; either way the machine's values
  // are returned with success.
  if (layer.unusable()) layer.ignore();
  if (!layer.usable()) return kRegOk;
  Statement s(layer.db(), "SELECT name, fold, type, data FROM vals WHERE keypath=?1 ORDER BY rowid");
  s.bind(1, layerKeyPath(hive_, path_));
  std::vector<Entry> own;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW)
    own.push_back(
        {s.text(0), s.text(1), {static_cast<RegValueType>(s.int64(2)), s.blob(3)}, RegSource::User});
  // A layer read error is logged and the machine's values are returned as they are, still with
  // success.
  if (rc != SQLITE_DONE) {
    layer.readFailed(rc);
    return kRegOk;
  }
  for (Entry& mine : own) {
    auto same =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.fold == mine.fold; });
    if (same == entries.end()) {
      entries.push_back(std::move(mine));
    } else {
      same->value = std::move(mine.value);
      same->source = RegSource::User;
    }
  }
  return kRegOk;
}

// A user's value wins when present; otherwise the machine's, looked up first under the store lock,
// is returned. An unusable or failing layer falls back to the machine value.
RegStatus RegKey::queryValue(const std::string& name, RegValue& value, RegSource* source) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeyQueryValue)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  bool layered = false;
  RegStatus machine = kRegNotFound;
  RegValue machineValue;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    KeyAcl acl;
    if (!store.keyAcl(id_, acl)) return kRegKeyDeleted;
    layered = acl == KeyAcl::EveryUserReadWrite && !store.isMachineUser(user_);
    Statement s(store.admin(), "SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
    s.bind(1, id_).bind(2, fold(name));
    int rc = s.step();
    if (rc == SQLITE_ROW) {
      machine = kRegOk;
      machineValue = {static_cast<RegValueType>(s.int64(0)), s.blob(1)};
    } else if (rc != SQLITE_DONE) {
      return store.fail(store.admin(), rc);
    }
  }
  if (layered) {
    LayerSession layer(store, user_, false);
    if (layer.unusable()) layer.ignore();
    if (layer.usable()) {
      Statement s(layer.db(), "SELECT type, data FROM vals WHERE keypath=?1 AND fold=?2");
      s.bind(1, layerKeyPath(hive_, path_)).bind(2, fold(name));
      int rc = s.step();
      if (rc == SQLITE_ROW) {
        value = {static_cast<RegValueType>(s.int64(0)), s.blob(1)};
        if (source) *source = RegSource::User;
        return kRegOk;
      }
      if (rc != SQLITE_DONE) layer.readFailed(rc);
    }
  }
  if (machine == kRegOk) {
    value = std::move(machineValue);
    if (source) *source = RegSource::Machine;
  }
  return machine;
}

RegStatus RegKey::queryText(const std::string& name, std::string& text) const {
  RegValue value;
  RegStatus status = queryValue(name, value);
  if (status != kRegOk) return status;
  // Only kRegSz values count as text; any other type gives invalid parameter rather than a
  // conversion.
  if (value.type != kRegSz) return kRegInvalidParameter;
  text = value.text();
  return kRegOk;
}

RegStatus RegKey::queryDword(const std::string& name, uint32_t& out) const {
  RegValue value;
  RegStatus status = queryValue(name, value);
  if (status != kRegOk) return status;
  // Data must be exactly four bytes here, although dword() itself would accept a longer value.
  if (value.type != kRegDword || value.data.size() != 4) return kRegInvalidParameter;
  out = value.dword();
  return kRegOk;
}

namespace {

// Whether this process may reach `user`'s layer at all: as that user, or
// as root acting for them.
bool mayWriteLayerOf(uid_t user) { return geteuid() == user || geteuid() == 0; }

}  // namespace

// The target follows the key and the user: keys not marked for every user, or root and the owner,
// write registry.db, which only the administrator may; otherwise the value goes to the user's
// layer, made if needed.
RegStatus RegKey::setValue(const std::string& name, const RegValue& value) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeySetValue)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  bool layered = false;
  if (RegStatus status = usesLayer(layered); status != kRegOk) return status;
  if (!layered) {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.administrator) return kRegAccessDenied;  // the machine's values
    sqlite3* db = store.admin();
    // The first spelling of a name is kept, as the registry does.
    Statement s(db,
                "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    // writeOne runs with store.mutex held, so no other thread of this process uses the connection
    // meanwhile.
    s.bind(1, id_)
        .bind(2, name)
        .bind(3, fold(name))
        .bind(4, static_cast<int64_t>(value.type))
        .bindBlob(5, value.data);
    int rc = store.writeOne(db, s);
    return rc == SQLITE_DONE ? kRegOk : store.fail(db, rc);
  }
  // A non-root process reaches only its own layer; uid 1000 cannot write the layer of uid 1001.
  if (!mayWriteLayerOf(user_)) {
    store.setError("the settings of " + whoIs(user_) + " can be changed by that user only");
    return kRegAccessDenied;
  }
  // create=true: a missing users folder, user folder or file is made here, as the user when the
  // process is root.
  LayerSession layer(store, user_, true);
  if (!layer.usable()) {
    store.setError(layer.why());
    return layer.status();
  }
  Statement s(layer.db(),
              "INSERT INTO vals(keypath, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
              " ON CONFLICT(keypath, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  s.bind(1, layerKeyPath(hive_, path_))
      .bind(2, name)
      .bind(3, fold(name))
      .bind(4, static_cast<int64_t>(value.type));
  s.bindBlob(5, value.data);
  int rc = RegistryStore::writeOne(layer.db(), s);
  return rc == SQLITE_DONE ? kRegOk : layer.writeFailed(rc);
}

RegStatus RegKey::setText(const std::string& name, const std::string& text) const {
  return setValue(name, RegValue::fromText(text));
}

RegStatus RegKey::setDword(const std::string& name, uint32_t value) const {
  return setValue(name, RegValue::fromDword(value));
}

RegStatus RegKey::deleteValue(const std::string& name) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeySetValue)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  bool layered = false;
  if (RegStatus status = usesLayer(layered); status != kRegOk) return status;
  if (!layered) {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.administrator) return kRegAccessDenied;
    sqlite3* db = store.admin();
    Statement s(db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    s.bind(1, id_).bind(2, fold(name));
    int rc = store.writeOne(db, s);
    if (rc != SQLITE_DONE) return store.fail(db, rc);
    // writeOne has committed; sqlite3_changes still reports the DELETE, so a name that was not
    // there gives not found.
    return sqlite3_changes(db) > 0 ? kRegOk : kRegNotFound;
  }
  if (!mayWriteLayerOf(user_)) {
    store.setError("the settings of " + whoIs(user_) + " can be changed by that user only");
    return kRegAccessDenied;
  }
  {
    // Only the user's own value goes; a delete never makes a layer.
    LayerSession layer(store, user_, false);
    // Unusable is an error for a delete, unlike for a read; an absent layer goes on to the machine
    // check below.
    if (layer.unusable()) {
      store.setError(layer.why());
      return layer.status();
    }
    if (layer.usable()) {
      Statement s(layer.db(), "DELETE FROM vals WHERE keypath=?1 AND fold=?2");
      s.bind(1, layerKeyPath(hive_, path_)).bind(2, fold(name));
      int rc = RegistryStore::writeOne(layer.db(), s);
      if (rc != SQLITE_DONE) return layer.writeFailed(rc);
      if (sqlite3_changes(layer.db()) > 0) return kRegOk;
    }
  }
  // Nothing of the user's: a value the machine has is not the user's to delete.
  std::lock_guard<std::mutex> lock(store.mutex);
  // With nothing removed from the layer, a machine value of that name makes the answer access
  // denied rather than not found.
  Statement s(store.admin(), "SELECT 1 FROM vals WHERE key=?1 AND fold=?2");
  s.bind(1, id_).bind(2, fold(name));
  return s.step() == SQLITE_ROW ? kRegAccessDenied : kRegNotFound;
}

RegStatus RegKey::enumSubKey(uint32_t index, std::string& name) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeyEnumerateSubKeys)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  // Sub-keys are ordered by folded name and fetched by offset, one query per index, so keys added
  // or removed between calls shift later indexes. Layers hold no keys, so every user sees the same
  // list.
  Statement s(store.admin(), "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  s.bind(1, id_).bind(2, static_cast<int64_t>(index));
  int rc = s.step();
  if (rc == SQLITE_DONE) return kRegNoMoreItems;
  if (rc != SQLITE_ROW) return store.fail(store.admin(), rc);
  name = s.text(0);
  return kRegOk;
}

// Rebuilds the merged list for each index, so a full walk costs one merge per value; indexes
// follow readAll's order.
RegStatus RegKey::enumValue(uint32_t index, std::string& name, RegValue* value, RegSource* source) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeyQueryValue)) return kRegAccessDenied;
  std::vector<Entry> entries;
  if (RegStatus status = readAll(entries); status != kRegOk) return status;
  if (index >= entries.size()) return kRegNoMoreItems;
  Entry& entry = entries[index];
  name = entry.name;
  if (value) *value = std::move(entry.value);
  if (source) *source = entry.source;
  return kRegOk;
}

RegStatus RegKey::countSubKeys(uint32_t& count) const {
  if (!registry_) return kRegInvalidParameter;
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  Statement s(store.admin(), "SELECT count(*) FROM keys WHERE parent=?1");
  s.bind(1, id_);
  if (s.step() != SQLITE_ROW) return store.fail(store.admin(), sqlite3_errcode(store.admin()));
  count = static_cast<uint32_t>(s.int64(0));
  return kRegOk;
}

// Counts the merged list, so a user's own values add to the machine's only where their folded
// names differ.
RegStatus RegKey::countValues(uint32_t& count) const {
  if (!registry_) return kRegInvalidParameter;
  std::vector<Entry> entries;
  if (RegStatus status = readAll(entries); status != kRegOk) return status;
  count = static_cast<uint32_t>(entries.size());
  return kRegOk;
}

RegStatus RegKey::getAcl(KeyAcl& acl) const {
  if (!registry_) return kRegInvalidParameter;
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.keyAcl(id_, acl) ? kRegOk : kRegKeyDeleted;
}

RegStatus RegKey::setAcl(KeyAcl acl) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeyWriteAcl)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  KeyAcl current;
  if (!store.keyAcl(id_, current)) return kRegKeyDeleted;
  // An unchanged access list writes nothing.
  if (current == acl) return kRegOk;
  Statement update(store.admin(), "UPDATE keys SET acl=?1 WHERE id=?2");
  update.bind(1, static_cast<int64_t>(acl)).bind(2, id_);
  int rc = store.writeOne(store.admin(), update);
  return rc == SQLITE_DONE ? kRegOk : store.fail(store.admin(), rc);
}

RegStatus RegKey::deleteSubTree(const std::string& subPath) const {
  if (!registry_) return kRegInvalidParameter;
  return deleteKeyTree(hive_, path_ + "\\" + subPath, registry_);
}

// Users' layers keep their values of the keys that go: they are the users'
// files, and they apply again only if a key of the same path is made again.
RegStatus deleteKeyTree(RegHive hive, const std::string& path, Registry* registry) {
  // The first open checks that the key exists and may be read; the path is walked again under the
  // store lock, since the key may have gone in between.
  RegKey key;
  RegStatus status = key.open(hive, path, kKeyRead, registry);
  if (status != kRegOk) return status;
  if (splitPath(path).empty()) return kRegAccessDenied;  // a hive itself stays
  registry = resolveRegistry(registry);
  RegistryStore& store = *registry->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  if (!store.administrator) return kRegAccessDenied;
  int64_t id = 0;
  {
    int64_t walk = hiveId(hive);
    for (const std::string& part : splitPath(path)) {
      walk = store.findChild(walk, part);
      if (walk == 0) return kRegNotFound;
    }
    id = walk;
  }
  // The recursive query collects the key and all its descendants: for key 5 with child 8 and
  // grandchild 12, tree is {5, 8, 12}. Values are deleted before keys, both in one transaction.
  const char* subtree =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON "
      "keys.parent=tree.id) ";
  sqlite3* db = store.admin();
  if (!store.exec(db, "BEGIN IMMEDIATE")) return store.fail(db, sqlite3_errcode(db));
  for (const char* sql : {"DELETE FROM vals WHERE key IN (SELECT id FROM tree)",
                          "DELETE FROM keys WHERE id IN (SELECT id FROM tree)"}) {
    Statement s(db, (std::string(subtree) + sql).c_str());
    s.bind(1, id);
    int rc = s.step();
    if (rc != SQLITE_DONE) {
      store.exec(db, "ROLLBACK");
      return store.fail(db, rc);
    }
  }
  return store.commit(db);
}

// Falls back in steps: create with every right; failing that, open with kKeyWriteAcl, set the
// access list and reopen with every right; failing that too, open with read and set-value, or with
// read alone. True when one of these leaves the key open.
bool openSettingsKey(RegKey& key, const std::string& path, bool everyUserWrites, Registry* registry) {
  bool reduced = false;
  if (key.create(RegHive::LocalMachine, path, kKeyAllAccess, nullptr, registry) != kRegOk) {
    if (key.open(RegHive::LocalMachine, path, kKeyWriteAcl, registry) == kRegOk) {
      reduced = true;
    } else {
      // An ordinary user: what the key's access list grants.
      return key.open(RegHive::LocalMachine, path, kKeyRead | kKeySetValue, registry) == kRegOk ||
             key.open(RegHive::LocalMachine, path, kKeyRead, registry) == kRegOk;
    }
  }
  // Marking the key for every user sends ordinary users' writes to their own layers.
  if (everyUserWrites) key.setAcl(KeyAcl::EveryUserReadWrite);
  if (reduced) return key.open(RegHive::LocalMachine, path, kKeyAllAccess, registry) == kRegOk;
  return true;
}

// Any status not listed maps to "unknown error".
const char* regStatusText(RegStatus status) {
  switch (status) {
    case kRegOk: return "success";
    case kRegNotFound: return "not found";
    case kRegAccessDenied: return "access denied";
    case kRegInvalidParameter: return "invalid parameter or wrong value type";
    case kRegMoreData: return "more data is available";
    case kRegNoMoreItems: return "no more items";
    case kRegStoreError: return "the registry store cannot be used";
    case kRegKeyDeleted: return "the key has been deleted";
    default: return "unknown error";
  }
}

}  // namespace vellora::platform
