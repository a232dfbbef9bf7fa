// MapiMailSender against real provider libraries loaded with dlopen: the fake
// provider records what it was handed and answers as each test chooses; the
// project's provider runs a stand-in xdg-email that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/mapi_mail_sender.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "settings/registry_layout.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::testing;
using Lines = std::vector<std::string>;

namespace {

class SenderTest : public ::testing::Test {
 protected:
  TempRoot root;
  std::string mapiLog = root.file("mapi.log");
  ScopedEnv library{"VELLORA_MAPI", programPath("libmapi_fake.so")};
  ScopedEnv log{"VELLORA_FAKE_MAPI_LOG", mapiLog};
  ScopedEnv logon{"VELLORA_FAKE_MAPI_LOGON", nullptr};
  ScopedEnv sendResult{"VELLORA_FAKE_MAPI_SEND", nullptr};
  ScopedEnv init{"VELLORA_FAKE_MAPI_INIT", nullptr};
  ScopedEnv profile{"VELLORA_FAKE_MAPI_PROFILE", nullptr};
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter{&boxes};
  std::string pdf = root.file("out dir/a.pdf");

  void SetUp() override {
    std::filesystem::create_directories(root.file("out dir"));
    writeFile(pdf, "%PDF-1.4\n");
  }

  void setPortValue(const std::string& port, const char* name, const std::string& value) {
    platform::RegKey key;
    ASSERT_EQ(
        key.create(platform::RegHive::LocalMachine, settings::portKeyPath(port), platform::kKeyAllAccess),
        platform::kRegOk);
    ASSERT_EQ(key.setText(name, value), platform::kRegOk);
  }
  void setMail(const std::string& to, const std::string& cc, const std::string& bcc,
               const std::string& subject, const std::string& body, const std::string& port = "PDFPORT1:") {
    setPortValue(port, settings::port::kEmailTo, to);
    setPortValue(port, settings::port::kEmailCC, cc);
    setPortValue(port, settings::port::kEmailBCC, bcc);
    setPortValue(port, settings::port::kEmailSubject, subject);
    setPortValue(port, settings::port::kEmailBody, body);
  }

