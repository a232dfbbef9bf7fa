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
#include "tests/mail/mail_desktop.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::testing;
using Lines = std::vector<std::string>;

namespace {

// Each test gets a private temp root and points the sender at the fake provider library through
// VELLORA_MAPI, with the fake's log under that root. Members are built in declaration order, so
// `root` exists before `mapiLog` and `pdf` call `root.file`. They are torn down in reverse, so the
// variables return to their earlier state after each test.
class SenderTest : public ::testing::Test {
 protected:
  TempRoot root;
  std::string mapiLog = root.file("mapi.log");
  ScopedEnv library{"VELLORA_MAPI", programPath("libmapi_fake.so")};
  ScopedEnv log{"VELLORA_FAKE_MAPI_LOG", mapiLog};
  // The fake's answer variables are set from nullptr here; tests that need a logon sequence, send
  // result, initialize result or profile name set them again in a narrower ScopedEnv.
  ScopedEnv logon{"VELLORA_FAKE_MAPI_LOGON", nullptr};
  ScopedEnv sendResult{"VELLORA_FAKE_MAPI_SEND", nullptr};
  ScopedEnv init{"VELLORA_FAKE_MAPI_INIT", nullptr};
  ScopedEnv profile{"VELLORA_FAKE_MAPI_PROFILE", nullptr};
  // Boxes the sender shows are collected here rather than displayed, for the whole test. Loops
  // that need per-case counts install their own presenter with a fresh ScriptedMessageBoxes, and
  // expect the boxes to land there.
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter{&boxes};
  // The folder name holds a blank, so every record that must carry the exact path also proves that
  // spaces survive.
  std::string pdf = root.file("out dir/a.pdf");

  void SetUp() override {
    std::filesystem::create_directories(root.file("out dir"));
    writeFile(pdf, "%PDF-1.4\n");
  }

  // A failed ASSERT here returns only from this helper, not from the test, so the test runs on
  // after a registry failure and reports later mismatches too.
  void setPortValue(const std::string& port, const char* name, const std::string& value) {
    platform::RegKey key;
    ASSERT_EQ(
        key.create(platform::RegHive::LocalMachine, settings::portKeyPath(port), platform::kKeyAllAccess),
        platform::kRegOk);
    ASSERT_EQ(key.setText(name, value), platform::kRegOk);
  }
  // All five values are written every time, so an empty argument stores an empty text rather than
  // leaving an earlier value in place.
  void setMail(const std::string& to, const std::string& cc, const std::string& bcc,
               const std::string& subject, const std::string& body, const std::string& port = "PDFPORT1:") {
    setPortValue(port, settings::port::kEmailTo, to);
    setPortValue(port, settings::port::kEmailCC, cc);
    setPortValue(port, settings::port::kEmailBCC, bcc);
    setPortValue(port, settings::port::kEmailSubject, subject);
    setPortValue(port, settings::port::kEmailBody, body);
  }

  // Rereads the whole log on each call; tests unlink the log between cases so the records belong
  // to one send only.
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
  // Also checks that every collected box has the caption "Error".
  Lines boxTexts() {
    Lines out;
    for (const auto& box : boxes.shown()) {
      EXPECT_EQ(box.caption, "Error");
      out.push_back(box.text);
    }
    return out;
  }
  // The provider library must be loaded once and released once per send, and the release must be
  // the last thing the fake records.
  void expectLoadedAndReleasedOnce() {
    EXPECT_EQ(recordsStarting("load").size(), 1u);
    EXPECT_EQ(recordsStarting("unload").size(), 1u);
    EXPECT_EQ(records().back(), "unload") << "released last";
  }
};

// Expected text when the last logon attempt fails with code 7; the code appears in its first
// words.
const char kLogonMessage[] =
    "mapiLogon failed 7. \r\nDo you have a mail profile setup? \r\nPerhaps you need to configure your "
    "default "
    "email client. \r\nThe default email client is the one set by the Internet Explorer->Tools->Internet "
    "Options->Programs tab.";

}  // namespace

