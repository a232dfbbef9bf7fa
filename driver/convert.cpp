// One conversion, from what an application printed to the product's form.
//
//   input ──detect──► PostScript ──Ghostscript pdfwrite (quality settings)──┐
//     │                                                                     ▼
//     └──────────────► PDF ──(has images? Ghostscript pdfwrite)──► libqpdf document
//                                                                           │
//        link targets as hex, stationery, watermark ◄───────────────────────┘
//                                                                           │
//        QPDFWriter (product form) ──► temporary file beside OUT ──rename──► OUT
//
// Ghostscript only sees a PDF when it has images, since resampling is what
// it is there for; text-only documents go straight through libqpdf, which is
// much faster and keeps them as they were; if the image pass fails, the
// document is printed with its images as they were (and says so). Every
// temporary file is removed on every path; the output appears only when
// complete.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "driver/driver.h"
#include "driver/ghostscript.h"
#include "driver/job_files.h"
#include "driver/product_form.h"
#include "driver/watermark.h"
#include "platform/machine_root.h"

namespace vellora::driver {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

PdfWriteSettings pdfWriteSettingsFor(const DriverOptions& options) {
  PdfWriteSettings settings;
  settings.resolutionDpi = options.resolutionDpi;
  settings.imageDpi = options.imageDpi;
  settings.jpegQuality = options.jpegQuality;
  settings.timeLimitSeconds = options.timeLimitSeconds;
  return settings;
}

// Opens a PDF with libqpdf. libqpdf repairs what it can of a damaged file
// and says so in warnings; an encrypted file opens only when it needs no
// password to open and its permissions allow printing.
// Everyday jobs are read whole first: libqpdf's file input seeks before
// nearly every read, which costs more than the parsing of a small document.
constexpr off_t kReadWholeLimit = 64 << 20;

std::shared_ptr<InputSource> wholeFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kReadWholeLimit) return nullptr;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  auto* buffer = new Buffer(static_cast<size_t>(st.st_size));
  auto source = std::make_shared<BufferInputSource>(path, buffer, true);
  if (std::fread(buffer->getBuffer(), 1, buffer->getSize(), file.get()) != buffer->getSize()) return nullptr;
  return source;
}

bool openPdf(QPDF& pdf, const std::string& path, const std::string& shownName, ConversionReport& report) {
  pdf.setSuppressWarnings(true);
  try {
    if (std::shared_ptr<InputSource> whole = wholeFile(path)) {
      pdf.processInputSource(whole, "");
    } else {
      pdf.processFile(path.c_str(), "");
    }
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      report.error = shownName + " is encrypted with a password to open it; it cannot be printed";
    } else {
      report.error = shownName + " is not a readable PDF: " + e.getMessageDetail();
    }
    return false;
  }
  if (pdf.isEncrypted() && !pdf.allowPrintLowRes()) {
    report.error = shownName + " is encrypted and its permissions do not allow printing";
    return false;
  }
  return true;
}

void takeWarnings(QPDF& pdf, const std::string& shownName, ConversionReport& report) {
  std::vector<QPDFExc> warnings = pdf.getWarnings();
  if (warnings.empty()) return;
  report.warnings.push_back(shownName + " was damaged and has been repaired (" +
                            std::to_string(warnings.size()) + " problem" + (warnings.size() == 1 ? "" : "s") +
                            ", first: " + warnings.front().getMessageDetail() + ")");
}

// The engine reads a page's boxes only as arrays written in the page itself,
// not through a reference.
void makePageBoxesDirect(QPDF& pdf) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle dict = page.getObjectHandle();
    for (const char* key : {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Rotate"}) {
      QPDFObjectHandle value = dict.getKey(key);
      bool indirect = value.isIndirect();
      if (!indirect && value.isArray()) {
        for (QPDFObjectHandle item : value.aitems()) indirect = indirect || item.isIndirect();
      }
      if (indirect) dict.replaceKey(key, QPDFObjectHandle::parse(value.unparseResolved()));
    }
  }
}

