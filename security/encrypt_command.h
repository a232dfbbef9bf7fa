// The command-line entry of the encrypted-file writer:
//
//   encrypt IN OUT [--user PW] [--owner PW] [--p N] [--bits 40|128]
//
// argv[0] is the command's name ("encrypt") and is not looked at. OUT is
// replaced only when the whole encrypted file was written: the file is
// written under a temporary name in OUT's folder and renamed at the end, so
// OUT is never left partial; IN and OUT may be the same file. Errors are one
// line on stderr. Returns the exit status: 0 done, 1 failed, 2 bad usage.
#pragma once

namespace vellora {

int runEncryptCommand(int argc, char** argv);

}  // namespace vellora
