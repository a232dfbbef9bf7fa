// The monitor's entry points and port functions, called through the tables
// each build hands the spooler.
#include <dlfcn.h>

#include <cstring>

#include "settings/registry_layout.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

// The two tables behind one face: text goes in as UTF-8.
struct Table {
  // Wraps the library that monitor() returns. wide() chooses, on each call, between the UTF-16
  // table and the narrow table.
  const MonitorLibrary* library;
  bool wide() const { return library->wide(); }
  // For the wide table the server text is converted to UTF-16. A null server stays null rather
  // than becoming an empty string, so the monitor still sees which one was passed.
  BOOL enumPorts(const char* server, DWORD level, uint8_t* buffer, DWORD size, DWORD* needed,
                 DWORD* returned) const {
    if (wide()) {
      std::u16string s = server ? utf8ToUtf16(server) : u"";
      return library->tableW()->pfnEnumPorts(server ? s.data() : nullptr, level, buffer, size, needed,
                                             returned);
    }
    std::string s = server ? server : "";
    return library->tableA()->pfnEnumPorts(server ? s.data() : nullptr, level, buffer, size, needed,
                                           returned);
  }
  // Reads a string pointer found inside an enumeration buffer in the table's character width.
  std::string text(void* p) const {
    return wide() ? utf16ToUtf8(static_cast<const char16_t*>(p)) : std::string(static_cast<const char*>(p));
  }
  // Bytes per character, used when computing expected buffer sizes.
  size_t charSize() const { return wide() ? 2 : 1; }
};

class MonitorPortsTest : public MonitorFixture {
 protected:
  Table table() { return Table{monitor()}; }
};