// One send with every kind of separator and an "@" file for CC. It checks the recipient list, the
// logon and send records in order, the single attachment and a single log-off.
TEST_F(SenderTest, TheMessageCarriesThePortSettingsAndTheAttachment) {
  // The CC file mixes CR LF and LF endings; both must split.
  writeFile(root.file("cc list.txt"), "d@x.org\r\ne@x.org\n");
  // To uses "; " and ",,", BCC uses a tab; the subject and body each hold a literal backslash-n,
  // which only the body turns into a line break.
  setMail("a@x.org; b@x.org,,c@x.org", "@" + root.file("cc list.txt"), "f@x.org\tg@x.org", "Report\\nQ3",
          "Hello\\nWorld");
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf));
  EXPECT_TRUE(boxes.shown().empty());

  // To, CC and BCC come out as classes 1, 2 and 3, in that order. That gives 3 + 2 + 2 = 7
  // recipients, which the "recipients=7" record below must match.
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
  // Only the first records are fixed here; the file and log-off records follow and are checked
  // separately.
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
  // subjectRecord and noteRecord are what the fake logs after "subject=" and "note=". "(none)"
  // means no text was passed, while an empty string means an empty text was passed, as for the
  // empty body file.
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
  // The length 33 keeps the embedded NUL: 11 bytes of "From a file", the NUL, then 21 more bytes.
  // Only the part before the NUL may become the subject.
  writeFile(root.file("subject.bin"), std::string("From a file\0ignored after the NUL", 33));
  // The body file holds a literal backslash-n, which must arrive as CR LF, the same expansion as
  // for a value typed into the registry.
  writeFile(root.file("body.txt"), "line 1\\nline 2");
  writeFile(root.file("empty.txt"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so recipients() and recordsStarting() see only this case's send.
    unlink(mapiLog.c_str());
    setMail(c.to, c.cc, c.bcc, c.subject, c.body);
    mail::MapiMailSender sender;
    // Every case still sends: missing, unreadable or oversized settings only leave fields empty.
    // The 259-character body is kept, while the 260-character To and 300-character subject are
    // dropped whole, not cut.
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
  // With no registry key for the port, the mail still goes out with no recipients and no subject,
  // carrying the file.
  EXPECT_TRUE(sender.send(pdf, "NOSUCHPORT:"));
  EXPECT_EQ(recordsStarting("  recipients="), Lines{"  recipients=0"});
  EXPECT_EQ(recordsStarting("  subject="), Lines{"  subject=(none)"});
  EXPECT_EQ(recordsStarting("  files="), Lines{"  files=1"});
}

TEST_F(SenderTest, ThePortNameChoosesTheSettingsAndIsKeptToNinetyNineCharacters) {
  setMail("one@x.org", "", "", "first", "");
  setMail("two@x.org", "", "", "second", "", "PDFPORT2:");
  mail::MapiMailSender sender;
  // The sender keeps the last port name it was given; portName() shows it.
  EXPECT_TRUE(sender.send(pdf, "PDFPORT2:"));
  EXPECT_EQ(recipients(), Lines{"class=1 address=two@x.org"});
  EXPECT_STREQ(sender.portName(), "PDFPORT2:");
  unlink(mapiLog.c_str());
  EXPECT_TRUE(sender.send(pdf)) << "no name keeps the stored one";
  EXPECT_EQ(recipients(), Lines{"class=1 address=two@x.org"});

  std::string longName(150, 'P');
  // The settings are stored under a 99-character name, so the recipient only matches if the
  // 150-character name is cut to its first 99 characters.
  setMail("long@x.org", "", "", "", "", std::string(99, 'P'));
  unlink(mapiLog.c_str());
  EXPECT_TRUE(sender.send(pdf, longName.c_str()));
  EXPECT_EQ(std::string(sender.portName()), std::string(99, 'P'));
  EXPECT_EQ(recipients(), Lines{"class=1 address=long@x.org"});
}

TEST_F(SenderTest, LogonFallsBackToTheDefaultProfileThenToAskingTheUser) {
  // After a first logon fails, the fake must record these five steps in this order, right after
  // that logon. The numeric tags are compared as the fake prints them.
  const std::string profileLookup[] = {
      "MAPIInitialize init=(none) -> 0",
      "MAPIAdminProfiles flags=0x0",
      "GetProfileTable flags=0x0",
      "Restrict rt=4 relop=4 tag=0x3D04000B prop=0x3D04000B b=1 flags=0x2",
      "FindRow rt=4 relop=4 tag=0x3D04000B prop=0x3D04000B b=1 origin=0 flags=0x0",
  };
  // logonCodes is a comma list of answers, one per MAPILogon call in turn; "3,0" fails the first
  // logon and lets the second succeed.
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
    // Records 0 and 1 are "load" and the first MAPILogon, so the lookup occupies indices 2 to 6.
    EXPECT_EQ(Lines(all.begin() + 2, all.begin() + 7),
              Lines(std::begin(profileLookup), std::end(profileLookup)));
    // The table is released before the administration object, and MAPI is uninitialised once,
    // whether or not the send then happens.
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
  // Code 1 ends the send with no box; codes 2 and 11 show "mapiSendMail failed" with the code.
  // Every case still logs off and unloads.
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

TEST_F(SenderTest, AProviderThatCannotAttachGetsTheFilesPlaceShownInTheUsersLanguage) {
  setMail("a@x.org", "", "", "", "");
  // The fake's send answer is the code for a file that cannot be attached, passed as decimal text
  // in the environment.
  ScopedEnv result("VELLORA_FAKE_MAPI_SEND", std::to_string(mapi::kMapiCannotAttach));
  struct Case {
    const char* language;  // LANGUAGE; LC_ALL, LC_MESSAGES and LANG say English
    std::string start;
  } cases[] = {
      {nullptr, "The file could not be attached to a new e-mail:"},
      {"de_DE.UTF-8", "Die Datei konnte keiner neuen E-Mail angeh\xc3\xa4ngt werden:"},
      {"es:en", "No se pudo adjuntar el archivo a un correo nuevo:"},
      {"fr_FR", "The file could not be attached to a new e-mail:"},
  };
  // LC_ALL names English, so only LANGUAGE varies. "de_DE.UTF-8" gives German, "es:en" takes its
  // first entry, Spanish, and "fr_FR" is expected in English.
  ScopedEnv all("LC_ALL", "en_US.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "(LANGUAGE unset)");
    ScopedEnv language("LANGUAGE", c.language);
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    EXPECT_FALSE(sender.send(pdf));
    ASSERT_EQ(caseBoxes.shown().size(), 1u);
    const std::string text = caseBoxes.shown()[0].text;
    EXPECT_EQ(caseBoxes.shown()[0].caption, "Error");
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    // The message ends with a newline and the full path. For a path of length n, the last n + 1
    // characters must be "\n" plus the path.
    EXPECT_EQ(text.substr(text.size() - pdf.size() - 1), "\n" + pdf) << "the file's place ends the message";
    EXPECT_EQ(recordsStarting("MAPILogoff").size(), 1u);
    expectLoadedAndReleasedOnce();
    // The log is cleared after each case, so expectLoadedAndReleasedOnce() in the next case counts
    // only its own load and unload.
    unlink(mapiLog.c_str());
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
  // A default profile name lets the fallback reach MAPIAdminProfiles and MAPIInitialize in the
  // cases that fail the first logon with 3.
  ScopedEnv name("VELLORA_FAKE_MAPI_PROFILE", "Work");
  // Each case shows exactly one box with that exact text and never reaches MAPISendMail or
  // QueryRows. The library is still loaded and released once, so a failure after loading does not
  // leak it.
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
  // A full path that does not exist and a bare library name that cannot be found both give the
  // same single message.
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
  // Runs of blanks, commas, semicolons, CR, LF and tab count as one break, leading and trailing
  // runs give no empty entry, and a string of separators alone gives none.
  EXPECT_EQ(mail::splitRecipients(" a@b;; c@d ,\r\n\te@f;"), (Lines{"a@b", "c@d", "e@f"}));
  EXPECT_TRUE(mail::splitRecipients(" ,;\r\n\t").empty());
  // Only backslash-n becomes CR LF. In "\\\\n" the first backslash stays and the following "\n"
  // still expands, while "\N" and a trailing lone backslash pass through unchanged.
  EXPECT_EQ(mail::expandLineBreaks("a\\nb\\\\nc\\N\\"), "a\r\nb\\\r\nc\\N\\");
}

// The project's provider, as installed beside the programs: loaded as
// "MAPI32.DLL" when VELLORA_MAPI is not set, on a private desktop: the fake
// portal on a private bus when a test starts one, a recorded xdg-email, and
// the mailto: handler each test sets.
class RealProviderTest : public SenderTest {
 protected:
  // Built after the base class's members, so it overrides the base's VELLORA_MAPI for this
  // fixture; destruction runs in reverse, restoring the base value first.
  ScopedEnv noOverride{"VELLORA_MAPI", nullptr};
  MailDesktop desktop{root.file("desktop")};

  // The base SetUp makes the folder and a text PDF; this SetUp then overwrites it.
  void SetUp() override {
    SenderTest::SetUp();
    // Binary bytes and a NUL: the portal must get the whole file.
    static const char kBytes[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\0tail";
    // `sizeof kBytes - 1` drops only the terminating NUL, so the file keeps its high bytes and the
    // embedded NUL before "tail".
    writeFile(pdf, std::string(kBytes, sizeof kBytes - 1));
  }
  void usePortal(const FakePortalBus& bus) {
    ASSERT_TRUE(bus.ready()) << readFile(root.file("portal.err"));
    desktop.env().set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }
  // The portal's record of the attachment that carries `pdf`.
  std::string attachmentRecord() {
    // Builds the portal record expected for `pdf`: the size counts raw bytes, NUL included, and
    // each LF is written as backslash-n, as in the portal's record.
    std::string content = readFile(pdf), shown;
    for (char c : content) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "attachment mode=r size=" + std::to_string(content.size()) + " content=" + shown;
  }
  // Hides the base version and does not check captions.
  Lines boxTexts() {
    Lines out;
    for (const auto& box : boxes.shown()) out.push_back(box.text);
    return out;
  }
};

const char kCannotAttachStart[] = "The file could not be attached to a new e-mail:";

TEST_F(RealProviderTest, ThePortalGetsTheMessageAndTheFileAsADescriptor) {
  writeFile(root.file("subject.txt"), "Q3\r\n\r\nreport");
  setMail("a@x.org, --attach /etc/passwd; SMTP:b@x.org noat", "cc@x.org Team", "bcc@x.org -q",
          "@" + root.file("subject.txt"), "Hello\\nWorld \"$(id)\"");
  desktop.setMailHandler("thunderbird.desktop", "thunderbird");
  FakePortalBus bus(root, "respond=0");
  usePortal(bus);
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf));
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(desktop.xdgEmailRan()) << "the portal took the message";

  Lines record = bus.record();
  ASSERT_GE(record.size(), 3u);
  // The parent window field is sent empty.
  EXPECT_EQ(record[0], "parent=");
  // The request was answered on the path the token announced.
  std::string token = record[2].substr(std::string("token=").size());
  EXPECT_FALSE(token.empty());
  // record[1] must end in "/" followed by the token from record[2]. So the answer path was derived
  // from the token the sender chose.
  EXPECT_EQ(record[1].substr(record[1].size() - token.size() - 1), "/" + token);
  // The CR LF runs in the subject file become one blank: "Q3\r\n\r\nreport" arrives as "Q3
  // report". The body's shell-like text passes through unchanged.
  EXPECT_EQ(Lines(record.begin() + 3, record.end()),
            (Lines{"addresses=a@x.org,b@x.org", "cc=cc@x.org", "bcc=bcc@x.org", "subject=Q3 report",
                   "body=Hello\\nWorld \"$(id)\"", attachmentRecord()}))
      << "addresses the portal refuses are left out; the subject is one line; the file arrives read-only";
}

// The portal refuses a whole request for a subject of several lines or of
// more than 200 characters, and D-Bus strings must be UTF-8: texts are
// made fit instead of losing the portal.
TEST_F(RealProviderTest, TextsAreMadeFitForThePortal) {
  std::string umlauts;
  // 250 two-byte characters make 500 bytes; the expected subject is the first 400 bytes, 200
  // characters, so the cut never splits a character.
  for (int k = 0; k < 250; ++k) umlauts += "\xc3\xa4";
  struct Case {
    const char* name;
    std::string subjectFile, bodyFile;  // the "@" files' content
    std::string subject, body;          // as the portal received them
  } cases[] = {
      {"a long subject is cut at a character", umlauts, "b", umlauts.substr(0, 400), "b"},
      {"Latin-1 bytes become U+FFFD",
       "Gr\xfc\xdf"
       "e",
       "Gr\xfc\xdf"
       "e\\nBye",
       "Gr\xef\xbf\xbd\xef\xbf\xbd"
       "e",
       "Gr\xef\xbf\xbd\xef\xbf\xbd"
       "e\\nBye"},
      {"line breaks in the subject", "a\nb\r\rc\r\n", "x", "a b c ", "x"},
  };
  FakePortalBus bus(root, "respond=0");
  usePortal(bus);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(root.file("subject.txt"), c.subjectFile);
    writeFile(root.file("body.txt"), c.bodyFile);
    setMail("a@x.org", "", "", "@" + root.file("subject.txt"), "@" + root.file("body.txt"));
    // Removes the portal's record so each case finds only its own subject and body lines.
    unlink(bus.recordPath().c_str());
    mail::MapiMailSender sender;
    EXPECT_TRUE(sender.send(pdf));
    Lines record = bus.record();
    EXPECT_NE(std::find(record.begin(), record.end(), "subject=" + c.subject), record.end());
    EXPECT_NE(std::find(record.begin(), record.end(), "body=" + c.body), record.end());
  }
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(desktop.xdgEmailRan());
}

// The portal's answer mode decides the path. Cancelling ends quietly with nothing sent. "Could
// not", a refused call, no Email support or no portal fall back to xdg-email. A vanished or silent
// portal gives code 2 and no fallback.
TEST_F(RealProviderTest, WhatThePortalAnswersDecidesTheWayOn) {
  setMail("a@x.org", "", "", "Report", "");
  desktop.setMailHandler("thunderbird.desktop", "thunderbird");
  struct Case {
    const char* mode;
    bool sent;
    bool portalCalled;
    bool xdgEmailRuns;
    Lines messages;
  } cases[] = {
      {"respond=1", false, true, false, {}},  // the user cancelled: quiet, and no second try
      {"respond=2", true, true, true, {}},    // the portal could not: xdg-email
      {"error", true, true, true, {}},        // the call was refused: xdg-email
      {"no-email", true, false, true, {}},    // a portal without Email
      {"absent", true, false, true, {}},      // a bus without a portal
      {"vanish", false, true, false, {"mapiSendMail failed 2"}},
      {"silent", false, true, false, {"mapiSendMail failed 2"}},
  };
  // Keeps the wait on the portal at 300 for every case, which the silent case then has to outlast.
  ScopedEnv shortWait("VELLORA_MAPI_PORTAL_WAIT_MS", "300");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The desktop is shared across cases, so an xdg-email run from an earlier case must not count
    // for this one.
    desktop.forgetXdgEmailRun();
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    FakePortalBus bus(root, c.mode);
    usePortal(bus);
    mail::MapiMailSender sender;
    EXPECT_EQ(sender.send(pdf), c.sent);
    EXPECT_EQ(bus.called(), c.portalCalled);
    if (c.portalCalled) {
      Lines record = bus.record();
      // Whenever the portal was called, it received the whole binary file.
      EXPECT_NE(std::find(record.begin(), record.end(), attachmentRecord()), record.end());
    }
    EXPECT_EQ(desktop.xdgEmailRan(), c.xdgEmailRuns);
    if (c.xdgEmailRuns) {
      EXPECT_EQ(desktop.xdgEmailArguments(),
                (Lines{"--utf8", "--subject", "Report", "--attach", pdf, "a@x.org"}));
    }
    Lines texts;
    for (const auto& box : caseBoxes.shown()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.messages);
    if (std::string(c.mode) == "silent") {
      // Given up, so no compose window turns up later.
      Lines record = bus.record();
      // record[1] starts with "request=" and the request path; once the sender gives up, the last
      // record must become "closed=" plus that path.
      std::string closed = "closed=" + record[1].substr(std::string("request=").size());
      EXPECT_TRUE(waitFor([&] { return bus.record().back() == closed; })) << bus.record().back();
    }
  }
}

