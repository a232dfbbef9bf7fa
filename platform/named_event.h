// Named automatic-reset events between processes.
//
// Design notes
// 1. An event is a UNIX domain stream socket in a folder the caller chooses
//    (the per-user dispatcher folder, or sharedEventsFolder()). The creator
//    binds and listens; it alone waits. Everyone else opens it by name.
// 2. The creator also holds an exclusive lock on "<socket>.lock" for its
//    whole life. Creating a name whose lock is held gives AlreadyExists; a
//    socket left behind by a creator that died is replaced. The lock file
//    itself is never removed, so two creators can never both believe they
//    own the name.
// 3. Open = connect. It succeeds only while the creator lives (a dead
//    creator's socket refuses the connection). Set = send one byte 'S' on a
//    connection (the open one the first time, a new one after that).
//    Connecting alone is not a set.
// 4. Wait drains every connection and byte that has arrived: any number of
//    sets before one wait wake it once; a set after the wait returned wakes
//    the next one. That is automatic reset.
// 5. The creator counts a set only from its own user or root, checked with
//    the peer's credentials (SO_PEERCRED); other peers are dropped and
//    counted in refusedSets(). An opener can in turn see who created the
//    event (creatorUid) before trusting it with a request.
// 6. Names: a "Global\" or "Local\" prefix is dropped (this system has one
//    namespace per machine root); the rest is the socket's file name with
//    '/', '\', '%' and control bytes written as %XX. A name too long for a
//    file name is replaced by a hash of it. Socket paths longer than
//    sun_path are reached through /proc/self/fd.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vellora::platform {

enum class EventStatus { Ok, AlreadyExists, NotFound, AccessDenied, Failed };

class NamedEvent {
 public:
  // Creates an event, not set, in an existing folder. Null with the reason
  // in `status` when it cannot (AlreadyExists: its creator lives).
  static std::unique_ptr<NamedEvent> create(const std::string& folder, const std::string& name,
                                            EventStatus* status = nullptr);
  // Opens an event whose creator lives; null (NotFound) when there is none.
  static std::unique_ptr<NamedEvent> open(const std::string& folder, const std::string& name,
                                          EventStatus* status = nullptr);

  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Sets the event. True when the set reached the creator's socket.
  bool set();
  // Creator only: waits until the event is set and resets it. timeoutMs < 0
  // waits without limit. False on timeout (or on an opened handle).
  bool wait(int timeoutMs = -1);

  bool isCreator() const { return creator_; }
  // The creator's user: this process's for a creator, the listener's peer
  // credentials for an opened event.
  uid_t creatorUid() const { return creatorUid_; }
  // Sets dropped because they came from another user.
  unsigned refusedSets() const { return refused_; }
  const std::string& socketPath() const { return path_; }

 private:
  NamedEvent() = default;
  bool connectFresh();
  void acceptPending();
  void readConnections();

  bool creator_ = false;
  int fd_ = -1;  // creator: listening socket; opener: unused connection or -1
  int lockFd_ = -1;
  int dirFd_ = -1;
  std::string path_;
  std::string fileName_;
  uid_t creatorUid_ = 0;
  bool signalled_ = false;
  unsigned refused_ = 0;
  std::vector<int> connections_;
  ino_t socketInode_ = 0;
};

// File name of an event's socket inside its folder.
std::string eventFileName(const std::string& name);

// <runtime root>/events: the place for events that belong to no user.
std::string sharedEventsFolder();

}  // namespace vellora::platform
