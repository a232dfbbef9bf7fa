#!/usr/bin/env bash
# Times vellpdf's page operations against qpdf, pdfunite and mutool on the
# same fixture files, side by side in one run: best wall time of a few
# runs and peak memory (/usr/bin/time -v). Inputs are made in a scratch
# folder under $TMPDIR (never in the checkout) and removed afterwards.
#
#   bench/engine/run.sh [BUILD_DIR]      (default: build)
#
# Needs the plain build (vellpdf, vellfixture) and qpdf, poppler-utils,
# mupdf-tools and time installed (scripts/install-deps).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build}/bin"
runs="${RUNS:-3}"
for tool in "$bin/vellpdf" "$bin/vellfixture" qpdf pdfunite mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: missing $tool" >&2; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vellora-bench-engine.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Text-heavy fixture pages: 60 lines of text each.
for pages in 10 1000; do
  "$bin/vellfixture" "$work/p$pages.pdf" --pages "$pages" --lines 60
  "$bin/vellfixture" "$work/f$pages.pdf" --pages "$pages" --lines 60 --flate
  cp "$work/p$pages.pdf" "$work/q$pages.pdf"   # a second input of the same size
  cp "$work/f$pages.pdf" "$work/g$pages.pdf"
done

# Best of $runs runs: prints "cpu_seconds wall_seconds maxrss_kb". CPU time
# (user + system) is the figure compared: on a shared machine the wall
# clock mostly measures the neighbours.
measure() {
  local best="" bestWall="" rss=""
  for ((i = 0; i < runs; i++)); do
    if ! /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
      echo "FAIL FAIL 0"
      return
    fi
    local cpu wall kb
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.3f", u+s}' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(j=1;j<=n;j++) s=s*60+t[j]; print s}' "$work/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if [ -z "$best" ] || awk "BEGIN{exit !($cpu < $best)}"; then best=$cpu; fi
    if [ -z "$bestWall" ] || awk "BEGIN{exit !($wall < $bestWall)}"; then bestWall=$wall; fi
    if [ -z "$rss" ] || [ "$kb" -gt "$rss" ]; then rss=$kb; fi
  done
  echo "$best $bestWall $rss"
}

odd_list() {  # 1,3,5,...,n
  local n=$1 list="" i
  for ((i = 1; i <= n; i += 2)); do list+="${list:+,}$i"; done
  echo "$list"
}
even_list() {
  local n=$1 list="" i
  for ((i = 2; i <= n; i += 2)); do list+="${list:+,}$i"; done
  echo "$list"
}

printf "%-30s %-9s %8s %8s %9s %9s %8s\n" job tool cpu_s wall_s peak_MiB input_MiB vs_ours
ours=""
row() {  # job tool input_bytes command...
  local job=$1 tool=$2 input=$3
  shift 3
  read -r cpu wall kb < <(measure "$@")
  [ "$tool" = vellpdf ] && ours=$cpu
  local ratio="-"
  if [ "$tool" != vellpdf ] && [ "$cpu" != FAIL ]; then
    ratio=$(awk "BEGIN{o=$ours; if (o < 0.001) o = 0.001; printf \"%.1fx\", $cpu / o}")
  fi
  printf "%-30s %-9s %8s %8s %9.1f %9.2f %8s\n" "$job" "$tool" "$cpu" "$wall" "$(awk "BEGIN{print $kb/1024}")" \
    "$(awk "BEGIN{print $input/1048576}")" "$ratio"
}
size() { stat -c %s "$1"; }

for kind in p f; do
  label=$([ "$kind" = p ] && echo plain || echo flate)
  other=$([ "$kind" = p ] && echo q || echo g)
  for pages in 10 1000; do
    a="$work/$kind$pages.pdf"
    b="$work/$other$pages.pdf"
    n=$pages
    in1=$(size "$a")
    in2=$((in1 + $(size "$b")))
    row "load $label $n" vellpdf "$in1" "$bin/vellpdf" info "$a"
    row "load $label $n" qpdf "$in1" qpdf --show-npages "$a"
    row "load $label $n" mutool "$in1" mutool info "$a"
    row "append $label $n+$n" vellpdf "$in2" "$bin/vellpdf" append "$work/out.pdf" "$a" "$b"
    row "append $label $n+$n" qpdf "$in2" qpdf --empty --pages "$a" "$b" -- "$work/out.pdf"
    row "append $label $n+$n" pdfunite "$in2" pdfunite "$a" "$b" "$work/out.pdf"
    row "append $label $n+$n" mutool "$in2" mutool merge -o "$work/out.pdf" "$a" "$b"
    evens=$(even_list "$n")
    odds=$(odd_list "$n")
    row "delete even $label $n" vellpdf "$in1" "$bin/vellpdf" delete "$work/out.pdf" "$a" --pages "$evens"
    row "delete even $label $n" qpdf "$in1" qpdf --empty --pages "$a" 1-z:odd -- "$work/out.pdf"
    row "delete even $label $n" mutool "$in1" mutool merge -o "$work/out.pdf" "$a" "$odds"
    # Move every even page to the start.
    row "move even to start $label $n" vellpdf "$in1" "$bin/vellpdf" move "$work/out.pdf" "$a" --pages "$evens" --start
    row "move even to start $label $n" qpdf "$in1" qpdf --empty --pages "$a" "$evens,$odds" -- "$work/out.pdf"
    row "move even to start $label $n" mutool "$in1" mutool merge -o "$work/out.pdf" "$a" "$evens,$odds"
  done
done
