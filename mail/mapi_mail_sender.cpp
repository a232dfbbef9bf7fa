/*
 * Hands one file to the mail client through a Simple MAPI library that is loaded anew for each
 * send. send stores the port name, loadTexts reads the subject and body from that port's registry
 * key, then the library's logon, send and logoff entry points are resolved and logon is tried in
 * up to three ways. loadRecipients then gathers To, Cc and Bcc. The MAPI structures point into
 * local strings and vectors, so those must stay alive until sendMail returns. Most failures end in
 * a message box, and the library is released on every return path.
 */
#include "mail/mapi_mail_sender.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/string_table.h"
#include "platform/user_file.h"
#include "settings/registry_layout.h"

namespace vellora::mail {

using namespace mapi;
using platform::DynamicLibrary;

namespace {

// Setting texts live in buffers of 260 bytes: at most 259 characters.
constexpr std::size_t kMaxSettingText = 259;
// portName_ holds 100 chars, so 99 leaves room for the closing NUL.
constexpr std::size_t kMaxPortName = 99;
// An "@" file is read up to its first NUL, but never more than this: the
// texts end up in a compose window, not in a bulk transfer.
constexpr std::size_t kMaxIndirectFile = 4u << 20;

void errorBox(const std::string& text) { platform::showMessageBox(text, "Error", platform::kMbOk); }

// Opens the port key with query access only (never creates it).
bool openPortKey(const char* portName, platform::RegKey& key) {
  return key.open(platform::RegHive::LocalMachine, settings::portKeyPath(portName),
                  platform::kKeyQueryValue) == platform::kRegOk;
}

// A value as the 260-byte buffer holds it: absent, not text, or too long
// for the buffer all read as empty.
std::string readSetting(const platform::RegKey& key, const char* name) {
  std::string text;
  // A failed query and an over-long value both come back empty, and textValue turns empty into
  // none. A 300-character subject therefore means no subject at all.
  if (key.queryText(name, text) != platform::kRegOk || text.size() > kMaxSettingText) return {};
  return text;
}

// The content of an "@" file: read in binary up to its first NUL. Only
// regular files (a FIFO or a device would block or never end), opened as
// this process: the sender runs as the user who mails.
std::optional<std::string> readIndirectFile(const std::string& path) {
  platform::UniqueFd fd = platform::openRegularFileAs(path, platform::RunAsUser{});
  if (!fd) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    // An interrupted read is retried rather than treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // Only the bytes before the first NUL in this chunk are kept, and reading then stops.
    const void* nul = std::memchr(buffer, '\0', static_cast<std::size_t>(n));
    std::size_t take =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : static_cast<std::size_t>(n);
    content.append(buffer, take);
    if (nul || content.size() >= kMaxIndirectFile) break;
  }
  // The last chunk can overshoot the cap. With 4 MiB minus 100 bytes already read, another 8192
  // bytes would be appended, so the content is trimmed back to exactly 4 MiB.
  if (content.size() > kMaxIndirectFile) content.resize(kMaxIndirectFile);
  return content;
}

// A subject or body: none when empty, the file's content for "@", else the text.
std::optional<std::string> textValue(const std::string& setting) {
  if (setting.empty()) return std::nullopt;
  // A file that cannot be read gives none, the same result as an empty setting.
  if (setting[0] == '@') return readIndirectFile(setting.substr(1));
  return setting;
}

// The profile name the profile table marks as default, or none. The library
// stays loaded; the caller releases it.
std::optional<std::string> findDefaultProfileName(const DynamicLibrary& library) {
  // adminProfiles and initialize are required. uninitialize and freeBuffer are optional and are
  // only called when found.
  auto adminProfiles = library.findFunction<MapiAdminProfilesFn>(kMapiAdminProfiles);
  if (!adminProfiles) {
    errorBox("getprocaddress MAPIAdminProfiles failed");
    return std::nullopt;
  }
  auto initialize = library.findFunction<MapiInitializeFn>(kMapiInitialize);
  if (!initialize) {
    errorBox("getprocaddress MAPIInitialize failed");
    return std::nullopt;
  }
  auto uninitialize = library.findFunction<MapiUninitializeFn>(kMapiUninitialize);
  auto freeBuffer = library.findFunction<MapiFreeBufferFn>(kMapiFreeBuffer);
  if (failed(initialize(nullptr))) {
    errorBox("MAPIInitialize failed");
    return std::nullopt;
  }

  std::optional<std::string> name;
  IProfAdmin* admin = nullptr;
  IMAPITable* table = nullptr;
  // Each step runs only if the one before succeeded. Whatever was obtained is released below
  // either way.
  if (!failed(adminProfiles(0, &admin)) && admin && !failed(admin->GetProfileTable(0, &table)) && table) {
    SPropValue isDefault{};
    isDefault.ulPropTag = PR_DEFAULT_PROFILE;
    isDefault.Value.b = 1;
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty.relop = RELOP_EQ;
    restriction.res.resProperty.ulPropTag = PR_DEFAULT_PROFILE;
    restriction.res.resProperty.lpProp = &isDefault;
    // The results of Restrict and FindRow are not checked. Only the single row that QueryRows(1)
    // returns is looked at.
    table->Restrict(&restriction, TBL_BATCH);
    table->FindRow(&restriction, BOOKMARK_BEGINNING, 0);
    SRowSet* rows = nullptr;
    if (!failed(table->QueryRows(1, 0, &rows)) && rows) {
      if (rows->cRows > 0 && rows->aRow[0].cValues > 0 && rows->aRow[0].lpProps) {
        const SPropValue& first = rows->aRow[0].lpProps[0];
        // The name is taken only from the first property of the first row, and only when it is an
        // 8-bit string.
        if (propType(first.ulPropTag) == PT_STRING8 && first.Value.lpszA)
          name = std::string(first.Value.lpszA);
      }
      // The rows belong to the provider; only its allocator may free them.
      if (freeBuffer) {
        // Each row's property block is freed before the row set that lists it.
        for (ULONG k = 0; k < rows->cRows; ++k)
          if (rows->aRow[k].lpProps) freeBuffer(rows->aRow[k].lpProps);
        freeBuffer(rows);
      }
    }
  }
  // Objects are released in the reverse order they were obtained, and MAPI is uninitialized last.
  if (table) table->Release();
  if (admin) admin->Release();
  if (uninitialize) uninitialize();
  return name;
}

// The provider had no way to carry the file (kMapiCannotAttach): said in
// the user's language, with the place of the file, so it can be attached by
// hand.
constexpr platform::StringEntry kCannotAttach[] = {
    {1,
     "The file could not be attached to a new e-mail: no mail program on this computer that takes "
     "attachments could be reached, so no e-mail was opened.\nThe file is here:\n",
     "Die Datei konnte keiner neuen E-Mail angehängt werden: Auf diesem Computer war kein "
     "Mailprogramm erreichbar, das Anhänge übernimmt, deshalb wurde keine E-Mail geöffnet.\n"
     "Die Datei liegt hier:\n",
     "No se pudo adjuntar el archivo a un correo nuevo: no se encontró en este equipo ningún programa "
     "de correo que acepte adjuntos, así que no se abrió ningún correo.\nEl archivo está aquí:\n"},
};

std::string cannotAttachText(const std::string& filePath) {
  // The path follows the text's final newline directly, so it stands on a line of its own.
  return platform::lookUpString(kCannotAttach, 1, platform::userLanguage()) + filePath;
}

std::unique_ptr<DynamicLibrary> loadMapiLibrary() {
  // An empty environment value counts as unset.
  const char* other = std::getenv(kMapiLibraryEnv);
  return DynamicLibrary::load(other && *other ? other : kMapiLibraryName);
}

}  // namespace

