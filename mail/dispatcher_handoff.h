// The dispatcher hand-off: how requests reach a user's resident mailhop.
// Three writers use it — the NT-family print monitor (on behalf of the
// job's owner), the mailhop client (for its own user) and the installer's
// stop sequence — and one reader, the resident mailhop.
//
// Design notes
// 1. Place. Each user has a dispatcher folder <runtime>/mailhop/<user name>/
//    (<runtime> = $VELLORA_ROOT/run, else /run/vellora), mode 0700, owned by
//    the user; <runtime>/mailhop itself is 1777 like /tmp. The folder holds
//    the command file "m23apdfj.tmp" and the socket of the user's event.
//    Nobody but the user and root can put anything there.
// 2. Event. Named "mailhopEvent13_<user>" ("Global\mailhopEvent13_<user>"
//    from Windows 2000 on), created by the resident mailhop in its folder.
//    It accepts sets from the user and root only (platform/named_event.h).
// 3. Writing a request (handOffRequest), in this order: the folder must be
//    the user's (not a link, owned by the user or root, writable by no one
//    else); the user's event must be open-able, and created by the user or
//    root; the request is written to a fresh file beside the command file
//    (O_EXCL, O_NOFOLLOW, mode 0600, given to the user when root writes it)
//    and renamed over the command file, so the reader never sees half a
//    request and a planted link can never redirect the write; then the event
//    is set. Without a live event nothing is written.
// 4. Reading (DispatcherMailbox::read): after each wake, the command file is
//    opened without following links and used only when it is a regular file
//    owned by the user or root and not writable by group or others; any
//    other file is ignored (the request is not carried out) and the
//    dispatcher goes on waiting. No file at all means stop.
// 5. The request's bytes keep the forms the writers have always used: the
//    monitor's text with one NUL byte after it, the client's command line
//    with CR LF after it. The dispatcher never deletes the command file.
// 6. Stopping (stopDispatcher): delete the command file, then set the event;
//    the dispatcher wakes, finds no file and ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/named_event.h"

namespace vellora::mail {

inline constexpr char kDispatcherEventBase[] = "mailhopEvent13";
inline constexpr char kCommandFileName[] = "m23apdfj.tmp";
inline constexpr char kDispatcherExecutable[] = "mailhop.exe";  // findProcessesByExecutable ignores ".exe"

// "mailhopEvent13_<user>", with "Global\" in front from Windows 2000 on (or
// when the version cannot be read at all: no prefix).
std::string dispatcherEventName(const std::string& userName);
// <runtime>/mailhop: the shared folder of dispatcher folders, for users
// without a runtime folder of their own.
std::string dispatcherRoot();
// The user's dispatcher folder: <user runtime folder>/vellora-mailhop when
// the user has a runtime folder of their own (platform/machine_root.h),
// which no other user can take first; else <runtime>/mailhop/<user>.
std::string dispatcherFolder(const std::string& userName);
// <dispatcher folder>/m23apdfj.tmp
std::string commandFilePath(const std::string& userName);

// The monitor's requests: "-sendfile=\"%s\" -port=\"%s\"" and
// "-port=\"%s\" -cmd=" followed by the command line.
std::string mailRequest(const std::string& pdfPath, const std::string& portName);
std::string commandRequest(const std::string& portName, const std::string& commandLine);
// The bytes each writer puts in the file: the monitor's request and one NUL
// byte; the client's command line and CR LF.
std::string monitorRequestBytes(const std::string& request);
std::string clientRequestBytes(const std::string& commandLine);

enum class HandoffResult {
  Delivered,       // written and the event set
  NoDispatcher,    // no live dispatcher of that user (nothing written)
  FileNotCreated,  // the command file could not be created
  FileNotWritten,  // it could not be written (the old request stays)
};

struct Handoff {
  HandoffResult result = HandoffResult::NoDispatcher;
  std::string commandFile;  // the path, for the writer's messages
  int error = 0;            // errno of a failed create or write
};

// Hands a request (bytes as above) to the resident dispatcher of `userName`.
Handoff handOffRequest(const std::string& userName, const std::string& requestBytes);

// The resident dispatcher's side: its own folder, kept open for its life.
class DispatcherMailbox {
 public:
  DispatcherMailbox() = default;
  ~DispatcherMailbox();
  DispatcherMailbox(const DispatcherMailbox&) = delete;
  DispatcherMailbox& operator=(const DispatcherMailbox&) = delete;

  // Makes (or checks) the folders of design note 1 for this process's user.
  // False with a reason when the folder cannot be used safely.
  bool open(std::string* error);
  // Creates the user's event in the folder.
  std::unique_ptr<platform::NamedEvent> createEvent(platform::EventStatus* status) const;

  enum class ReadResult { Request, Missing, Ignored };
  // Reads the command file: its text up to the first NUL (at most 64 KiB are
  // read). Ignored comes with the reason in `why`.
  ReadResult read(std::string* text, std::string* why) const;

  const std::string& folder() const { return folder_; }

 private:
  std::string user_;
  std::string folder_;
  platform::UniqueFd dir_;
};

// The installer's stop for one user: deletes the user's command file, then
// sets the older fixed event names if one exists, else the user's event.
// True when an event was set.
bool stopDispatcher(const std::string& userName);
// The same for every user folder under dispatcherRoot() (for root). Returns
// how many dispatchers were told to stop.
int stopAllDispatchers();

}  // namespace vellora::mail
