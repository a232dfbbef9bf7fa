// The render subcommand as a program of its own, so the benchmark scripts
// can time it beside mutool and pdftoppm before and after it is wired into
// vellpdf: `vellrender IN --page N ...` is `vellpdf render IN --page N ...`.
#include "render/render_command.h"

int main(int argc, char** argv) {
  // runRenderCommand expects its own name first, as vellpdf passes it.
  char name[] = "render";
  if (argc > 0) argv[0] = name;
  return vellora::runRenderCommand(argc, argv);
}
