// Handing a message to the desktop's mail portal (org.freedesktop.portal.Email
// on the session bus), the attachments passed as open file descriptors.
#pragma once

#include "mail/providers/composition.h"

namespace vellora::mapi::provider {

enum class PortalOutcome {
  Opened,        // the portal answered success: the compose window is open
  Cancelled,     // the user cancelled (response 1)
  NotTaken,      // no session bus, no portal, no Email interface, the call
                 // was refused, or the portal answered "other" (2): try the
                 // next way
  AttachFailed,  // an attachment could not be opened for reading
  Lost,          // the portal took the request, then left the bus or never
                 // answered within the wait limit
};

// Asks the portal to open a compose window. Blocks until the portal answers
// the request (see portal_email.cpp for the limits).
PortalOutcome composeThroughPortal(const Composition& message);

}  // namespace vellora::mapi::provider
