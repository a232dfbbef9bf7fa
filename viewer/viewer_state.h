// The viewer's one state: the open document, the names it was started with
// and the port's settings read at start-up. The viewer window, the editor
// and the document actions all work on the same object; only one of the
// two windows is enabled at a time, so the document has one user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pdf_engine.h"
#include "security/security_settings.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::viewer {

struct ViewerState {
  ViewerState();

  PdfEngine document;     // reads with the page renderer, so the editor can draw
  bool modified = false;  // the editor changed the document since its last save

  std::string portName = settings::kDefaultPortName;        // -port
  std::string printerName = settings::kDefaultPrinterName;  // -printer
  std::string docName;      // -docname: the title shown and given to the archive client
  std::string navPath;      // -nav: the file shown; moves aside or changes later
  std::string savedAsPath;  // the last successful Save As
  std::string fileName;     // last component of navPath, taken once at start
  std::string launchPath;   // the file the viewer was started with; deleted on close

  std::string defaultExtension = ".pdf";
  std::string installDir;        // always ends in a separator once read
  std::string archiveClientDir;  // folder of the archive client program
  SecuritySettings security;     // applied when the document is saved or sent

  int32_t windowX = -1, windowY = -1, windowWidth = -1, windowHeight = -1;
  bool configMode = false;
  bool showCorvaultButton = true;
  bool reloadViewer = false;  // the editor saved: the viewer shows the file again

  platform::Registry* registry = nullptr;   // null: the machine root's store
  std::vector<std::string> outgoingCopies;  // temporary copies handed to the mail client

  // The port and printer keys, for the names valid when first asked.
  const settings::SettingsKey& portKey();
  const settings::SettingsKey& printerKey();

 private:
  bool portKeyMade_ = false, printerKeyMade_ = false;
  settings::SettingsKey portKey_, printerKey_;
};

}  // namespace vellora::viewer
