// vellreg as scripts use it: a real process on a private machine root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_root.h"

using vellora::testing::programPath;
using vellora::testing::runProgram;
using vellora::testing::TempRoot;

namespace {

// The exit status together with everything the tool wrote to stdout and stderr.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Prepends the tool's path, so callers pass only the tool's own arguments.
ToolRun vellreg(std::vector<std::string> args) {
  args.insert(args.begin(), programPath("vellreg"));
  ToolRun r;
  r.status = runProgram(args, &r.out, &r.err);
  return r;
}

const char kPort[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PDF Port Monitor\\Ports\\PDFPORT1:";

}  // namespace

TEST(Vellreg, SetAndQueryRoundTripEveryType) {
  TempRoot root;
  struct Case {
    std::vector<std::string> set;
    std::string name;
    std::string shown;
    std::string type;
  };
  // Each case gives the arguments after the key, the value's name, the text query should print,
  // and the type name. "-64" is stored as 2^32 - 64 = 4294967232, and "--type=dword" works as well
  // as the two-word form.
  const Case cases[] = {
      {{"ExecCmdLine", "vellview -nav=\"%s\""}, "ExecCmdLine", "vellview -nav=\"%s\"", "REG_SZ"},
      {{"Empty", ""}, "Empty", "", "REG_SZ"},
      {{"NextAction", "3", "--type", "dword"}, "NextAction", "3", "REG_DWORD"},
      {{"sd_permissionFlags", "-64", "--type", "dword"}, "sd_permissionFlags", "4294967232", "REG_DWORD"},
      {{"xpos", "0xFFFFFFFF", "--type=dword"}, "xpos", "4294967295", "REG_DWORD"},
      {{"Blob", "00ff10", "--type", "binary"}, "Blob", "00ff10", "REG_BINARY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"set", kPort};
    args.insert(args.end(), c.set.begin(), c.set.end());
    ASSERT_EQ(vellreg(args).status, 0);
    ToolRun one = vellreg({"query", kPort, c.name});
    EXPECT_EQ(one.status, 0);
    // Querying one value prints only its data and a newline.
    EXPECT_EQ(one.out, c.shown + "\n");
    ToolRun all = vellreg({"query", kPort});
    // Querying the whole key prints one line per value: name, type and data separated by tabs.
    EXPECT_NE(all.out.find(c.name + "\t" + c.type + "\t" + c.shown + "\n"), std::string::npos) << all.out;
  }
}

TEST(Vellreg, ForwardSlashesAndHivePrefixNameTheSameKey) {
  TempRoot root;
  ASSERT_EQ(vellreg({"set", "HKLM\\Software\\Tarnwick Software\\Cor-Vault\\Client", "portNum", "80", "--type",
                     "dword"})
                .status,
            0);
  // Forward slashes, no hive prefix and a different case still reach the key written with an HKLM
  // prefix.
  EXPECT_EQ(vellreg({"query", "software/tarnwick software/cor-vault/client", "PORTNUM"}).out, "80\n");
  // list prints the names of the subkeys one per line.
  EXPECT_EQ(vellreg({"list", "HKEY_LOCAL_MACHINE/Software/Tarnwick Software"}).out, "Cor-Vault\n");
  ToolRun exported = vellreg({"export", "Software"});
  EXPECT_EQ(exported.status, 0);
  // export writes the key path in brackets and the dword as eight hex digits; decimal 80 is
  // 00000050.
  EXPECT_NE(exported.out.find("[HKEY_LOCAL_MACHINE\\Software\\Tarnwick Software\\Cor-Vault\\Client]\n"
                              "\"portNum\"=dword:00000050\n"),
            std::string::npos)
      << exported.out;
}

TEST(Vellreg, ExitStatusTellsMissingFromMisuse) {
  TempRoot root;
  ASSERT_EQ(vellreg({"set", kPort, "NextAction", "3", "--type", "dword"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 1 means a key or value is missing. Status 2 means misuse: a non-number, 4294967296 (one
  // past the dword range), an unknown type, an unknown command, or no key at all.
  const Case cases[] = {
      {{"query", "SYSTEM\\NoSuchKey"}, 1},
      {{"query", kPort, "NoSuchValue"}, 1},
      {{"delete", kPort, "NoSuchValue"}, 1},
      {{"list", "SYSTEM\\NoSuchKey"}, 1},
      {{"set", kPort, "n", "twelve", "--type", "dword"}, 2},
      {{"set", kPort, "n", "4294967296", "--type", "dword"}, 2},
      {{"set", kPort, "n", "1", "--type", "qword"}, 2},
      {{"frobnicate", kPort}, 2},
      {{"query"}, 2},
  };
  for (const Case& c : cases) {
    ToolRun r = vellreg(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    // Every failure must print its reason on stderr.
    EXPECT_FALSE(r.err.empty()) << "a failure says why";
  }
  EXPECT_EQ(vellreg({"delete", kPort, "nextaction"}).status, 0);
  // Without a value name, delete removes the key together with its subkeys, so SYSTEM is left with
  // nothing to list.
  EXPECT_EQ(vellreg({"delete", "SYSTEM\\CurrentControlSet"}).status, 0);
  EXPECT_EQ(vellreg({"list", "SYSTEM"}).out, "");
}
