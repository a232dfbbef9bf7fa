/*
 * Loads a port-monitor shared library, initialises it through whichever entry point it exports,
 * and keeps a copy of the function table it hands back: UTF-16 for the NT family, 8-bit for a
 * Windows 95 monitor. Every port method then branches on wide_ and calls the matching table.
 * Callers pass UTF-8 strings, which are converted for each call into WideArg or NarrowArg buffers
 * that live until the monitor returns. The converters at the top carry text in both directions.
 * load must succeed before any other call, since the tables stay zeroed until then.
 */
#include "platform/spooler_monitor.h"

#include <dlfcn.h>

#include <cstring>

namespace vellora::platform {

namespace {

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6)=0xC3 and then 0x80|(0xE9&0x3F)=0xA9. Surrogates never reach this function,
// because utf16ToUtf8 replaces unpaired ones with U+FFFD first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Owns a buffer of UTF-16 text handed to the monitor (which takes non-const
// pointers, as the Windows prototypes do).
struct WideArg {
  // The text is converted once, at construction. The pointer from get() is valid only while this
  // object lives, so the object must outlast the monitor call.
  explicit WideArg(const std::string& text) : text(utf8ToUtf16(text)) {}
  std::u16string text;
  char16_t* get() { return text.data(); }
};

// Copies the text, so a monitor that writes through the non-const pointer changes this copy and
// not the caller's string.
struct NarrowArg {
  explicit NarrowArg(const std::string& text) : text(text) {}
  std::string text;
  char* get() { return text.data(); }
};

}  // namespace

