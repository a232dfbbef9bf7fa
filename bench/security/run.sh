#!/usr/bin/env bash
# Encrypts the two benchmark inputs (1000 text pages; ~200 MB of large image
# streams) with our encrypt command, qpdf and mutool at 40 and 128 bits, and
# prints wall time, CPU time, throughput and peak memory (/usr/bin/time -v)
# as a Markdown table; then runs bench_encrypt for the in-process figures
# (encryptFile, RC4 alone on the same number of bytes, a plain copy).
#
#   bench/security/run.sh            # from the checkout, after building the default preset
#   BUILD=build RUNS=5 VELLORA_BENCH_DIR=/tmp/x bench/security/run.sh
#
# Inputs and outputs live in $VELLORA_BENCH_DIR (default /tmp/vellora-bench-security),
# never in the checkout.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD="${BUILD:-build}"
RUNS="${RUNS:-3}"
export VELLORA_BENCH_DIR="${VELLORA_BENCH_DIR:-/tmp/vellora-bench-security}"
DIR="$VELLORA_BENCH_DIR"
BIN="$BUILD/bin"
for tool in "$BIN/vellencrypt" "$BIN/bench_encrypt"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing; build the $BUILD tree first" >&2; exit 2; }
done
for tool in qpdf mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 2; }
done

"$BIN/bench_encrypt" --make-inputs "$DIR"
OUT="$DIR/out.pdf"

# measure NAME CMD... : runs CMD $RUNS times; prints "median_wall min_cpu max_rss_kb".
measure() {
  local walls=() cpus=() rss=0 log="$DIR/time.log"
  for ((r = 0; r < RUNS; r++)); do
    rm -f "$OUT"
    # Start each run without the previous output's dirty pages still being written back.
    sync
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$DIR/stderr.log" || {
      echo "run.sh: failed: $*" >&2; cat "$DIR/stderr.log" >&2; exit 1; }
    local wall user sys kb
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$log")
    user=$(awk -F': ' '/User time/ {print $2}' "$log")
    sys=$(awk -F': ' '/System time/ {print $2}' "$log")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
    ((kb > rss)) && rss=$kb
  done
  local medianWall minCpu
  medianWall=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  minCpu=$(printf '%s\n' "${cpus[@]}" | sort -g | head -1)
  echo "$medianWall $minCpu $rss"
}

echo "# encrypt benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $RUNS runs each"
echo
echo "| input | MB | bits | tool | wall s (median) | CPU s (min) | MB/s (wall) | peak RSS MB | wall / ours |"
echo "|---|---|---|---|---|---|---|---|---|"
for input in pages1000 large; do
  IN="$DIR/$input.pdf"
  bytes=$(stat -c %s "$IN")
  mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1e6}')
  for bits in 40 128; do
    if [ "$bits" = 40 ]; then qpdfKey=(40); else qpdfKey=(128 --use-aes=n); fi
    declare -A cmd=(
      [ours]="$BIN/vellencrypt $IN $OUT --user user --owner owner --bits $bits"
      [qpdf]="qpdf --allow-weak-crypto --encrypt user owner ${qpdfKey[*]} -- $IN $OUT"
      [qpdf-preserve]="qpdf --allow-weak-crypto --stream-data=preserve --encrypt user owner ${qpdfKey[*]} -- $IN $OUT"
      [mutool]="mutool clean -E rc4-$bits -U user -O owner $IN $OUT"
    )
    oursWall=""
    for tool in ours qpdf-preserve qpdf mutool; do
      read -r wall cpu rss <<<"$(measure ${cmd[$tool]})"
      if [ "$tool" = ours ]; then
        oursWall=$wall
        qpdf --check --password=user "$OUT" >/dev/null || { echo "run.sh: qpdf --check failed on our output" >&2; exit 1; }
      fi
      awk -v i="$input" -v m="$mb" -v b="$bits" -v t="$tool" -v w="$wall" -v c="$cpu" -v r="$rss" -v o="$oursWall" -v by="$bytes" \
        'BEGIN {printf "| %s | %s | %s | %s | %.3f | %.3f | %.0f | %.1f | %.2f |\n", i, m, b, t, w, c, (w > 0 ? by / 1e6 / w : 0), r / 1024, (o > 0 ? w / o : 0)}'
    done
    unset cmd
  done
done
rm -f "$OUT" "$DIR/time.log" "$DIR/stderr.log"

echo
echo "Commands (IN, OUT, BITS as above):"
echo '    vellencrypt IN OUT --user user --owner owner --bits BITS'
echo '    qpdf --allow-weak-crypto [--stream-data=preserve] --encrypt user owner 40 -- IN OUT'
echo '    qpdf --allow-weak-crypto [--stream-data=preserve] --encrypt user owner 128 --use-aes=n -- IN OUT'
echo '    mutool clean -E rc4-BITS -U user -O owner IN OUT'
echo
echo "In-process figures (bench_encrypt):"
echo '```'
if ((RUNS > 1)); then
  "$BIN/bench_encrypt" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true 2>&1 |
    grep -E '^(Benchmark|BM_.*_median)'
else
  "$BIN/bench_encrypt" 2>&1 | grep -E '^(Benchmark|BM_)'
fi
echo '```'
