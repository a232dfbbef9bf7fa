#include "mail/dispatcher_handoff.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "mail/request_syntax.h"
#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/system_info.h"
#include "platform/user_account.h"

namespace vellora::mail {

using platform::NamedEvent;

namespace {

constexpr std::size_t kMaxCommandFileRead = 64 * 1024;

// A dispatcher folder a writer may trust for `uid`: a real directory (not a
// link) owned by that user or root, writable by nobody else.
bool folderIsTrusted(const std::string& folder, uid_t uid) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != uid && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the dispatcher event of `userName` and checks who created it.
std::unique_ptr<NamedEvent> openUserEvent(const std::string& folder, const std::string& userName, uid_t uid) {
  auto event = NamedEvent::open(folder, dispatcherEventName(userName));
  if (event && event->creatorUid() != uid && event->creatorUid() != 0) return nullptr;
  return event;
}

}  // namespace

std::string dispatcherEventName(const std::string& userName) {
  platform::WindowsVersion version;
  bool global = platform::windowsVersion(version) && version.major >= 5;
  return std::string(global ? "Global\\" : "") + kDispatcherEventBase + "_" + userName;
}

std::string dispatcherRoot() { return platform::runtimeRoot() + "/mailhop"; }

namespace {

constexpr char kPrivateFolderName[] = "vellora-mailhop";

// The dispatcher folder inside the user's own runtime folder; empty when the
// user has none.
std::string privateDispatcherFolder(uid_t uid) {
  const std::string runtime = platform::userRuntimeDirectory(uid);
  return runtime.empty() ? std::string() : runtime + "/" + kPrivateFolderName;
}

}  // namespace

std::string dispatcherFolder(const std::string& userName) {
  uid_t uid = 0;
  if (platform::isUsableUserName(userName) && platform::lookUpUser(userName, &uid)) {
    std::string folder = privateDispatcherFolder(uid);
    if (!folder.empty()) return folder;
  }
  return dispatcherRoot() + "/" + userName;
}

std::string commandFilePath(const std::string& userName) {
  return dispatcherFolder(userName) + "/" + kCommandFileName;
}

std::string mailRequest(const std::string& pdfPath, const std::string& portName) {
  return sendFileOption(pdfPath) + " -port=\"" + portName + "\"";
}

std::string commandRequest(const std::string& portName, const std::string& commandLine) {
  return "-port=\"" + portName + "\" -cmd=" + commandLine;
}

std::string monitorRequestBytes(const std::string& request) { return request + std::string(1, '\0'); }

std::string clientRequestBytes(const std::string& commandLine) { return commandLine + "\r\n"; }

Handoff handOffRequest(const std::string& userName, const std::string& requestBytes) {
  Handoff handoff;
  uid_t uid = 0;
  if (!platform::isUsableUserName(userName) || !platform::lookUpUser(userName, &uid)) return handoff;
  std::string folder = dispatcherFolder(userName);
  handoff.commandFile = folder + "/" + kCommandFileName;
  if (!folderIsTrusted(folder, uid)) return handoff;
  std::unique_ptr<NamedEvent> event = openUserEvent(folder, userName, uid);
  if (!event) return handoff;

  platform::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    handoff.result = HandoffResult::FileNotCreated;
    handoff.error = errno;
    return handoff;
  }
  // A fresh file of our own beside the command file; the name only has to be
  // new, not secret: O_EXCL and the folder's permissions do the rest.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  platform::UniqueFd file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, ".%s.%d.%u.%ld", kCommandFileName, static_cast<int>(getpid()), counter++,
                  static_cast<long>(std::time(nullptr)));
    temp = name;
    file.reset(openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) break;
  }
  if (!file) {
    handoff.result = HandoffResult::FileNotCreated;
    handoff.error = errno;
    return handoff;
  }
  bool written = platform::writeAll(file.get(), requestBytes);
  int writeError = errno;
  // The request belongs to its user, as if the user had written it.
  if (geteuid() == 0 && uid != 0 && fchown(file.get(), uid, static_cast<gid_t>(-1)) != 0) {
    // Root-owned requests are accepted too; nothing to undo.
  }
  if (!file.close() && written) {
    written = false;
    writeError = errno;
  }
  if (written && renameat(dir.get(), temp.c_str(), dir.get(), kCommandFileName) != 0) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    unlinkat(dir.get(), temp.c_str(), 0);
    handoff.result = HandoffResult::FileNotWritten;
    handoff.error = writeError;
    return handoff;
  }
  dir.reset();
  // The writer has finished and closed the file before the event is set.
  handoff.result = event->set() ? HandoffResult::Delivered : HandoffResult::NoDispatcher;
  return handoff;
}

