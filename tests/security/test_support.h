// Small helpers for the security tests: temporary folders, whole-file
// reads and writes, and child processes with their output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellora::securitytest {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not be run or died of a signal
    std::string out;
    std::string err;
};

// Runs program with arguments (no shell) and collects both outputs.
ProcessResult runProcess(const std::vector<std::string>& arguments);

// The folder of the test's own executable: the build's bin folder.
std::string programFolder();

}  // namespace vellora::securitytest
