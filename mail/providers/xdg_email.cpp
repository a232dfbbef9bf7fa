// xdg-email builds a mailto: link with "attach=" and gives it to one of:
// its hook script (xdg-email-hook.sh on $PATH), the programs in $MAILER,
// Thunderbird (when that is the mailto: handler: started with -compose and
// the file), or whatever the desktop opens mailto: links with. Most mail
// programs and every browser drop "attach=" without a word, so the file
// would be lost while xdg-email reports success. The provider therefore
// looks first who would get the link, the way xdg-email does, and uses
// xdg-email only when that program is known to take the file.
//
// xdg-email is started without a shell, with each value as an argument of
// its own. Its options begin with "--", so a recipient that begins with "-"
// could pass as an option; such recipients never get here (see mapi32.cpp).
#include "mail/providers/xdg_email.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/process.h"

extern char** environ;

namespace vellora::mapi::provider {

namespace {

constexpr char kHookScript[] = "xdg-email-hook.sh";

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The first word of a command, as the shell's first_word of xdg-utils takes
// it (a leading double-quoted word is taken whole).
std::string firstWord(const std::string& command) {
  std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  if (command[start] == '"') {
    std::size_t end = command.find('"', start + 1);
    return command.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  std::size_t end = command.find_first_of(" \t", start);
  return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// What a program prints on standard output (its standard input and error
// are /dev/null), or none when it cannot be started or fails.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
  std::string program = platform::findOnPath(argv[0]);
  if (program.empty()) return std::nullopt;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  platform::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (started != 0) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(n));
  }
  int code = -1;
  if (platform::waitForProcess(pid, -1, &code) != platform::WaitResult::Exited || code != 0)
    return std::nullopt;
  return output;
}

// The program a desktop entry runs, as xdg-utils finds it (the first word
// of its Exec line, looked up on $PATH, links resolved); empty when the
// entry or its program is not there.
std::string programOfDesktopEntry(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return {};
  for (const std::string& folder : platform::xdgDataFolders()) {
    // Where xdg-utils looks, in its order: "vendor-app.desktop" in a vendor
    // folder, then the entry itself, then in any folder below.
    std::vector<std::string> names;
    if (std::size_t dash = id.find('-'); dash != std::string::npos)
      names.push_back(id.substr(0, id.rfind('-')) + "/" + id.substr(dash + 1));
    names.push_back(id);
    std::error_code error;
    for (const auto& sub : std::filesystem::directory_iterator(folder + "/applications", error))
      if (sub.is_directory(error)) names.push_back(sub.path().filename().string() + "/" + id);
    for (const std::string& name : names) {
      std::ifstream entry(folder + "/applications/" + name);
      if (!entry) continue;
      std::string line;
      bool inMainGroup = false;
      while (std::getline(entry, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
          inMainGroup = line == "[Desktop Entry]";
          continue;
        }
        if (inMainGroup && line.rfind("Exec=", 0) == 0) {
          std::string program = platform::findOnPath(firstWord(line.substr(5)));
          return program.empty() ? std::string() : resolved(program);
        }
      }
    }
  }
  return {};
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// XFCE's preferred mail reader (MailReader= of xfce4/helpers.rc in the
// user's config folder), or empty.
std::string xfceMailReader() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = config && *config ? config : home && *home ? std::string(home) + "/.config" : "";
  if (folder.empty()) return {};
  std::ifstream helpers(folder + "/xfce4/helpers.rc");
  std::string line;
  while (std::getline(helpers, line))
    if (line.rfind("MailReader=", 0) == 0) return lowerCase(trimmed(line.substr(11)));
  return {};
}

}  // namespace

bool clientTakesAttachments(const std::string& program) {
  std::string path = lowerCase(program);
  // xdg-email's own test, on the whole path: it then starts the program
  // with -compose and attachment=.
  if (path.find("thunderbird") != std::string::npos || path.find("icedove") != std::string::npos) return true;
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // Programs that take "attach" from the mailto: link xdg-email hands on.
  for (const char* known : {"evolution", "kmail", "claws-mail"})
    if (name == known) return true;
  return false;
}

XdgEmailTarget findXdgEmailTarget() {
  XdgEmailTarget target;
  // The user's own hook gets the whole request, "attach=" included; it is
  // the user's choice of mailer and trusted to use it.
  if (std::string hook = platform::findOnPath(kHookScript); !hook.empty()) {
    target.client = hook;
    target.carriesAttachments = true;
    return target;
  }
  if (const char* mailer = std::getenv("MAILER"); mailer && *mailer) {
    std::string first = mailer;
    first = firstWord(first.substr(0, first.find(':')));
    std::string program = platform::findOnPath(first);
    target.client = program.empty() ? first : resolved(program);
    target.carriesAttachments = clientTakesAttachments(target.client);
    return target;
  }
  if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
      desktop && std::strcmp(desktop, "XFCE") == 0) {
    // xdg-email hands XFCE's exo-open the link, which starts the mail reader
    // chosen in XFCE's preferred applications; even Thunderbird then gets
    // only the link, and drops "attach".
    std::string reader = xfceMailReader();
    target.client = reader.empty() ? "exo-open" : reader;
    target.carriesAttachments = !reader.empty() && clientTakesAttachments(reader) &&
                                reader.find("thunderbird") == std::string::npos &&
                                reader.find("icedove") == std::string::npos;
    return target;
  }
  std::optional<std::string> handler = outputOf({"xdg-mime", "query", "default", "x-scheme-handler/mailto"});
  if (!handler) return target;
  std::string id = trimmed(*handler);
  // A list "a.desktop;b.desktop": xdg-mime already put the first usable one first.
  id = id.substr(0, id.find(';'));
  target.client = programOfDesktopEntry(id);
  target.carriesAttachments = !target.client.empty() && clientTakesAttachments(target.client);
  if (target.client.empty()) target.client = id;
  return target;
}

bool xdgEmailInstalled() {
  std::string beside = platform::programDirectory() + "/xdg-email";
  // A path is taken as it stands, when it names an executable file.
  return !platform::findOnPath(beside).empty() || !platform::findOnPath("xdg-email").empty();
}

ULONG composeThroughXdgEmail(const Composition& message) {
  std::vector<std::string> argv{"xdg-email", "--utf8"};
  for (const std::string& address : message.cc) argv.insert(argv.end(), {"--cc", address});
  for (const std::string& address : message.bcc) argv.insert(argv.end(), {"--bcc", address});
  if (!message.subject.empty()) argv.insert(argv.end(), {"--subject", message.subject});
  if (!message.body.empty()) argv.insert(argv.end(), {"--body", message.body});
  for (const std::string& path : message.attachments) argv.insert(argv.end(), {"--attach", path});
  argv.insert(argv.end(), message.to.begin(), message.to.end());

  platform::StartOptions options;
  options.newSession = false;
  int error = 0;
  pid_t pid = platform::startProcess(argv, options, &error);
  if (pid < 0) {
    std::fprintf(stderr, "mapi32: cannot start xdg-email: %s\n", std::strerror(error));
    return MAPI_E_FAILURE;
  }
  int code = -1;
  if (platform::waitForProcess(pid, -1, &code) != platform::WaitResult::Exited) return MAPI_E_FAILURE;
  switch (code) {
    case 0: return SUCCESS_SUCCESS;
    case 2: return MAPI_E_ATTACHMENT_NOT_FOUND;     // xdg-email: file does not exist
    case 5: return MAPI_E_ATTACHMENT_OPEN_FAILURE;  // no permission to read a file
    default: return MAPI_E_FAILURE;
  }
}

}  // namespace vellora::mapi::provider
