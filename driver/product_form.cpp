// libqpdf's writer already gives most of the product's form when object
// streams and linearisation are off: it numbers objects from the catalog
// (object 1), writes "n 0 obj" and "stream" on lines of their own, a direct
// /Length, and one classic cross-reference table from object 0. What it does
// not do is put our marker near the top (extra header text does) or choose
// the hexadecimal form for a string: a link target is therefore given to it
// as a token it writes as it stands.
#include "driver/product_form.h"

#include <set>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/own_file_marker.h"

namespace vellora::driver {

namespace {

std::string hexString(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out + ">";
}

bool hasName(QPDFObjectHandle dict, const char* key, const char* name) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isName() && value.getName() == name;
}

// The resources of a page or form and the XObjects in them.
QPDFObjectHandle xobjectsOf(QPDFObjectHandle holder) {
  QPDFObjectHandle resources = holder.isStream()
                                   ? holder.getDict().getKey("/Resources")
                                   : QPDFPageObjectHelper(holder).getAttribute("/Resources", false);
  return resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
}

// The name under which `form` sits in the page's XObject resources, adding
// it when missing. Pages often share one resource dictionary: a name added
// for one page is found again for the next instead of added once per page.
std::string resourceNameFor(QPDFPageObjectHelper& page, QPDFObjectHandle form, const char* prefix) {
  QPDFObjectHandle resources = page.getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) {
    xobjects = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
  }
  for (const std::string& key : xobjects.getKeys()) {
    if (xobjects.getKey(key).getObjGen() == form.getObjGen()) return key;
  }
  int suffix = 0;
  std::string name = resources.getUniqueResourceName(prefix, suffix);
  xobjects.replaceKey(name, form);
  return name;
}

std::string formatNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

}  // namespace

int writeLinkTargetsAsHex(QPDF& pdf) {
  int changed = 0;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    // Direct dictionaries and arrays inside each object, without recursion.
    std::vector<QPDFObjectHandle> pending = {object.isStream() ? object.getDict() : object};
    while (!pending.empty()) {
      QPDFObjectHandle item = pending.back();
      pending.pop_back();
      if (item.isDictionary()) {
        QPDFObjectHandle uri = item.getKey("/URI");
        if (uri.isString() && (hasName(item, "/S", "/URI") || !item.hasKey("/S"))) {
          item.replaceKey("/URI", QPDFObjectHandle::newInlineImage(hexString(uri.getStringValue())));
          ++changed;
        }
        for (const std::string& key : item.getKeys()) {
          QPDFObjectHandle child = item.getKey(key);
          if (!child.isIndirect() && (child.isDictionary() || child.isArray())) pending.push_back(child);
        }
      } else if (item.isArray()) {
        for (QPDFObjectHandle child : item.aitems()) {
          if (!child.isIndirect() && (child.isDictionary() || child.isArray())) pending.push_back(child);
        }
      }
    }
  }
  return changed;
}

bool documentHasImages(QPDF& pdf) {
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> pending;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    pending.push_back(page.getObjectHandle());
    while (!pending.empty()) {
      QPDFObjectHandle holder = pending.back();
      pending.pop_back();
      QPDFObjectHandle xobjects = xobjectsOf(holder);
      if (!xobjects.isDictionary()) continue;
      for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        if (!x.isStream()) continue;
        if (hasName(x.getDict(), "/Subtype", "/Image")) return true;
        if (hasName(x.getDict(), "/Subtype", "/Form") && seen.insert(x.getObjGen()).second)
          pending.push_back(x);
      }
    }
  }
  return false;
}

bool loadStationery(QPDF& pdf, const std::string& path, QPDFObjectHandle& form, std::string* problem) {
  try {
    QPDF source;
    source.setSuppressWarnings(true);
    source.processFile(path.c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source).getAllPages();
    if (pages.empty()) {
      if (problem) *problem = "the stationery template " + path + " has no page";
      return false;
    }
    // Stream data is copied now, so the template file may close.
    source.setImmediateCopyFrom(true);
    form = pdf.copyForeignObject(pages[0].getFormXObjectForPage());
    return true;
  } catch (const std::exception& e) {
    if (problem) *problem = "the stationery template cannot be read: " + std::string(e.what());
    return false;
  }
}

// The matrix that puts the lower left corner of the page as it is shown
// (after its /Rotate) at the origin, upright: the watermark's fragment is
// laid out for the page as the reader sees it, not as it is stored.
static std::string uprightOrigin(const QPDFObjectHandle::Rectangle& box, QPDFObjectHandle rotate) {
  long long degrees = rotate.isInteger() ? rotate.getIntValue() % 360 : 0;
  if (degrees < 0) degrees += 360;
  const std::string left = formatNumber(box.llx), right = formatNumber(box.urx);
  const std::string bottom = formatNumber(box.lly), top = formatNumber(box.ury);
  switch (degrees) {
    case 90: return "0 1 -1 0 " + right + " " + bottom;
    case 180: return "-1 0 0 -1 " + right + " " + top;
    case 270: return "0 -1 1 0 " + left + " " + top;
    default: return "1 0 0 1 " + left + " " + bottom;
  }
}

void applyOverlays(QPDF& pdf, const PageOverlays& overlays) {
  QPDFObjectHandle stationeryForm = overlays.stationery;
  QPDFObjectHandle watermarkForm = overlays.watermark;
  const bool stationery = stationeryForm.isStream();
  const bool watermark = watermarkForm.isStream();
  if (!stationery && !watermark) return;
  // The page's own content runs inside q ... Q, so whatever state it leaves
  // does not move or colour what is drawn after it.
  QPDFObjectHandle open = pdf.newStream("q\n");
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::string under, over;
    if (stationery) {
      std::string name = resourceNameFor(page, stationeryForm, "/VellStationery");
      QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
      std::string placed = page.placeFormXObject(stationeryForm, name, box, true, true, true);
      (overlays.stationeryOnTop ? over : under) += placed;
    }
    if (watermark) {
      std::string name = resourceNameFor(page, watermarkForm, "/VellWatermark");
      QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
      over += "q\n" + uprightOrigin(box, page.getAttribute("/Rotate", false)) + " cm\n" + name + " Do\nQ\n";
    }
    page.addPageContents(under.empty() ? open : pdf.newStream(under + "q\n"), true);
    page.addPageContents(pdf.newStream("\nQ\n" + over), false);
  }
}

void writeProductForm(QPDF& pdf, const std::string& fileName, FILE* file) {
  QPDFWriter writer(pdf);
  writer.setOutputFile(fileName.c_str(), file, false);
  writer.setQDFMode(false);
  writer.setLinearization(false);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.setPreserveEncryption(false);
  writer.setCompressStreams(true);
  writer.setExtraHeaderText(std::string("%") + kOwnFileMarker);
  // The engine reads PDF 1.x; later versions are written as 1.7.
  if (pdf.getPDFVersion() > "1.7") writer.forcePDFVersion("1.7");
  writer.write();
}

}  // namespace vellora::driver
