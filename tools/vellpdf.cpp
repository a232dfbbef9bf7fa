// vellpdf: the engine's page operations for users, scripts and benchmarks.
//
//   vellpdf info FILE
//   vellpdf append OUT A B...
//   vellpdf insert OUT A B --after N
//   vellpdf delete OUT A --pages LIST
//   vellpdf move OUT A --pages LIST (--after N | --start)
//
// Pages are numbered from 1; LIST is like 1,3,5-7. OUT is replaced only
// when the whole operation succeeded (written to a temporary name beside
// it, then renamed), so a failure never destroys a file.
// Exit status: 0 success, 1 a file could not be used or the operation
// failed, 2 wrong usage.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/page_list.h"
#include "engine/pdf_engine.h"
#include "security/encrypt_command.h"

namespace vellora {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const char* usage, const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vellpdf: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: vellpdf %s\n", usage);
  return kExitUsage;
}

// Explains why a file was refused; `action` says what was being done.
int fileError(const PdfEngine& engine, const std::string& path) {
  std::fprintf(stderr, "vellpdf: %s: %s\n", path.c_str(), describeFileCheck(engine.lastFileCheck()));
  return kExitFailed;
}

bool openInput(PdfEngine& engine, const std::string& path) {
  if (engine.load(path)) return true;
  fileError(engine, path);
  return false;
}

// Writes the engine's image to `path` through a temporary file in the same
// folder, so readers never see a half-written file and a failure keeps the old one.
int writeOutput(const PdfEngine& engine, const std::string& path) {
  std::string temporary = path + ".vellpdf-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    std::fprintf(stderr, "vellpdf: %s: cannot create a file there: %s\n", path.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // mkstemp makes 0600; give the usual mode of a new file
  ::close(fd);
  if (!engine.writeImage(temporary) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "vellpdf: %s: writing failed: %s\n", path.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return kExitFailed;
  }
  return 0;
}

int runInfo(int argc, char** argv) {
  const char* usage = "info FILE";
  if (argc != 2) return usageError(usage, "");
  PdfEngine engine;
  if (!openInput(engine, argv[1])) return kExitFailed;
  const PdfDocument& document = *engine.document();
  std::printf("pages: %d\n", document.pageCount());
  std::printf("file size: %d bytes\n", engine.imageLength());
  std::printf("objects: %d\n", document.objectTableSize() > 0 ? document.objectTableSize() - 1 : 0);
  for (int32_t i = 0; i < document.pageCount(); ++i) {
    const PageBox box = document.mediaBox(i);
    std::printf("page %d: %d x %d pt (object %d)\n", i + 1, box.urx - box.llx, box.ury - box.lly,
                document.pageList()[static_cast<std::size_t>(i)]);
  }
  return 0;
}

int runAppend(int argc, char** argv) {
  const char* usage = "append OUT A B...";
  if (argc < 4) return usageError(usage, "append needs an output and at least two inputs");
  PdfEngine engine;
  if (!openInput(engine, argv[2])) return kExitFailed;
  for (int i = 3; i < argc; ++i) {
    if (!engine.append(argv[i])) return fileError(engine, argv[i]);
  }
  return writeOutput(engine, argv[1]);
}

int runInsert(int argc, char** argv) {
  const char* usage = "insert OUT A B --after N   (N = 0 puts B's pages first)";
  if (argc != 6 || std::strcmp(argv[4], "--after") != 0) return usageError(usage, "");
  PdfEngine engine;
  if (!openInput(engine, argv[2])) return kExitFailed;
  int32_t after = 0;
  if (!parsePageNumber(argv[5], engine.pageCount(), true, after))
    return usageError(usage,
                      std::string("--after must be a page from 0 to ") + std::to_string(engine.pageCount()));
  if (!engine.insert(argv[3], after - 1)) return fileError(engine, argv[3]);
  return writeOutput(engine, argv[1]);
}