namespace {

// The shared folder of dispatcher folders: made by the installer, or by the
// first user who needs it; every user makes a folder in it, so it must be
// sticky if everyone may write it.
bool makeSharedDispatcherRoot(std::string* why) {
  const std::string root = dispatcherRoot();
  platform::makeDirectories(platform::runtimeRoot(), 0755);
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0) {
    if (mkdir(root.c_str(), 01777) == 0) chmod(root.c_str(), 01777);
    if (lstat(root.c_str(), &st) != 0) {
      *why = root + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode))
    *why = root + " is not a folder";
  else if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    *why = root + " is writable by everyone without the sticky bit";
  return why->empty();
}

}  // namespace

DispatcherMailbox::~DispatcherMailbox() = default;

bool DispatcherMailbox::open(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  user_ = platform::currentUserName();
  if (!platform::isUsableUserName(user_)) return fail("the user name \"" + user_ + "\" cannot name a folder");
  folder_ = privateDispatcherFolder(geteuid());
  if (folder_.empty()) {
    std::string why;
    if (!makeSharedDispatcherRoot(&why)) return fail(why);
    folder_ = dispatcherRoot() + "/" + user_;
  }
  struct stat st {};
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(folder_ + ": " + std::strerror(errno));
  dir_.reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_) return fail(folder_ + ": " + std::strerror(errno));
  if (fstat(dir_.get(), &st) != 0 || st.st_uid != geteuid())
    return fail(folder_ + " belongs to another user");
  if ((st.st_mode & 07777) != 0700 && fchmod(dir_.get(), 0700) != 0)
    return fail(folder_ + ": " + std::strerror(errno));
  return true;
}

std::unique_ptr<NamedEvent> DispatcherMailbox::createEvent(platform::EventStatus* status) const {
  return NamedEvent::create(folder_, dispatcherEventName(user_), status);
}

DispatcherMailbox::ReadResult DispatcherMailbox::read(std::string* text, std::string* why) const {
  text->clear();
  platform::UniqueFd file(
      openat(dir_.get(), kCommandFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    // Only a command file that is gone means "stop" (the installer deletes
    // it before it sets the event); one this user cannot open is one request
    // ignored, never the end of the dispatcher.
    if (errno == ENOENT) return ReadResult::Missing;
    if (why)
      *why = errno == ELOOP ? std::string("the command file is a link")
                            : std::string("the command file cannot be opened: ") + std::strerror(errno);
    return ReadResult::Ignored;
  }
  struct stat st {};
  ReadResult result = ReadResult::Request;
  if (fstat(file.get(), &st) != 0) {
    if (why) *why = std::string("the command file cannot be read: ") + std::strerror(errno);
    result = ReadResult::Ignored;
  } else if (!S_ISREG(st.st_mode)) {
    if (why) *why = "the command file is not a regular file";
    result = ReadResult::Ignored;
  } else if (st.st_uid != geteuid() && st.st_uid != 0) {
    if (why) *why = "the command file belongs to uid " + std::to_string(st.st_uid);
    result = ReadResult::Ignored;
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = "the command file is writable by others";
    result = ReadResult::Ignored;
  }
  if (result == ReadResult::Request) {
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < kMaxCommandFileRead) {
      ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (why) *why = std::string("the command file cannot be read: ") + std::strerror(errno);
        result = ReadResult::Ignored;
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > kMaxCommandFileRead) bytes.resize(kMaxCommandFileRead);
    *text = bytes.substr(0, std::strlen(bytes.c_str()));
  }
  return result;
}

bool stopDispatcher(const std::string& userName) {
  uid_t uid = 0;
  bool haveUser = platform::isUsableUserName(userName) && platform::lookUpUser(userName, &uid);
  std::string folder = haveUser ? dispatcherFolder(userName) : std::string();
  bool trusted = haveUser && folderIsTrusted(folder, uid);
  if (trusted) {
    platform::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir) unlinkat(dir.get(), kCommandFileName, 0);
  }
  // Older installations used fixed names for everyone's dispatcher.
  for (const char* old : {kDispatcherEventBase, "Local\\mailhopEvent13"}) {
    auto event = NamedEvent::open(platform::sharedEventsFolder(), old);
    if (event && event->set()) return true;
  }
  if (!trusted) return false;
  auto event = openUserEvent(folder, userName, uid);
  return event && event->set();
}

namespace {

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace

int stopAllDispatchers() {
  // Users with a folder in the shared root, and users whose own runtime
  // folder holds a dispatcher folder.
  std::set<std::string> users;
  for (const std::string& name : folderEntries(dispatcherRoot())) users.insert(name);
  const std::string base = platform::userRuntimeBase();
  for (const std::string& entry : base.empty() ? std::vector<std::string>() : folderEntries(base)) {
    if (entry.find_first_not_of("0123456789") != std::string::npos || entry.size() > 9) continue;
    const auto uid = static_cast<uid_t>(std::stoul(entry));
    const std::string folder = privateDispatcherFolder(uid);
    if (!folder.empty() && access(folder.c_str(), F_OK) == 0) users.insert(platform::userNameOf(uid));
  }
  int stopped = 0;
  for (const std::string& user : users)
    if (stopDispatcher(user)) ++stopped;
  return stopped;
}

}  // namespace vellora::mail
