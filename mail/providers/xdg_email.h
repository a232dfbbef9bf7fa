// Handing a message to xdg-email, and finding out first whether the mail
// program xdg-email would reach takes the attachment at all.
#pragma once

#include <string>

#include "mail/mapi.h"
#include "mail/providers/composition.h"

namespace vellora::mapi::provider {

// Who would receive the message through xdg-email.
struct XdgEmailTarget {
  bool carriesAttachments = false;
  std::string client;  // the program, the hook or the $MAILER entry; empty: none found
};

// Follows xdg-email's own choice: its hook script when there is one, else
// $MAILER, else on XFCE the preferred mail reader that exo-open starts,
// else the desktop's default handler of mailto: links (`xdg-mime query
// default x-scheme-handler/mailto`) and the program its desktop entry runs.
XdgEmailTarget findXdgEmailTarget();

// True for the programs known to take the file xdg-email names: Thunderbird
// (xdg-email starts it with -compose attachment=...) and the clients that
// read "attach" from a mailto: link. `program` is a name or a path.
bool clientTakesAttachments(const std::string& program);

// Runs xdg-email with the message and waits for it; a MAPI result code.
ULONG composeThroughXdgEmail(const Composition& message);

// True when a program of this name would be found the way xdg-email is
// started (beside the running program, then $PATH).
bool xdgEmailInstalled();

}  // namespace vellora::mapi::provider
