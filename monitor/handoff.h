// The dispatcher hand-off of spoolqnt: one request written into the command
// file of the job owner's dispatcher folder (<runtime>/mailhop/<user>/
// m23apdfj.tmp), then the owner's event "mailhopEvent13_<user>" is set.
//
// Private to the monitor until the mail component's hand-off module lands;
// it speaks the same protocol (the event is a UNIX socket in the same
// folder: connect, send 'S').
#pragma once

#include <string>

#include "monitor/job_windows.h"

namespace vellora::monitor {

// The event name for a user: "mailhopEvent13_<user>", with "Global\" in
// front on Windows 2000 and later (VELLORA_WINVER).
std::string dispatcherEventName(const std::string& userName);
// <runtime root>/mailhop/<user>
std::string dispatcherFolder(const std::string& userName);

// False when no dispatcher of that user listens ("Could not find mail
// dispatcher process mailhop.exe") or the command file cannot be created;
// true otherwise, also when writing the request failed (the event is then
// not set).
bool dispatcherHandOff(JobWindows* owner, const std::string& userName, const std::string& request);

}  // namespace vellora::monitor
