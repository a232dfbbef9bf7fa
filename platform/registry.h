// The registry store: the machine's hierarchical key/value settings, the
// replacement for HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT) on this system.
//
// Design notes
// 1. `registry.db` under the machine root holds every key, its access list,
//    and the machine's values of every key; only the administrator can
//    write that file (mode 0644, rollback journal, so users who may only
//    read it never need to create files beside it). The access list is
//    enforced by the file system, not only by this library.
// 2. The administrator of a machine root is root, or the owner of
//    `registry.db` (a private root made by a user for tests or a demo is that
//    user's to administer).
// 3. Keys whose access list lets every user write values (the port, printer
//    and archive client keys) have layers: the machine's values (written by
//    the administrator and the installer: the defaults) and, over them, each
//    user's own values in `<root>/users/<uid>/settings.db`. The folder
//    `<root>/users` is made by the administrator (mode 1777, or by a user who
//    can write the root); `<root>/users/<uid>` is made by that user, mode
//    0700; the file is the user's, mode 0600, rollback journal. Values in a
//    layer are stored by the key's path, so they survive a key that is
//    deleted and made again (as a user's preferences survive a reinstall).
// 4. Reads and writes of every-user keys are made for one user, the
//    *settings user*: the innermost ScopedSettingsUser of the calling thread,
//    else the process's effective uid, taken when the key is opened. For the
//    administrator (uid 0, or the owner of `registry.db`) that means the
//    machine's values only, read and written; for anyone else a read sees
//    the user's layer over the machine's values and a write goes to the
//    user's layer (made on first write). Deleting a value deletes the user's
//    own value only: the machine's value, if any, shows through again (a
//    delete of a value only the machine has is refused, kRegAccessDenied).
//    A root host acting for a job's owner sets a ScopedSettingsUser for the
//    owner; it then reaches the owner's layer with the owner's file-system
//    identity (setfsuid, this thread only), so it can read or change nothing
//    there that the owner could not. A job owned by root reads the machine's
//    values only. A process that is neither root nor the settings user cannot
//    open that user's layer and reads the machine's values.
// 5. A layer is opened through its folder (O_NOFOLLOW|O_DIRECTORY, checked
//    with fstat) and the file is opened by SQLite with SQLITE_OPEN_NOFOLLOW.
//    A layer whose folder or file is not the user's, is a link, can be
//    written by group or others, or is damaged is ignored: reads see the
//    machine's values and a warning goes to standard error (once per
//    process and cause) and to lastError(); a write to it fails and says
//    why. A user's layer is only ever read for that user, so no user can
//    change what another user's (or root's) jobs do, nor stop them by
//    locking or damaging a file: each user's reads touch `registry.db` and
//    their own layer only.
// 6. Key paths and value names compare without regard to (ASCII) case and
//    keep the spelling they were created with. Paths use '\' between keys.
// 7. Every write is one short transaction; writers in several processes wait
//    for each other (busy timeout) and none is lost.
// 8. A store that exists but cannot be read, or is damaged, is an error that
//    says so; it is never treated as an empty store. An old store's
//    `shared/registry-shared.db` (every user's values in one world-writable
//    file) is not read any more and its values are not imported: anyone
//    could have written them. The administrator is warned once per process.
//
// Results are Win32-style status codes, so code that follows the registry
// calls of the Windows system reads naturally.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_errors.h"

