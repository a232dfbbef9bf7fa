/*
 * Implements a named auto-reset event over a Unix stream socket in a shared folder. The creator
 * takes an exclusive flock on "<name>.lock", binds and listens on the socket "<name>", and in wait
 * accepts connections from its own uid or root, treating any 'S' byte as a signal. An opener
 * connects, reads the creator's uid through SO_PEERCRED, and set sends one 'S' and closes,
 * reconnecting on the next set. A creator's own set only raises the flag, and each successful wait
 * clears it.
 */
#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine_root.h"

namespace vellora::platform {

namespace {

// Accepted connections held at once; beyond this the oldest is closed to make room.
constexpr std::size_t kMaxPendingConnections = 64;
// How long connectFresh keeps retrying a connect that fails with EAGAIN or EINTR.
constexpr int kConnectPatienceMs = 2000;

long monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The socket address of `file` in the folder open as `dirFd`: the plain path
// when it fits, else the same place reached through /proc/self/fd.
bool makeAddress(const std::string& folder, int dirFd, const std::string& file, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string path = folder + "/" + file;
  // sun_path holds 108 bytes on Linux; a longer path is reached through the directory descriptor,
  // e.g. "/proc/self/fd/5/name".
  if (path.size() >= sizeof address->sun_path) path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + file;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peerUid(int fd, uid_t* uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  return true;
}

// A missing folder or socket, or a socket nobody listens on (ECONNREFUSED), reads as NotFound.
EventStatus statusFor(int error) {
  switch (error) {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR: return EventStatus::NotFound;
    case EACCES:
    case EPERM: return EventStatus::AccessDenied;
    default: return EventStatus::Failed;
  }
}

}  // namespace

std::string eventFileName(const std::string& rawName) {
  std::string name = rawName;
  auto hasPrefix = [&](const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (name.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(name[k])) != prefix[k]) return false;
    return true;
  };
  // The Windows namespace prefixes are matched case-insensitively and dropped, so Global\Ready and
  // Ready name the same file.
  if (hasPrefix("global\\"))
    name.erase(0, 7);
  else if (hasPrefix("local\\"))
    name.erase(0, 6);
  std::string file;
  for (unsigned char c : name) {
    // Separators, '%' and control bytes become %XX, e.g. "a/b" gives "a%2Fb"; escaping '%' itself
    // keeps two different names from mapping to one file.
    if (c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      file += hex;
    } else {
      file += static_cast<char>(c);
    }
  }
  // Names that come out empty, "." or "..", or longer than 200 bytes, are replaced by a 64-bit
  // FNV-1a hash of the raw name, prefix included.
  if (file.empty() || file == "." || file == ".." || file.size() > 200) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : rawName) hash = (hash ^ c) * 1099511628211ULL;
    char text[24];
    // "event-" plus 16 hex digits and the terminator is 23 bytes, within the 24-byte buffer.
    std::snprintf(text, sizeof text, "event-%016llx", static_cast<unsigned long long>(hash));
    file = text;
  }
  return file;
}

