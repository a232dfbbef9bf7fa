// The render subcommand, called as vellpdf calls it: image sizes from the
// page view's formula, one file per page with --all, exit statuses.
#include "render/render_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/render/image_compare.h"
#include "tests/support/temp_root.h"

namespace vellora {
namespace {

int run(std::vector<std::string> args) {
  // "render" goes first, as the subcommand name in argument position 0.
  args.insert(args.begin(), "render");
  std::vector<char*> argv;
  // argv points into the strings held by args, which stay alive until runRenderCommand returns.
  for (std::string& a : args) argv.push_back(a.data());
  return runRenderCommand(static_cast<int>(argv.size()), argv.data());
}

class RenderCommandTest : public ::testing::Test {
 protected:
  RenderCommandTest() {
    // Each test gets a fresh temporary root holding a ten-page compressed PDF.
    testing::FixtureOptions options;
    options.pages = 10;
    options.flate = true;
    input_ = root_.file("ten.pdf");
    testing::writeProductPdf(input_, options);
  }
  testing::TempRoot root_;
  std::string input_;
};

TEST_F(RenderCommandTest, OnePageAtTheViewsSize) {
  struct Case {
    std::vector<std::string> options;
    int width, height;
  };
  // Letter: 612 × 792 points; round(points × dpi / 72 × zoom) + 1.
  const Case cases[] = {{{}, 817, 1057},
                        {{"--zoom", "0.5", "--dpi", "72"}, 307, 397},
                        {{"--zoom", "0.1"}, 83, 107},
                        {{"--dpi", "150", "--zoom", "2"}, 2551, 3301}};
  for (const Case& c : cases) {
    // Every case writes the same p.png, overwriting the image from the case before.
    std::vector<std::string> args = {input_, "--page", "3", "-o", root_.file("p.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(0, run(args));
    const testing::Image image = testing::loadPng(root_.file("p.png"));
    EXPECT_EQ(c.width, image.width);
    EXPECT_EQ(c.height, image.height);
  }
}

TEST_F(RenderCommandTest, AllPagesIntoAFolder) {
  // --all writes page-01 to page-10, padding the number to two digits, into a folder that does not
  // exist yet.
  ASSERT_EQ(0, run({input_, "--all", "--zoom", "0.2", "-o", root_.file("out/pages")}));
  for (int page = 1; page <= 10; ++page) {
    const std::string name =
        root_.file("out/pages/page-" + std::string(page < 10 ? "0" : "") + std::to_string(page) + ".png");
    EXPECT_FALSE(testing::loadPng(name).empty()) << name;
  }
  ASSERT_EQ(0, run({input_, "--all", "--format", "ppm", "-o", root_.file("ppm")}));
  const std::string ppm = testing::readFile(root_.file("ppm/page-10.ppm"));
  // The header carries the default size, matching the 817 × 1057 of the single-page case.
  EXPECT_EQ(0u, ppm.find("P6\n817 1057\n255\n"));
  // A single page named .ppm is written as PPM too.
  ASSERT_EQ(0, run({input_, "--page", "1", "-o", root_.file("one.ppm")}));
  EXPECT_EQ(0u, testing::readFile(root_.file("one.ppm")).find("P6\n"));
}

TEST_F(RenderCommandTest, WrongUsageAndUnusableFiles) {
  const std::string out = root_.file("x.png");
  // Exit status 2 covers wrong usage: a missing -o or page choice, both --page and --all, a page
  // outside 1–10, bad numbers, an unknown format or option, two inputs, or an option without its
  // value.
  EXPECT_EQ(2, run({input_, "--page", "1"}));
  EXPECT_EQ(2, run({input_, "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "1", "--all", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "0", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "11", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "x", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "1", "--zoom", "-1", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "1", "--dpi", "0", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "1", "--format", "gif", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page", "1", "--frobnicate", "-o", out}));
  EXPECT_EQ(2, run({input_, input_, "--page", "1", "-o", out}));
  EXPECT_EQ(2, run({input_, "--page"}));
  // None of these runs may create the output file.
  EXPECT_FALSE(std::filesystem::exists(out));

  // Exit status 1 covers inputs or outputs that cannot be used. Unlike --all, a single page does
  // not create missing folders.
  EXPECT_EQ(1, run({root_.file("missing.pdf"), "--page", "1", "-o", out}));
  testing::writeFile(root_.file("other.pdf"), "%PDF-1.4\nnot ours\n%%EOF\n");
  EXPECT_EQ(1, run({root_.file("other.pdf"), "--page", "1", "-o", out}));
  EXPECT_EQ(1, run({input_, "--page", "1", "-o", root_.file("no/such/folder/x.png")}));
  // A page too large for a bitmap.
  EXPECT_EQ(1, run({input_, "--page", "1", "--zoom", "64", "--dpi", "600", "-o", out}));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RenderCommandTest, APageThatStopsEarlyIsWrittenAndReported) {
  testing::TestPage bad;
  bad.contents = {"1 0 0 rg 10 10 100 100 re f ] 0 0 1 rg 200 200 50 50 re f"};
  testing::writeFile(root_.file("bad.pdf"), testing::makePagesPdf({bad}));
  // Exit status 3 means the page stopped at ']' but its image was still written.
  EXPECT_EQ(3, run({root_.file("bad.pdf"), "--page", "1", "--dpi", "72", "-o", root_.file("bad.png")}));
  const testing::Image image = testing::loadPng(root_.file("bad.png"));
  ASSERT_FALSE(image.empty());
  // At 72 dpi, row 730 is about 62 points up the page, inside the red square that spans 10 to 110.
  EXPECT_EQ(0xFF0000u, image.at(50, 730)) << "drawn before the stop";
  // Row 570 is about 222 points up, inside the blue square that comes after the stop, so the pixel
  // stays white.
  EXPECT_EQ(0xFFFFFFu, image.at(220, 570)) << "not drawn after it";
}

}  // namespace
}  // namespace vellora
