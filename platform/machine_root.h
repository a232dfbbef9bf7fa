// Where machine-wide state lives. Everything the Windows system keeps in the
// registry, the system folder or the spooler lives under one machine root so
// that a test or a demo can point VELLORA_ROOT at a private folder and touch
// nothing else on the machine.
#pragma once

#include <string>

namespace vellora::platform {

// State root: $VELLORA_ROOT when set and not empty, else /var/lib/vellora.
std::string stateRoot();

// Runtime root (sockets, per-user dispatcher folders): $VELLORA_ROOT/run when
// VELLORA_ROOT is set, else /run/vellora.
std::string runtimeRoot();

// A user's own runtime folder, as the login manager makes it for each user
// (/run/user/<uid>): returned only when it is a real folder owned by `uid`
// that no one else can enter, else empty. Nobody else can create or replace
// it, so per-user objects kept there cannot be squatted. The folder of users
// is $VELLORA_USER_RUNTIME_BASE when set; with a private machine root
// (VELLORA_ROOT) and no such setting there is none, so the root stays
// self-contained.
std::string userRuntimeDirectory(unsigned uid);
// The folder that holds the users' runtime folders; empty when there is none.
std::string userRuntimeBase();

// The system directory: <state root>/system.
std::string systemDirectory();

// The temporary directory with a trailing '/': $TMPDIR when set, else /tmp/.
std::string tempDirectory();

// Creates a directory and its missing parents with the given mode; true when
// the directory exists afterwards.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace vellora::platform