// Example: the two characters backslash and "n" become CR LF, so "a\nb" (five characters) turns
// into "a", CR, LF, "b". With two backslashes then "n", the first backslash stays and the second
// pair becomes CR LF. A trailing lone backslash is kept.
std::string expandLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Example: "a@x, b@y;;c" gives "a@x", "b@y" and "c". An empty or all-separator list gives no
// pieces.
std::vector<std::string> splitRecipients(const std::string& list) {
  std::vector<std::string> pieces;
  const char* separators = " ,;\n\r\t";
  std::size_t start = list.find_first_not_of(separators);
  while (start != std::string::npos) {
    std::size_t end = list.find_first_of(separators, start);
    pieces.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : list.find_first_not_of(separators, end);
  }
  return pieces;
}

MapiMailSender::MapiMailSender() {
  // Zero-filling first means the copied default name is NUL-terminated within the buffer.
  std::memset(portName_, 0, sizeof portName_);
  std::strcpy(portName_, settings::kDefaultPortName);
}

void MapiMailSender::loadTexts() {
  platform::RegKey key;
  // When the key cannot be opened, subject_ and body_ keep whatever an earlier send left in them.
  if (!openPortKey(portName_, key)) return;
  subject_.reset();
  body_.reset();
  body_ = textValue(readSetting(key, settings::port::kEmailBody));
  subject_ = textValue(readSetting(key, settings::port::kEmailSubject));
}

std::vector<Recipient> MapiMailSender::loadRecipients() const {
  std::vector<Recipient> recipients;
  // The key exists only inside this block, so it is gone before any "@" file is read.
  std::string lists[3];
  {
    platform::RegKey key;
    if (!openPortKey(portName_, key)) return recipients;
    lists[0] = readSetting(key, settings::port::kEmailTo);
    lists[1] = readSetting(key, settings::port::kEmailCC);
    lists[2] = readSetting(key, settings::port::kEmailBCC);
  }
  const ULONG classes[3] = {MAPI_TO, MAPI_CC, MAPI_BCC};
  for (int k = 0; k < 3; ++k) {
    if (lists[k].empty()) continue;
    std::string text = lists[k];
    // If an "@" file cannot be read, that whole class is skipped, while the other classes are
    // still gathered.
    if (text[0] == '@') {
      std::optional<std::string> content = readIndirectFile(text.substr(1));
      if (!content) continue;
      text = *content;
    }
    for (std::string& piece : splitRecipients(text)) recipients.push_back({classes[k], std::move(piece)});
  }
  return recipients;
}

