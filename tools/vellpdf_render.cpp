// vellpdf-render: the render subcommand of vellpdf as a program of its own.
// It is the only part of vellpdf that needs Cairo, fontconfig and libpng, so
// `vellpdf render` runs this program and every other subcommand starts
// without loading them.
//
//   vellpdf-render IN (--page N -o OUT.png | --all -o FOLDER) [--zoom Z] [--dpi D]
#include "render/render_command.h"

int main(int argc, char** argv) { return vellora::runRenderCommand(argc, argv); }
