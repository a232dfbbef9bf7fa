// The project's Simple MAPI provider ("MAPI32.DLL", installed as
// libmapi32.so beside the programs): it hands a message to the user's mail
// client, which opens its compose window with the recipients, subject, body
// and attachments filled in.
//
// The ways, in this order:
//  1. the desktop's mail portal (portal_email.cpp), the files passed as open
//     descriptors: it answers for the desktop's own mail program;
//  2. xdg-email (xdg_email.cpp), when the program it would reach is known
//     to take the file;
//  3. otherwise nothing is opened and the answer is kMapiCannotAttach: a
//     mailto: link would open a compose window without the file, and the
//     user would send a mail without it. The sender's message names the
//     file, so the user can attach it by hand. (A message without files has
//     nothing to lose and goes to xdg-email in any case.)
// The portal ends the send when it answers: success once the compose window
// is open, the user's cancel as MAPI_USER_ABORT. With neither the portal nor
// xdg-email on the machine the answer is MAPI_E_FAILURE: the mail set-up
// itself is missing.
//
// Recipients that begin with "-" could pass as options of xdg-email (an
// extra "--attach" of some other file, for one); they are left out, as are
// To addresses without "@", which xdg-email refuses. Texts keep their bytes;
// CR LF line ends become LF, the convention of Linux mail clients.
//
// Logon always succeeds: there is no profile to log on to. The Extended
// MAPI entry points answer with one default profile.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/mapi.h"
#include "mail/mapi_provider_base.h"
#include "mail/providers/composition.h"
#include "mail/providers/portal_email.h"
#include "mail/providers/xdg_email.h"

using namespace vellora::mapi;
using namespace vellora::mapi::provider;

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
  Composition composition;
  for (ULONG k = 0; k < message->nRecipCount && message->lpRecips; ++k) {
    const MapiRecipDesc& recipient = message->lpRecips[k];
    std::string address = usableAddress(recipient);
    if (address.empty()) {
      const char* shown = recipient.lpszAddress ? recipient.lpszAddress : "";
      std::fprintf(stderr, "mapi32: recipient \"%s\" left out: not an address xdg-email can take\n", shown);
      continue;
    }
    switch (recipient.ulRecipClass) {
      case MAPI_TO: composition.to.push_back(address); break;
      case MAPI_CC: composition.cc.push_back(address); break;
      case MAPI_BCC: composition.bcc.push_back(address); break;
      default: return MAPI_E_BAD_RECIPTYPE;
    }
  }
  if (message->lpszSubject) composition.subject = withLfLineEnds(message->lpszSubject);
  if (message->lpszNoteText) composition.body = withLfLineEnds(message->lpszNoteText);
  for (ULONG k = 0; k < message->nFileCount && message->lpFiles; ++k) {
    const char* path = message->lpFiles[k].lpszPathName;
    struct stat st {};
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    if (access(path, R_OK) != 0) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    composition.attachments.push_back(path);
  }

  switch (composeThroughPortal(composition)) {
    case PortalOutcome::Opened: return SUCCESS_SUCCESS;
    case PortalOutcome::Cancelled: return MAPI_USER_ABORT;
    case PortalOutcome::AttachFailed: return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    case PortalOutcome::Lost: return MAPI_E_FAILURE;
    case PortalOutcome::NotTaken: break;
  }
  if (!xdgEmailInstalled()) {
    std::fprintf(stderr, "mapi32: neither the mail portal nor xdg-email is there\n");
    return MAPI_E_FAILURE;
  }
  if (!composition.attachments.empty()) {
    XdgEmailTarget target = findXdgEmailTarget();
    if (!target.carriesAttachments) {
      std::fprintf(
          stderr, "mapi32: no way to attach the file: xdg-email would hand a mailto: link without it to %s\n",
          target.client.empty() ? "no mail program (none is set up for mailto: links)"
                                : target.client.c_str());
      return kMapiCannotAttach;
    }
  }
  return composeThroughXdgEmail(composition);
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
