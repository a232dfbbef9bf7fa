// The dispatcher's command-line and request syntax, and the names and texts
// every writer of the hand-off shares.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mail/dispatcher_handoff.h"
#include "mail/request_syntax.h"
#include "tests/support/scoped_env.h"

using namespace vellora::mail;
using vellora::testing::ScopedEnv;

// Each case's text is parsed into a fresh RequestValues, and five fields are checked. The "=" case
// shows that a quoted plain value ends at an "=", so "/out/a=b.pdf" comes back as "/out/a". After
// -cmd the rest of the text is kept as the command, with its quotes and inner options. Trailing
// blanks and CR/LF are dropped, and so is one separating blank: "-cmd  run this" gives " run
// this". Parsing stops at the first NUL, so the later -port=B is never seen.
TEST(RequestSyntax, ReadsEachFormTheWritersProduce) {
  struct Case {
    const char* name;
    std::string text;
    std::string sendFile, port, command, printer;
    bool uninstall;
  } cases[] = {
      {"client line with a quoted program path holding blanks",
       "\"C:\\Program Files\\Vellora\\mailhop.exe\" -sendfile=\"C:\\out\\a.pdf\" -port=\"PDFPORT1:\"\r\n",
       "C:\\out\\a.pdf", "PDFPORT1:", "", "", false},
      {"monitor mail request", monitorRequestBytes(mailRequest("/out/a b.pdf", "PDFPORT2:")), "/out/a b.pdf",
       "PDFPORT2:", "", "", false},
      {"monitor command request keeps quotes and inner options",
       "-port=\"PDFPORT1:\" -cmd=notepad \"/out/my file.pdf\" -sendfile=x \t\r\n", "",
       "PDFPORT1:", "notepad \"/out/my file.pdf\" -sendfile=x", "", false},
      {"\"=\" cuts a quoted path", "-sendfile=\"/out/a=b.pdf\" -port=P", "/out/a", "P", "", "", false},
      {"monitor mail request for a path holding \"=\" and quotes",
       monitorRequestBytes(mailRequest("/out/x=1 \"y\".pdf", "PDFPORT1:")), "/out/x=1 \"y\".pdf",
       "PDFPORT1:", "", "", false},
      {"values after a blank, names in any case", "-PORT PDFPORT3: -SendFile /x.pdf", "/x.pdf",
       "PDFPORT3:", "", "", false},
      {"-cmd with nothing after it", "-port=P -cmd", "", "P", "", "", false},
      {"-cmd= with nothing after it", "-port=P -cmd=  \r\n", "", "P", "", "", false},
      {"-cmd after a blank", "-cmd  run this", "", "", " run this", "", false},
      {"accepted options", "-printer=\"Tarnwick Vellora\" -monitor=m -subject=s -body=b -uninstall x", "", "",
       "", "Tarnwick Vellora", true},
      {"text after a NUL is not read", std::string("-port=A\0-port=B", 15), "", "A", "", "", false},
      {"empty", "", "", "", "", "", false},
  };
  // SCOPED_TRACE attaches the case name to any failing expectation, so a failure points at its
  // row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestValues v;
    parseRequest(c.text, v);
    EXPECT_EQ(v.sendFile, c.sendFile);
    EXPECT_EQ(v.port, c.port);
    EXPECT_EQ(v.command, c.command);
    EXPECT_EQ(v.printer, c.printer);
    EXPECT_EQ(v.uninstall, c.uninstall);
    // None of these inputs is long enough to set either cut flag.
    EXPECT_FALSE(v.sendFileCut || v.commandCut);
  }
}

// parseRequest writes only the fields an option names, so the preset port survives. Unknown
// options are listed by name without their values, so "-x=1" becomes "-x". Bare words such as
// "mailhop" and "plain" are not listed.
TEST(RequestSyntax, UnsetValuesKeepWhatTheyHadAndUnknownOptionsAreListed) {
  RequestValues v;
  v.port = "PDFPORT2:";
  std::vector<std::string> unknown;
  parseRequest("mailhop -sendfile=/a.pdf -verbose plain -x=1", v, &unknown);
  EXPECT_EQ(v.port, "PDFPORT2:");
  EXPECT_EQ(v.sendFile, "/a.pdf");
  EXPECT_EQ(unknown, (std::vector<std::string>{"-verbose", "-x"}));
  // clearRequest empties the request's file but keeps the port.
  v.clearRequest();
  EXPECT_EQ(v.sendFile, "");
  EXPECT_EQ(v.port, "PDFPORT2:");
}

// Both the quoted file and the unquoted port are cut to 259 characters: "/" plus 258 'f' for the
// file and 259 'p' for the port. Only the file and the command report their cut through a flag.
TEST(RequestSyntax, OverlongValuesAreCutAndFlagged) {
  RequestValues v;
  parseRequest("-sendfile=\"/" + std::string(300, 'f') + "\" -port=" + std::string(400, 'p') + " -cmd=run " +
                   std::string(600, 'c'),
               v);
  EXPECT_EQ(v.sendFile, "/" + std::string(258, 'f'));
  EXPECT_TRUE(v.sendFileCut);
  EXPECT_EQ(v.port, std::string(259, 'p'));
  EXPECT_EQ(v.command.size(), kMaxRequestCommand);
  EXPECT_TRUE(v.commandCut);

  RequestValues exact;
  // Values at exactly these lengths fit, so neither flag is raised and all 519 command characters
  // are kept.
  parseRequest("-sendfile=" + std::string(259, 'f') + " -cmd=" + std::string(519, 'c'), exact);
  EXPECT_FALSE(exact.sendFileCut);
  EXPECT_FALSE(exact.commandCut);
  EXPECT_EQ(exact.command.size(), 519u);
}

