// MapiMailSender: hands one PDF file to the user's mail client as an
// attachment, through the Simple MAPI library, with the recipients, subject
// and body of one PDF port's settings. The client shows its compose window
// and the user sends from there.
//
// The library is loaded by name for each send ("MAPI32.DLL", or the one
// $VELLORA_MAPI names) and released exactly once before send returns, on
// every path. Failures the user must know about are shown in message boxes
// (caption "Error", no owner); a missing port key, missing values and
// unreadable "@" files only mean less is filled in. A provider that has no
// way to carry the file (kMapiCannotAttach) gets a message in the user's
// language that says so and where the file is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail/mapi.h"

namespace vellora::mail {

// One recipient as the sender gathers it (class MAPI_TO, MAPI_CC, MAPI_BCC).
struct Recipient {
  mapi::ULONG recipientClass = mapi::MAPI_TO;
  std::string address;
};

class MapiMailSender {
 public:
  MapiMailSender();

  // Sends `filePath` (the absolute path of an existing PDF; neither copied
  // nor deleted) with the settings of `portName` (null keeps the stored
  // name, "PDFPORT1:" at construction; at most 99 characters are kept).
  // True when the mail client reports success. Blocks while the compose
  // window is open.
  bool send(const std::string& filePath, const char* portName = nullptr);

  const char* portName() const { return portName_; }
  const std::optional<std::string>& subject() const { return subject_; }
  const std::optional<std::string>& body() const { return body_; }

  // The steps of a send, open for tests and for the viewer's own use.
  // Loads subject and body from the port key (left as they are when the key
  // cannot be opened).
  void loadTexts();
  // The port's recipients: To, then Cc, then Bcc, each in its text's order.
  std::vector<Recipient> loadRecipients() const;

 private:
  char portName_[100];
  std::optional<std::string> subject_;
  std::optional<std::string> body_;
};

// Rewrites every backslash followed by a lowercase "n" into CR LF.
std::string expandLineBreaks(const std::string& text);

// Splits a recipient list at runs of blanks, commas, semicolons, line feeds,
// carriage returns and tabs; empty pieces are dropped.
std::vector<std::string> splitRecipients(const std::string& list);

}  // namespace vellora::mail