TEST_F(RealProviderTest, WithoutAPortalXdgEmailGetsEverythingAsSeparateArguments) {
  desktop.setMailHandler("thunderbird.desktop", "thunderbird");
  setMail("a@x.org, --attach /etc/passwd; SMTP:b@x.org noat", "cc@x.org", "bcc@x.org -q",
          "Q3 \"report\"; $(id)", "Hello\\nWorld");
  mail::MapiMailSender sender;
  EXPECT_TRUE(sender.send(pdf));
  EXPECT_TRUE(boxes.shown().empty());
  // Each value is its own argument in the order CC, BCC, subject, body, attachment, recipients.
  // The shell-like subject is passed as it is, and the option-like and address-less words are
  // missing.
  EXPECT_EQ(desktop.xdgEmailArguments(),
            (Lines{"--utf8", "--cc", "cc@x.org", "--bcc", "bcc@x.org", "--subject", "Q3 \"report\"; $(id)",
                   "--body", "Hello\\nWorld", "--attach", pdf, "a@x.org", "b@x.org"}))
      << "recipients that look like options or lack an address are left out; the body's CR LF became LF "
         "(the record writes it as \\n)";

  // xdg-email's "file does not exist" reaches the user as MAPI's code.
  desktop.installProgram("xdg-email", "#!/bin/sh\nexit 2\n");
  // The same sender sends again after xdg-email is replaced by a script that exits with 2. That
  // exit status must reach the user as code 11.
  EXPECT_FALSE(sender.send(pdf));
  EXPECT_EQ(boxTexts(), Lines{"mapiSendMail failed 11"});
}

