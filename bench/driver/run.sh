#!/usr/bin/env bash
# Times velldrv beside Ghostscript's pdfwrite and qpdf's plain rewrite
# (qpdf IN OUT --object-streams=disable) on the same input, with elapsed
# time, CPU time and peak memory (maximum resident set) of each run:
#   - text1000: 1000 pages of text from Cairo (velldrv: libqpdf only);
#   - photos25 and photos100: a 2400x1600 photo on every page (480 ppi,
#     noisy so it hardly compresses: about 0.3 and 1.1 GB), so velldrv
#     resamples to the default 96 dpi through Ghostscript; the two sizes
#     show whether memory grows with the file;
#   - ps1000: the text document as PostScript (ps2write), through Ghostscript;
#   - pages100k: 100,000 pages (text1000 a hundred times, by qpdf);
#   - text1000 again with the printer key's watermark and stationery.
#
#   bench/driver/run.sh [BUILD_BIN]      (default build/bin)
#
# Environment: RUNS (best of, default 3), OUT (scratch folder, default
# /dev/shm/vellora-bench-driver).
set -euo pipefail

bin=${1:-build/bin}
runs=${RUNS:-3}
out=${OUT:-/dev/shm/vellora-bench-driver}
for tool in "$bin/velldrv" "$bin/bench_driver_inputs" "$bin/vellreg"; do
  [ -x "$tool" ] || { echo "missing $tool (build the default preset first)" >&2; exit 1; }
done
for tool in gs qpdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/in" "$out/root"
export VELLORA_ROOT="$out/root"   # an empty root: the printer key's defaults
in="$out/in"
"$bin/bench_driver_inputs" text 1000 "$in/text1000.pdf"
"$bin/bench_driver_inputs" photos 100 "$in/photos100.pdf"
"$bin/bench_driver_inputs" photos 25 "$in/photos25.pdf"
gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=ps2write -sOutputFile="$in/ps1000.ps" "$in/text1000.pdf"
copies=()
for ((i = 0; i < 100; i++)); do copies+=("$in/text1000.pdf"); done
qpdf --empty --pages "${copies[@]}" -- "$in/pages100k.pdf"

# best_of COMMAND...: "elapsed cpu peakMiB" of the fastest of $runs runs.
best_of() {
  local best_e="" best_c="" best_m=""
  for ((r = 0; r < runs; r++)); do
    rm -f "$out/o.pdf"
    /usr/bin/time -o "$out/time" -f "%e %U %S %M" "$@" >/dev/null 2>"$out/err" || { echo "failed: $*" >&2; cat "$out/err" >&2; return 1; }
    local e c m
    read -r e u s m < <(tail -1 "$out/time")
    c=$(awk "BEGIN{printf \"%.2f\", $u + $s}")
    m=$(awk "BEGIN{printf \"%.0f\", $m / 1024}")
    if [ -z "$best_e" ] || awk "BEGIN{exit !($e < $best_e)}"; then best_e=$e; best_c=$c; best_m=$m; fi
  done
  echo "$best_e $best_c $best_m"
}

row() {  # row INPUT TOOL COMMAND...
  local name=$1 tool=$2
  shift 2
  read -r e c m < <(best_of "$@")
  local size
  size=$(stat -c %s "$out/o.pdf" 2>/dev/null || echo 0)
  printf "| %s | %s | %s | %s | %s | %s |\n" "$name" "$tool" "$e" "$c" "$m" "$(awk "BEGIN{printf \"%.1f\", $size / 1048576}")"
}

echo "## velldrv beside Ghostscript and qpdf (best of $runs; $(nproc) cores; $(date +%Y-%m-%d))"
echo
echo "Inputs: $(for f in "$in"/*; do printf '%s %s MiB; ' "$(basename "$f")" "$(awk "BEGIN{printf \"%.1f\", $(stat -c %s "$f") / 1048576}")"; done)"
echo
echo "| input | tool | elapsed s | CPU s | peak MiB | output MiB |"
echo "|---|---|---|---|---|---|"
gsw=(gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=pdfwrite -sOutputFile="$out/o.pdf")
for name in text1000 photos25 photos100 pages100k; do
  f="$in/$name.pdf"
  row "$name" velldrv "$bin/velldrv" "$f" "$out/o.pdf"
  row "$name" "qpdf --object-streams=disable" qpdf "$f" "$out/o.pdf" --object-streams=disable
  if [ "$name" != pages100k ] || [ "${GS_100K:-0}" = 1 ]; then
    row "$name" "gs pdfwrite" "${gsw[@]}" "$f"
  fi
done
row ps1000 velldrv "$bin/velldrv" "$in/ps1000.ps" "$out/o.pdf"
row ps1000 "gs pdfwrite" "${gsw[@]}" "$in/ps1000.ps"

# The same text document with a watermark and stationery over every page.
key='SYSTEM\CurrentControlSet\Control\Print\Printers\Tarnwick Vellora\PrinterDriverData'
mkdir -p "$out/root/system/pdfWatermark"
"$bin/bench_driver_inputs" text 1 "$out/root/system/pdfWatermark/form.pdf"
"$bin/vellreg" set "$key" watermark '0 Tr 0.9 g .7071 .7071 -.7071 .7071 281 297 cm BT (COPY)Tj ET' >/dev/null
"$bin/vellreg" set "$key" watermarkFontName 'Arial Bold' >/dev/null
"$bin/vellreg" set "$key" pdfTemplate 'pdfWatermark\form.pdf' >/dev/null
"$bin/vellreg" set "$key" pdfTemplateEnable 1 --type dword >/dev/null
row "text1000 + watermark + stationery" velldrv "$bin/velldrv" "$in/text1000.pdf" "$out/o.pdf"