  Lines records() { return splitLines(readFile(mapiLog)); }
  // The records that start with `prefix`.
  Lines recordsStarting(const std::string& prefix) {
    Lines out;
    for (const std::string& line : records())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  Lines recipients() {
    Lines out;
    for (const std::string& line : recordsStarting("  recipient class="))
      out.push_back(line.substr(std::string("  recipient ").size(), line.find(" name=") - 12));
    return out;
  }
  Lines boxTexts() {
    Lines out;
    for (const auto& box : boxes.shown()) {
      EXPECT_EQ(box.caption, "Error");
      out.push_back(box.text);
    }
    return out;
  }
  void expectLoadedAndReleasedOnce() {
    EXPECT_EQ(recordsStarting("load").size(), 1u);
    EXPECT_EQ(recordsStarting("unload").size(), 1u);
    EXPECT_EQ(records().back(), "unload") << "released last";
  }
};

const char kLogonMessage[] =
    "mapiLogon failed 7. \r\nDo you have a mail profile setup? \r\nPerhaps you need to configure your "
    "default "
    "email client. \r\nThe default email client is the one set by the Internet Explorer->Tools->Internet "
    "Options->Programs tab.";

}  // namespace

TEST_F(SenderTest, TheMessageCarriesThePortSettingsAndTheAttachment) {
  writeFile(root.file("cc list.txt"), "d@x.org\r\ne@x.org\n");
  setMail("a@x.org; b@x.org,,c@x.org", "@" + root.file("cc list.txt"), "f@x.org\tg@x.org", "Report\\nQ3",
          "Hello\\nWorld");
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf));
  EXPECT_TRUE(boxes.shown().empty());

  EXPECT_EQ(recipients(),
            (Lines{"class=1 address=a@x.org", "class=1 address=b@x.org", "class=1 address=c@x.org",
                   "class=2 address=d@x.org", "class=2 address=e@x.org", "class=3 address=f@x.org",
                   "class=3 address=g@x.org"}));
  for (const std::string& line : recordsStarting("  recipient "))
    EXPECT_NE(line.find("reserved=0 eid=0/(none)"), std::string::npos) << line;
  Lines expected{
      "load",
      "MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 0",
      "MAPISendMail session=0x5E56 ui=0 flags=0x8 reserved=0 -> 0",
      "  reserved=0 type=(none) date=(none) conversation=(none) flags=0x0 originator=(none)",
      "  subject=Report\\\\nQ3",  // the subject keeps its backslash
      "  note=Hello\\r\\nWorld",  // the body's \n became CR LF
      "  recipients=7",
  };
  Lines all = records();
  ASSERT_GE(all.size(), expected.size());
  EXPECT_EQ(Lines(all.begin(), all.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(recordsStarting("  file"),
            (Lines{"  files=1", "  file path=" + pdf +
                                    " name=(none) type=(none) position=0xFFFFFFFF flags=0x0 reserved=0"}));
  EXPECT_EQ(recordsStarting("MAPILogoff"), (Lines{"MAPILogoff session=0x5E56 ui=0 flags=0x0 reserved=0"}));
  EXPECT_TRUE(recordsStarting("MAPIInitialize").empty())
      << "a first logon that works leaves Extended MAPI alone";
  expectLoadedAndReleasedOnce();
}

TEST_F(SenderTest, MissingSettingsOnlyFillInLess) {
  struct Case {
    const char* name;
    std::string to, cc, bcc, subject, body;
    Lines recipients;
    std::string subjectRecord, noteRecord;
  } cases[] = {
      {"all empty", "", "", "", "", "", {}, "(none)", "(none)"},
      {"missing @ files",
       "@" + root.file("none.txt"),
       "@" + root.file("none.txt"),
       "x@y.z",
       "@" + root.file("none.txt"),
       "@" + root.file("none.txt"),
       {"class=3 address=x@y.z"},
       "(none)",
       "(none)"},
      {"@ file up to its NUL",
       "",
       "",
       "",
       "@" + root.file("subject.bin"),
       "@" + root.file("body.txt"),
       {},
       "From a file",
       "line 1\\r\\nline 2"},
      {"a folder or a device as @ file, an empty file",
       "@" + root.file("out dir"),
       "",
       "",
       "@/dev/null",
       "@" + root.file("empty.txt"),
       {},
       "(none)",
       ""},
      {"values too long for the buffer",
       std::string(260, 'a'),
       "",
       "",
       std::string(300, 's'),
       std::string(259, 'b'),
       {},
       "(none)",
       std::string(259, 'b')},
  };
  writeFile(root.file("subject.bin"), std::string("From a file\0ignored after the NUL", 33));
  writeFile(root.file("body.txt"), "line 1\\nline 2");
  writeFile(root.file("empty.txt"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(mapiLog.c_str());
    setMail(c.to, c.cc, c.bcc, c.subject, c.body);
    mail::MapiMailSender sender;
    EXPECT_TRUE(sender.send(pdf));
    EXPECT_EQ(recipients(), c.recipients);
    EXPECT_EQ(recordsStarting("  subject="), Lines{"  subject=" + c.subjectRecord});
    EXPECT_EQ(recordsStarting("  note="), Lines{"  note=" + c.noteRecord});
    EXPECT_EQ(recordsStarting("  files="), Lines{"  files=1"});
  }
  EXPECT_TRUE(boxes.shown().empty());

  // A port without a key: the attachment alone.
  unlink(mapiLog.c_str());
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf, "NOSUCHPORT:"));
  EXPECT_EQ(recordsStarting("  recipients="), Lines{"  recipients=0"});
  EXPECT_EQ(recordsStarting("  subject="), Lines{"  subject=(none)"});
  EXPECT_EQ(recordsStarting("  files="), Lines{"  files=1"});
}

TEST_F(SenderTest, ThePortNameChoosesTheSettingsAndIsKeptToNinetyNineCharacters) {
  setMail("one@x.org", "", "", "first", "");
  setMail("two@x.org", "", "", "second", "", "PDFPORT2:");
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf, "PDFPORT2:"));
  EXPECT_EQ(recipients(), Lines{"class=1 address=two@x.org"});
  EXPECT_STREQ(sender.portName(), "PDFPORT2:");
  unlink(mapiLog.c_str());
  EXPECT_TRUE(sender.send(pdf)) << "no name keeps the stored one";
  EXPECT_EQ(recipients(), Lines{"class=1 address=two@x.org"});

  std::string longName(150, 'P');
  setMail("long@x.org", "", "", "", "", std::string(99, 'P'));
  unlink(mapiLog.c_str());
  EXPECT_TRUE(sender.send(pdf, longName.c_str()));
  EXPECT_EQ(std::string(sender.portName()), std::string(99, 'P'));
  EXPECT_EQ(recipients(), Lines{"class=1 address=long@x.org"});
}

