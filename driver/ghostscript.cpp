#include "driver/ghostscript.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/job_files.h"
#include "platform/process.h"

namespace vellora::driver {

namespace {

// pdfwrite's output name is a template: '%' starts a page number format.
std::string outputFileArgument(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return "-sOutputFile=" + escaped;
}

// libjpeg's quality as Ghostscript's QFactor, the factor on the quantising
// tables of quality 50 (libjpeg: 5000/q percent below 50, 200-2q above).
double qFactorFor(uint32_t quality) {
  if (quality == 0) quality = 1;
  if (quality > 100) quality = 100;
  double percent = quality < 50 ? 5000.0 / quality : 200.0 - 2.0 * quality;
  if (percent < 1) percent = 1;
  return percent / 100.0;
}

// The last few lines of Ghostscript's messages, for the error text.
std::string tailOf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
    if (text.size() > 16384) text.erase(0, text.size() - 4096);
  }
  std::fclose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Starts Ghostscript in a process group of its own (so a kill ends all of
// it), with $TMPDIR pointing at `tempFolder`, standard input from /dev/null
// and its messages into `messages`. Returns 0, or the errno of the failure.
int spawnInGroup(const std::vector<std::string>& argv, const std::string& tempFolder,
                 const std::string& messages, pid_t* pid) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("TEMP=", 0) == 0 || entry.rfind("TMP=", 0) == 0)
      continue;
    environment.push_back(std::move(entry));
  }
  environment.push_back("TMPDIR=" + tempFolder);
  std::vector<char*> envp, args;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const bool searchPath = argv[0].find('/') == std::string::npos;
  int result = searchPath ? posix_spawnp(pid, args[0], &actions, &attributes, args.data(), envp.data())
                          : posix_spawn(pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return result;
}

}  // namespace

std::string ghostscriptProgram() {
  const char* configured = std::getenv("VELLORA_GS");
  return (configured != nullptr && *configured != '\0') ? configured : "gs";
}

std::vector<std::string> pdfWriteArguments(const std::string& input, const std::string& output,
                                           const PdfWriteSettings& settings) {
  const std::string dpi = std::to_string(settings.imageDpi);
  const bool lossless = settings.jpegQuality == 0;
  const std::string filter = lossless ? "/FlateEncode" : "/DCTEncode";
  std::vector<std::string> args = {
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-dQUIET",
      "-sDEVICE=pdfwrite",
      outputFileArgument(output),
      "-r" + std::to_string(settings.resolutionDpi),
      // Pages keep the orientation the application gave them.
      "-dAutoRotatePages=/None",
      // Images above the resolution are brought down to it.
      "-dDownsampleColorImages=true",
      "-dDownsampleGrayImages=true",
      "-dDownsampleMonoImages=true",
      "-dColorImageResolution=" + dpi,
      "-dGrayImageResolution=" + dpi,
      "-dMonoImageResolution=" + dpi,
      "-dColorImageDownsampleThreshold=1.0",
      "-dGrayImageDownsampleThreshold=1.0",
      "-dMonoImageDownsampleThreshold=1.0",
      "-dColorImageDownsampleType=/Bicubic",
      "-dGrayImageDownsampleType=/Bicubic",
      "-dAutoFilterColorImages=false",
      "-dAutoFilterGrayImages=false",
      "-dColorImageFilter=" + filter,
      "-dGrayImageFilter=" + filter,
  };
  if (!lossless) {
    char dict[160];
    std::snprintf(dict, sizeof dict, "<< /QFactor %.3f /Blend 1 /HSamples [1 1 1 1] /VSamples [1 1 1 1] >>",
                  qFactorFor(settings.jpegQuality));
    args.push_back("-c");
    args.push_back(std::string("<< /ColorImageDict ") + dict + " /GrayImageDict " + dict +
                   " >> setdistillerparams");
  }
  // "-f" ends any PostScript given with -c and makes the next argument a
  // file name even when it starts with '-'.
  args.push_back("-f");
  args.push_back(input);
  return args;
}

bool runPdfWrite(const std::string& input, const std::string& output, const PdfWriteSettings& settings,
                 const std::string& tempPrefix, std::string* error) {
  // Ghostscript keeps its own temporary files in $TMPDIR and cannot remove
  // them when it is killed: it gets a folder of its own that goes with it.
  TempFolder folder;
  if (!folder.create(tempPrefix + "gs-", error)) return false;
  const std::string messages = folder.path() + "/messages";

  std::vector<std::string> argv = {ghostscriptProgram()};
  for (std::string& arg : pdfWriteArguments(input, output, settings)) argv.push_back(std::move(arg));

  pid_t pid = -1;
  int startError = spawnInGroup(argv, folder.path(), messages, &pid);
  if (startError != 0) {
    if (error)
      *error = "cannot start Ghostscript (" + argv[0] + "): " + std::string(std::strerror(startError));
    return false;
  }
  const int limitMs = settings.timeLimitSeconds > 0 ? settings.timeLimitSeconds * 1000 : -1;
  int exitCode = 0;
  platform::WaitResult waited = platform::waitForProcess(pid, limitMs, &exitCode);
  if (waited == platform::WaitResult::TimedOut) {
    ::kill(-pid, SIGKILL);
    platform::waitForProcess(pid, -1, nullptr);
    if (error) {
      *error = "the PostScript interpreter did not finish within " +
               std::to_string(settings.timeLimitSeconds) + " seconds (the input may loop for ever); stopped";
    }
    return false;
  }
  if (waited != platform::WaitResult::Exited) {
    ::kill(-pid, SIGKILL);
    if (error) *error = "lost track of Ghostscript";
    return false;
  }
  if (exitCode != 0) {
    std::string said = tailOf(messages);
    if (error) {
      *error = "Ghostscript failed (exit status " + std::to_string(exitCode) + ")" +
               (said.empty() ? std::string() : ": " + said);
    }
    return false;
  }
  return true;
}

}  // namespace vellora::driver