TEST(RequestSyntax, BinaryJunkParsesWithinBounds) {
  // A fixed seed makes every run draw the same junk.
  std::mt19937 random(20240611);
  for (int round = 0; round < 50; ++round) {
    // Lengths run from 1 to 5000 bytes, and each byte is 1 to 255.
    std::string junk(1 + random() % 5000, '\0');
    for (char& c : junk) c = static_cast<char>(random() % 255 + 1);  // no NUL: the reader adds none
    // Odd rounds insert "-cmd=" at a random spot so the command reader also sees junk. Only the
    // size bounds are checked.
    if (round % 2) junk.insert(random() % junk.size(), "-cmd=");
    RequestValues v;
    parseRequest(junk, v);
    EXPECT_LE(v.sendFile.size(), kMaxRequestValue);
    EXPECT_LE(v.port.size(), kMaxRequestValue);
    EXPECT_LE(v.command.size(), kMaxRequestCommand);
  }
}

TEST(RequestSyntax, TheClientsCommandLineReadsBackAsItsArguments) {
  // The program path holds a blank and the -printer value is empty, so both need quoting on the
  // way out.
  const char* argv[] = {"/opt/my dir/mailhop", "-sendfile=/tmp/a b.pdf",
                        "-port=PDFPORT1:", "-printer=", "plain"};
  // Arguments with blanks are quoted as a whole or after their "=". An empty value is written as
  // "".
  std::string line = commandLineFromArgv(5, argv);
  EXPECT_EQ(line, "\"/opt/my dir/mailhop\" -sendfile=\"/tmp/a b.pdf\" -port=PDFPORT1: -printer=\"\" plain");
  RequestValues v;
  v.printer = "old";
  // The parsed "" sets printer to empty, overwriting "old".
  parseRequest(line, v);
  EXPECT_EQ(v.sendFile, "/tmp/a b.pdf");
  EXPECT_EQ(v.port, "PDFPORT1:");
  EXPECT_EQ(v.printer, "");
}

// Each path holds a character the plain quoted form cannot carry. Both mailRequest and
// commandLineFromArgv must give text that reads back to the exact path, untruncated.
TEST(RequestSyntax, PathsThePlainFormCannotCarryTravelInHex) {
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"equals sign", "/out/a=b.pdf"},
      {"double quote", "/out/say \"hi\".pdf"},
      {"both, and blanks", "/out/x = \"1\" .pdf"},
      {"longest value", "/" + std::string(kMaxRequestValue - 5, '=') + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* argv[] = {"mailhop", nullptr, "-port=PDFPORT1:"};
    const std::string arg = "-sendfile=" + c.path;
    argv[1] = arg.c_str();
    for (const std::string& text : {mailRequest(c.path, "PDFPORT1:"), commandLineFromArgv(3, argv)}) {
      RequestValues v;
      parseRequest(text, v);
      EXPECT_EQ(v.sendFile, c.path) << text;
      EXPECT_EQ(v.port, "PDFPORT1:") << text;
      EXPECT_FALSE(v.sendFileCut) << text;
    }
  }
  // A value that does not decode, or decodes too long, names no file to mail.
  for (const std::string& text :
       {std::string("-sendfilehex=2f61"), std::string("-sendfilehex=2g"), std::string("-sendfilehex=2f0061"),
        "-sendfilehex=" + std::string(2 * (kMaxRequestValue + 1), '4')}) {
    RequestValues v;
    parseRequest(text, v);
    EXPECT_EQ(v.sendFileCut, text != "-sendfilehex=2f61") << text;
  }
  // A path with no "=" or quote keeps the plain quoted form.
  EXPECT_EQ(mailRequest("/out/a.pdf", "P"), "-sendfile=\"/out/a.pdf\" -port=\"P\"");
}

// Whether the event name gets the "Global\\" prefix depends on VELLORA_WINVER. It is set when the
// variable is unset or holds "5.0,basic", and left out for "nt4" or "none".
TEST(HandoffTexts, NamesAndRequestForms) {
  {
    ScopedEnv version("VELLORA_WINVER", nullptr);
    EXPECT_EQ(dispatcherEventName("John Smith"), "Global\\mailhopEvent13_John Smith");
  }
  {
    ScopedEnv version("VELLORA_WINVER", "nt4");
    EXPECT_EQ(dispatcherEventName("jo"), "mailhopEvent13_jo");
  }
  {
    ScopedEnv version("VELLORA_WINVER", "5.0,basic");  // the extended query refused, the basic one answers
    EXPECT_EQ(dispatcherEventName("jo"), "Global\\mailhopEvent13_jo");
  }
  {
    ScopedEnv version("VELLORA_WINVER", "none");
    EXPECT_EQ(dispatcherEventName("jo"), "mailhopEvent13_jo");
  }
  EXPECT_EQ(mailRequest("/out/a.pdf", "PDFPORT1:"), "-sendfile=\"/out/a.pdf\" -port=\"PDFPORT1:\"");
  EXPECT_EQ(commandRequest("PDFPORT1:", "vellview -nav=\"/o/a.pdf\""),
            "-port=\"PDFPORT1:\" -cmd=vellview -nav=\"/o/a.pdf\"");
  // A monitor request ends with one NUL, and a client request ends with CRLF.
  EXPECT_EQ(monitorRequestBytes("x"), std::string("x\0", 2));
  EXPECT_EQ(clientRequestBytes("mailhop -sendfile=a"), "mailhop -sendfile=a\r\n");
  ScopedEnv root("VELLORA_ROOT", "/tmp/vr");
  // The command file lies under VELLORA_ROOT, in run/mailhop/ followed by the user's name.
  EXPECT_EQ(commandFilePath("jo"), "/tmp/vr/run/mailhop/jo/m23apdfj.tmp");
}
