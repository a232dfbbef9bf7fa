#include "platform/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <mutex>

#include "platform/machine_root.h"

namespace vellora::platform {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
constexpr int64_t kLocalMachineId = 1;
constexpr int64_t kClassesRootId = 2;

std::string fold(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepareResult() const { return rc_; }
  Statement& bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); return *this; }
  Statement& bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, const std::vector<uint8_t>& v) {
    sqlite3_bind_blob(stmt_, i, v.empty() ? "" : static_cast<const void*>(v.data()), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  int step() { return ok() ? sqlite3_step(stmt_) : rc_; }
  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, col)) : std::string();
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

// The SQLite side of a store: two connections and the lock that serialises
// this process's threads over them.
class RegistryStore {
 public:
  ~RegistryStore() {
    sqlite3_close(admin_);
    sqlite3_close(shared_);
  }

  static std::unique_ptr<RegistryStore> open(const std::string& root, std::string& error);

  std::mutex mutex;
  std::string root;
  bool administrator = false;
  std::string lastError;

  sqlite3* admin() const { return admin_; }
  sqlite3* shared() const { return shared_; }
  sqlite3* valuesDb(KeyAcl acl) const { return acl == KeyAcl::EveryUserReadWrite ? shared_ : admin_; }

  // Maps an SQLite failure to a status and remembers its text.
  RegStatus fail(sqlite3* db, int rc) {
    lastError = std::string("registry store: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    int primary = rc & 0xff;
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH) return kRegAccessDenied;
    return kRegStoreError;
  }