// The reserve is enough, because no UTF-8 sequence yields more UTF-16 units than it has bytes:
// four bytes give two units.
std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    char32_t c = 0xFFFD;
    // An invalid or truncated lead byte keeps len at 1 and c at U+FFFD, so decoding resumes at the
    // very next byte.
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      c = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      c = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
      // This rejects overlong three-byte forms and encoded surrogates. All three bytes are still
      // consumed and give a single U+FFFD.
      if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
               (s[i + 3] & 0xC0) == 0x80) {
      c = (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
          (s[i + 3] & 0x3F);
      len = 4;
      // Overlong four-byte forms and values above U+10FFFF become one U+FFFD for all four bytes.
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    i += len;
    // Splits the code point into a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600,
    // giving 0xD800+0x3D=0xD83D and 0xDC00+0x200=0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is joined and both units are consumed. For example,
    // D83D DE00 gives 0x10000+(0x3D<<10)+0x200=0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Reads up to the first zero unit; a null pointer gives an empty string.
std::string utf16ToUtf8(const char16_t* text) {
  if (!text) return {};
  return utf16ToUtf8(std::u16string(text));
}

// ---------------------------------------------------------------- MonitorLibrary

std::unique_ptr<MonitorLibrary> MonitorLibrary::load(const std::string& libraryPath,
                                                     const std::string& registryRoot, std::string* error) {
  // RTLD_NOW resolves the library's symbols at load time, so an unresolved reference fails here
  // and not partway through a job. RTLD_LOCAL keeps the monitor's symbols out of the global
  // lookup.
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = std::string("cannot load monitor library: ") + dlerror();
    setLastError(kErrorModNotFound);
    return nullptr;
  }
  std::unique_ptr<MonitorLibrary> library(new MonitorLibrary());
  library->handle_ = handle;
  library->path_ = libraryPath;
  // The NT entry point is tried first, so a library exporting both is driven as a wide monitor.
  if (auto initNt = reinterpret_cast<InitializePrintMonitorFn>(dlsym(handle, kInitializePrintMonitorName))) {
    std::u16string root = utf8ToUtf16(registryRoot);
    MonitorExW* table = initNt(root.data());
    if (!table) {
      if (error) *error = "InitializePrintMonitor refused the registry root " + registryRoot;
      return nullptr;
    }
    library->wide_ = true;
    library->monitorSize_ = table->dwMonitorSize;
    // The size must equal this platform's fourteen-pointer MonitorTableW. Any other size means the
    // layout differs, and the table is not used.
    if (table->dwMonitorSize != sizeof(MonitorTableW)) {
      if (error) *error = "monitor table of unexpected size " + std::to_string(table->dwMonitorSize);
      return nullptr;
    }
    // Copies the table by value out of the monitor's MONITOREX; later calls read only tableW_.
    library->tableW_ = table->Monitor;
  } else if (auto init95 = reinterpret_cast<InitializeMonitorExFn>(dlsym(handle, kInitializeMonitorExName))) {
    std::string root = registryRoot;
    // A 95 monitor fills tableA_ itself and reports success through its return value.
    if (!init95(root.data(), &library->tableA_)) {
      if (error) *error = "InitializeMonitorEx refused the registry root " + registryRoot;
      return nullptr;
    }
  } else {
    if (error) *error = libraryPath + " has neither InitializePrintMonitor nor InitializeMonitorEx";
    setLastError(kErrorProcNotFound);
    return nullptr;
  }
  // This export is optional; when it is null, writePortFromFile reports
  // kWritePortFromFileUnsupported.
  library->writeFromFile_ = reinterpret_cast<WritePortFromFileFn>(dlsym(handle, kWritePortFromFileName));
  return library;
}

// The library stays mapped: port handles and threads of a monitor may
// outlive any one user of it, as they do in the spooler.
MonitorLibrary::~MonitorLibrary() = default;

BOOL MonitorLibrary::enumPorts(DWORD level, std::vector<PortInfo>& ports) const {
  ports.clear();
  std::vector<uint8_t> buffer;
  DWORD needed = 0, returned = 0;
  // The first pass sends no buffer. The monitor answers with the byte count it needs in `needed`,
  // and the buffer is regrown to that size and retried, for at most eight calls, since the count
  // may change between calls.
  for (int attempt = 0; attempt < 8; ++attempt) {
    BOOL ok = wide_ ? tableW_.pfnEnumPorts(nullptr, level, buffer.empty() ? nullptr : buffer.data(),
                                           static_cast<DWORD>(buffer.size()), &needed, &returned)
                    : tableA_.pfnEnumPorts(nullptr, level, buffer.empty() ? nullptr : buffer.data(),
                                           static_cast<DWORD>(buffer.size()), &needed, &returned);
    if (ok) break;
    // No ports at all: the monitor still refuses a missing buffer.
    if (lastError() == kErrorInsufficientBuffer && needed == 0) return TRUE;
    // Stops when the error is something else, or when the monitor asks for no more than the buffer
    // already holds, since retrying would then repeat the same refusal.
    if (lastError() != kErrorInsufficientBuffer || needed <= buffer.size()) return FALSE;
    buffer.assign(needed, 0);
    if (attempt == 7) return FALSE;
  }
  // Names are converted here, while buffer is still alive, since the monitor may have placed the
  // strings inside it.
  auto text = [this](void* p) -> std::string {
    if (!p) return {};
    return wide_ ? utf16ToUtf8(static_cast<const char16_t*>(p)) : std::string(static_cast<const char*>(p));
  };
  for (DWORD i = 0; i < returned; ++i) {
    PortInfo info;
    // Entries form a packed array of level structures at the start of the buffer. Any level other
    // than 1 is read as level 2.
    if (level == 1) {
      PortInfo1T<void> entry;
      // Each entry is copied out with memcpy instead of reading the byte buffer through a struct
      // pointer.
      std::memcpy(&entry, buffer.data() + i * sizeof entry, sizeof entry);
      info.portName = text(entry.pName);
    } else {
      PortInfo2T<void> entry;
      std::memcpy(&entry, buffer.data() + i * sizeof entry, sizeof entry);
      info.portName = text(entry.pPortName);
      info.monitorName = text(entry.pMonitorName);
      info.description = text(entry.pDescription);
      info.portType = entry.fPortType;
    }
    ports.push_back(std::move(info));
  }
  return TRUE;
}

BOOL MonitorLibrary::openPort(const std::string& portName, HANDLE* handle) const {
  if (wide_) {
    WideArg name(portName);
    return tableW_.pfnOpenPort(name.get(), handle);
  }
  NarrowArg name(portName);
  return tableA_.pfnOpenPort(name.get(), handle);
}

// Builds a level-1 DOC_INFO with datatype "RAW" and no output file. A null title passes a null
// pDocName rather than an empty string.
BOOL MonitorLibrary::startDocPort(HANDLE port, const std::string& printerName, DWORD jobId,
                                  const std::string* title) const {
  if (wide_) {
    WideArg printer(printerName), doc(title ? *title : std::string()), type("RAW");
    DocInfo1T<char16_t> info{title ? doc.get() : nullptr, nullptr, type.get()};
    return tableW_.pfnStartDocPort(port, printer.get(), jobId, 1, reinterpret_cast<uint8_t*>(&info));
  }
  NarrowArg printer(printerName), doc(title ? *title : std::string()), type("RAW");
  DocInfo1T<char> info{title ? doc.get() : nullptr, nullptr, type.get()};
  return tableA_.pfnStartDocPort(port, printer.get(), jobId, 1, reinterpret_cast<uint8_t*>(&info));
}

// The monitor prototype takes a non-const buffer, so the const is cast away only to match it.
BOOL MonitorLibrary::writePort(HANDLE port, const uint8_t* data, DWORD size, DWORD* written) const {
  auto* bytes = const_cast<uint8_t*>(data);
  return wide_ ? tableW_.pfnWritePort(port, bytes, size, written)
               : tableA_.pfnWritePort(port, bytes, size, written);
}

int MonitorLibrary::writePortFromFile(HANDLE port, int fd, uint64_t offset, uint64_t count,
                                      uint64_t* written) const {
  // Clears `written` first, so a caller sees 0 when the library has no such export.
  if (written) *written = 0;
  if (!writeFromFile_) return kWritePortFromFileUnsupported;
  return writeFromFile_(port, fd, offset, count, written);
}

BOOL MonitorLibrary::endDocPort(HANDLE port) const {
  return wide_ ? tableW_.pfnEndDocPort(port) : tableA_.pfnEndDocPort(port);
}

BOOL MonitorLibrary::closePort(HANDLE port) const {
  return wide_ ? tableW_.pfnClosePort(port) : tableA_.pfnClosePort(port);
}

// A null serverName passes a null pName; the window handle is always null.
BOOL MonitorLibrary::addPort(const std::string* serverName, const std::string& monitorName) const {
  if (wide_) {
    WideArg server(serverName ? *serverName : std::string()), monitor(monitorName);
    return tableW_.pfnAddPort(serverName ? server.get() : nullptr, nullptr, monitor.get());
  }
  NarrowArg server(serverName ? *serverName : std::string()), monitor(monitorName);
  return tableA_.pfnAddPort(serverName ? server.get() : nullptr, nullptr, monitor.get());
}

BOOL MonitorLibrary::deletePort(const std::string* serverName, const std::string& portName) const {
  if (wide_) {
    WideArg server(serverName ? *serverName : std::string()), port(portName);
    return tableW_.pfnDeletePort(serverName ? server.get() : nullptr, nullptr, port.get());
  }
  NarrowArg server(serverName ? *serverName : std::string()), port(portName);
  return tableA_.pfnDeletePort(serverName ? server.get() : nullptr, nullptr, port.get());
}

BOOL MonitorLibrary::configurePort(const std::string* serverName, const std::string& portName) const {
  if (wide_) {
    WideArg server(serverName ? *serverName : std::string()), port(portName);
    return tableW_.pfnConfigurePort(serverName ? server.get() : nullptr, nullptr, port.get());
  }
  NarrowArg server(serverName ? *serverName : std::string()), port(portName);
  return tableA_.pfnConfigurePort(serverName ? server.get() : nullptr, nullptr, port.get());
}

}  // namespace vellora::platform
