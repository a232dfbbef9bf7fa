// mailhop: runs mail and command requests inside a user's session for
// components that cannot (the print monitor running outside the session).
//
// Roles, chosen by the command line:
// - client (with -sendfile): hands its own command line to the user's
//   resident dispatcher and ends; with no dispatcher (or no way to write the
//   request) it sends the mail itself.
// - resident dispatcher (without -sendfile): creates the user's event and
//   waits; on each wake it reads one request from the command file and
//   mails a file or runs a command line, one request at a time. It ends
//   when a wake finds no command file, or a request with neither a file nor
//   a command.
//
// The hand-off (folders, event, command file) is mail/dispatcher_handoff.h.
// Messages go through platform message boxes (standard error, or the file
// $VELLORA_MESSAGE_LOG names, when no display is attached).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mail/dispatcher_handoff.h"
#include "mail/mapi_mail_sender.h"
#include "mail/request_syntax.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/system_info.h"

using namespace vellora;
using mail::RequestValues;

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: mailhop [-port=PORT] [-printer=NAME]\n"
      "           Resident dispatcher: waits for this user's mail and command requests\n"
      "           and carries them out, one at a time, in this session.\n"
      "       mailhop -sendfile=FILE [-port=PORT]\n"
      "           Mails FILE (an absolute path) with the e-mail settings of PORT\n"
      "           (default PDFPORT1:) through this user's resident dispatcher, or\n"
      "           directly when none runs. The mail client's compose window opens.\n"
      "\n"
      "Options ignore case; a value follows \"=\" or a blank and may be quoted, but\n"
      "\"=\" always ends a value. Accepted without effect: -monitor=NAME -subject=TEXT\n"
      "-body=TEXT -uninstall. -cmd=COMMAND (the rest of the line) is carried out only in\n"
      "requests, never from this command line.\n"
      "\n"
      "Requests: the command file $RUNTIME/mailhop/$USER/m23apdfj.tmp and the event\n"
      "\"mailhopEvent13_$USER\" in the same folder, where $RUNTIME is $VELLORA_ROOT/run\n"
      "when VELLORA_ROOT is set, else /run/vellora. The mail library is MAPI32.DLL\n"
      "(libmapi32.so beside mailhop), or the one $VELLORA_MAPI names.\n",
      out);
}

bool isHelp(const char* arg) {
  for (const char* help : {"--help", "-help", "-h", "-?", "/?", "--usage"})
    if (strcasecmp(arg, help) == 0) return true;
  return false;
}

void sendMail(const RequestValues& values) {
  if (values.sendFileCut) {
    // A cut path would name some other file; mail nothing rather than that.
    platform::showMessageBox("File name too long, not sent: " + values.sendFile, "Error");
    return;
  }
  mail::MapiMailSender sender;
  sender.send(values.sendFile, values.port.empty() ? nullptr : values.port.c_str());
}

int runClient(const std::string& commandLine, const RequestValues& values) {
  mail::Handoff handoff =
      mail::handOffRequest(platform::currentUserName(), mail::clientRequestBytes(commandLine));
  if (handoff.result == mail::HandoffResult::Delivered) return 0;
  sendMail(values);
  return 0;
}

// Cuts the tie to the terminal that started us, as a console program that
// releases its console: no input, and closing the terminal does not end us.
void releaseConsole() {
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    close(null);
  }
  signal(SIGHUP, SIG_IGN);
}

enum class Outcome { Handled, Stop };

Outcome handleOneRequest(const mail::DispatcherMailbox& mailbox, RequestValues& values) {
  std::string text, why;
  switch (mailbox.read(&text, &why)) {
    case mail::DispatcherMailbox::ReadResult::Missing: return Outcome::Stop;
    case mail::DispatcherMailbox::ReadResult::Ignored:
      std::fprintf(stderr, "mailhop: request not carried out: %s\n", why.c_str());
      return Outcome::Handled;
    case mail::DispatcherMailbox::ReadResult::Request: break;
  }
  mail::parseRequest(text, values);
  if (!values.sendFile.empty()) {
    sendMail(values);
    return Outcome::Handled;
  }
  if (!values.command.empty()) {
    // A cut command would run something else; it is reported, not run.
    unsigned result = values.commandCut ? platform::kExecOutOfResources
                                        : platform::runCommandLine(values.command, platform::kSwShowDefault);
    if (!platform::execSucceeded(result))
      platform::showMessageBox(values.command, "Failed to launch command");
    return Outcome::Handled;
  }
  return Outcome::Stop;
}

int runResident(RequestValues values) {
  values.clearRequest();  // a -cmd on our own command line is never run
  mail::DispatcherMailbox mailbox;
  std::string error;
  platform::EventStatus status = platform::EventStatus::Failed;
  std::unique_ptr<platform::NamedEvent> event;
  if (mailbox.open(&error)) event = mailbox.createEvent(&status);
  if (!event) {
    if (status == platform::EventStatus::AlreadyExists) {
      // The user's dispatcher already runs; one is enough.
      std::fprintf(stderr, "mailhop: a dispatcher for %s already runs\n",
                   platform::currentUserName().c_str());
      return 0;
    }
    if (!error.empty()) std::fprintf(stderr, "mailhop: %s\n", error.c_str());
    platform::showMessageBox("mailhop.exe  - CreateEvent failed", "Error");
    return 0;
  }
  releaseConsole();
  for (;;) {
    if (!event->wait()) break;
    platform::reapStartedChildren();
    if (handleOneRequest(mailbox, values) == Outcome::Stop) break;
    values.clearRequest();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i)
    if (isHelp(argv[i])) {
      usage(stdout);
      return 0;
    }
  std::string commandLine = mail::commandLineFromArgv(argc, argv);
  RequestValues values;
  std::vector<std::string> unknown;
  mail::parseRequest(commandLine, values, &unknown);
  if (!unknown.empty()) {
    std::fprintf(stderr, "mailhop: unknown option \"%s\"\n\n", unknown.front().c_str());
    usage(stderr);
    return 2;
  }
  if (!values.sendFile.empty()) {
    // The dispatcher runs in another folder: a relative path is made whole
    // here, and the request names the file by that.
    if (values.sendFile[0] != '/' && !values.sendFileCut) {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) {
        values.sendFile = std::string(cwd) + "/" + values.sendFile;
        const char* line[] = {argv[0], nullptr, nullptr};
        std::string file = "-sendfile=" + values.sendFile, port = "-port=" + values.port;
        line[1] = file.c_str();
        line[2] = port.c_str();
        commandLine = mail::commandLineFromArgv(values.port.empty() ? 2 : 3, line);
      }
    }
    return runClient(commandLine, values);
  }
  return runResident(values);
}
