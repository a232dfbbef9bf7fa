// The registry store: the machine's hierarchical key/value settings, the
// replacement for HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT) on this system.
//
// Design notes
// 1. Two SQLite files under the machine root. `registry.db` holds every key,
//    its access list, and the values of administrator-only keys; only the
//    administrator can write that file. `shared/registry-shared.db` holds the
//    values of keys whose access list lets every user read and write values;
//    every user can write that file. So the access list is enforced by the
//    file system, not only by this library: a user who bypasses the library
//    still cannot change an administrator-only key.
// 2. The administrator of a machine root is root, or the owner of
//    `registry.db` (a private root made by a user for tests or a demo is that
//    user's to administer).
// 3. Key paths and value names compare without regard to (ASCII) case and
//    keep the spelling they were created with. Paths use '\' between keys.
// 4. Every write is one short transaction; writers in several processes wait
//    for each other (busy timeout) and none is lost. The shared file runs in
//    WAL mode; the administrator file keeps a rollback journal so that users
//    who may only read it never need to create files beside it.
// 5. A store that exists but cannot be read, or is damaged, is an error that
//    says so; it is never treated as an empty store.
//
// Results are Win32-style status codes, so code that follows the registry
// calls of the Windows system reads naturally.
#pragma once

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
  AdministratorsOnly = 0,   // users may read
  EveryUserReadWrite = 1,   // users may read and write values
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
  // The last store-level failure of this process (damaged file, I/O error).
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

  RegStatus queryValue(const std::string& name, RegValue& value) const;
  RegStatus queryText(const std::string& name, std::string& text) const;   // REG_SZ only
  RegStatus queryDword(const std::string& name, uint32_t& value) const;    // REG_DWORD only
  RegStatus setValue(const std::string& name, const RegValue& value) const;
  RegStatus setText(const std::string& name, const std::string& text) const;
  RegStatus setDword(const std::string& name, uint32_t value) const;
  RegStatus deleteValue(const std::string& name) const;

  // Enumeration by index, as RegEnumKeyEx / RegEnumValue: kRegNoMoreItems
  // past the end. Subkeys come in case-insensitive name order, values in the
  // order they were first written.
  RegStatus enumSubKey(uint32_t index, std::string& name) const;
  RegStatus enumValue(uint32_t index, std::string& name, RegValue* value = nullptr) const;
  RegStatus countSubKeys(uint32_t& count) const;
  RegStatus countValues(uint32_t& count) const;

  // Deletes a subkey with everything under it (administrator only).
  RegStatus deleteSubTree(const std::string& subPath) const;

  RegStatus getAcl(KeyAcl& acl) const;
  // Needs kKeyWriteAcl. Values move with the key to the file its list names.
  RegStatus setAcl(KeyAcl acl) const;

 private:
  struct ValuesAccess;
  // Locks the store and finds the file holding this key's values, after
  // checking that the handle was opened with `right` (0: no right needed).
  ValuesAccess lockValues(uint32_t right) const;

  Registry* registry_ = nullptr;
  int64_t id_ = 0;
  RegHive hive_ = RegHive::LocalMachine;
  std::string path_;
  uint32_t access_ = 0;
};

// Opens a key that settings live in, the way every reader and writer of
// settings does: creates it when missing, or opens it, with full access;
// failing that, opens it with the right to change its access list. A key
// that ordinary users write (`everyUserWrites`) then gets the access list
// that lets every user read and write its values. A caller that may do
// neither (an ordinary user) still gets the key with the rights its access
// list grants. False when the key cannot be opened.
bool openSettingsKey(RegKey& key, const std::string& path, bool everyUserWrites, Registry* registry = nullptr);

// Deletes a key and its whole subtree (administrator only) in the machine store.
inline RegStatus deleteKeyTree(RegHive hive, const std::string& path) { return deleteKeyTree(hive, path, nullptr); }

// A one-line English text for a status code.
const char* regStatusText(RegStatus status);

}  // namespace vellora::platform
