#include "monitor/handoff.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor/monitor.h"
#include "monitor/process.h"
#include "monitor/strings.h"
#include "platform/machine_root.h"

namespace vellora::monitor {

namespace {

int windowsMajorVersion() {
  const char* v = std::getenv("VELLORA_WINVER");
  if (!v || !*v) return 6;
  std::string text = v;
  if (text == "95" || text == "98" || text == "me" || text == "nt4") return 4;
  return std::atoi(v);
}

// The socket's file name: the event name less a "Global\" prefix, with '/',
// '\', '%' and control bytes as %XX.
std::string eventFile(const std::string& name) {
  std::string rest = name;
  if (rest.rfind("Global\\", 0) == 0) rest.erase(0, 7);
  std::string file;
  for (unsigned char c : rest) {
    if (c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      file += hex;
    } else {
      file += static_cast<char>(c);
    }
  }
  return file;
}

bool usableUserName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20) return false;
  return true;
}

// Connects to the user's event. Only a listener of that user (or root) is
// trusted with a request. -1 when there is none.
int openEvent(const std::string& folder, const std::string& name, const UserIdentity& user) {
  std::string path = folder + "/" + eventFile(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  uid_t expected = user.valid ? user.uid : geteuid();
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || (peer.uid != expected && peer.uid != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string dispatcherEventName(const std::string& userName) {
  std::string name = "mailhopEvent13_" + userName;
  return windowsMajorVersion() >= 5 ? "Global\\" + name : name;
}

std::string dispatcherFolder(const std::string& userName) { return platform::runtimeRoot() + "/mailhop/" + userName; }

bool dispatcherHandOff(JobWindows* owner, const std::string& userName, const std::string& request) {
  UserIdentity user = lookUpIdentity(userName);
  int event = -1;
  if (usableUserName(userName)) event = openEvent(dispatcherFolder(userName), dispatcherEventName(userName), user);
  if (event < 0) {
    resourceMessageBox(owner, kStrNoDispatcher, kStrError, kMbOk);
    return false;
  }
  std::string path = dispatcherFolder(userName) + "/m23apdfj.tmp";
  int fd;
  {
    // Written as the user, never through a link.
    ActAsUser as(ownerToActAs(userName));
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    systemErrorBox(owner, errno, "Error opening file: " + path);
    close(event);
    return false;
  }
  // The request with its terminating NUL byte.
  ssize_t size = static_cast<ssize_t>(request.size() + 1);
  bool written = ::write(fd, request.c_str(), static_cast<size_t>(size)) == size;
  int writeError = errno;
  if (::close(fd) != 0) written = false;
  if (!written) systemErrorBox(owner, writeError, "error writing to file");
  if (written) {
    const char set = 'S';
    ssize_t ignored = send(event, &set, 1, MSG_NOSIGNAL);
    (void)ignored;
  }
  close(event);
  return true;
}

}  // namespace vellora::monitor
