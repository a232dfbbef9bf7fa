// Command lines in the Windows form: the split the run-time library makes,
// and quoting that splits back unchanged. The monitor's ExecCmdLine and the
// mail dispatcher both stand on these.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

using namespace vellora::platform;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsWithTheWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"  p\t\"x y\"  ", {"p", "x y"}},
      {"\"C:\\Program Files\\x.exe\" -nav=\"c:\\out\\a b.pdf\"",
       {"C:\\Program Files\\x.exe", "-nav=c:\\out\\a b.pdf"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\\b", {"prog", "a\\\\b"}},            // backslashes without a quote stay
      {"prog a\\\"b", {"prog", "a\"b"}},              // \" is a literal quote
      {"p \"a\\\"b\" c\\d", {"p", "a\"b", "c\\d"}},   // inside quotes too
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},      // \\" is one backslash, then the quote toggles
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},           // likewise at the end of a quoted argument
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},        // \\\" is a backslash and a quote
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},          // "" inside quotes is one quote
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},  // ... also right before the closing quote
      {"prog \"\"", {"prog", ""}},                    // an empty quoted argument counts
      {"prog \"unclosed arg", {"prog", "unclosed arg"}},
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},                           // the program name knows no escapes
      {"prog a;b|c $(x) `y` &", {"prog", "a;b|c", "$(x)", "`y`", "&"}},  // no shell meaning
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitCommandLine(c.line), c.args);
  }
}

TEST(CommandLine, JoinGivesBackEveryArgument) {
  Args args{"/opt/my dir/prog",
            "plain",
            "",
            "with blank",
            "quote\"inside",
            "trailing\\",
            "both\\ \"x\"\\",
            "both\\\" and \\\\",
            "tab\there",
            "\\\\server\\share",
            "-docname=Q3 \"final\" -nav=x"};
  EXPECT_EQ(splitCommandLine(joinCommandLine(args)), args);
}
