/*
 * Implements the security tests' helpers on POSIX: a uniquely named temporary folder removed on
 * destruction, whole-file binary reads and writes, running a program with both outputs captured,
 * and finding the test executable's folder. runProcess forks and points the child's standard
 * output and error at two pipes before executing the program. The parent drains both pipes until
 * each reaches end of file, then collects the exit status.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::securitytest {

TempDir::TempDir() {
    std::random_device device;
    // Tries random names until create_directory reports that it made a new folder; it returns
    // false when the name already exists.
    for (;;) {
        char name[40];
        std::snprintf(name, sizeof name, "vellora-security-%08x", unsigned(device()));
        path_ = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        if (std::filesystem::create_directory(path_, error)) break;
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests make folders read-only to provoke failures; give access back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove_all(path_, error);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // False when opening, writing or closing failed.
    return bool(out);
}

ProcessResult runProcess(const std::vector<std::string>& arguments) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. dup2 makes descriptors 1 and 2
    // without that flag, so only those survive exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    std::vector<char*> argv;
    // The pointers into arguments stay valid for the whole call, including in the child up to
    // execvp.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the parent's atexit handlers and buffered
        // output in the child.
        _exit(127);
    }
    // The parent must close its write ends, or its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    // Polling both pipes lets the child fill either one without stalling while the parent waits on
    // the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[65536];
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal gives -1, while a failed execvp shows up as 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string programFolder() {
    std::error_code error;
    // On Linux /proc/self/exe links to the running executable; if reading it fails, the result is
    // an empty string.
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

}  // namespace vellora::securitytest
