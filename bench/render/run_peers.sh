#!/usr/bin/env bash
# Times the render command beside mutool draw and pdftoppm on the same
# fixtures, at the same resolution, writing the same format (PPM, then PNG)
# to a tmpfs folder, so what is compared is drawing plus the same encoding.
# Then the peak memory of a 1000-page thumbnail pass: each tool writing its
# thumbnails, and the page view's cache (bench_render) with and without its
# budget.
#
#   bench/render/run_peers.sh [BUILD_BIN]      (default build/bin)
#
# Environment: RUNS (best of, default 3), OUT (scratch folder on tmpfs,
# default /dev/shm/vellora-bench-render).
set -euo pipefail

bin=${1:-build/bin}
runs=${RUNS:-3}
out=${OUT:-/dev/shm/vellora-bench-render}
for tool in "$bin/vellrender" "$bin/vellfixture" "$bin/bench_render"; do
  [ -x "$tool" ] || { echo "missing $tool (build the default preset first)" >&2; exit 1; }
done
command -v mutool >/dev/null && command -v pdftoppm >/dev/null || { echo "needs mutool and pdftoppm" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/in"
"$bin/vellfixture" "$out/in/f10.pdf" --pages 10 --flate
"$bin/vellfixture" "$out/in/f1000.pdf" --pages 1000 --flate

# best_of COMMAND...: prints "elapsed cpu" (seconds) of the fastest of $runs
# runs, each into an empty output folder.
best_of() {
  local best_e="" best_c=""
  for ((r = 0; r < runs; r++)); do
    rm -rf "$out/o" && mkdir -p "$out/o"
    /usr/bin/time -o "$out/time" -f "%e %U %S" "$@" >/dev/null 2>&1
    local e c
    e=$(tail -1 "$out/time" | awk '{print $1}')
    c=$(tail -1 "$out/time" | awk '{printf "%.2f", $2 + $3}')
    if [ -z "$best_e" ] || awk "BEGIN{exit !($e < $best_e)}"; then best_e=$e; best_c=$c; fi
  done
  echo "$best_e $best_c"
}

echo "## Pages per second (best of $runs; elapsed and CPU seconds; output on tmpfs)"
echo
echo "| file | zoom (dpi) | format | tool | elapsed s | CPU s | pages/s (elapsed) | pages/s (CPU) |"
echo "|---|---|---|---|---|---|---|---|"
for name in f10 f1000; do
  pdf="$out/in/$name.pdf"
  pages=${name#f}
  for zoom in 1.0 0.1; do
    dpi=$(awk "BEGIN{print 96 * $zoom}")
    for format in ppm png; do
      pngflag=""
      [ "$format" = png ] && pngflag="-png"
      for tool in vellrender mutool pdftoppm; do
        case $tool in
          vellrender) r=$(best_of "$bin/vellrender" "$pdf" --all --zoom "$zoom" --format "$format" -o "$out/o") ;;
          mutool) r=$(best_of mutool draw -q -r "$dpi" -o "$out/o/p%d.$format" "$pdf") ;;
          pdftoppm) r=$(best_of pdftoppm -r "$dpi" $pngflag "$pdf" "$out/o/p") ;;
        esac
        e=${r% *}
        c=${r#* }
        awk -v n="$name" -v z="$zoom ($dpi)" -v f="$format" -v t="$tool" -v e="$e" -v c="$c" -v p="$pages" \
          'BEGIN{printf "| %s | %s | %s | %s | %.2f | %.2f | %.0f | %.0f |\n", n, z, f, t, e, c, (e > 0 ? p / e : 0), (c > 0 ? p / c : 0)}'
      done
    done
  done
done

echo
echo "## In memory: pages drawn, nothing written (vellrender --in-memory; mutool draw without -o)"
echo
echo "| file | zoom (dpi) | tool | elapsed s | CPU s | pages/s (elapsed) | pages/s (CPU) |"
echo "|---|---|---|---|---|---|---|"
for name in f10 f1000; do
  pdf="$out/in/$name.pdf"
  pages=${name#f}
  for zoom in 1.0 0.1; do
    dpi=$(awk "BEGIN{print 96 * $zoom}")
    for tool in vellrender mutool; do
      case $tool in
        vellrender) r=$(best_of "$bin/vellrender" "$pdf" --in-memory --zoom "$zoom") ;;
        mutool) r=$(best_of mutool draw -q -r "$dpi" "$pdf") ;;
      esac
      e=${r% *}
      c=${r#* }
      awk -v n="$name" -v z="$zoom ($dpi)" -v t="$tool" -v e="$e" -v c="$c" -v p="$pages" \
        'BEGIN{printf "| %s | %s | %s | %.2f | %.2f | %.0f | %.0f |\n", n, z, t, e, c, (e > 0 ? p / e : 0), (c > 0 ? p / c : 0)}'
    done
  done
done

echo
echo "## Peak memory of a 1000-page thumbnail pass (zoom 0.1, 96 dpi)"
echo
echo "| what | peak resident kB |"
echo "|---|---|"
peak() {
  /usr/bin/time -o "$out/time" -f "%M" "$@" >/dev/null 2>&1
  tail -1 "$out/time"
}
rm -rf "$out/o" && mkdir -p "$out/o"
echo "| vellrender --all --zoom 0.1 (PPM files) | $(peak "$bin/vellrender" "$out/in/f1000.pdf" --all --zoom 0.1 --format ppm -o "$out/o") |"
rm -rf "$out/o" && mkdir -p "$out/o"
echo "| mutool draw -r 9.6 (PPM files) | $(peak mutool draw -q -r 9.6 -o "$out/o/p%d.ppm" "$out/in/f1000.pdf") |"
rm -rf "$out/o" && mkdir -p "$out/o"
echo "| pdftoppm -r 9.6 (PPM files) | $(peak pdftoppm -r 9.6 "$out/in/f1000.pdf" "$out/o/p") |"
echo "| page view cache, default budget (bench_render, all 1000 pages kept as far as the budget allows) | $(peak "$bin/bench_render" --benchmark_filter='BM_ThumbnailPass/budgeted:1' --benchmark_min_time=0.01) |"
echo "| page view cache, no budget (every page kept) | $(peak "$bin/bench_render" --benchmark_filter='BM_ThumbnailPass/budgeted:0' --benchmark_min_time=0.01) |"
rm -rf "$out"
