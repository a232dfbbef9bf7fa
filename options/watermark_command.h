// The command-line face of the watermark fragment, for scripts and tests:
//
//   watermark TEXT [--face NAME] [--size N] [--mode 0|1] [--gray N]
//       prints the fragment the Text Watermark page would store
//       (defaults: Arial, 35 points, mode 0, grey 90);
//   watermark --read FRAGMENT
//       prints "mode N", "gray N" and "text TEXT", one per line.
#pragma once

namespace vellora::options {

// argv[0] is the command word ("watermark"); the rest are its arguments.
// Returns 0, or 2 for a usage error (message on standard error).
int runWatermarkCommand(int argc, char** argv);

}  // namespace vellora::options
