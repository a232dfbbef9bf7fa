/*
 * Manages a folder of template PDFs and the printer values that pick one of them. open reads the
 * two flags and the stored template, creates the folder when needed and fills names_ with the
 * folder's regular .pdf files, sorted without regard to case. The indices that add, remove, view,
 * pathText and store take all refer to that list, so open must run first, and add and remove keep
 * it in step with the folder. store writes the selection and the flags back to the printer key.
 */
#include "options/stationery_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>

#include "engine/pdf_engine.h"
#include "options/shell_open.h"
#include "options/strings.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/system_info.h"

namespace vellora::options {

namespace printer = settings::printer;

namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool endsWithPdf(const std::string& name) {
  // Case-insensitive, so ".PDF" also counts.
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".pdf") == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so a link counts as existing even when its target does not.
  return lstat(path.c_str(), &st) == 0;
}

// Writes `bytes` beside `destination` and renames it into place.
bool writeReplacing(const std::string& destination, const char* bytes, std::size_t length) {
  // mkstemp makes a unique file in the destination's own folder, so the rename replaces the
  // destination in one step on the same file system.
  std::string temporary = destination + ".partial-XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  // 0644 replaces mkstemp's owner-only mode so the template is readable like the others.
  bool ok = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < length;) {
    ssize_t n = write(fd, bytes + done, length - done);
    // An interrupted write is retried; a write that writes nothing ends the loop as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The close result counts too, since a failed close can mean the data was not written.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), destination.c_str()) == 0;
  // On any failure the partial file is removed and the destination is left untouched.
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

std::string StationeryPage::templateFolder() {
  return platform::systemDirectory() + "/" + printer::kTemplateFolderName;
}

std::string StationeryPage::lastPart(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StationeryPage::usableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Control characters and DEL are refused along with both separators.
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

const StationeryPage::Controls& StationeryPage::open() {
  const std::string folder = templateFolder();
  settings::SettingsKey key = target_.printerKey();
  // The check boxes show 1 and 2 (the indeterminate state of a Windows box)
  // as checked; any other value as unchecked.
  uint32_t onTop = key.readNumber(printer::kPdfTemplateOnTop, printer::kPdfTemplateOnTopDefault);
  uint32_t enabled = key.readNumber(printer::kPdfTemplateEnable, printer::kPdfTemplateEnableDefault);
  controls_.onTop = onTop == 1 || onTop == 2;
  controls_.enabled = enabled == 1 || enabled == 2;
  // The selection and list are reset before anything can fail, so an early return leaves neither.
  controls_.selected = -1;
  names_.clear();

  // When the folder cannot be made, the message is shown and the list stays empty.
  if (!isFolder(folder) && !platform::makeDirectories(folder, 0755)) {
    platform::showMessageBox(formatString(loadString(kStrCreateFolderFailed), folder), "",
                             platform::kMbOk | platform::kMbIconError);
    return controls_;
  }
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (endsWithPdf(name) && usableName(name)) {
        struct stat st;
        // stat follows links, so a link to a regular PDF file is listed, while folders and broken
        // links are not.
        if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names_.push_back(name);
      }
    }
    closedir(dir);
  }
  // Sorted with the same comparison add uses, so lower_bound there finds the right place.
  std::sort(names_.begin(), names_.end(), lessIgnoringCase);

  const std::string stored = key.readText(printer::kPdfTemplate);
  // Only a stored value with a separator after its first character is matched. The selection
  // becomes the first listed name that begins with its last part, ignoring case.
  if (stored.find_first_of("\\/", 1) != std::string::npos) {
    const std::string wanted = lastPart(stored);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (strncasecmp(names_[i].c_str(), wanted.c_str(), wanted.size()) == 0) {
        controls_.selected = static_cast<int>(i);
        break;
      }
    }
  }
  return controls_;
}

std::string StationeryPage::pathText(int selected) const {
  std::string text = templateFolder() + "/";
  // An out-of-range index gives the folder and '/' alone.
  if (selected >= 0 && selected < static_cast<int>(names_.size()))
    text += names_[static_cast<std::size_t>(selected)];
  return text;
}

StationeryPage::AddResult StationeryPage::add(const std::string& source, int* index) {
  PdfEngine engine;
  if (!engine.load(source)) {
    platform::showMessageBox(loadString(kStrFileOpenFailed), loadString(kStrFileOpenError),
                             platform::kMbOk | platform::kMbIconError);
    return AddResult::NotAdmitted;
  }
  // The file's own name: on this system only '/' separates folders, so a
  // '\' belongs to the name, and usableName refuses it.
  const std::size_t slash = source.rfind('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  const std::string destination = templateFolder() + "/" + name;
  if (!usableName(name)) {
    platform::showMessageBox(formatString(loadString(kStrCopyFailed), source, destination), "",
                             platform::kMbOk | platform::kMbIconError);
    return AddResult::Failed;
  }
  // Asks before replacing; any answer but Yes returns Declined without writing.
  const bool existed = exists(destination);
  if (existed && platform::showMessageBox(loadString(kStrOverwrite), loadString(kStrVellora),
                                          platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
    return AddResult::Declined;
  // The bytes the engine admitted, not the file again: it may have changed since.
  if (!writeReplacing(destination, engine.image(), static_cast<std::size_t>(engine.imageLength()))) {
    platform::showMessageBox(formatString(loadString(kStrCopyFailed), source, destination), "",
                             platform::kMbOk | platform::kMbIconError);
    return AddResult::Failed;
  }
  // A replaced file keeps its entry, so names_ is not touched.
  if (existed) return AddResult::Replaced;
  // Inserting at the lower bound keeps the list sorted: adding "B.pdf" to "a.pdf", "c.pdf" gives
  // index 1.
  auto at = std::lower_bound(names_.begin(), names_.end(), name, lessIgnoringCase);
  at = names_.insert(at, name);
  if (index) *index = static_cast<int>(at - names_.begin());
  return AddResult::Added;
}

bool StationeryPage::remove(int index) {
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  const std::string path = templateFolder() + "/" + names_[static_cast<std::size_t>(index)];
  // The entry goes even when deleting fails; a file already gone counts as removed.
  names_.erase(names_.begin() + index);
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool StationeryPage::view(int index) const {
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  return openWithShell(templateFolder() + "/" + names_[static_cast<std::size_t>(index)]);
}

void StationeryPage::store(const Controls& shown) {
  controls_ = shown;
  std::string name;
  if (shown.enabled && shown.selected >= 0 && shown.selected < static_cast<int>(names_.size()))
    name = names_[static_cast<std::size_t>(shown.selected)];
  std::string value;
  if (!name.empty()) {
    platform::WindowsVersion version;
    // When the version cannot be read, the short relative form is used.
    const bool nt = !platform::windowsVersion(version) || version.isNtFamily();
    value = nt ? std::string(printer::kTemplateFolderName) + "\\" + name : templateFolder() + "/" + name;
  }
  settings::SettingsKey key = target_.printerKey();
  // An empty value is written when disabled or nothing is selected, which clears the template.
  key.writeText(printer::kPdfTemplate, value);
  key.writeNumber(printer::kPdfTemplateEnable, shown.enabled ? 1 : 0);
  key.writeNumber(printer::kPdfTemplateOnTop, shown.onTop ? 1 : 0);
}

}  // namespace vellora::options
