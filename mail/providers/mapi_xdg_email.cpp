// The project's Simple MAPI provider ("MAPI32.DLL", installed as
// libmapi32.so beside the programs): it hands a message to the user's mail
// client through xdg-email, which opens the client's compose window with
// the recipients, subject, body and attachments filled in.
//
// xdg-email is started without a shell, with each value as an argument of
// its own. Its options begin with "--", so a recipient that begins with "-"
// could pass as an option (an extra "--attach" of some other file, for
// one); such recipients are left out, as are To addresses without "@",
// which xdg-email refuses. Texts keep their bytes; CR LF line ends become
// LF, the convention of Linux mail clients.
//
// Logon always succeeds: there is no profile to log on to. The Extended
// MAPI entry points answer with one default profile.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/mapi.h"
#include "mail/mapi_provider_base.h"
#include "platform/process.h"

using namespace vellora::mapi;
namespace platform = vellora::platform;

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr LHANDLE kSession = 0x4D41;  // any value other than 0
constexpr char kProfileName[] = "Default";

bool startsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != prefix[k]) return false;
  return true;
}

std::string withLfLineEnds(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' && p[1] == '\n') continue;
    out += *p;
  }
  return out;
}

// The address to hand over, or empty when it cannot be handed over safely.
std::string usableAddress(const MapiRecipDesc& recipient) {
  const char* raw =
      recipient.lpszAddress && *recipient.lpszAddress ? recipient.lpszAddress : recipient.lpszName;
  if (!raw) return {};
  std::string address = raw;
  if (startsWithNoCase(address, "smtp:")) address.erase(0, 5);
  if (startsWithNoCase(address, "mailto:")) address.erase(0, 7);
  if (address.empty() || address[0] == '-') return {};
  if (recipient.ulRecipClass == MAPI_TO && address.find('@') == std::string::npos) return {};
  return address;
}

ULONG resultForExit(int code) {
  switch (code) {
    case 0: return SUCCESS_SUCCESS;
    case 2: return MAPI_E_ATTACHMENT_NOT_FOUND;     // xdg-email: file does not exist
    case 5: return MAPI_E_ATTACHMENT_OPEN_FAILURE;  // no permission to read a file
    default: return MAPI_E_FAILURE;
  }
}

// One default profile, whatever the sender asks.
class ProfileTable final : public MapiTableBase {
 public:
  HRESULT SetColumns(void*, ULONG) override { return S_OK; }
  HRESULT GetRowCount(ULONG, ULONG* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT SeekRow(BOOKMARK, LONG, LONG*) override { return S_OK; }
  HRESULT SeekRowApprox(ULONG, ULONG) override { return S_OK; }
  HRESULT FindRow(SRestriction*, BOOKMARK, ULONG) override { return S_OK; }
  HRESULT Restrict(SRestriction*, ULONG) override { return S_OK; }
  HRESULT SortTable(void*, ULONG) override { return S_OK; }
  HRESULT QueryRows(LONG count, ULONG, SRowSet** rows) override {
    SRowSet* set = makeProfileRowSet(count > 0 && !delivered_ ? kProfileName : nullptr);
    if (!set) return MAPI_E_CALL_FAILED;
    delivered_ = delivered_ || set->cRows > 0;
    *rows = set;
    return S_OK;
  }
  HRESULT Abort() override { return S_OK; }
  HRESULT WaitForCompletion(ULONG, ULONG, ULONG*) override { return S_OK; }

 private:
  bool delivered_ = false;
};

class ProfileAdmin final : public ProfileAdminBase {
 public:
  HRESULT GetProfileTable(ULONG, IMAPITable** table) override {
    *table = new ProfileTable;
    return S_OK;
  }
};

}  // namespace

EXPORT ULONG MAPILogon(ULONG_PTR, LPSTR, LPSTR, FLAGS, ULONG, LHANDLE* session) {
  if (!session) return MAPI_E_FAILURE;
  *session = kSession;
  return SUCCESS_SUCCESS;
}

EXPORT ULONG MAPILogoff(LHANDLE session, ULONG_PTR, FLAGS, ULONG) {
  return session == kSession ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

EXPORT ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage* message, FLAGS, ULONG) {
  if (!message) return MAPI_E_FAILURE;
  std::vector<std::string> argv{"xdg-email", "--utf8"};
  std::vector<std::string> to;
  for (ULONG k = 0; k < message->nRecipCount && message->lpRecips; ++k) {
    const MapiRecipDesc& recipient = message->lpRecips[k];
    std::string address = usableAddress(recipient);
    if (address.empty()) {
      const char* shown = recipient.lpszAddress ? recipient.lpszAddress : "";
      std::fprintf(stderr, "mapi32: recipient \"%s\" left out: not an address xdg-email can take\n", shown);
      continue;
    }
    switch (recipient.ulRecipClass) {
      case MAPI_TO: to.push_back(address); break;
      case MAPI_CC: argv.insert(argv.end(), {"--cc", address}); break;
      case MAPI_BCC: argv.insert(argv.end(), {"--bcc", address}); break;
      default: return MAPI_E_BAD_RECIPTYPE;
    }
  }
  if (message->lpszSubject && *message->lpszSubject)
    argv.insert(argv.end(), {"--subject", withLfLineEnds(message->lpszSubject)});
  if (message->lpszNoteText && *message->lpszNoteText)
    argv.insert(argv.end(), {"--body", withLfLineEnds(message->lpszNoteText)});
  for (ULONG k = 0; k < message->nFileCount && message->lpFiles; ++k) {
    const char* path = message->lpFiles[k].lpszPathName;
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    if (access(path, R_OK) != 0) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    argv.insert(argv.end(), {"--attach", path});
  }
  argv.insert(argv.end(), to.begin(), to.end());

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
  return resultForExit(code);
}

EXPORT HRESULT MAPIInitialize(LPVOID) { return S_OK; }
EXPORT void MAPIUninitialize() {}
EXPORT HRESULT MAPIAdminProfiles(ULONG, IProfAdmin** admin) {
  if (!admin) return MAPI_E_CALL_FAILED;
  *admin = new ProfileAdmin;
  return S_OK;
}
EXPORT ULONG MAPIFreeBuffer(LPVOID buffer) {
  std::free(buffer);
  return 0;
}
