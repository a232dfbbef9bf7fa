/*
 * Builds the engine with the page renderer and makes each settings key once, on first request,
 * from portName or printerName and the registry at that moment; later name changes do not reach
 * the cached keys.
 */
#include "viewer/viewer_state.h"

#include "render/page_raster.h"

namespace vellora::viewer {

ViewerState::ViewerState() : document(pageRendererFactory()) {}

const settings::SettingsKey& ViewerState::portKey() {
  if (!portKeyMade_) {
    portKey_ = settings::SettingsKey::forPort(portName, registry);
    portKeyMade_ = true;
  }
  return portKey_;
}

const settings::SettingsKey& ViewerState::printerKey() {
  if (!printerKeyMade_) {
    printerKey_ = settings::SettingsKey::forPrinter(printerName, registry);
    printerKeyMade_ = true;
  }
  return printerKey_;
}

}  // namespace vellora::viewer
