// A fake Simple MAPI provider for tests. It records every call, and every
// field of each message, as lines appended to the file $VELLORA_FAKE_MAPI_LOG,
// and answers with the codes the test chooses:
//
//   VELLORA_FAKE_MAPI_LOGON    codes for the successive MAPILogon calls of one
//                              load, comma-separated; the last repeats (default 0)
//   VELLORA_FAKE_MAPI_SEND     the MAPISendMail result (default 0)
//   VELLORA_FAKE_MAPI_INIT     the MAPIInitialize result, decimal (default 0)
//   VELLORA_FAKE_MAPI_PROFILE  the default profile's name; unset: no default
//                              profile row; "!fail": QueryRows fails
//
// Built several times; FAKE_OMIT_<name> leaves that export out. Loading and
// unloading are recorded too ("load", "unload"), so a test sees that the
// library was released exactly once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/mapi.h"
#include "mail/mapi_provider_base.h"
#include "platform/line_escape.h"

using namespace vellora::mapi;

// Gives each export C linkage and default visibility, so a loader can find it by its plain name
// even when the build hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Counts MAPILogon calls since this copy of the library was loaded. A new load starts again at
// zero. It is marked maybe_unused because a build with FAKE_OMIT_MAPILogon has no other use for
// it.
[[maybe_unused]] int logonCalls = 0;

// Opens, appends and closes the log for every line, so each line is on disk before the call
// returns, even if the library is never unloaded. With the variable unset or empty, nothing is
// recorded.
void record(const std::string& line) {
  const char* path = std::getenv("VELLORA_FAKE_MAPI_LOG");
  if (!path || !*path) return;
  if (FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// A null pointer is logged as "(none)", while any other string goes through escapeLine.
std::string text(const char* s) { return s ? vellora::platform::escapeLine(s) : "(none)"; }

std::string hex(unsigned long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lX", value);
  return buffer;
}

// Parses with base 0, so "0x80004005" and a negative decimal both work. An unset or empty variable
// gives the fallback.
long envNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 0) : fallback;
}

