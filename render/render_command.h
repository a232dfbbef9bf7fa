// The render subcommand of vellpdf: pages as the editor shows them, written
// as PNG (or PPM) files.
//
//   vellpdf render IN --page N [--zoom Z] [--dpi D] -o OUT.png
//   vellpdf render IN --all [--zoom Z] [--dpi D] [--format png|ppm] -o FOLDER
//
// Pages count from 1; zoom 1 and 96 dpi by default. The bitmap of a page
// is the page view's: round(points × dpi / 72 × zoom) + 1 pixels each way.
// OUT ending in ".ppm" is written as binary PPM. --all writes
// FOLDER/page-N.png (N zero-padded to the digits of the page count).
// Exit status: 0 success; 1 the input could not be read or an image not
// written; 2 wrong usage; 3 every image was written but the content of some
// page could not be read to its end (the image shows what was drawn).
#pragma once

namespace vellora {

// argv[0] is "render".
int runRenderCommand(int argc, char** argv);

}  // namespace vellora