namespace vellora::platform {

using RegStatus = long;
inline constexpr RegStatus kRegOk = kErrorSuccess;
inline constexpr RegStatus kRegNotFound = kErrorFileNotFound;
inline constexpr RegStatus kRegAccessDenied = kErrorAccessDenied;
inline constexpr RegStatus kRegInvalidParameter = kErrorInvalidParameter;
inline constexpr RegStatus kRegMoreData = kErrorMoreData;
inline constexpr RegStatus kRegNoMoreItems = kErrorNoMoreItems;
inline constexpr RegStatus kRegStoreError = kErrorBadDatabase;
inline constexpr RegStatus kRegKeyDeleted = kErrorKeyDeleted;

enum class RegHive { LocalMachine, ClassesRoot };

enum RegValueType : uint32_t { kRegNone = 0, kRegSz = 1, kRegBinary = 3, kRegDword = 4 };

// Access rights, with the Win32 bit values.
enum RegAccess : uint32_t {
  kKeyQueryValue = 0x0001,
  kKeySetValue = 0x0002,
  kKeyCreateSubKey = 0x0004,
  kKeyEnumerateSubKeys = 0x0008,
  kKeyDelete = 0x10000,
  kKeyWriteAcl = 0x40000,  // WRITE_DAC
  kKeyRead = kKeyQueryValue | kKeyEnumerateSubKeys,
  kKeyWrite = kKeySetValue | kKeyCreateSubKey,
  kKeyAllAccess = kKeyRead | kKeyWrite | kKeyDelete | kKeyWriteAcl,
};

// A key's access list. Administrators always have full control.
enum class KeyAcl : int {
  AdministratorsOnly = 0,  // users may read
  EveryUserReadWrite = 1,  // users may read and write values
};

// Where a value that a read returns comes from.
enum class RegSource { Machine, User };

// The user this thread's reads and writes of every-user keys are made for
// (design note 4): the innermost ScopedSettingsUser, else the effective uid.
uid_t settingsUser();

// For as long as it lives, keys this thread opens read and write the values
// of `uid` (the machine's only for uid 0). RAII and per thread: a host that
// acts for a job's owner sets one around the job's calls into the monitor,
// on the thread that makes them. Scopes nest; each restores the one before.
class ScopedSettingsUser {
 public:
  explicit ScopedSettingsUser(uid_t uid);
  ~ScopedSettingsUser();
  ScopedSettingsUser(const ScopedSettingsUser&) = delete;
  ScopedSettingsUser& operator=(const ScopedSettingsUser&) = delete;

 private:
  bool hadPrevious_ = false;
  uid_t previous_ = 0;
};

struct RegValue {
  RegValueType type = kRegNone;
  std::vector<uint8_t> data;

  // REG_SZ data up to its first NUL.
  std::string text() const;
  // REG_DWORD data (little endian); 0 when the data is shorter than 4 bytes.
  uint32_t dword() const;
  static RegValue fromText(const std::string& text);  // with the terminating NUL
  static RegValue fromDword(uint32_t value);
};

class RegistryStore;
class Registry;
// Deletes a key and its whole subtree (administrator only) in a given store.
RegStatus deleteKeyTree(RegHive hive, const std::string& path, Registry* registry);

// An open registry store. Opened once per machine root and process and kept
// for the process's lifetime; safe to use from several threads.
class Registry {
 public:
  // The store of platform::stateRoot(), opened (or created, for the
  // administrator) on first use. Returns null and sets `error` when the store
  // cannot be opened; the message names the file and the reason.
  static Registry* machine(std::string* error = nullptr);
  // The store of a given state root.
  static Registry* atRoot(const std::string& root, std::string* error = nullptr);

  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::string& root() const;
  // True when the caller administers this store (root, or the store's owner).
  bool callerIsAdministrator() const;
  // True when `uid` reads and writes the machine's values (uid 0, or the
  // store's owner): such a user has no layer.
  bool isMachineUser(uid_t uid) const;
  // The file of `uid`'s layer: <root>/users/<uid>/settings.db.
  std::string layerPath(uid_t uid) const;
  // The last store-level failure or layer warning of this process (damaged
  // file, I/O error, a layer ignored and why).
  std::string lastError() const;

