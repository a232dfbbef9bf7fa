#!/usr/bin/env bash
# The viewer opening a printed document of 1 and of 1000 pages: time from
# the program's start to the first page's text on the screen, the pane's
# repaint while scrolling, and peak memory. Best of a few runs (the machine
# may be shared); inputs are made in a scratch folder and removed after.
#
#   bench/viewer/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build}/bin"
runs="${RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vellora-bench-viewer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export VELLORA_ROOT="$work/root" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir -p "$VELLORA_ROOT"

printf '| pages | first paint (ms, best of %s) | repaint median / max while scrolling (ms) | peak memory (MB) |\n' "$runs"
printf '|---|---|---|---|\n'
for pages in 1 1000; do
  "$bin/vellfixture" "$work/doc$pages.pdf" --pages "$pages" --lines 40
  best="" median="" worst="" rss=""
  for ((i = 0; i < runs; i++)); do
    cp "$work/doc$pages.pdf" "$work/shown.pdf"
    /usr/bin/time -f "%M" -o "$work/rss.txt" "$bin/viewer_first_paint" "-nav=$work/shown.pdf" "-docname=Bench" \
      > "$work/out.txt" 2>/dev/null || true
    paint=$(awk '/first_paint_ms/ {print $2}' "$work/out.txt")
    [ -n "$paint" ] || { echo "run.sh: no paint" >&2; cat "$work/out.txt" >&2; exit 1; }
    if [ -z "$best" ] || awk "BEGIN {exit !($paint < $best)}"; then
      best=$paint
      median=$(awk '/frame_median_ms/ {print $2}' "$work/out.txt")
      worst=$(awk '/frame_max_ms/ {print $2}' "$work/out.txt")
      rss=$(tail -n 1 "$work/rss.txt" | awk '{printf "%.0f", $1 / 1024}')
    fi
  done
  printf '| %s | %s | %s / %s | %s |\n' "$pages" "$best" "${median:--}" "${worst:--}" "$rss"
done