bool convert(const std::string& inPath, const std::string& outPath, const DriverOptions& options,
             ConversionReport& report) {
  const std::string tempPrefix = platform::tempDirectory() + "velldrv-";
  const std::string shownName = inPath == "-" ? std::string("standard input") : inPath;

  // Standard input is kept in a file: PDF is read from wherever its tables point.
  TempFile spooledInput;
  std::string input = inPath;
  if (inPath == "-") {
    if (!spooledInput.create(tempPrefix + "in-", &report.error) ||
        !spoolStandardInput(spooledInput, &report.error)) {
      return false;
    }
    spooledInput.closeFd();
    input = spooledInput.path();
  }

  std::string detail;
  switch (detectInputKind(input, &detail)) {
    case InputKind::Unreadable: report.error = detail; return false;
    case InputKind::Empty: report.error = shownName + " is empty: there is nothing to print"; return false;
    case InputKind::Unknown: report.error = shownName + " is neither PDF nor PostScript"; return false;
    case InputKind::PostScript: report.fromPostScript = true; break;
    case InputKind::Pdf: break;
  }

  // Where the output is made: beside OUT, so the rename is atomic.
  TempFile output;
  const std::string outFolder = outPath == "-" ? platform::tempDirectory() : folderOf(outPath) + "/";
  const std::string outBase = outPath == "-" ? std::string("velldrv-out-")
                                             : "." + outPath.substr(outPath.find_last_of('/') + 1) + ".";
  if (!output.create(outFolder + outBase, &report.error)) return false;

  TempFile converted;
  std::string pdfPath = input;
  if (report.fromPostScript) {
    if (!converted.create(tempPrefix + "ps-", &report.error)) return false;
    converted.closeFd();
    if (!runPdfWrite(input, converted.path(), pdfWriteSettingsFor(options), tempPrefix, &detail)) {
      report.error = shownName + " could not be read as PostScript: " + detail;
      return false;
    }
    pdfPath = converted.path();
  }

  // Declared before the documents whose objects they hold, so they end after them.
  QPDF pdf;
  if (!openPdf(pdf, pdfPath, shownName, report)) return false;
  takeWarnings(pdf, shownName, report);

  TempFile resampled;
  QPDF afterImages;
  QPDF* document = &pdf;
  if (!report.fromPostScript && documentHasImages(pdf)) {
    if (!resampled.create(tempPrefix + "img-", &report.error)) return false;
    resampled.closeFd();
    // A document Ghostscript cannot resample is still printed, with its
    // images as they were: nothing of the job is lost over its images.
    ConversionReport reopened;
    if (!runPdfWrite(pdfPath, resampled.path(), pdfWriteSettingsFor(options), tempPrefix, &detail)) {
      report.warnings.push_back("the images were left as they are: " + detail);
    } else if (!openPdf(afterImages, resampled.path(), shownName, reopened)) {
      report.warnings.push_back("the images were left as they are: " + reopened.error);
    } else {
      document = &afterImages;
      report.imagesProcessed = true;
    }
  }

  report.pages = static_cast<int>(QPDFPageDocumentHelper(*document).getAllPages().size());
  if (report.pages == 0) {
    report.error = shownName + " has no pages: there is nothing to print";
    return false;
  }

  // Every page carries its own resources, boxes and rotation: the engine
  // and its renderer look for them on the page itself.
  QPDFPageDocumentHelper(*document).pushInheritedAttributesToPage();
  makePageBoxesDirect(*document);
  writeLinkTargetsAsHex(*document);

  PageOverlays overlays;
  if (options.templateEnabled) {
    std::string problem;
    if (options.templatePath.empty()) {
      report.warnings.push_back("the stationery template \"" + options.templateStored +
                                "\" is not a usable name; printed without stationery");
    } else if (!loadStationery(*document, options.templatePath, overlays.stationery, &problem)) {
      report.warnings.push_back(problem + "; printed without stationery");
    }
    overlays.stationeryOnTop = options.templateOnTop;
  }
  if (!options.watermark.empty()) {
    std::string problem;
    if (!makeWatermarkForm(*document, options.watermark, options.watermarkFontName, options.watermarkFontSize,
                           overlays.watermark, &problem)) {
      report.warnings.push_back(problem);
    }
  }
  applyOverlays(*document, overlays);

  {
    FILE* raw = fdopen(output.fd(), "wb");
    if (raw == nullptr) {
      report.error = "cannot write " + output.path();
      return false;
    }
    output.forgetFd();  // the stream owns the descriptor now
    std::unique_ptr<FILE, FileCloser> file(raw);
    writeProductForm(*document, output.path(), file.get());
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    if (std::fclose(file.release()) != 0 || !written) {
      report.error = "cannot write " + output.path() + " (disk full?)";
      return false;
    }
  }

  if (outPath == "-") return copyToStandardOutput(output.path(), &report.error);
  return commitOutput(output, outPath, &report.error);
}

}  // namespace

bool convertToProductForm(const std::string& inPath, const std::string& outPath, const DriverOptions& options,
                          ConversionReport* report) {
  ConversionReport local;
  ConversionReport& r = report ? *report : local;
  r = ConversionReport();
  try {
    if (convert(inPath, outPath, options, r)) return true;
  } catch (const std::exception& e) {
    r.error =
        (inPath == "-" ? std::string("standard input") : inPath) + " could not be converted: " + e.what();
  }
  if (r.error.empty()) r.error = "the conversion failed";
  return false;
}

}  // namespace vellora::driver