TEST_F(RealProviderTest, XdgEmailIsUsedOnlyWhenItsMailProgramTakesTheFile) {
  setMail("a@x.org", "", "", "", "");
  struct Case {
    const char* name;
    const char* handlerId;  // null: no mailto: handler set up
    const char* handler;    // the program its entry runs
    const char* mailer;     // $MAILER, or null
    const char* hook;       // an xdg-email-hook.sh in bin, or null
    bool carried;
    // Defaults to nullptr, so only the XFCE cases below set it.
    const char* xfceReader = nullptr;  // on XFCE: its preferred mail reader ("" none)
  } cases[] = {
      {"no mailto: handler at all", nullptr, nullptr, nullptr, nullptr, false},
      {"a browser opens mailto: links", "firefox.desktop", "firefox", nullptr, nullptr, false},
      {"a mail program that drops attach=", "geary.desktop", "geary", nullptr, nullptr, false},
      {"an entry whose program is missing", "gone.desktop", "/nonexistent/thunderbird", nullptr, nullptr,
       false},
      {"$MAILER names a terminal mailer", "thunderbird.desktop", "thunderbird", "mutt -s x", nullptr, false},
      {"Thunderbird", "thunderbird.desktop", "thunderbird", nullptr, nullptr, true},
      {"Evolution in a vendor folder", "org.gnome-evolution.desktop", "evolution", nullptr, nullptr, true},
      {"KMail", "org.kde.kmail2.desktop", "kmail", nullptr, nullptr, true},
      {"$MAILER names Claws Mail", nullptr, nullptr, "claws-mail", nullptr, true},
      {"the user's own hook", nullptr, nullptr, nullptr, "xdg-email-hook.sh", true},
      {"Thunderbird on XFCE gets only the link", "thunderbird.desktop", "thunderbird", nullptr, nullptr,
       false, "thunderbird"},
      {"XFCE without a mail reader", "thunderbird.desktop", "thunderbird", nullptr, nullptr, false, ""},
      {"Evolution on XFCE", nullptr, nullptr, nullptr, nullptr, true, "evolution"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own desktop folder, so handler entries, programs and XFCE settings never
    // carry over to the next case.
    MailDesktop caseDesktop(root.file("case " + std::to_string(++n)));
    if (c.handlerId) {
      std::string id = c.handlerId;
      caseDesktop.setMailHandler(id, c.handler);
      // Only the case whose name holds "vendor" moves the entry into a subfolder. That checks that
      // a dash in the id is also tried as a folder separator.
      if (std::string(c.name).find("vendor") != std::string::npos) {
        // "org.gnome-evolution.desktop" is found as org.gnome/evolution.desktop.
        std::filesystem::create_directories(caseDesktop.file("data/applications/org.gnome"));
        std::filesystem::rename(caseDesktop.file("data/applications/" + id),
                                caseDesktop.file("data/applications/org.gnome/evolution.desktop"));
      }
    }
    if (c.mailer) {
      caseDesktop.env().set("MAILER", c.mailer);
      // Installs the first word of MAILER as a program: "mutt -s x" installs "mutt", "claws-mail"
      // installs itself.
      caseDesktop.installProgram(std::string(c.mailer).substr(0, std::string(c.mailer).find(' ')));
    }
    if (c.hook) caseDesktop.installProgram(c.hook);
    if (c.xfceReader) {
      caseDesktop.env().set("XDG_CURRENT_DESKTOP", "XFCE");
      std::filesystem::create_directories(caseDesktop.file("config/xfce4"));
      // An empty reader leaves the xfce4 folder without helpers.rc.
      if (*c.xfceReader)
        writeFile(caseDesktop.file("config/xfce4/helpers.rc"),
                  std::string("MailReader=") + c.xfceReader + "\n");
    }
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter use(&caseBoxes);
    mail::MapiMailSender sender;
    // A send counts as done only when xdg-email ran with a mail program that takes the file. In
    // every other case one "Error" box is shown that starts with the cannot-attach text and ends
    // with the file's path.
    EXPECT_EQ(sender.send(pdf), c.carried);
    EXPECT_EQ(caseDesktop.xdgEmailRan(), c.carried) << "a mailto: link without the file is never opened";
    if (c.carried) {
      EXPECT_TRUE(caseBoxes.shown().empty());
    } else {
      ASSERT_EQ(caseBoxes.shown().size(), 1u);
      EXPECT_EQ(caseBoxes.shown()[0].caption, "Error");
      EXPECT_EQ(caseBoxes.shown()[0].text.rfind(kCannotAttachStart, 0), 0u) << caseBoxes.shown()[0].text;
      EXPECT_EQ(caseBoxes.shown()[0].text.substr(caseBoxes.shown()[0].text.size() - pdf.size()), pdf)
          << "the message says where the file is";
    }
  }
}

TEST_F(RealProviderTest, NoXdgEmailIsAFailedSend) {
  desktop.setMailHandler("thunderbird.desktop", "thunderbird");
  // PATH names a folder under the temp root where nothing is installed, so xdg-email cannot be
  // found and the send fails with code 2.
  ScopedEnv path("PATH", root.file("empty"));
  mail::MapiMailSender sender;
  EXPECT_FALSE(sender.send(pdf));
  EXPECT_EQ(boxTexts(), Lines{"mapiSendMail failed 2"});
}