bool MapiMailSender::send(const std::string& filePath, const char* portName) {
  if (portName) {
    // Example: a 150-character name keeps its first 99 characters, then a NUL.
    std::size_t n = std::min(std::strlen(portName), kMaxPortName);
    std::memcpy(portName_, portName, n);
    portName_[n] = '\0';
  }
  loadTexts();
  // Only the body has "\n" expanded. The subject is passed on as read.
  if (body_) body_ = expandLineBreaks(*body_);

  // Released once, when this goes out of scope, whichever way send returns.
  std::unique_ptr<DynamicLibrary> library = loadMapiLibrary();
  if (!library) {
    errorBox("loadlibrary mapi32.dll failed");
    return false;
  }
  auto logon = library->findFunction<MapiLogonFn>(kMapiLogon);
  if (!logon) {
    errorBox("getprocaddress mapiLogon failed");
    return false;
  }
  auto sendMail = library->findFunction<MapiSendMailFn>(kMapiSendMail);
  if (!sendMail) {
    errorBox("getprocaddress MAPISendMail failed");
    return false;
  }
  auto logoff = library->findFunction<MapiLogoffFn>(kMapiLogoff);
  if (!logoff) {
    errorBox("getprocaddress  mapiLogoff failed");
    return false;
  }

  LHANDLE session = 0;
  // The first try quietly reuses the client's default session, without any user interface.
  ULONG result = logon(0, nullptr, nullptr, MAPI_NEW_SESSION | MAPI_USE_DEFAULT, 0, &session);
  if (result != SUCCESS_SUCCESS) {
    // Next the profile marked as default is looked up. If none is found, send returns false, with
    // a box only for the failures findDefaultProfileName reports.
    std::optional<std::string> profile = findDefaultProfileName(*library);
    if (!profile) return false;
    session = 0;
    result = logon(0, profile->data(), nullptr, MAPI_NEW_SESSION, 0, &session);
    if (result != SUCCESS_SUCCESS) {
      session = 0;
      // Last try: MAPI_LOGON_UI lets the client prompt the user.
      result = logon(0, nullptr, nullptr, MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_USE_DEFAULT, 0, &session);
      if (result != SUCCESS_SUCCESS) {
        errorBox(
            "mapiLogon failed " + std::to_string(result) +
            ". \r\nDo you have a mail profile setup? \r\nPerhaps you need to configure your default email "
            "client. \r\nThe default email client is the one set by the Internet Explorer->Tools->Internet "
            "Options->Programs tab.");
        return false;
      }
    }
  }

  // lpszName and lpszAddress below point into these strings, so the vector must outlive the
  // sendMail call.
  std::vector<Recipient> recipients = loadRecipients();
  std::vector<MapiRecipDesc> recipDescs(recipients.size());
  for (std::size_t k = 0; k < recipients.size(); ++k) {
    MapiRecipDesc& d = recipDescs[k];
    d = {};
    d.ulRecipClass = recipients[k].recipientClass;
    // The address also serves as the display name.
    d.lpszName = recipients[k].address.data();
    d.lpszAddress = recipients[k].address.data();
  }
  // A local copy whose buffer the attachment points into for the duration of the send.
  std::string path = filePath;
  MapiFileDesc attachment{};
  attachment.nPosition = kNoPosition;
  attachment.lpszPathName = path.data();
  MapiMessage message{};
  message.lpszSubject = subject_ ? subject_->data() : nullptr;
  message.lpszNoteText = body_ ? body_->data() : nullptr;
  message.nRecipCount = static_cast<ULONG>(recipDescs.size());
  // With no recipients the pointer is null and the count is 0.
  message.lpRecips = recipDescs.empty() ? nullptr : recipDescs.data();
  message.nFileCount = 1;
  message.lpFiles = &attachment;

  // MAPI_DIALOG has the client show its compose window, and the call returns only once that is
  // done.
  result = sendMail(session, 0, &message, MAPI_DIALOG, 0);
  // A cancel by the user (MAPI_USER_ABORT) shows no box, but send still returns false.
  if (result == kMapiCannotAttach)
    errorBox(cannotAttachText(filePath));
  else if (result != SUCCESS_SUCCESS && result != MAPI_USER_ABORT)
    errorBox("mapiSendMail failed " + std::to_string(result));
  // Logoff runs before returning, whether or not sendMail succeeded.
  if (session != 0) logoff(session, 0, 0, 0);
  return result == SUCCESS_SUCCESS;
}

}  // namespace vellora::mail
