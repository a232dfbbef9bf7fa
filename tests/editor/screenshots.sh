#!/bin/sh
# Pictures of the editor under Xvfb, in English and German, for a person to
# look at: docs/screenshots/editor-<language>.png and -drag.png.
#   tests/editor/screenshots.sh [build/bin]
set -e
bin=${1:-build/bin}
out=$(dirname "$0")/../../docs/screenshots
mkdir -p "$out"
for language in en de; do
  LANGUAGE=$language QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$bin/editor_screenshots" "$out/editor-$language"
done
