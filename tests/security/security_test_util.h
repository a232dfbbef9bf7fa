// Child processes with both outputs, over the shared test support.
#pragma once

#include "tests/support/temp_root.h"

#include <string>
#include <vector>

namespace vellora::securitytest {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not run or died of a signal
    std::string out;
    std::string err;
};

inline ProcessResult runProcess(const std::vector<std::string>& arguments) {
    ProcessResult result;
    result.exitCode = vellora::testing::runProgram(arguments, &result.out, &result.err);
    return result;
}

}  // namespace vellora::securitytest
