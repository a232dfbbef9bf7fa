// The watermark fragment: its exact text, the grey level's rounding, the
// placement from a real GDI measurement, escaping, reading back, and the
// command-line face.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "engine/watermark_fragment.h"
#include "options/watermark_width.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using vellora::options::makeWatermarkFragment;
using vellora::options::measureWatermarkText;

namespace {

constexpr char kMiddle[] = " .7071 .7071 -.7071 .7071 ";

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Switches LC_ALL for a scope (a German locale writes "0,9" with printf).
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

}  // namespace

TEST(WatermarkFragment, KnownTexts) {
  const double width = measureWatermarkText("Arial", 35, "COPY");
  // "COPY" in Liberation Sans at 35 points is a little over 100 points wide.
  EXPECT_GT(width, 80);
  EXPECT_LT(width, 130);
  const std::string copy = makeWatermarkFragment("COPY", "Arial", 35, 0, 90);
  EXPECT_TRUE(startsWith(copy, std::string("0 Tr 0.9 g") + kMiddle)) << copy;
  EXPECT_TRUE(endsWith(copy, "297 cm BT (COPY)Tj ET")) << copy;
  EXPECT_EQ(copy, "0 Tr 0.9 g" + std::string(kMiddle) + std::to_string(watermarkTx(width)) +
                      " 297 cm BT (COPY)Tj ET");

  // Outline: "1 Tr" and the stroke colour operator G.
  const std::string outline = buildWatermarkFragment("COPY", 1, 90, width);
  EXPECT_TRUE(startsWith(outline, std::string("1 Tr 0.9 G") + kMiddle)) << outline;

  // No screen context: width -1 places the text at 281.
  EXPECT_EQ(buildWatermarkFragment("X", 0, 50, -1),
            "0 Tr 0.5 g" + std::string(kMiddle) + "281 297 cm BT (X)Tj ET");
  EXPECT_EQ(watermarkTy(), 297);
  EXPECT_EQ(buildWatermarkFragment("", 0, 90, 10), "");
}

TEST(WatermarkFragment, PlacementFollowsTheMeasuredWidth) {
  // The same fonts the renderer uses: bold is wider, a longer text starts
  // further left, and the three families differ.
  const double regular = measureWatermarkText("Arial", 35, "CONFIDENTIAL");
  const double bold = measureWatermarkText("Arial Bold", 35, "CONFIDENTIAL");
  const double mono = measureWatermarkText("Courier New", 35, "CONFIDENTIAL");
  EXPECT_GT(bold, regular);
  // Courier is monospaced: twelve characters are twelve times one.
  EXPECT_NEAR(mono, 12 * measureWatermarkText("Courier New", 35, "M"), 1);
  EXPECT_NEAR(measureWatermarkText("Courier New", 70, "CONFIDENTIAL"), 2 * mono, 3);
  EXPECT_LT(watermarkTx(regular), watermarkTx(measureWatermarkText("Arial", 35, "COPY")));
  EXPECT_EQ(measureWatermarkText("Arial", 35, ""), 0);
}

TEST(WatermarkFragment, GreyRoundsATrailingFiveDown) {
  struct Case {
    int grey;
    const char* text;
  } cases[] = {{0, "0.0"},  {5, "0.0"},  {14, "0.1"}, {15, "0.1"}, {16, "0.2"}, {25, "0.2"},
               {35, "0.3"}, {90, "0.9"}, {95, "0.9"}, {96, "1.0"}, {100, "1.0"}};
  for (const Case& c : cases) EXPECT_EQ(watermarkGreyText(c.grey), c.text) << c.grey;
  // Every factor: one ending in 5 rounds down, the others to the nearest
  // tenth, and reading back gives ten times the stored tenths.
  for (int grey = 0; grey <= 100; ++grey) {
    const int tenths = grey % 10 == 5 ? grey / 10 : (grey + 5) / 10;
    const std::string expected = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    EXPECT_EQ(watermarkGreyText(grey), expected) << grey;
    EXPECT_EQ(readWatermarkFragment(buildWatermarkFragment("A", 0, grey, 50)).grey, tenths * 10) << grey;
  }
}

