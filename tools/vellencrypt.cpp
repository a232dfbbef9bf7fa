// vellencrypt: the encrypt command as a program of its own, for tests and
// for use by hand (vellpdf encrypt runs the same code).
#include "security/encrypt_command.h"

int main(int argc, char** argv) { return vellora::runEncryptCommand(argc, argv); }