int runDelete(int argc, char** argv) {
  const char* usage = "delete OUT A --pages LIST   (LIST like 1,3,5-7)";
  if (argc != 5 || std::strcmp(argv[3], "--pages") != 0) return usageError(usage, "");
  PdfEngine engine;
  if (!openInput(engine, argv[2])) return kExitFailed;
  std::vector<uint8_t> selection;
  std::string error;
  if (!parsePageList(argv[4], engine.pageCount(), selection, error)) return usageError(usage, error);
  bool all = true;
  for (uint8_t selected : selection) all = all && selected;
  if (all) {
    std::fprintf(stderr, "vellpdf: cannot delete every page of %s\n", argv[2]);
    return kExitFailed;
  }
  if (!engine.deletePages(selection)) {
    std::fprintf(stderr, "vellpdf: %s: deleting the pages failed\n", argv[2]);
    return kExitFailed;
  }
  return writeOutput(engine, argv[1]);
}

int runMove(int argc, char** argv) {
  const char* usage = "move OUT A --pages LIST (--after N | --start)";
  const bool toStart = argc == 6 && std::strcmp(argv[5], "--start") == 0;
  const bool after = argc == 7 && std::strcmp(argv[5], "--after") == 0;
  if ((!toStart && !after) || std::strcmp(argv[3], "--pages") != 0) return usageError(usage, "");
  PdfEngine engine;
  if (!openInput(engine, argv[2])) return kExitFailed;
  std::vector<uint8_t> selection;
  std::string error;
  if (!parsePageList(argv[4], engine.pageCount(), selection, error)) return usageError(usage, error);
  int32_t target = -1;
  if (after) {
    int32_t page = 0;
    if (!parsePageNumber(argv[6], engine.pageCount(), true, page))
      return usageError(
          usage, std::string("--after must be a page from 0 to ") + std::to_string(engine.pageCount()));
    target = page - 1;
  }
  if (!engine.movePages(selection, target)) {
    std::fprintf(stderr, "vellpdf: %s: moving the pages failed\n", argv[2]);
    return kExitFailed;
  }
  return writeOutput(engine, argv[1]);
}

// The renderer (Cairo, fontconfig, libpng and what they load) lives in the
// sibling program vellpdf-render, so the page operations and encryption
// start without it; render replaces this process by that program.
int runRender(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string program = "vellpdf-render";
  if (n > 0) {
    const std::string path(self, std::size_t(n));
    program = path.substr(0, path.find_last_of('/') + 1) + program;
  }
  std::vector<char*> arguments(argv, argv + argc);
  arguments[0] = program.data();
  arguments.push_back(nullptr);
  ::execv(program.c_str(), arguments.data());
  std::fprintf(stderr, "vellpdf: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return kExitFailed;
}

// Each subcommand gets argv from its own name on. Add a line to add one.
struct Subcommand {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

const Subcommand kSubcommands[] = {
    {"info", "info FILE                                  page count, page sizes, objects", runInfo},
    {"append", "append OUT A B...                          A's pages, then B's, ...", runAppend},
    {"insert", "insert OUT A B --after N                   B's pages after page N of A (0: first)",
     runInsert},
    {"delete", "delete OUT A --pages LIST                  A without the listed pages", runDelete},
    {"move", "move OUT A --pages LIST (--after N|--start)  the listed pages moved", runMove},
    {"encrypt", "encrypt IN OUT [--user PW] [--owner PW] [--p N] [--bits 40|128]  an RC4-protected copy",
     runEncryptCommand},
    {"render",
     "render IN (--page N -o OUT.png | --all -o FOLDER) [--zoom Z] [--dpi D]  pages as the editor shows them",
     runRender},
};

int printHelp(FILE* out) {
  std::fprintf(out, "usage: vellpdf COMMAND ARGS...\n\ncommands:\n");
  for (const Subcommand& command : kSubcommands) std::fprintf(out, "  %s\n", command.summary);
  std::fprintf(out,
               "\nPages are numbered from 1; LIST is like 1,3,5-7. OUT is replaced only on success.\n"
               "Only unencrypted PDF files written by Vellora can be read.\n");
  return out == stdout ? 0 : kExitUsage;
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  using namespace vellora;
  if (argc < 2) return printHelp(stderr);
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") return printHelp(stdout);
  for (const Subcommand& command : kSubcommands) {
    if (name == command.name) return command.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "vellpdf: unknown command '%s'\n", name.c_str());
  return printHelp(stderr);
}