TEST_F(SenderTest, LogonFallsBackToTheDefaultProfileThenToAskingTheUser) {
  const std::string profileLookup[] = {
      "MAPIInitialize init=(none) -> 0",
      "MAPIAdminProfiles flags=0x0",
      "GetProfileTable flags=0x0",
      "Restrict rt=4 relop=4 tag=0x3D04000B prop=0x3D04000B b=1 flags=0x2",
      "FindRow rt=4 relop=4 tag=0x3D04000B prop=0x3D04000B b=1 origin=0 flags=0x0",
  };
  struct Case {
    const char* logonCodes;
    const char* profileName;  // null: no default profile
    bool sent;
    Lines logons;  // the MAPILogon records
    Lines messages;
  } cases[] = {
      {"3,0",
       "Work",
       true,
       {"MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 3",
        "MAPILogon ui=0 profile=Work password=(none) flags=0x2 reserved=0 -> 0"},
       {}},
      {"3,3,0",
       "Work",
       true,
       {"MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 3",
        "MAPILogon ui=0 profile=Work password=(none) flags=0x2 reserved=0 -> 3",
        "MAPILogon ui=0 profile=(none) password=(none) flags=0x43 reserved=0 -> 0"},
       {}},
      {"3,3,7",
       "Work",
       false,
       {"MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 3",
        "MAPILogon ui=0 profile=Work password=(none) flags=0x2 reserved=0 -> 3",
        "MAPILogon ui=0 profile=(none) password=(none) flags=0x43 reserved=0 -> 7"},
       {kLogonMessage}},
      {"3", nullptr, false, {"MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 3"}, {}},
      {"3", "!fail", false, {"MAPILogon ui=0 profile=(none) password=(none) flags=0x42 reserved=0 -> 3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logonCodes) + " / " + (c.profileName ? c.profileName : "no profile"));
    unlink(mapiLog.c_str());
    ScopedEnv codes("VELLORA_FAKE_MAPI_LOGON", c.logonCodes);
    ScopedEnv name("VELLORA_FAKE_MAPI_PROFILE", c.profileName);
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    EXPECT_EQ(sender.send(pdf), c.sent);
    EXPECT_EQ(recordsStarting("MAPILogon"), c.logons);
    Lines all = records();
    // The profile lookup, in order, right after the first logon; the table
    // and the administration object are released and MAPI uninitialised.
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(Lines(all.begin() + 2, all.begin() + 7),
              Lines(std::begin(profileLookup), std::end(profileLookup)));
    EXPECT_EQ(recordsStarting("Release"), (Lines{"Release table", "Release admin"}));
    EXPECT_EQ(recordsStarting("MAPIUninitialize").size(), 1u);
    EXPECT_EQ(recordsStarting("MAPISendMail").size(), c.sent ? 1u : 0u);
    EXPECT_EQ(recordsStarting("MAPILogoff").size(), c.sent ? 1u : 0u);
    Lines texts;
    for (const auto& box : caseBoxes.shown()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.messages);
    expectLoadedAndReleasedOnce();
  }
}

TEST_F(SenderTest, UserAbortIsQuietOtherSendFailuresAreShown) {
  setMail("a@x.org", "", "", "", "");
  struct Case {
    const char* code;
    Lines messages;
  } cases[] = {{"1", {}}, {"2", {"mapiSendMail failed 2"}}, {"11", {"mapiSendMail failed 11"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    unlink(mapiLog.c_str());
    ScopedEnv result("VELLORA_FAKE_MAPI_SEND", c.code);
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    EXPECT_FALSE(sender.send(pdf));
    Lines texts;
    for (const auto& box : caseBoxes.shown()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(recordsStarting("MAPILogoff").size(), 1u) << "the session is closed after a failed send too";
    expectLoadedAndReleasedOnce();
  }
}

TEST_F(SenderTest, MissingExportsAndInitializeFailureGiveTheirMessageOnce) {
  struct Case {
    const char* library;
    const char* logonCodes;
    const char* initResult;
    std::string message;
  } cases[] = {
      {"libmapi_fake_no_MAPILogon.so", "0", "0", "getprocaddress mapiLogon failed"},
      {"libmapi_fake_no_MAPISendMail.so", "0", "0", "getprocaddress MAPISendMail failed"},
      {"libmapi_fake_no_MAPILogoff.so", "0", "0", "getprocaddress  mapiLogoff failed"},
      {"libmapi_fake_no_MAPIAdminProfiles.so", "3", "0", "getprocaddress MAPIAdminProfiles failed"},
      {"libmapi_fake_no_MAPIInitialize.so", "3", "0", "getprocaddress MAPIInitialize failed"},
      {"libmapi_fake.so", "3", "-2147467259", "MAPIInitialize failed"},
  };
  ScopedEnv name("VELLORA_FAKE_MAPI_PROFILE", "Work");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    unlink(mapiLog.c_str());
    ScopedEnv lib("VELLORA_MAPI", programPath(c.library));
    ScopedEnv codes("VELLORA_FAKE_MAPI_LOGON", c.logonCodes);
    ScopedEnv init("VELLORA_FAKE_MAPI_INIT", c.initResult);
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    EXPECT_FALSE(sender.send(pdf));
    ASSERT_EQ(caseBoxes.shown().size(), 1u);
    EXPECT_EQ(caseBoxes.shown()[0].text, c.message);
    EXPECT_EQ(caseBoxes.shown()[0].caption, "Error");
    EXPECT_TRUE(recordsStarting("MAPISendMail").empty());
    EXPECT_TRUE(recordsStarting("QueryRows").empty());
    expectLoadedAndReleasedOnce();
  }
}

TEST_F(SenderTest, AMissingProviderLibraryGivesTheMessageOnce) {
  for (const char* name : {"/nonexistent/libmapi.so", "NOSUCHMAPI.DLL"}) {
    SCOPED_TRACE(name);
    ScopedEnv lib("VELLORA_MAPI", name);
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    EXPECT_FALSE(sender.send(pdf));
    ASSERT_EQ(caseBoxes.shown().size(), 1u);
    EXPECT_EQ(caseBoxes.shown()[0].text, "loadlibrary mapi32.dll failed");
  }
}

TEST(RecipientSplitting, RunsOfSeparatorsMakeOneBreak) {
  EXPECT_EQ(mail::splitRecipients(" a@b;; c@d ,\r\n\te@f;"), (Lines{"a@b", "c@d", "e@f"}));
  EXPECT_TRUE(mail::splitRecipients(" ,;\r\n\t").empty());
  EXPECT_EQ(mail::expandLineBreaks("a\\nb\\\\nc\\N\\"), "a\r\nb\\\r\nc\\N\\");
}

// The project's provider, as installed beside the programs: loaded as
// "MAPI32.DLL" when VELLORA_MAPI is not set, with a stand-in xdg-email on
// PATH that records its arguments.
class RealProviderTest : public SenderTest {
 protected:
  std::string bin = root.file("bin");
  std::string argsFile = root.file("xdg-email.args");
  ScopedEnv noOverride{"VELLORA_MAPI", nullptr};
  ScopedEnv argsEnv{"XDG_EMAIL_ARGS", argsFile};

  void SetUp() override {
    SenderTest::SetUp();
    std::filesystem::create_directories(bin);
    writeFile(bin + "/xdg-email",
              "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$XDG_EMAIL_ARGS\"\nexit \"${XDG_EMAIL_EXIT:-0}\"\n");
    chmod((bin + "/xdg-email").c_str(), 0755);
  }
  Lines arguments() {
    Lines out;
    std::string text = readFile(argsFile);
    std::size_t start = 0, end;
    while ((end = text.find('\0', start)) != std::string::npos) {
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

TEST_F(RealProviderTest, HandsEverythingToXdgEmailAsSeparateArguments) {
  ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  setMail("a@x.org, --attach /etc/passwd; SMTP:b@x.org noat", "cc@x.org", "bcc@x.org -q",
          "Q3 \"report\"; $(id)", "Hello\\nWorld");
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf));
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(arguments(),
            (Lines{"--utf8", "--cc", "cc@x.org", "--bcc", "bcc@x.org", "--subject", "Q3 \"report\"; $(id)",
                   "--body", "Hello\nWorld", "--attach", pdf, "a@x.org", "b@x.org"}))
      << "recipients that look like options or lack an address are left out";

  // xdg-email's "file does not exist" reaches the user as MAPI's code.
  ScopedEnv fails("XDG_EMAIL_EXIT", "2");
  EXPECT_FALSE(sender.send(pdf));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "mapiSendMail failed 11");
}

TEST_F(RealProviderTest, NoXdgEmailIsAFailedSend) {
  ScopedEnv path("PATH", root.file("empty"));
  mail::MapiMailSender sender;
  EXPECT_FALSE(sender.send(pdf));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "mapiSendMail failed 2");
}
