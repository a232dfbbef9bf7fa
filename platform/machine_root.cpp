/*
 * Works out where machine-wide state, runtime sockets, per-user runtime folders and temporary
 * files go, from environment variables with fixed fallbacks, and creates directory trees. Every
 * variable is read through nonEmptyEnv, so an empty value counts as unset. Trailing slashes are
 * trimmed so callers can append "/name".
 */
#include "platform/machine_root.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

namespace vellora::platform {

namespace {

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

// A lone "/" is kept: "/srv//" becomes "/srv" and "/" stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string stateRoot() {
  if (const char* root = nonEmptyEnv("VELLORA_ROOT")) return withoutTrailingSlash(root);
  return "/var/lib/vellora";
}

std::string runtimeRoot() {
  if (const char* root = nonEmptyEnv("VELLORA_ROOT")) return withoutTrailingSlash(root) + "/run";
  return "/run/vellora";
}

std::string userRuntimeBase() {
  if (const char* configured = nonEmptyEnv("VELLORA_USER_RUNTIME_BASE"))
    return withoutTrailingSlash(configured);
  // With a private VELLORA_ROOT and no explicit base, the empty result makes userRuntimeDirectory
  // return empty.
  return nonEmptyEnv("VELLORA_ROOT") ? std::string() : std::string("/run/user");
}

std::string userRuntimeDirectory(unsigned uid) {
  const std::string base = userRuntimeBase();
  if (base.empty()) return {};
  const std::string folder = base + "/" + std::to_string(uid);
  struct stat st {};
  // lstat, not stat, so a symlink in the folder's place is rejected; any group or other permission
  // bit fails, e.g. 0750 fails and 0700 passes.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return {};
  return folder;
}

std::string systemDirectory() { return stateRoot() + "/system"; }

std::string tempDirectory() {
  // dir is never empty here because nonEmptyEnv rejects empty values, so back() always has a
  // character to read.
  std::string dir = nonEmptyEnv("TMPDIR") ? nonEmptyEnv("TMPDIR") : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st {};
  // An existing path succeeds only when it is a directory; a regular file there gives false.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string::size_type slash = path.find_last_of('/');
  // Parents are created first; slash > 0 stops at the root, so "/a/b" recurses to "/a" and no
  // further.
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash), mode)) return false;
  if (mkdir(path.c_str(), mode) == 0) return true;
  // mkdir can fail with EEXIST when the directory appeared between stat and mkdir; that still
  // counts as success if it is a directory.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vellora::platform
