/*
 * Parses the watermark command's arguments and prints either the fragment built from them or the
 * fields read back from a given fragment. Usage errors print a reason and the usage text to
 * standard error and return 2; success returns 0.
 */
#include "options/watermark_command.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/watermark_fragment.h"
#include "options/watermark_width.h"

namespace vellora::options {

namespace {

int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "vellsettings watermark: %s\n", problem);
  std::fputs(
      "usage: vellsettings watermark TEXT [--face NAME] [--size N] [--mode 0|1] [--gray N]\n"
      "       vellsettings watermark --read FRAGMENT\n"
      "Prints the watermark fragment for TEXT (faces: Arial, Arial Bold, Arial Bold Italic,\n"
      "Courier New [Bold] [Bold Italic] [Italic], Times New Roman [Bold] [Bold Italic] [Italic],\n"
      "Symbol), or reads a fragment back.\n",
      stderr);
  return 2;
}

// The whole text must be a number in range: "12pt" stops early and "" parses nothing, so both
// fail, and out keeps its value.
bool wholeNumber(const char* text, int low, int high, int& out) {
  const char* end = text + std::strlen(text);
  int value = 0;
  auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

int runWatermarkCommand(int argc, char** argv) {
  // --read takes exactly one fragment and is checked before the TEXT form.
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
    WatermarkFields fields = readWatermarkFragment(argv[2]);
    std::printf("mode %d\ngray %d\ntext %s\n", fields.mode, fields.grey, fields.text.c_str());
    return 0;
  }
  // A first argument starting with "--" is an option, not a text, and gives the usage without a
  // reason.
  if (argc < 2 || std::strncmp(argv[1], "--", 2) == 0) return usage(nullptr);
  std::string text = argv[1];
  std::string face = kWatermarkFaces[0];
  int size = 35, mode = kWatermarkFill, grey = 90;
  for (int i = 2; i < argc; ++i) {
    const char* option = argv[i];
    // Options come in pairs, so an option in last place has no value.
    if (i + 1 >= argc) return usage("an option needs a value");
    const char* value = argv[++i];
    if (std::strcmp(option, "--face") == 0) {
      int index = watermarkFaceIndex(value);
      if (index < 0) return usage("unknown face");
      // The face name from the table is kept, not the text as typed.
      face = kWatermarkFaces[index];
    } else if (std::strcmp(option, "--size") == 0) {
      if (!wholeNumber(value, 1, 1638, size)) return usage("the size is a whole number of points, 1 to 1638");
    } else if (std::strcmp(option, "--mode") == 0) {
      if (!wholeNumber(value, 0, 1, mode)) return usage("the mode is 0 (fill) or 1 (outline)");
    } else if (std::strcmp(option, "--gray") == 0) {
      if (!wholeNumber(value, 0, 100, grey))
        return usage("the grey is a whole number, 0 (black) to 100 (white)");
    } else {
      return usage("unknown option");
    }
  }
  // Checked after the options, so option errors are reported before an empty text.
  if (text.empty()) return usage("the text is empty (an empty text stores no watermark)");
  std::printf("%s\n", makeWatermarkFragment(text, face, size, mode, grey).c_str());
  return 0;
}

}  // namespace vellora::options
