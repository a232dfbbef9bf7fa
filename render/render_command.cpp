/*
 * Runs the render subcommand: parseOptions turns argv into Options, PdfEngine loads the input, and
 * one PagePainter paints either a single page or every page, each bitmap then written as PNG or
 * PPM. Option errors return status 2 before anything is written. A load, bitmap or write failure
 * stops at once with status 1 and leaves earlier pages on disk. A page whose content could not be
 * read fully is still written and only turns the final status into 3.
 */
#include "render/render_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/page_list.h"
#include "engine/pdf_engine.h"
#include "engine/product_file.h"
#include "render/page_raster.h"

namespace vellora {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3;

constexpr const char* kUsage =
    "render IN --page N [--zoom Z] [--dpi D] -o OUT.png\n"
    "       vellpdf render IN --all [--zoom Z] [--dpi D] [--format png|ppm] -o FOLDER";

int usageError(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "vellpdf render: %s\n", problem.c_str());
  std::fprintf(stderr, "usage: vellpdf %s\n", kUsage);
  return kExitUsage;
}

// Only a whole string that strtod reads as a number in (0, limit] passes: "2x", "", "0", "-1",
// "nan" and an overflow all fail and leave *value untouched.
bool parsePositive(const char* text, double limit, double* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v > 0) || v > limit) return false;
  *value = v;
  return true;
}

bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

struct Options {
  std::string input;
  std::string output;
  std::string pageText;
  bool all = false;
  double zoom = 1.0;
  double dpi = 96.0;
  std::string format;  // "png" or "ppm"
};

// Parses argv after "render"; "" when the options are usable, else the problem.
std::string parseOptions(int argc, char** argv, Options* o) {
  // A value option takes the next argument whatever it is, so "-o --all" names the output "--all".
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--all") {
      o->all = true;
    } else if (arg == "--page" || arg == "--zoom" || arg == "--dpi" || arg == "-o" || arg == "--format") {
      if (!hasValue) return arg + " needs a value";
      const char* value = argv[++i];
      if (arg == "--page") {
        o->pageText = value;
      } else if (arg == "--zoom") {
        if (!parsePositive(value, 64, &o->zoom)) return "--zoom must be a number above 0 and at most 64";
      } else if (arg == "--dpi") {
        if (!parsePositive(value, 9600, &o->dpi)) return "--dpi must be a number above 0 and at most 9600";
      } else if (arg == "-o") {
        o->output = value;
      } else if (std::strcmp(value, "png") == 0 || std::strcmp(value, "ppm") == 0) {
        o->format = value;
      } else {
        return "--format must be png or ppm";
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (o->input.empty()) {
      o->input = arg;
    } else {
      return "more than one input file";
    }
  }
  if (o->input.empty()) return "no input file";
  if (o->output.empty()) return "-o is required";
  // True when both or neither were given; an empty --page value counts as none.
  if (o->all == !o->pageText.empty()) return "give either --page N or --all";
  // Without --format, a single-page OUT ending in ".ppm" gives PPM; everything else, and every
  // --all run, gives PNG.
  if (o->format.empty()) o->format = !o->all && endsWith(o->output, ".ppm") ? "ppm" : "png";
  return "";
}

bool writeImage(gdi::HBITMAP bitmap, const std::string& path, const std::string& format) {
  return format == "ppm" ? gdi::writeBitmapPpm(bitmap, path) : gdi::writeBitmapPng(bitmap, path);
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
  Options options;
  const std::string problem = parseOptions(argc, argv, &options);
  if (!problem.empty()) return usageError(problem);

  PdfEngine engine(pageRendererFactory());
  if (!engine.load(options.input)) {
    std::fprintf(stderr, "vellpdf: %s: %s\n", options.input.c_str(),
                 describeFileCheck(engine.lastFileCheck()));
    return kExitFailed;
  }
  PageRenderer* renderer = pageRendererOf(engine);
  const int32_t count = engine.pageCount();
  // first..last is an inclusive range of zero-based pages; with --all and no pages it is 0..-1, so
  // nothing is written and the status is 0.
  int32_t first = 0, last = count - 1;
  if (!options.all) {
    int32_t page = 0;
    if (!parsePageNumber(options.pageText, count, false, page))
      return usageError("--page must be a page from 1 to " + std::to_string(count));
    // The page is one-based, as the message says; paint takes zero-based indexes.
    first = last = page - 1;
  } else {
    std::error_code error;
    // Errors come back through error rather than an exception; is_directory decides, so an
    // existing folder passes and a plain file of that name fails.
    std::filesystem::create_directories(options.output, error);
    if (!std::filesystem::is_directory(options.output)) {
      std::fprintf(stderr, "vellpdf: %s: cannot create the folder\n", options.output.c_str());
      return kExitFailed;
    }
  }

  // Pages are written one after another: a small budget keeps one bitmap.
  PagePainter painter(renderer, options.dpi, options.dpi, options.zoom, 1);
  // Width of the zero padding: 120 pages gives 3 digits, so page 7 is written as page-007.png.
  const int digits = static_cast<int>(std::to_string(count).size());
  bool incomplete = false;
  for (int32_t i = first; i <= last; ++i) {
    bool complete = true;
    const PageBitmapCache::Entry* entry = painter.paint(i, &complete);
    if (entry == nullptr) {
      std::fprintf(stderr, "vellpdf: %s: page %d: no bitmap of that size can be made\n",
                   options.input.c_str(), i + 1);
      return kExitFailed;
    }
    std::string path = options.output;
    if (options.all) {
      char name[64];
      std::snprintf(name, sizeof name, "page-%0*d.%s", digits, i + 1, options.format.c_str());
      path = (std::filesystem::path(options.output) / name).string();
    }
    if (!writeImage(entry->bitmap.get(), path, options.format)) {
      std::fprintf(stderr, "vellpdf: %s: writing failed\n", path.c_str());
      return kExitFailed;
    }
    // The image was written anyway; the loop goes on and only the exit status records the page.
    if (!complete) {
      incomplete = true;
      std::fprintf(stderr, "vellpdf: %s: page %d: the content could not be read to its end\n",
                   options.input.c_str(), i + 1);
    }
  }
  return incomplete ? kExitIncomplete : 0;
}

}  // namespace vellora