TEST(WatermarkFragment, AStoredGreyOutsideTheRangeReadsAsItsNearestLevel) {
  const struct {
    const char* fragment;
    int grey;
  } cases[] = {
      {"0 Tr 122 g BT (A)Tj ET", 100},
      {"0 Tr 1e300 g BT (A)Tj ET", 100},  // once an integer overflow
      {"0 Tr -0.5 g BT (A)Tj ET", 0},
      {"0 Tr nan g BT (A)Tj ET", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(readWatermarkFragment(c.fragment).grey, c.grey) << c.fragment;
}

TEST(WatermarkFragment, DecimalPointWhateverTheLocale) {
  ScopedLocale german("de_DE.UTF-8");
  if (!german.ok()) GTEST_SKIP() << "no German locale installed";
  const std::string fragment = buildWatermarkFragment("A", 0, 90, 50);
  EXPECT_TRUE(startsWith(fragment, "0 Tr 0.9 g")) << fragment;
  EXPECT_EQ(readWatermarkFragment(fragment).grey, 90);
}

TEST(WatermarkFragment, TextIsEscapedOnlyWhereTheStringNeedsIt) {
  struct Case {
    const char* text;  // UTF-8, as typed
    const char* inFragment;
  } cases[] = {
      {"A(B)", "A(B)"},  // balanced: as typed
      {"(x(y)z)", "(x(y)z)"},
      {"A(B", "A\\(B"},  // a lone parenthesis would end or open the string
      {"A)B", "A\\)B"},
      {")(", "\\)\\("},
      {"((x)", "\\((x)"},
      {"a\\b", "a\\\\b"},        // a backslash would escape what follows
      {"x)Tj ET", "x\\)Tj ET"},  // cannot end the string early
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac",
       "Gr\\366\\337e \\200"},  // Windows-1252, as octal
      {"\xe4\xb8\xad", "?"},    // not in Windows-1252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string fragment = buildWatermarkFragment(c.text, 0, 90, -1);
    EXPECT_TRUE(endsWith(fragment, std::string("BT (") + c.inFragment + ")Tj ET")) << fragment;
    const std::string back = readWatermarkFragment(fragment).text;
    if (std::string(c.inFragment) != "?") {
      EXPECT_EQ(back, c.text);
    }
  }
}

TEST(WatermarkFragment, ReadingBack) {
  struct Case {
    const char* fragment;
    int mode, grey;
    const char* text;
  } cases[] = {
      {"", 1, 90, ""},
      {"0 Tr 0.9 g .7071 .7071 -.7071 .7071 245 297 cm BT (COPY)Tj ET", 0, 90, "COPY"},
      {"1 Tr 0.3 G .7071 .7071 -.7071 .7071 245 297 cm BT (A(B))Tj ET", 1, 30, "A(B)"},
      {"2 Tr 1.0 G x BT (Z)Tj ET", 2, 100, "Z"},
      {"0 g BT (no tr)Tj ET", 0, 90, ""},  // without " Tr ": grey 90, no text
      {"1 Tr 0.5 g but no text", 1, 50, ""},
      // Written by hand or by an older version: a lone parenthesis unescaped.
      {"0 Tr 0.2 g m BT (A(B)Tj ET", 0, 20, "A(B"},
      {"0 Tr 0.2 g m BT (C:\\\\tmp)Tj ET", 0, 20, "C:\\tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    WatermarkFields f = readWatermarkFragment(c.fragment);
    EXPECT_EQ(f.mode, c.mode);
    EXPECT_EQ(f.grey, c.grey);
    EXPECT_EQ(f.text, c.text);
  }
}

TEST(WatermarkFragment, FaceNamesIgnoreCase) {
  EXPECT_EQ(watermarkFaceIndex("Arial"), 0);
  EXPECT_EQ(watermarkFaceIndex("times new roman BOLD"), 8);
  EXPECT_EQ(watermarkFaceIndex("Symbol"), 11);
  EXPECT_EQ(watermarkFaceIndex("Arial Italic"), -1);  // not among the twelve
  EXPECT_EQ(watermarkFaceIndex(""), -1);
}

TEST(WatermarkCommand, PrintsAndReadsFragments) {
  const std::string program = vellora::testing::programPath("watermark_command_main");
  std::string out, err;
  ASSERT_EQ(vellora::testing::runProgram({program, "COPY"}, &out, &err), 0) << err;
  EXPECT_EQ(out, makeWatermarkFragment("COPY", "Arial", 35, 0, 90) + "\n");
  ASSERT_EQ(vellora::testing::runProgram(
                {program, "A(B", "--face", "courier new bold", "--size", "50", "--mode", "1", "--gray", "25"},
                &out),
            0);
  EXPECT_EQ(out, makeWatermarkFragment("A(B", "Courier New Bold", 50, 1, 25) + "\n");
  EXPECT_TRUE(startsWith(out, "1 Tr 0.2 G")) << out;

  ASSERT_EQ(vellora::testing::runProgram({program, "--read", out.substr(0, out.size() - 1)}, &out), 0);
  EXPECT_EQ(out, "mode 1\ngray 20\ntext A(B\n");
  ASSERT_EQ(vellora::testing::runProgram({program, "--read", ""}, &out), 0);
  EXPECT_EQ(out, "mode 1\ngray 90\ntext \n");

  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{},
                                                                            {"X", "--face", "Arial Italic"},
                                                                            {"X", "--size", "0"},
                                                                            {"X", "--size", "12pt"},
                                                                            {"X", "--mode", "2"},
                                                                            {"X", "--gray", "101"},
                                                                            {"X", "--gray"},
                                                                            {"X", "--colour", "red"},
                                                                            {""},
                                                                            {"--read"}}) {
    bad.insert(bad.begin(), program);
    EXPECT_EQ(vellora::testing::runProgram(bad, &out, &err), 2) << bad.size();
    EXPECT_NE(err.find("usage:"), std::string::npos);
  }
}