// A 256-character root is refused and a 255-character one accepted, and each build exports only
// its own entry point. The real monitor key root is passed again afterwards so later calls into
// the loaded library use it.
TEST_P(MonitorPortsTest, EntryPointTakesRootsUpTo255Characters) {
  setUpPrinter({});
  std::string path = programPath("lib" + GetParam() + ".so");
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  std::string fits(255, 'k'), tooLong(256, 'k');
  if (GetParam() == "spoolqnt") {
    auto init = reinterpret_cast<InitializePrintMonitorFn>(dlsym(handle, "InitializePrintMonitor"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(dlsym(handle, "InitializeMonitorEx"), nullptr);
    std::u16string a = utf8ToUtf16(tooLong), b = utf8ToUtf16(fits);
    EXPECT_EQ(init(a.data()), nullptr);
    MonitorExW* table = init(b.data());
    ASSERT_NE(table, nullptr);
    // The wide build's table reports its own size and leaves OpenPortEx and GetPrinterDataFromPort
    // null while filling AddPortEx.
    EXPECT_EQ(table->dwMonitorSize, sizeof(MonitorTableW));
    EXPECT_EQ(table->Monitor.pfnOpenPortEx, nullptr);
    EXPECT_EQ(table->Monitor.pfnGetPrinterDataFromPort, nullptr);
    EXPECT_NE(table->Monitor.pfnAddPortEx, nullptr);
    std::u16string root = utf8ToUtf16(settings::kMonitorKeyPath);
    ASSERT_NE(init(root.data()), nullptr);  // back to the real root for what follows
  } else {
    auto init = reinterpret_cast<InitializeMonitorExFn>(dlsym(handle, "InitializeMonitorEx"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(dlsym(handle, "InitializePrintMonitor"), nullptr);
    MonitorTableA table{};
    EXPECT_FALSE(init(tooLong.data(), &table));
    EXPECT_TRUE(init(fits.data(), &table));
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);
    EXPECT_EQ(table.pfnGetPrinterDataFromPort, nullptr);
    EXPECT_NE(table.pfnSetPortTimeOuts, nullptr);
    std::string root = settings::kMonitorKeyPath;
    ASSERT_TRUE(init(root.data(), &table));
  }
  dlclose(handle);
}

// Three ports are set up, with PDFPORT2: lacking Description. Each entry needs its fixed struct
// plus every string with its terminator times the character size. For example, "PDFPORT1:" at
// level 1 in the narrow build adds 10 bytes.
TEST_P(MonitorPortsTest, EnumPortsSizingPackingAndErrors) {
  setUpPrinter({});
  setUpPrinter({}, "PDFPORT2:", "Second");
  setUpPrinter({}, "PDFPORT3:", "Third");
  portKey("PDFPORT2:").deleteValue("Description");
  Table t = table();
  const size_t cs = t.charSize();
  const std::string names[] = {"PDFPORT1:", "PDFPORT2:", "PDFPORT3:"};
  const std::string descriptions[] = {"Vellora Port", "", "Vellora Port"};
  for (DWORD level : {1u, 2u}) {
    SCOPED_TRACE(level);
    size_t expected = 0;
    for (int i = 0; i < 3; ++i) {
      if (level == 1)
        expected += sizeof(PortInfo1T<void>) + (names[i].size() + 1) * cs;
      else
        expected +=
            sizeof(PortInfo2T<void>) +
            (names[i].size() + 1 + std::strlen("PDF Port Monitor") + 1 + descriptions[i].size() + 1) * cs;
    }
    DWORD needed = 99, returned = 99;
    // A size query with no buffer fails with insufficient-buffer, sets needed and returns 0
    // entries. A buffer one byte short fails the same way.
    EXPECT_FALSE(t.enumPorts(nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(lastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(needed, expected);
    EXPECT_EQ(returned, 0u);
    std::vector<uint8_t> buffer(expected - 1);
    EXPECT_FALSE(
        t.enumPorts(nullptr, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned));
    EXPECT_EQ(lastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(needed, expected);
    buffer.assign(expected, 0xEE);
    ASSERT_TRUE(
        t.enumPorts(nullptr, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned));
    ASSERT_EQ(returned, 3u);
    // lowest tracks the lowest string address found, starting from the buffer end.
    uint8_t* lowest = buffer.data() + buffer.size();
    for (int i = 0; i < 3; ++i) {
      if (level == 1) {
        PortInfo1T<void> e;
        // Entries are copied out of the byte buffer rather than read through a cast pointer.
        std::memcpy(&e, buffer.data() + i * sizeof e, sizeof e);
        EXPECT_EQ(t.text(e.pName), names[i]);
        lowest = std::min(lowest, static_cast<uint8_t*>(e.pName));
      } else {
        PortInfo2T<void> e;
        std::memcpy(&e, buffer.data() + i * sizeof e, sizeof e);
        EXPECT_EQ(t.text(e.pPortName), names[i]);
        EXPECT_EQ(t.text(e.pMonitorName), "PDF Port Monitor");
        EXPECT_EQ(t.text(e.pDescription), descriptions[i]);
        EXPECT_EQ(e.fPortType, kPortTypeWrite);
        EXPECT_EQ(e.Reserved, 0u);
        lowest = std::min({lowest, static_cast<uint8_t*>(e.pPortName), static_cast<uint8_t*>(e.pMonitorName),
                           static_cast<uint8_t*>(e.pDescription)});
      }
    }
    // Fixed entries from the start, strings packed from the end: the
    // exact size leaves no gap between them.
    size_t fixed = 3 * (level == 1 ? sizeof(PortInfo1T<void>) : sizeof(PortInfo2T<void>));
    EXPECT_EQ(lowest, buffer.data() + fixed);
  }
  DWORD needed = 0, returned = 0;
  uint8_t buffer[1024];
  // A remote server name is refused, and level 3 fails with invalid-level.
  EXPECT_FALSE(t.enumPorts("\\\\elsewhere", 1, buffer, sizeof buffer, &needed, &returned));
  EXPECT_FALSE(t.enumPorts(nullptr, 3, buffer, sizeof buffer, &needed, &returned));
  EXPECT_EQ(lastError(), kErrorInvalidLevel);
}

// Only the monitor is added, with no port setup, so there is no Ports key. Enumeration then
// succeeds, sets needed and returned to 0 and fills nothing.
TEST_P(MonitorPortsTest, EnumPortsWithoutPortsKeyIsEmpty) {
  MonitorInfo info{"PDF Port Monitor", "", programPath("lib" + GetParam() + ".so")};
  ASSERT_TRUE(addMonitor(2, info));
  Table t = table();
  DWORD needed = 5, returned = 5;
  uint8_t buffer[64];
  EXPECT_TRUE(t.enumPorts(nullptr, 2, buffer, sizeof buffer, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  // Without a Ports key DeletePort fails with its own code.
  EXPECT_FALSE(deletePort("PDFPORT1:"));
  EXPECT_FALSE(monitor()->deletePort(nullptr, "PDFPORT1:"));
  EXPECT_EQ(lastError(), kErrorDeletePortNoKey);
}

TEST_P(MonitorPortsTest, PortFunctions) {
  setUpPrinter({});
  scriptUi({});
  const MonitorLibrary* m = monitor();
  std::string server = "\\\\elsewhere";
  // A local AddPort succeeds but creates no port, while a remote server is refused.
  EXPECT_TRUE(m->addPort(nullptr, "PDF Port Monitor"));
  EXPECT_FALSE(m->addPort(&server, "PDF Port Monitor"));
  std::vector<PortInfo> ports;
  ASSERT_TRUE(m->enumPorts(1, ports));
  EXPECT_EQ(ports.size(), 1u);  // AddPort adds nothing
  // The wide build's AddPortEx accepts levels 1 and 2 locally and refuses level 3 or a remote
  // server.
  if (m->wide()) {
    auto addPortEx = m->tableW()->pfnAddPortEx;
    std::u16string name = u"PDF Port Monitor";
    PortInfo1T<char16_t> info{name.data()};
    EXPECT_TRUE(addPortEx(nullptr, 1, reinterpret_cast<uint8_t*>(&info), name.data()));
    EXPECT_TRUE(addPortEx(nullptr, 2, reinterpret_cast<uint8_t*>(&info), name.data()));
    EXPECT_FALSE(addPortEx(nullptr, 3, reinterpret_cast<uint8_t*>(&info), name.data()));
    std::u16string remote = utf8ToUtf16(server);
    EXPECT_FALSE(addPortEx(remote.data(), 1, reinterpret_cast<uint8_t*>(&info), name.data()));
  }
  EXPECT_FALSE(m->deletePort(&server, "PDFPORT1:"));
  EXPECT_TRUE(m->deletePort(nullptr, "PDFPORT7:"));  // not there: still TRUE

  HANDLE port = nullptr;
  ASSERT_TRUE(m->openPort("PDFPORT1:", &port));
  // ReadPort succeeds and sets read to 0 in place of the preset 77.
  DWORD read = 77;
  uint8_t buffer[16];
  if (m->wide())
    EXPECT_TRUE(m->tableW()->pfnReadPort(port, buffer, sizeof buffer, &read));
  else
    EXPECT_TRUE(m->tableA()->pfnReadPort(port, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  // SetPortTimeOuts with null timeouts succeeds.
  EXPECT_TRUE(m->wide() ? m->tableW()->pfnSetPortTimeOuts(port, nullptr, 0)
                        : m->tableA()->pfnSetPortTimeOuts(port, nullptr, 0));
  // Writing before StartDocPort is refused.
  DWORD written = 5;
  EXPECT_FALSE(m->writePort(port, buffer, sizeof buffer, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(m->closePort(port));

  // A handle that OpenPort never gave (or ClosePort took back) is refused.
  int bogus = 0;
  EXPECT_FALSE(m->writePort(&bogus, buffer, sizeof buffer, &written));
  EXPECT_EQ(lastError(), kErrorInvalidHandle);
  // After ClosePort the same handle is refused by EndDocPort as well.
  EXPECT_FALSE(m->endDocPort(port));
  EXPECT_EQ(lastError(), kErrorInvalidHandle);
  // ClosePort of null succeeds, while OpenPort with no port name fails.
  EXPECT_TRUE(m->closePort(nullptr));
  if (m->wide())
    EXPECT_FALSE(m->tableW()->pfnOpenPort(nullptr, &port));
  else
    EXPECT_FALSE(m->tableA()->pfnOpenPort(nullptr, &port));

  // ConfigurePort only shows a message. Under LANGUAGE de_DE the text is German, and ScopedEnv
  // restores LANGUAGE when the block ends, so the transcript holds one line in each language.
  EXPECT_TRUE(configurePort("PDFPORT1:"));
  {
    ScopedEnv german("LANGUAGE", "de_DE");
    EXPECT_TRUE(configurePort("PDFPORT1:"));
  }
  std::vector<std::string> lines = transcript();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "message: PDF Printer Port Configuration: Nothing to configure");
  EXPECT_EQ(lines[1], "message: Konfiguration des PDF-Druckeranschlusses: Nichts zu konfigurieren");

  // Deleting the real port removes it from enumeration.
  EXPECT_TRUE(m->deletePort(nullptr, "PDFPORT1:"));
  ASSERT_TRUE(m->enumPorts(1, ports));
  EXPECT_TRUE(ports.empty());
}

// Every port test runs against both builds, so both the narrow and the wide table paths are
// covered.
INSTANTIATE_TEST_SUITE_P(Builds, MonitorPortsTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
