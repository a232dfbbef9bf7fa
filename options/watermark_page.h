// The Text Watermark page's logic: the diagonal text, its face, size, grey
// and style, stored as the watermark fragment (engine/watermark_fragment.h)
// with the face and size in their own printer values.
#pragma once

#include <string>

#include "options/options_target.h"

namespace vellora::options {

class WatermarkPage {
 public:
  struct Values {
    int face = 0;      // index into kWatermarkFaces
    int style = 1;     // 0 "Fill Text", 1 "Stroke Text (outline only)"
    int size = 35;     // points
    int grey = 90;     // 0 black ... 100 white
    std::string text;  // UTF-8
  };
  // What the controls hold, before it is read into the members.
  struct Controls {
    int face = 0;      // -1: nothing selected
    int style = 0;     // -1: nothing selected
    std::string size;  // as typed
    std::string grey;
    std::string text;
  };
  // The control that could not be read (the page beeps and focuses it).
  enum class Field { None, Face, Style, Size, Grey };

  explicit WatermarkPage(OptionsTarget target) : target_(std::move(target)) {}

  // Reads the fragment back; a face name that matches no entry (case aside)
  // selects "Arial".
  const Values& open();
  const Values& values() const { return values_; }

  // Reads the controls in the order face, style, size, grey, text, stopping
  // at the first that cannot be read (it and those after it keep their
  // values). Writes nothing when no member changed; otherwise the fragment
  // with face and size, or only an empty `watermark` for an empty text.
  // Returns the control that could not be read.
  Field leave(const Controls& controls);

 private:
  OptionsTarget target_;
  Values values_;
};

}  // namespace vellora::options
