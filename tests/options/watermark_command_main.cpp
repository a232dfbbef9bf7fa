// Runs the `vellsettings watermark` command on its own, for the tests.
#include "options/watermark_command.h"

int main(int argc, char** argv) { return vellora::options::runWatermarkCommand(argc, argv); }
