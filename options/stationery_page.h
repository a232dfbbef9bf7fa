// The Stationery page's logic: the library of template PDFs in the template
// folder (<system directory>/pdfWatermark), and the printer values
// pdfTemplate, pdfTemplateEnable and pdfTemplateOnTop.
//
// Adding a template admits only what the engine opens (own-file check and
// parse) and copies exactly the bytes it admitted, under a name that cannot
// leave the folder: the chosen file's last path part, which must not be
// empty, "." or "..", nor hold a '\' (the stored form uses it as the
// separator) or a control character. The copy is written beside the
// destination and renamed over it, so a failed copy leaves nothing half
// written and an existing link is replaced, never followed.
#pragma once

#include <string>
#include <vector>

#include "options/options_target.h"

namespace vellora::options {

class StationeryPage {
 public:
  struct Controls {
    bool enabled = false;
    bool onTop = false;
    int selected = -1;  // index into names(); -1: none
  };
  enum class AddResult { Added, Replaced, NotAdmitted, Declined, Failed };

  explicit StationeryPage(OptionsTarget target) : target_(std::move(target)) {}

  // The template folder: <system directory>/pdfWatermark.
  static std::string templateFolder();

  // Reads the flags and the stored template, makes the folder when missing
  // (message 7 when it cannot) and lists its "*.pdf" files, sorted without
  // regard to case.
  const Controls& open();
  const Controls& controls() const { return controls_; }
  const std::vector<std::string>& names() const { return names_; }

  // The read-only path line: the folder, '/' and the selected name (the
  // folder and '/' alone without a selection).
  std::string pathText(int selected) const;

  // Add (after the open-file dialog): messages 61403/61404 when the engine
  // does not accept the file, question 61411 before replacing, message
  // 61412 when the copy fails. `index` gets the new entry of an Added file.
  AddResult add(const std::string& source, int* index = nullptr);
  // Remove: deletes the file at once; true when it is gone.
  bool remove(int index);
  // View: opens the template with the desktop.
  bool view(int index) const;

  // pdfTemplate (empty unless enabled with a selection; on 95/98 the full
  // path, else "pdfWatermark\" and the name), pdfTemplateEnable, pdfTemplateOnTop.
  void store(const Controls& shown);

  // The name part a path or stored value ends with ('\' or '/'), and
  // whether it may be used as a template's name.
  static std::string lastPart(const std::string& path);
  static bool usableName(const std::string& name);

 private:
  OptionsTarget target_;
  Controls controls_;
  std::vector<std::string> names_;
};

}  // namespace vellora::options
