// What every Simple MAPI provider of ours shares (the xdg-email provider and
// the tests' recording fake): profile-table and profile-admin objects that
// refuse every call a provider need not support, so a provider overrides
// only the calls it answers, and the one-row "default profile" row set the
// sender looks for. Header only: each provider is a shared library of its
// own and must not pull other code in.
#pragma once

#include <cstdlib>
#include <cstring>

#include "mail/mapi.h"

namespace vellora::mapi {

// Reference counting is not needed: the sender releases each object once,
// and Release deletes it. The virtual destructor comes after the
// interface's own functions, so their order in the table stays as callers
// expect.
template <typename Interface>
class ProviderObject : public Interface {
 public:
  virtual ~ProviderObject() = default;
  HRESULT QueryInterface(const void*, void**) override { return MAPI_E_CALL_FAILED; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    delete this;
    return 0;
  }
  HRESULT GetLastError(HRESULT, ULONG, void**) override { return MAPI_E_CALL_FAILED; }
};

class MapiTableBase : public ProviderObject<IMAPITable> {
 public:
  HRESULT Advise(ULONG, void*, ULONG_PTR*) override { return MAPI_E_CALL_FAILED; }
  HRESULT Unadvise(ULONG_PTR) override { return MAPI_E_CALL_FAILED; }
  HRESULT GetStatus(ULONG*, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT SetColumns(void*, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT QueryColumns(ULONG, void**) override { return MAPI_E_CALL_FAILED; }
  HRESULT GetRowCount(ULONG, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT SeekRow(BOOKMARK, LONG, LONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT SeekRowApprox(ULONG, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT QueryPosition(ULONG*, ULONG*, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT FindRow(SRestriction*, BOOKMARK, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT Restrict(SRestriction*, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT CreateBookmark(BOOKMARK*) override { return MAPI_E_CALL_FAILED; }
  HRESULT FreeBookmark(BOOKMARK) override { return MAPI_E_CALL_FAILED; }
  HRESULT SortTable(void*, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT QuerySortOrder(void**) override { return MAPI_E_CALL_FAILED; }
  HRESULT QueryRows(LONG, ULONG, SRowSet**) override { return MAPI_E_CALL_FAILED; }
  HRESULT Abort() override { return MAPI_E_CALL_FAILED; }
  HRESULT ExpandRow(ULONG, uint8_t*, ULONG, ULONG, SRowSet**, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT CollapseRow(ULONG, uint8_t*, ULONG, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT WaitForCompletion(ULONG, ULONG, ULONG*) override { return MAPI_E_CALL_FAILED; }
  HRESULT GetCollapseState(ULONG, ULONG, uint8_t*, ULONG*, uint8_t**) override { return MAPI_E_CALL_FAILED; }
  HRESULT SetCollapseState(ULONG, ULONG, uint8_t*, BOOKMARK*) override { return MAPI_E_CALL_FAILED; }
};

class ProfileAdminBase : public ProviderObject<IProfAdmin> {
 public:
  HRESULT GetProfileTable(ULONG, IMAPITable**) override { return MAPI_E_CALL_FAILED; }
  HRESULT CreateProfile(LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT DeleteProfile(LPSTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT ChangeProfilePassword(LPSTR, LPSTR, LPSTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT CopyProfile(LPSTR, LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT RenameProfile(LPSTR, LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT SetDefaultProfile(LPSTR, ULONG) override { return MAPI_E_CALL_FAILED; }
  HRESULT AdminServices(LPSTR, LPSTR, ULONG_PTR, ULONG, void**) override { return MAPI_E_CALL_FAILED; }
};

// A row set in one malloc'd block, as MAPIFreeBuffer (free) releases it:
// no row when `profileName` is null, else one row with the profile's
// display name (cut to 255 bytes) and the default-profile flag set. Null
// when memory runs out.
inline SRowSet* makeProfileRowSet(const char* profileName) {
  constexpr std::size_t kNameRoom = 256;
  auto* set = static_cast<SRowSet*>(std::calloc(1, sizeof(SRowSet)));
  if (!set || !profileName) return set;
  auto* props = static_cast<SPropValue*>(std::calloc(1, sizeof(SPropValue) * 2 + kNameRoom));
  if (!props) {
    std::free(set);
    return nullptr;
  }
  char* name = reinterpret_cast<char*>(props + 2);
  std::strncpy(name, profileName, kNameRoom - 1);
  props[0].ulPropTag = PR_DISPLAY_NAME_A;
  props[0].Value.lpszA = name;
  props[1].ulPropTag = PR_DEFAULT_PROFILE;
  props[1].Value.b = 1;
  set->cRows = 1;
  set->aRow[0].cValues = 2;
  set->aRow[0].lpProps = props;
  return set;
}

}  // namespace vellora::mapi