  // Looks a key up by path; 0 when missing.
  int64_t findChild(int64_t parent, const std::string& name) {
    Statement s(admin_, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    s.bind(1, parent).bind(2, fold(name));
    return s.step() == SQLITE_ROW ? s.int64(0) : 0;
  }

  bool keyAcl(int64_t id, KeyAcl& acl) {
    Statement s(admin_, "SELECT acl FROM keys WHERE id=?1");
    s.bind(1, id);
    if (s.step() != SQLITE_ROW) return false;
    acl = s.int64(0) == static_cast<int>(KeyAcl::EveryUserReadWrite) ? KeyAcl::EveryUserReadWrite
                                                                       : KeyAcl::AdministratorsOnly;
    return true;
  }

  uint32_t granted(KeyAcl acl) const {
    if (administrator) return kKeyAllAccess;
    return kKeyRead | (acl == KeyAcl::EveryUserReadWrite ? kKeySetValue : 0u);
  }

  bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // Commits the open transaction, or rolls it back and reports why.
  RegStatus commit(sqlite3* db) {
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
  int writeOne(sqlite3* db, Statement& statement) {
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

 private:
  sqlite3* admin_ = nullptr;
  sqlite3* shared_ = nullptr;

  static bool openDb(const std::string& path, int flags, sqlite3*& db, std::string& error);
  static bool checkIntegrity(sqlite3* db, const std::string& path, std::string& error);
};

namespace {

// SQLite's own busy handler backs off to 100 ms sleeps; a writer in that
// phase almost never finds the lock free while others commit back to back,
// and starves until its timeout. Short, slightly random sleeps keep every
// waiting process in the race.
int waitBriefly(void*, int attempts) {
  thread_local std::minstd_rand random(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(attempts));
  constexpr int kMeanSleepUs = 1500;
  if (static_cast<long long>(attempts) * kMeanSleepUs >= static_cast<long long>(kBusyTimeoutMs) * 1000) return 0;
  usleep(static_cast<useconds_t>(500 + random() % 2000));
  return 1;
}

}  // namespace

bool RegistryStore::openDb(const std::string& path, int flags, sqlite3*& db, std::string& error) {
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open registry store " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return false;
  }
  sqlite3_busy_handler(db, waitBriefly, nullptr);
  sqlite3_extended_result_codes(db, 1);
  return true;
}

bool RegistryStore::checkIntegrity(sqlite3* db, const std::string& path, std::string& error) {
  Statement check(db, "PRAGMA quick_check");
  int rc = check.step();
  if (rc == SQLITE_ROW && check.text(0) == "ok") return true;
  if (rc == SQLITE_ROW)
    error = "registry store " + path + " is damaged: " + check.text(0);
  else
    error = "registry store " + path + " cannot be read: " + sqlite3_errmsg(db);
  return false;
}

std::unique_ptr<RegistryStore> RegistryStore::open(const std::string& root, std::string& error) {
  auto store = std::make_unique<RegistryStore>();
  store->root = root;
  const std::string adminPath = root + "/registry.db";
  const std::string sharedDir = root + "/shared";
  const std::string sharedPath = sharedDir + "/registry-shared.db";

  struct stat st {};
  bool exists = fileExists(adminPath, &st);
  if (!exists) {
    // A new store belongs to whoever makes it.
    if (!makeDirectories(root, 0755)) {
      error = "cannot create machine root " + root + ": " + std::strerror(errno);
      return nullptr;
    }
    store->administrator = true;
  } else {
    store->administrator = geteuid() == 0 || geteuid() == st.st_uid;
  }

  int adminFlags = store->administrator ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
  if (!openDb(adminPath, adminFlags, store->admin_, error)) return nullptr;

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
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(2, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');"
        "INSERT OR IGNORE INTO meta(name, value) VALUES('schema', '1');"
        "COMMIT;";
    if (exists && !checkIntegrity(store->admin_, adminPath, error)) return nullptr;
    if (!store->exec(store->admin_, schema)) {
      error = "registry store " + adminPath + " cannot be set up: " + sqlite3_errmsg(store->admin_);
      return nullptr;
    }
  } else if (!checkIntegrity(store->admin_, adminPath, error)) {
    return nullptr;
  }
  {
    Statement version(store->admin_, "SELECT value FROM meta WHERE name='schema'");
    if (version.step() != SQLITE_ROW || version.text(0) != std::to_string(kSchemaVersion)) {
      error = "registry store " + adminPath + " is not a registry store of this version";
      return nullptr;
    }
  }

  bool sharedExists = fileExists(sharedPath);
  if (!sharedExists) {
    Statement everyUserKeys(store->admin_, "SELECT count(*) FROM keys WHERE acl=1");
    if (everyUserKeys.step() != SQLITE_ROW || everyUserKeys.int64(0) != 0) {
      // Starting it afresh would silently lose every user's settings.
      error = "registry store " + sharedPath + " is missing: the values of every-user keys are gone";
      return nullptr;
    }
    if (!store->administrator) {
      error = "registry store " + sharedPath + " is missing; the administrator must recreate it";
      return nullptr;
    }
    // Every user writes here (values of every-user keys); the sticky bit
    // keeps users from removing each other's files.
    if (!makeDirectories(sharedDir, 0755) || chmod(sharedDir.c_str(), 01777) != 0) {
      error = "cannot create " + sharedDir + ": " + std::strerror(errno);
      return nullptr;
    }
    // Made before SQLite opens it: the WAL files SQLite creates copy the
    // database file's mode, and every user must be able to write them.
    int fd = ::open(sharedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0) {
      error = "cannot create " + sharedPath + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    ::close(fd);
  }
  if (!openDb(sharedPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, store->shared_, error)) return nullptr;
  if (sharedExists && !checkIntegrity(store->shared_, sharedPath, error)) return nullptr;
  // The WAL files stay in place, so a user who did not create them never
  // has to delete them from the sticky folder.
  int persist = 1;
  sqlite3_file_control(store->shared_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  if (!store->exec(store->shared_,
                   "PRAGMA journal_mode=WAL;"
                   "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                   " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));")) {
    error = "registry store " + sharedPath + " cannot be set up: " + sqlite3_errmsg(store->shared_);
    return nullptr;
  }
  return store;
}

// ---------------------------------------------------------------- RegValue

std::string RegValue::text() const {
  auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

uint32_t RegValue::dword() const {
  if (data.size() < 4) return 0;
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

RegValue RegValue::fromText(const std::string& text) {
  RegValue v;
  v.type = kRegSz;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  return v;
}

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

Registry* Registry::machine(std::string* error) { return atRoot(stateRoot(), error); }

const std::string& Registry::root() const { return store_->root; }
bool Registry::callerIsAdministrator() const { return store_->administrator; }
std::string Registry::lastError() const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->lastError;
}

// ---------------------------------------------------------------- RegKey

namespace {

Registry* resolveRegistry(Registry* registry) { return registry ? registry : Registry::machine(); }

int64_t hiveId(RegHive hive) { return hive == RegHive::ClassesRoot ? kClassesRootId : kLocalMachineId; }

}  // namespace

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
  registry_ = registry;
  id_ = id;
  hive_ = hive;
  path_ = path;
  access_ = access;
  return kRegOk;
}

RegStatus RegKey::create(RegHive hive, const std::string& path, uint32_t access, bool* created,
                         Registry* registry) {
  if (created) *created = false;
  RegStatus status = open(hive, path, access, registry);
  if (status != kRegNotFound) return status;
  registry = resolveRegistry(registry);
  RegistryStore& store = *registry->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  if (!store.administrator) return kRegAccessDenied;
  sqlite3* db = store.admin();
  if (!store.exec(db, "BEGIN IMMEDIATE")) return store.fail(db, sqlite3_errcode(db));
  int64_t id = hiveId(hive);
  bool madeOne = false;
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
  if (created) *created = madeOne;
  registry_ = registry;
  id_ = id;
  hive_ = hive;
  path_ = path;
  access_ = access;
  return kRegOk;
}

RegStatus RegKey::openSubKey(const std::string& path, uint32_t access, RegKey& out) const {
  if (!registry_) return kRegInvalidParameter;
  return out.open(hive_, path_ + "\\" + path, access, registry_);
}

void RegKey::close() {
  registry_ = nullptr;
  id_ = 0;
  path_.clear();
  access_ = 0;
}

struct RegKey::ValuesAccess {
  std::unique_lock<std::mutex> lock;
  RegistryStore* store = nullptr;
  sqlite3* db = nullptr;
  RegStatus status = kRegOk;
};

RegKey::ValuesAccess RegKey::lockValues(uint32_t right) const {
  ValuesAccess values;
  if (!registry_) {
    values.status = kRegInvalidParameter;
  } else if (right && !(access_ & right)) {
    values.status = kRegAccessDenied;
  } else {
    values.store = registry_->store_.get();
    values.lock = std::unique_lock<std::mutex>(values.store->mutex);
    KeyAcl acl;
    if (values.store->keyAcl(id_, acl))
      values.db = values.store->valuesDb(acl);
    else
      values.status = kRegKeyDeleted;
  }
  return values;
}

RegStatus RegKey::queryValue(const std::string& name, RegValue& value) const {
  ValuesAccess values = lockValues(kKeyQueryValue);
  if (values.status != kRegOk) return values.status;
  RegistryStore& store = *values.store;
  sqlite3* db = values.db;
  Statement s(db, "SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
  s.bind(1, id_).bind(2, fold(name));
  int rc = s.step();
  if (rc == SQLITE_DONE) return kRegNotFound;
  if (rc != SQLITE_ROW) return store.fail(db, rc);
  value.type = static_cast<RegValueType>(s.int64(0));
  value.data = s.blob(1);
  return kRegOk;
}

RegStatus RegKey::queryText(const std::string& name, std::string& text) const {
  RegValue value;
  RegStatus status = queryValue(name, value);
  if (status != kRegOk) return status;
  if (value.type != kRegSz) return kRegInvalidParameter;
  text = value.text();
  return kRegOk;
}

RegStatus RegKey::queryDword(const std::string& name, uint32_t& out) const {
  RegValue value;
  RegStatus status = queryValue(name, value);
  if (status != kRegOk) return status;
  if (value.type != kRegDword || value.data.size() != 4) return kRegInvalidParameter;
  out = value.dword();
  return kRegOk;
}

RegStatus RegKey::setValue(const std::string& name, const RegValue& value) const {
  ValuesAccess values = lockValues(kKeySetValue);
  if (values.status != kRegOk) return values.status;
  RegistryStore& store = *values.store;
  sqlite3* db = values.db;
  // The first spelling of a name is kept, as the registry does.
  Statement s(db,
              "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
              " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  s.bind(1, id_).bind(2, name).bind(3, fold(name)).bind(4, static_cast<int64_t>(value.type)).bindBlob(5, value.data);
  int rc = store.writeOne(db, s);
  return rc == SQLITE_DONE ? kRegOk : store.fail(db, rc);
}

RegStatus RegKey::setText(const std::string& name, const std::string& text) const {
  return setValue(name, RegValue::fromText(text));
}

RegStatus RegKey::setDword(const std::string& name, uint32_t value) const {
  return setValue(name, RegValue::fromDword(value));
}

RegStatus RegKey::deleteValue(const std::string& name) const {
  ValuesAccess values = lockValues(kKeySetValue);
  if (values.status != kRegOk) return values.status;
  RegistryStore& store = *values.store;
  sqlite3* db = values.db;
  Statement s(db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
  s.bind(1, id_).bind(2, fold(name));
  int rc = store.writeOne(db, s);
  if (rc != SQLITE_DONE) return store.fail(db, rc);
  return sqlite3_changes(db) > 0 ? kRegOk : kRegNotFound;
}

RegStatus RegKey::enumSubKey(uint32_t index, std::string& name) const {
  if (!registry_) return kRegInvalidParameter;
  if (!(access_ & kKeyEnumerateSubKeys)) return kRegAccessDenied;
  RegistryStore& store = *registry_->store_;
  std::lock_guard<std::mutex> lock(store.mutex);
  Statement s(store.admin(), "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  s.bind(1, id_).bind(2, static_cast<int64_t>(index));
  int rc = s.step();
  if (rc == SQLITE_DONE) return kRegNoMoreItems;
  if (rc != SQLITE_ROW) return store.fail(store.admin(), rc);
  name = s.text(0);
  return kRegOk;
}

RegStatus RegKey::enumValue(uint32_t index, std::string& name, RegValue* value) const {
  ValuesAccess values = lockValues(kKeyQueryValue);
  if (values.status != kRegOk) return values.status;
  RegistryStore& store = *values.store;
  sqlite3* db = values.db;
  Statement s(db, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
  s.bind(1, id_).bind(2, static_cast<int64_t>(index));
  int rc = s.step();
  if (rc == SQLITE_DONE) return kRegNoMoreItems;
  if (rc != SQLITE_ROW) return store.fail(db, rc);
  name = s.text(0);
  if (value) {
    value->type = static_cast<RegValueType>(s.int64(1));
    value->data = s.blob(2);
  }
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

RegStatus RegKey::countValues(uint32_t& count) const {
  ValuesAccess values = lockValues(0);
  if (values.status != kRegOk) return values.status;
  RegistryStore& store = *values.store;
  sqlite3* db = values.db;
  Statement s(db, "SELECT count(*) FROM vals WHERE key=?1");
  s.bind(1, id_);
  if (s.step() != SQLITE_ROW) return store.fail(db, sqlite3_errcode(db));
  count = static_cast<uint32_t>(s.int64(0));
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
  if (current == acl) return kRegOk;
  // Copy the values to the file the new list names, switch the list, then
  // drop the old copies: an interruption leaves a stale copy in the file not
  // in use, never a key without its values.
  sqlite3* from = store.valuesDb(current);
  sqlite3* to = store.valuesDb(acl);
  if (!store.exec(to, "BEGIN IMMEDIATE")) return store.fail(to, sqlite3_errcode(to));
  {
    Statement clear(to, "DELETE FROM vals WHERE key=?1");
    clear.bind(1, id_);
    int rc = clear.step();
    if (rc != SQLITE_DONE) {
      store.exec(to, "ROLLBACK");
      return store.fail(to, rc);
    }
    Statement read(from, "SELECT name, fold, type, data FROM vals WHERE key=?1 ORDER BY rowid");
    read.bind(1, id_);
    while ((rc = read.step()) == SQLITE_ROW) {
      Statement write(to, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
      write.bind(1, id_).bind(2, read.text(0)).bind(3, read.text(1)).bind(4, read.int64(2)).bindBlob(5, read.blob(3));
      int wrc = write.step();
      if (wrc != SQLITE_DONE) {
        store.exec(to, "ROLLBACK");
        return store.fail(to, wrc);
      }
    }
    if (rc != SQLITE_DONE) {
      store.exec(to, "ROLLBACK");
      return store.fail(from, rc);
    }
  }
  if (RegStatus failure = store.commit(to); failure != kRegOk) return failure;
  Statement update(store.admin(), "UPDATE keys SET acl=?1 WHERE id=?2");
  update.bind(1, static_cast<int64_t>(acl)).bind(2, id_);
  int rc = store.writeOne(store.admin(), update);
  if (rc != SQLITE_DONE) return store.fail(store.admin(), rc);
  Statement drop(from, "DELETE FROM vals WHERE key=?1");
  drop.bind(1, id_);
  store.writeOne(from, drop);  // a stale copy in the unused file is harmless
  return kRegOk;
}

RegStatus RegKey::deleteSubTree(const std::string& subPath) const {
  if (!registry_) return kRegInvalidParameter;
  return deleteKeyTree(hive_, path_ + "\\" + subPath, registry_);
}

RegStatus deleteKeyTree(RegHive hive, const std::string& path, Registry* registry) {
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
  const char* subtree =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent=tree.id) ";
  sqlite3* db = store.admin();
  if (!store.exec(db, "BEGIN IMMEDIATE")) return store.fail(db, sqlite3_errcode(db));
  // Values of every-user keys live in the shared file; collect their ids
  // before the keys go.
  std::vector<int64_t> ids;
  {
    Statement collect(db, (std::string(subtree) + "SELECT id FROM tree").c_str());
    collect.bind(1, id);
    while (collect.step() == SQLITE_ROW) ids.push_back(collect.int64(0));
  }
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
  if (RegStatus failure = store.commit(db); failure != kRegOk) return failure;
  // Key ids are never reused, so shared values left behind by a failure here
  // can never reappear under another key.
  sqlite3* shared = store.shared();
  if (store.exec(shared, "BEGIN IMMEDIATE")) {
    for (int64_t gone : ids) {
      Statement s(shared, "DELETE FROM vals WHERE key=?1");
      s.bind(1, gone);
      s.step();
    }
    store.exec(shared, "COMMIT");
  }
  return kRegOk;
}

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
  if (everyUserWrites) key.setAcl(KeyAcl::EveryUserReadWrite);
  if (reduced) return key.open(RegHive::LocalMachine, path, kKeyAllAccess, registry) == kRegOk;
  return true;
}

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