// Walks the comma list up to item `call`, and stops early at the last item, which therefore
// repeats. For "3,0": call 0 gives 3, and calls 1 and 5 give 0. Items are parsed as decimal, and
// text that is not a number reads as 0.
[[maybe_unused]] ULONG logonResult(int call) {
  const char* list = std::getenv("VELLORA_FAKE_MAPI_LOGON");
  if (!list || !*list) return 0;
  std::string codes = list;
  ULONG result = 0;
  std::size_t start = 0;
  for (int k = 0; k <= call; ++k) {
    std::size_t comma = codes.find(',', start);
    // For the last item, comma is npos, so the count is huge and substr clamps it to the rest of
    // the string.
    result = static_cast<ULONG>(std::strtoul(codes.substr(start, comma - start).c_str(), nullptr, 10));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

// Only RES_PROPERTY restrictions get their relop, tag and compared property. Any other type is
// shown by its rt alone.
std::string restrictionText(const SRestriction* r) {
  if (!r) return "restriction=(none)";
  std::string line = "rt=" + std::to_string(r->rt);
  if (r->rt == RES_PROPERTY) {
    line +=
        " relop=" + std::to_string(r->res.resProperty.relop) + " tag=" + hex(r->res.resProperty.ulPropTag);
    if (r->res.resProperty.lpProp)
      line += " prop=" + hex(r->res.resProperty.lpProp->ulPropTag) +
              " b=" + std::to_string(r->res.resProperty.lpProp->Value.b);
  }
  return line;
}

// FindRow and Restrict only log and succeed, and keep no state. QueryRows builds its rows again
// from the environment on every call.
class FakeTable final : public MapiTableBase {
 public:
  ULONG Release() override {
    record("Release table");
    return MapiTableBase::Release();
  }
  HRESULT FindRow(SRestriction* r, BOOKMARK origin, ULONG flags) override {
    record("FindRow " + restrictionText(r) + " origin=" + std::to_string(origin) + " flags=" + hex(flags));
    return S_OK;
  }
  HRESULT Restrict(SRestriction* r, ULONG flags) override {
    record("Restrict " + restrictionText(r) + " flags=" + hex(flags));
    return S_OK;
  }
  HRESULT QueryRows(LONG count, ULONG flags, SRowSet** rows) override {
    const char* profile = std::getenv("VELLORA_FAKE_MAPI_PROFILE");
    std::string line = "QueryRows count=" + std::to_string(count) + " flags=" + hex(flags);
    // "!fail" is checked before any rows are built. If makeProfileRowSet returns null, the call
    // fails without writing a log line.
    if (profile && std::strcmp(profile, "!fail") == 0) {
      record(line + " -> failed");
      return MAPI_E_CALL_FAILED;
    }
    SRowSet* set = makeProfileRowSet(profile);
    if (!set) return MAPI_E_CALL_FAILED;
    record(line + " -> rows=" + std::to_string(set->cRows));
    *rows = set;
    return S_OK;
  }
};

// Each GetProfileTable call hands out a new FakeTable. Release is logged, so a test can count the
// releases of the admin object and of each table.
class FakeProfAdmin final : public ProfileAdminBase {
 public:
  ULONG Release() override {
    record("Release admin");
    return ProfileAdminBase::Release();
  }
  HRESULT GetProfileTable(ULONG flags, IMAPITable** table) override {
    record("GetProfileTable flags=" + hex(flags));
    *table = new FakeTable;
    return S_OK;
  }
};

// Run when the library is mapped and unmapped, giving the "load" and "unload" lines.
__attribute__((constructor)) void loaded() { record("load"); }
__attribute__((destructor)) void unloaded() { record("unload"); }

}  // namespace

#ifndef FAKE_OMIT_MAPILogon
EXPORT ULONG MAPILogon(ULONG_PTR ui, LPSTR profile, LPSTR password, FLAGS flags, ULONG reserved,
                       LHANDLE* session) {
  // The counter is read before it is incremented, so the first call uses list item 0. The session
  // is set only on success and with a non-null pointer. It is 0x5E55 plus the new count, so the
  // first logon gets 0x5E56 and the second 0x5E57, which lets a test match later session arguments
  // to their logon.
  ULONG result = logonResult(logonCalls++);
  if (result == SUCCESS_SUCCESS && session) *session = 0x5E55 + static_cast<LHANDLE>(logonCalls);
  record("MAPILogon ui=" + std::to_string(ui) + " profile=" + text(profile) + " password=" + text(password) +
         " flags=" + hex(flags) + " reserved=" + std::to_string(reserved) + " -> " + std::to_string(result));
  return result;
}
#endif

#ifndef FAKE_OMIT_MAPISendMail
EXPORT ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui, MapiMessage* m, FLAGS flags, ULONG reserved) {
  // The result is fixed and logged before the message is inspected, so the fields are recorded
  // even when the call reports failure.
  ULONG result = static_cast<ULONG>(envNumber("VELLORA_FAKE_MAPI_SEND", 0));
  record("MAPISendMail session=" + hex(session) + " ui=" + std::to_string(ui) + " flags=" + hex(flags) +
         " reserved=" + std::to_string(reserved) + " -> " + std::to_string(result));
  // Without a message, only the call line is written.
  if (!m) return result;
  record("  reserved=" + std::to_string(m->ulReserved) + " type=" + text(m->lpszMessageType) +
         " date=" + text(m->lpszDateReceived) + " conversation=" + text(m->lpszConversationID) +
         " flags=" + hex(m->flFlags) + " originator=" + (m->lpOriginator ? "set" : "(none)"));
  record("  subject=" + text(m->lpszSubject));
  record("  note=" + text(m->lpszNoteText));
  record("  recipients=" + std::to_string(m->nRecipCount));
  for (ULONG k = 0; k < m->nRecipCount; ++k) {
    const MapiRecipDesc& r = m->lpRecips[k];
    record("  recipient class=" + std::to_string(r.ulRecipClass) + " address=" + text(r.lpszAddress) +
           " name=" + text(r.lpszName) + " reserved=" + std::to_string(r.ulReserved) +
           " eid=" + std::to_string(r.ulEIDSize) + (r.lpEntryID ? "/set" : "/(none)"));
  }
  record("  files=" + std::to_string(m->nFileCount));
  // nPosition is printed in hex, so (ULONG)-1 shows as 0xFFFFFFFF.
  for (ULONG k = 0; k < m->nFileCount; ++k) {
    const MapiFileDesc& f = m->lpFiles[k];
    record("  file path=" + text(f.lpszPathName) + " name=" + text(f.lpszFileName) +
           " type=" + (f.lpFileType ? "set" : "(none)") + " position=" + hex(f.nPosition) +
           " flags=" + hex(f.flFlags) + " reserved=" + std::to_string(f.ulReserved));
  }
  return result;
}
#endif

#ifndef FAKE_OMIT_MAPILogoff
EXPORT ULONG MAPILogoff(LHANDLE session, ULONG_PTR ui, FLAGS flags, ULONG reserved) {
  record("MAPILogoff session=" + hex(session) + " ui=" + std::to_string(ui) + " flags=" + hex(flags) +
         " reserved=" + std::to_string(reserved));
  // Succeeds for any session handle, known or not.
  return SUCCESS_SUCCESS;
}
#endif

#ifndef FAKE_OMIT_MAPIInitialize
EXPORT HRESULT MAPIInitialize(LPVOID init) {
  HRESULT result = static_cast<HRESULT>(envNumber("VELLORA_FAKE_MAPI_INIT", 0));
  record(std::string("MAPIInitialize init=") + (init ? "set" : "(none)") + " -> " + std::to_string(result));
  return result;
}
#endif

// This export and MAPIFreeBuffer have no FAKE_OMIT guard, so every build provides them.
EXPORT void MAPIUninitialize() { record("MAPIUninitialize"); }

#ifndef FAKE_OMIT_MAPIAdminProfiles
EXPORT HRESULT MAPIAdminProfiles(ULONG flags, IProfAdmin** admin) {
  record("MAPIAdminProfiles flags=" + hex(flags));
  *admin = new FakeProfAdmin;
  return S_OK;
}
#endif

// Releases the buffer with std::free, so it pairs only with memory from malloc and its kin. A null
// pointer is a no-op, and the call always returns 0.
EXPORT ULONG MAPIFreeBuffer(LPVOID buffer) {
  std::free(buffer);
  return 0;
}
