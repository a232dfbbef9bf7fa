/*
 * Opens a path read-only and refuses anything but a regular file. When root acts for another user,
 * a forked child takes on that user's groups, gid and uid and does the open, then sends the errno
 * and the descriptor back as one message over a socket pair; the parent reaps the child before
 * returning, and any descriptor returned has O_NONBLOCK cleared.
 */
#include "platform/user_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vellora::platform {

namespace {

// Opens and checks; the errno value, 0 with `fd` set on success. Only
// async-signal-safe calls: the child of a fork runs it too.
int openRegular(const char* path, int extraFlags, int& fd) {
  fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
  if (fd < 0) return errno;
  struct stat st {};
  // fstat checks the descriptor actually opened, not the path again, so the file checked is the
  // one kept.
  int error = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (error) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

// One message: the errno value, with the descriptor attached when it is 0.
void sendResult(int socket, int error, int fd) {
  iovec data{&error, sizeof error};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE in the child.
  while (sendmsg(socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The result the child sent; EIO when it sent none (it died).
int receiveResult(int socket, UniqueFd& fd) {
  // Preset so that an empty read (the child exited without sending, recvmsg returns 0) or a short
  // one yields EIO.
  int error = EIO;
  iovec data{&error, sizeof error};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof error)) return EIO;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header), sizeof received);
      fd.reset(received);
    }
  }
  // A success without a descriptor becomes EIO, and a descriptor that arrives with an error is
  // closed.
  if (error == 0 && !fd) return EIO;
  if (error != 0) fd.reset();
  return error;
}

std::vector<gid_t> groupsOf(const RunAsUser& user) {
  // getgrouplist returns -1 and sets count to the size it needs when 64 is too few; a second
  // failure leaves the list empty, which falls back to the primary gid alone.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  if (groups.empty()) groups.push_back(user.gid);
  return groups;
}

int openInChildAs(const std::string& path, const RunAsUser& user, int extraFlags, UniqueFd& fd) {
  // getgrouplist is not among the async-signal-safe calls, so the list is built before fork.
  const std::vector<gid_t> groups = groupsOf(user);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
  UniqueFd ours(pair[0]), theirs(pair[1]);
  pid_t child = fork();
  if (child < 0) return errno;
  if (child == 0) {
    int opened = -1;
    // Groups, then gid, then uid: once setresuid drops root, the group calls would be refused. Any
    // failure still sends EPERM.
    int error = EPERM;
    if (setgroups(groups.size(), groups.data()) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
        setresuid(user.uid, user.uid, user.uid) == 0)
      error = openRegular(path.c_str(), extraFlags, opened);
    sendResult(theirs.get(), error, opened);
    // _exit skips atexit handlers and stdio flushing of state copied from the parent.
    _exit(0);
  }
  // The parent drops its copy of the child's end so recvmsg sees end of file if the child dies
  // without sending.
  theirs.reset();
  int error = receiveResult(ours.get(), fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return error;
}

}  // namespace

UniqueFd openRegularFileAs(const std::string& path, const RunAsUser& user, int extraFlags, int* error) {
  UniqueFd fd;
  int failure = 0;
  // A child is used only when this process is root and acts for a valid non-root user.
  if (user.valid && user.uid != 0 && geteuid() == 0) {
    failure = openInChildAs(path, user, extraFlags, fd);
  } else {
    int opened = -1;
    failure = openRegular(path.c_str(), extraFlags, opened);
    fd.reset(opened);
  }
  // Regular files never block; later readers need not know it was opened so.
  if (fd) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (error) *error = failure;
  return fd;
}

}  // namespace vellora::platform
