// Splitting, quoting and the ExecCmdLine fill-in: values never add or split
// arguments, and what is quoted splits back unchanged.
#include <gtest/gtest.h>

#include "monitor/command_line.h"

namespace vellora::monitor {
namespace {

// Each line splits by the run-time's rules: backslashes count only before a quote, a doubled quote
// inside quotes is one quote, and blanks or tabs at either end add no empty arguments.
TEST(CommandLine, SplitFollowsTheRunTimeRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -nav=\"a b\"", {"C:\\Program Files\\x.exe", "-nav=a b"}},
      {"p \"a\\\"b\" c\\d", {"p", "a\"b", "c\\d"}},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"p \"\"", {"p", ""}},
      {"  p\t\"x y\"  ", {"p", "x y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::string> args = {"/opt/my apps/vellview", "plain", "with space", "quote\"inside",
                                         "trailing\\", "both\\\" and \\\\", "", "-docname=Q3 \"final\" -nav=x"};
  // Spaces, inner quotes, trailing backslashes and the empty string all come back as given, so
  // joining must quote and escape whatever splitting would change.
  EXPECT_EQ(splitCommandLine(joinCommandLine(args)), args);
}

TEST(CommandLine, FormatPutsValuesInsideTheirArguments) {
  std::string title = "T \" -nav=/etc/passwd \"";
  // The title's quotes and its -nav option stay inside the -docname argument, and "%%" gives a
  // single "%".
  EXPECT_EQ(formatCommandArguments("/bin/v -nav=\"%s\" -docname=\"%s\" 50%%", "/out/a b.pdf", title),
            std::vector<std::string>({"/bin/v", "-nav=/out/a b.pdf", "-docname=" + title, "50%"}));
  // With one %s, only the path is used and the title is dropped.
  EXPECT_EQ(formatCommandArguments("notepad %s", "/out/a b.pdf", "t"),
            std::vector<std::string>({"notepad", "/out/a b.pdf"}));
  // A third %s with no value left becomes an empty argument, and %d stays as written.
  EXPECT_EQ(formatCommandArguments("x %s %s %s %d", "p", "t"),
            std::vector<std::string>({"x", "p", "t", "", "%d"}));
}

}  // namespace
}  // namespace vellora::monitor