 private:
  friend class RegKey;
  friend RegStatus deleteKeyTree(RegHive, const std::string&, Registry*);
  explicit Registry(std::unique_ptr<RegistryStore> store);
  std::unique_ptr<RegistryStore> store_;
};

// An open key. Closed when destroyed.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() = default;
  RegKey(RegKey&&) noexcept = default;
  RegKey& operator=(RegKey&&) noexcept = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key with the rights asked for; kRegAccessDenied when
  // the key's access list does not grant them to the caller.
  RegStatus open(RegHive hive, const std::string& path, uint32_t access, Registry* registry = nullptr);
  // Opens the key, creating it and any missing parents first (which takes
  // the right to create subkeys). `created` tells whether it was new.
  RegStatus create(RegHive hive, const std::string& path, uint32_t access, bool* created = nullptr,
                   Registry* registry = nullptr);
  // Opens a subkey of this key.
  RegStatus openSubKey(const std::string& path, uint32_t access, RegKey& out) const;
  void close();
  bool isOpen() const { return registry_ != nullptr; }
  const std::string& path() const { return path_; }
  uint32_t access() const { return access_; }
  // The user whose values this handle reads and writes (settingsUser() when
  // it was opened).
  uid_t user() const { return user_; }

  // Every-user keys: the settings user's value, else the machine's;
  // `source` says which.
  RegStatus queryValue(const std::string& name, RegValue& value, RegSource* source = nullptr) const;
  RegStatus queryText(const std::string& name, std::string& text) const;  // REG_SZ only
  RegStatus queryDword(const std::string& name, uint32_t& value) const;   // REG_DWORD only
  RegStatus setValue(const std::string& name, const RegValue& value) const;
  RegStatus setText(const std::string& name, const std::string& text) const;
  RegStatus setDword(const std::string& name, uint32_t value) const;
  RegStatus deleteValue(const std::string& name) const;

  // Writes and deletes go to the settings user's layer, or to the machine's
  // values (design note 4).

  // Enumeration by index, as RegEnumKeyEx / RegEnumValue: kRegNoMoreItems
  // past the end. Subkeys come in case-insensitive name order, values in the
  // order they were first written: the machine's (each shown with the
  // user's value where the user has one), then the user's own others.
  RegStatus enumSubKey(uint32_t index, std::string& name) const;
  RegStatus enumValue(uint32_t index, std::string& name, RegValue* value = nullptr,
                      RegSource* source = nullptr) const;
  RegStatus countSubKeys(uint32_t& count) const;
  RegStatus countValues(uint32_t& count) const;

  // Deletes a subkey with everything under it (administrator only).
  RegStatus deleteSubTree(const std::string& subPath) const;

  RegStatus getAcl(KeyAcl& acl) const;
  // Needs kKeyWriteAcl. The machine's values stay; users' layers apply to
  // the key while its list lets every user write values.
  RegStatus setAcl(KeyAcl acl) const;

 private:
  struct Entry;
  // The values a read sees, in enumeration order.
  RegStatus readAll(std::vector<Entry>& entries) const;
  // Whether writes and reads of this key go to the user's layer; kRegOk or
  // why the key cannot be used.
  RegStatus usesLayer(bool& layered) const;
  // Becomes the opened key (for the current settings user).
  void adopt(Registry* registry, int64_t id, RegHive hive, const std::string& path, uint32_t access);

  Registry* registry_ = nullptr;
  int64_t id_ = 0;
  RegHive hive_ = RegHive::LocalMachine;
  std::string path_;
  uint32_t access_ = 0;
  uid_t user_ = 0;
};

// Opens a key that settings live in, the way every reader and writer of
// settings does: creates it when missing, or opens it, with full access;
// failing that, opens it with the right to change its access list. A key
// that ordinary users write (`everyUserWrites`) then gets the access list
// that gives it users' layers. A caller that may do neither (an ordinary
// user) still gets the key with the rights its access list grants (read,
// and write their own values). False when the key cannot be opened.
bool openSettingsKey(RegKey& key, const std::string& path, bool everyUserWrites,
                     Registry* registry = nullptr);

// Deletes a key and its whole subtree (administrator only) in the machine store.
inline RegStatus deleteKeyTree(RegHive hive, const std::string& path) {
  return deleteKeyTree(hive, path, nullptr);
}

// A one-line English text for a status code.
const char* regStatusText(RegStatus status);

}  // namespace vellora::platform
