#!/usr/bin/env bash
# A 1 GB job through the port (both monitor builds) beside cat into the same
# folder, in one run: wall time, throughput and peak memory from
# /usr/bin/time -v. bench_port is vellspool's host without the driver stage
# (which rewrites a document and is timed in bench/driver): the file handed
# to the monitor (moved inside the kernel), and the same data from a pipe
# (every block through WritePort). Data is made in /tmp and removed
# afterwards.
# usage: bench/monitor/run.sh [BIN_DIR] [SIZE_MB]
set -euo pipefail
bin="${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/bin}"
size_mb="${2:-1024}"
work="$(mktemp -d /tmp/vellora-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
data="$work/job.bin"
dd if=/dev/urandom of="$data" bs=1M count="$size_mb" status=none
cat "$data" > /dev/null  # the same warm page cache for every contender

measure() {  # name command...
  local name="$1"; shift
  sync  # start each contender with no dirty pages of the one before
  /usr/bin/time -v "$@" 2> "$work/time.txt" > /dev/null
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  local seconds
  seconds=$(echo "$wall" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  local mbps
  mbps=$(awk -v s="$seconds" -v m="$size_mb" 'BEGIN { if (s > 0) printf "%.0f", m / s; else print "inf" }')
  printf '%-34s %8ss %8s MB/s %10s KB peak RSS\n' "$name" "$seconds" "$mbps" "$rss"
  rm -f "$work/out/"*
}

for build in spoolq95 spoolqnt; do
  export VELLORA_ROOT="$work/root-$build"
  "$bin/vellspool" setup --monitor "$build" "DefaultSaveDir=$work/out" NextAction=1 SaveFilenameAction=2 > /dev/null
done
echo "job: ${size_mb} MB, output folder $work/out"
measure "cat" sh -c "cat '$data' > '$work/out/cat.pdf'"
for build in spoolq95 spoolqnt; do
  export VELLORA_ROOT="$work/root-$build"
  measure "port, file ($build)" "$bin/bench_port" "$data"
  measure "port, pipe + WritePort ($build)" "$bin/bench_port" "$data" --blocks
done
