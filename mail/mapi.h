// Simple MAPI, and the few Extended MAPI pieces used to find the default
// mail profile: our own definitions of the published structures, constants
// and entry points, as far as the mail sender and the providers need them.
//
// The sender never links against a provider: it loads the library by name
// and looks every entry point up (the *Fn types below). Providers built
// here export the entry points with C linkage under these names.
//
// Layout is this platform's own: ULONG is 32 bits as on Windows, handles
// and window parameters are pointer-sized. Interfaces are classes whose
// virtual functions follow the published order, without a virtual
// destructor, so a provider compiled with the same compiler agrees on them.
#pragma once

#include <cstdint>

namespace vellora::mapi {

using ULONG = uint32_t;
using LONG = int32_t;
using FLAGS = ULONG;
using HRESULT = int32_t;
using ULONG_PTR = uintptr_t;
using LHANDLE = ULONG_PTR;
using LPSTR = char*;
using LPVOID = void*;

// ---- result codes of Simple MAPI
inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_USER_ABORT = 1;
inline constexpr ULONG MAPI_E_FAILURE = 2;
inline constexpr ULONG MAPI_E_LOGON_FAILURE = 3;
inline constexpr ULONG MAPI_E_DISK_FULL = 4;
inline constexpr ULONG MAPI_E_INSUFFICIENT_MEMORY = 5;
inline constexpr ULONG MAPI_E_ACCESS_DENIED = 6;
inline constexpr ULONG MAPI_E_TOO_MANY_SESSIONS = 8;
inline constexpr ULONG MAPI_E_TOO_MANY_FILES = 9;
inline constexpr ULONG MAPI_E_TOO_MANY_RECIPIENTS = 10;
inline constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr ULONG MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
inline constexpr ULONG MAPI_E_UNKNOWN_RECIPIENT = 14;
inline constexpr ULONG MAPI_E_BAD_RECIPTYPE = 15;
inline constexpr ULONG MAPI_E_INVALID_SESSION = 19;
inline constexpr ULONG MAPI_E_INVALID_RECIPS = 25;
inline constexpr ULONG MAPI_E_NOT_SUPPORTED = 26;
// The project's provider answers this when it has no way to carry the
// attachment (the only mail program it could reach would get a mailto: link
// without the file); the sender tells the user so.
inline constexpr ULONG kMapiCannotAttach = MAPI_E_NOT_SUPPORTED;

// ---- flags
inline constexpr FLAGS MAPI_LOGON_UI = 0x1;
inline constexpr FLAGS MAPI_NEW_SESSION = 0x2;
inline constexpr FLAGS MAPI_DIALOG = 0x8;
inline constexpr FLAGS MAPI_USE_DEFAULT = 0x40;  // the Extended MAPI name of this bit

// ---- recipient classes
inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  LPSTR lpszName;
  LPSTR lpszAddress;
  ULONG ulEIDSize;
  LPVOID lpEntryID;
};

struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;  // 0xFFFFFFFF: no place in the body
  LPSTR lpszPathName;
  LPSTR lpszFileName;
  LPVOID lpFileType;
};
inline constexpr ULONG kNoPosition = 0xFFFFFFFFu;

struct MapiMessage {
  ULONG ulReserved;
  LPSTR lpszSubject;
  LPSTR lpszNoteText;
  LPSTR lpszMessageType;
  LPSTR lpszDateReceived;
  LPSTR lpszConversationID;
  FLAGS flFlags;
  MapiRecipDesc* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  ULONG nFileCount;
  MapiFileDesc* lpFiles;
};

// ---- Extended MAPI: property values, restrictions, tables
inline constexpr ULONG PT_BOOLEAN = 0x000B;
inline constexpr ULONG PT_STRING8 = 0x001E;
inline constexpr ULONG PR_DEFAULT_PROFILE = 0x3D04000B;
inline constexpr ULONG PR_DISPLAY_NAME_A = 0x3001001E;
inline constexpr ULONG RELOP_EQ = 4;
inline constexpr ULONG RES_PROPERTY = 4;
inline constexpr ULONG TBL_BATCH = 0x2;
inline constexpr ULONG BOOKMARK_BEGINNING = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT MAPI_E_CALL_FAILED = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
inline bool failed(HRESULT hr) { return hr < 0; }

inline constexpr ULONG propType(ULONG tag) { return tag & 0xFFFF; }

struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  union {
    int16_t i;
    LONG l;
    ULONG ul;
    uint16_t b;  // boolean
    LPSTR lpszA;
    HRESULT err;
    int64_t li;
  } Value;
};

struct SRestriction;
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  SPropValue* lpProp;
};
struct SRestriction {
  ULONG rt;
  union {
    SPropertyRestriction resProperty;
  } res;
};

struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  SPropValue* lpProps;
};
struct SRowSet {
  ULONG cRows;
  SRow aRow[1];  // cRows entries
};

using BOOKMARK = ULONG_PTR;

class IUnknownLike {
 public:
  virtual HRESULT QueryInterface(const void* iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

class IMAPITable : public IUnknownLike {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, void** error) = 0;
  virtual HRESULT Advise(ULONG eventMask, void* sink, ULONG_PTR* connection) = 0;
  virtual HRESULT Unadvise(ULONG_PTR connection) = 0;
  virtual HRESULT GetStatus(ULONG* tableStatus, ULONG* tableType) = 0;
  virtual HRESULT SetColumns(void* propTagArray, ULONG flags) = 0;
  virtual HRESULT QueryColumns(ULONG flags, void** propTagArray) = 0;
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  virtual HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) = 0;
  virtual HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) = 0;
  virtual HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
  virtual HRESULT FindRow(SRestriction* restriction, BOOKMARK origin, ULONG flags) = 0;
  virtual HRESULT Restrict(SRestriction* restriction, ULONG flags) = 0;
  virtual HRESULT CreateBookmark(BOOKMARK* position) = 0;
  virtual HRESULT FreeBookmark(BOOKMARK position) = 0;
  virtual HRESULT SortTable(void* sortOrderSet, ULONG flags) = 0;
  virtual HRESULT QuerySortOrder(void** sortOrderSet) = 0;
  virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ExpandRow(ULONG instanceKeySize, uint8_t* instanceKey, ULONG rowCount, ULONG flags,
                            SRowSet** rows, ULONG* moreRows) = 0;
  virtual HRESULT CollapseRow(ULONG instanceKeySize, uint8_t* instanceKey, ULONG flags, ULONG* rowCount) = 0;
  virtual HRESULT WaitForCompletion(ULONG flags, ULONG timeout, ULONG* tableStatus) = 0;
  virtual HRESULT GetCollapseState(ULONG flags, ULONG instanceKeySize, uint8_t* instanceKey, ULONG* stateSize,
                                   uint8_t** state) = 0;
  virtual HRESULT SetCollapseState(ULONG flags, ULONG stateSize, uint8_t* state, BOOKMARK* location) = 0;
};

class IProfAdmin : public IUnknownLike {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, void** error) = 0;
  virtual HRESULT GetProfileTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT CreateProfile(LPSTR name, LPSTR password, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT DeleteProfile(LPSTR name, ULONG flags) = 0;
  virtual HRESULT ChangeProfilePassword(LPSTR name, LPSTR oldPassword, LPSTR newPassword, ULONG flags) = 0;
  virtual HRESULT CopyProfile(LPSTR oldName, LPSTR oldPassword, LPSTR newName, ULONG_PTR uiParam,
                              ULONG flags) = 0;
  virtual HRESULT RenameProfile(LPSTR oldName, LPSTR oldPassword, LPSTR newName, ULONG_PTR uiParam,
                                ULONG flags) = 0;
  virtual HRESULT SetDefaultProfile(LPSTR name, ULONG flags) = 0;
  virtual HRESULT AdminServices(LPSTR name, LPSTR password, ULONG_PTR uiParam, ULONG flags,
                                void** serviceAdmin) = 0;
};

// ---- entry points, looked up by these names
using MapiLogonFn = ULONG (*)(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, FLAGS flags,
                              ULONG reserved, LHANDLE* session);
using MapiSendMailFn = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, FLAGS flags,
                                 ULONG reserved);
using MapiLogoffFn = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, FLAGS flags, ULONG reserved);
using MapiInitializeFn = HRESULT (*)(LPVOID mapiInit);
using MapiUninitializeFn = void (*)();
using MapiAdminProfilesFn = HRESULT (*)(ULONG flags, IProfAdmin** profAdmin);
// Frees memory a provider handed out (the rows of QueryRows).
using MapiFreeBufferFn = ULONG (*)(LPVOID buffer);

inline constexpr char kMapiLogon[] = "MAPILogon";
inline constexpr char kMapiSendMail[] = "MAPISendMail";
inline constexpr char kMapiLogoff[] = "MAPILogoff";
inline constexpr char kMapiInitialize[] = "MAPIInitialize";
inline constexpr char kMapiUninitialize[] = "MAPIUninitialize";
inline constexpr char kMapiAdminProfiles[] = "MAPIAdminProfiles";
inline constexpr char kMapiFreeBuffer[] = "MAPIFreeBuffer";

// The library name the sender loads.
inline constexpr char kMapiLibraryName[] = "MAPI32.DLL";
// Environment variable naming another provider library (path or name).
inline constexpr char kMapiLibraryEnv[] = "VELLORA_MAPI";

}  // namespace vellora::mapi