std::string sharedEventsFolder() { return runtimeRoot() + "/events"; }

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& folder, const std::string& name,
                                               EventStatus* status) {
  EventStatus dummy;
  EventStatus& result = status ? *status : dummy;
  std::unique_ptr<NamedEvent> event(new NamedEvent);
  event->creator_ = true;
  // acceptPending later admits only this uid or root.
  event->creatorUid_ = geteuid();
  event->fileName_ = eventFileName(name);
  event->path_ = folder + "/" + event->fileName_;
  event->dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (event->dirFd_ < 0) {
    result = statusFor(errno);
    return nullptr;
  }
  const std::string& file = event->fileName_;
  // O_NOFOLLOW makes the open fail when the lock file is a symlink.
  event->lockFd_ =
      openat(event->dirFd_, (file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (event->lockFd_ < 0) {
    result = statusFor(errno);
    return nullptr;
  }
  // The non-blocking exclusive lock decides who owns the name: a live creator holding it gives
  // AlreadyExists. The lock lasts until the destructor closes lockFd_.
  if (flock(event->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? EventStatus::AlreadyExists : EventStatus::Failed;
    return nullptr;
  }
  // We own the name now: whatever socket is there was left by a dead creator.
  struct stat st {};
  if (fstatat(event->dirFd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Anything at the name that is not a socket is left in place, and creation fails.
    if (!S_ISSOCK(st.st_mode) || unlinkat(event->dirFd_, file.c_str(), 0) != 0) {
      result = EventStatus::Failed;
      return nullptr;
    }
  }
  sockaddr_un address;
  if (!makeAddress(folder, event->dirFd_, file, &address)) {
    result = EventStatus::Failed;
    return nullptr;
  }
  event->fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Non-blocking, so accept4 in acceptPending returns at once when no connection is queued.
  if (event->fd_ < 0 || bind(event->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    result = statusFor(errno);
    return nullptr;
  }
  // Who may connect is decided by the folder's permissions and the peer
  // check, not by the socket file's mode.
  fchmodat(event->dirFd_, file.c_str(), 0666, 0);
  // The inode is recorded so the destructor removes only the socket this event bound.
  if (fstatat(event->dirFd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) event->socketInode_ = st.st_ino;
  // Connections queue in the backlog until the creator's next wait accepts them.
  if (listen(event->fd_, 128) != 0) {
    result = statusFor(errno);
    return nullptr;
  }
  result = EventStatus::Ok;
  return event;
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& folder, const std::string& name,
                                             EventStatus* status) {
  EventStatus dummy;
  EventStatus& result = status ? *status : dummy;
  std::unique_ptr<NamedEvent> event(new NamedEvent);
  event->fileName_ = eventFileName(name);
  event->path_ = folder + "/" + event->fileName_;
  event->dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (event->dirFd_ < 0) {
    result = statusFor(errno);
    return nullptr;
  }
  errno = 0;
  if (!event->connectFresh()) {
    // An error left in errno is mapped, e.g. ECONNREFUSED to NotFound; zero gives Failed.
    result = errno ? statusFor(errno) : EventStatus::Failed;
    return nullptr;
  }
  if (!peerUid(event->fd_, &event->creatorUid_)) {
    result = EventStatus::Failed;
    return nullptr;
  }
  result = EventStatus::Ok;
  return event;
}

bool NamedEvent::connectFresh() {
  sockaddr_un address;
  // The folder is recovered by cutting "/" and the file name off the end of path_.
  if (!makeAddress(path_.substr(0, path_.size() - fileName_.size() - 1), dirFd_, fileName_, &address)) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  long deadline = monotonicMs() + kConnectPatienceMs;
  for (;;) {
    // A non-blocking connect on a Unix socket fails with EAGAIN when the listener's backlog is
    // full.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    // A full backlog: the creator is alive but busy; give it a moment.
    if ((errno == EAGAIN || errno == EINTR) && monotonicMs() < deadline) {
      timespec nap{0, 10 * 1000000L};
      // 10 ms naps allow about 200 tries within the 2000 ms patience.
      nanosleep(&nap, nullptr);
      continue;
    }
    // close may change errno, so the connect error is restored for the caller.
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

NamedEvent::~NamedEvent() {
  for (int fd : connections_) close(fd);
  if (creator_ && fd_ >= 0 && dirFd_ >= 0) {
    // Remove our socket unless something else has taken its place.
    struct stat st {};
    // Unlinked only while the name still refers to a socket with the inode recorded at creation,
    // and before the lock is released below.
    if (fstatat(dirFd_, fileName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_ino == socketInode_)
      unlinkat(dirFd_, fileName_.c_str(), 0);
  }
  if (fd_ >= 0) close(fd_);
  if (lockFd_ >= 0) close(lockFd_);  // releases the name
  if (dirFd_ >= 0) close(dirFd_);
}

bool NamedEvent::set() {
  // The creator signals itself without a socket; its next wait sees the flag.
  if (creator_) {
    signalled_ = true;
    return true;
  }
  // The first set after open uses the connection open made; each later one connects anew.
  if (fd_ < 0 && !connectFresh()) return false;
  const char byte = 'S';
  // MSG_NOSIGNAL turns a vanished creator into an error return instead of SIGPIPE.
  ssize_t n = send(fd_, &byte, 1, MSG_NOSIGNAL);
  // Closing after the byte lets the creator's read reach end of file and drop the connection.
  close(fd_);
  fd_ = -1;
  return n == 1;
}

void NamedEvent::acceptPending() {
  for (;;) {
    // Drains the queue until accept4 fails, e.g. with EAGAIN on the non-blocking listener.
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    uid_t uid = 0;
    // Peers other than the creator's uid or root are closed and counted in refused_.
    if (!peerUid(fd, &uid) || (uid != creatorUid_ && uid != 0)) {
      ++refused_;
      close(fd);
      continue;
    }
    if (connections_.size() >= kMaxPendingConnections) {
      close(connections_.front());
      connections_.erase(connections_.begin());
    }
    connections_.push_back(fd);
  }
}

void NamedEvent::readConnections() {
  // k advances only when the connection stays, since erasing shifts the next one into slot k.
  for (std::size_t k = 0; k < connections_.size();) {
    char buffer[64];
    bool closed = false;
    for (;;) {
      ssize_t n = read(connections_[k], buffer, sizeof buffer);
      if (n > 0) {
        // Several sets before one wait collapse into a single signal.
        if (std::memchr(buffer, 'S', static_cast<std::size_t>(n))) signalled_ = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // End of file or a real error closes the connection; EAGAIN means drained but still open.
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (closed) {
      close(connections_[k]);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
}

bool NamedEvent::wait(int timeoutMs) {
  // Only the creator can wait; an opener gets false at once.
  if (!creator_ || fd_ < 0) return false;
  // A negative timeout waits without limit, leaving the deadline unused.
  long deadline = timeoutMs < 0 ? 0 : monotonicMs() + timeoutMs;
  for (;;) {
    acceptPending();
    readConnections();
    // Auto-reset: the flag is cleared as the wait that sees it returns true.
    if (signalled_) {
      signalled_ = false;
      return true;
    }
    int left = -1;
    if (timeoutMs >= 0) {
      long remaining = deadline - monotonicMs();
      // The deadline is checked only after one pass of accepting and reading, so a zero timeout
      // still picks up signals already sent.
      if (remaining <= 0) return false;
      left = static_cast<int>(remaining);
    }
    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
    // Sleeps until the listener or a connection is readable or time runs out, then loops to accept
    // and read again; EINTR also loops.
    int r = poll(fds.data(), fds.size(), left);
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace vellora::platform
