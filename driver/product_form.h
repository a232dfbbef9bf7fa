// The steps that bring a document opened with libqpdf into the product's
// form: link targets as hexadecimal strings, the watermark and stationery on
// every page, and the writer's settings for the one-revision layout.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace vellora::driver {

// Writes every link target (/URI of a URI action) as a hexadecimal string,
// the form the encrypted-file writer looks for. Returns how many it changed.
int writeLinkTargetsAsHex(QPDF& pdf);

// True when a page (or a form it draws) uses an image XObject.
bool documentHasImages(QPDF& pdf);

// What goes on every page besides its own content. Either form may be
// null. `stationery` is drawn scaled to each page, under its content or
// over it; `watermark` last, in the page's own coordinates.
struct PageOverlays {
  QPDFObjectHandle stationery;
  bool stationeryOnTop = false;
  QPDFObjectHandle watermark;
};
void applyOverlays(QPDF& pdf, const PageOverlays& overlays);

// The first page of the template at `path` as a form XObject in `pdf`;
// false with `problem` when it cannot be read.
bool loadStationery(QPDF& pdf, const std::string& path, QPDFObjectHandle& form, std::string* problem);

// Writes the document in the product's form to `file` (not closed).
// `fileName` only names it in messages. Throws what libqpdf throws.
void writeProductForm(QPDF& pdf, const std::string& fileName, FILE* file);

}  // namespace vellora::driver
