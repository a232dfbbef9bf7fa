#!/usr/bin/env bash
# Time from `lp` to the finished file on disk, through one private cupsd
# (scripts/cups-sandbox) with two queues side by side:
#   - Vellora: our PPD and backend (PDF stays PDF: the backend's driver stage
#     and the port monitor);
#   - CupsPdf: printer-driver-cups-pdf, the usual Linux PDF printer (its PPD
#     makes CUPS turn PDF into PostScript, and cups-pdf runs Ghostscript to
#     make PDF again).
# Inputs: a 1-page and a 1000-page text PDF made by Cairo (bench/driver's
# input maker), printed by one user created for the run (vellora-bench, home
# in the scratch folder, where cups-pdf writes ~/PDF); Vellora writes into
# ~/Vellora. Each figure is the median of $RUNS runs, the clock read before
# `lp` starts and when the daemon reports the job completed with the file
# in place; a job still running after $LIMIT seconds is cancelled and
# shown as "> LIMIT s".
#
#   sudo bench/cups/run.sh [BUILD]       (default build; needs the targets
#                                         vellora_backend velldrv spoolqnt
#                                         vellspool vellreg bench_driver_inputs)
#
# printer-driver-cups-pdf is installed here, for the benchmark only; the
# product never uses it. Environment: RUNS (runs of the 1-page job, default
# 5), RUNS_LARGE (of the 1000-page job, default 3), LIMIT (seconds, default
# 1800), OUT (scratch folder, default /tmp/vellora-bench-cups; it must be
# reachable by the created user).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
bin="$build/bin"
runs=${RUNS:-5}
runs_large=${RUNS_LARGE:-3}
limit=${LIMIT:-1800}
out=${OUT:-/tmp/vellora-bench-cups}
[ "$(id -u)" -eq 0 ] || { echo "needs root (a private cupsd runs both backends as root)" >&2; exit 1; }
for tool in vellora velldrv vellspool bench_driver_inputs; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool (build it first)" >&2; exit 1; }
done
if [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  echo "installing printer-driver-cups-pdf (benchmark peer only)" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends printer-driver-cups-pdf >/dev/null
fi

"$repo/scripts/cups-sandbox" stop "$out/cups" 2>/dev/null || true
rm -rf "$out"
mkdir -p "$out/in"
chmod 0755 "$out"
user=vellora-bench
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi
home="$out/home"
mkdir -p "$home/Vellora" "$home/PDF"
chown -R "$user:" "$home"
usermod -d "$home" "$user"

export VELLORA_ROOT="$out/root"
mkdir -p "$VELLORA_ROOT"
chmod 0755 "$VELLORA_ROOT"
"$bin/vellspool" setup --monitor spoolqnt --install-dir "$bin" NextAction=1 "DefaultSaveDir=$home/Vellora" >/dev/null

"$bin/bench_driver_inputs" text 1 "$out/in/text1.pdf"
"$bin/bench_driver_inputs" text 1000 "$out/in/text1000.pdf"
chmod 0644 "$out/in"/*.pdf

server=$("$repo/scripts/cups-sandbox" start "$out/cups" --build "$build" 2>/dev/null)
trap '"$repo/scripts/cups-sandbox" stop "$out/cups"' EXIT
lpadmin -h "$server" -p CupsPdf -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null

now_ms() { date +%s%3N; }

# one QUEUE INPUT FOLDER: milliseconds from lp to the completed job's file.
one() {
  local queue=$1 input=$2 folder=$3
  rm -f "$folder"/*.pdf
  local start id
  start=$(now_ms)
  id=$(runuser -u "$user" -- lp -h "$server" -d "$queue" -t "Bench" "$input" | sed -n 's/.*-\([0-9]*\) .*/\1/p')
  while :; do
    if ! lpstat -h "$server" -o "$queue" | grep -q "^$queue-$id " && compgen -G "$folder/*.pdf" >/dev/null; then
      break
    fi
    if [ $(($(now_ms) - start)) -gt $((limit * 1000)) ]; then
      cancel -h "$server" "$id" 2>/dev/null || true
      echo "> ${limit}000"
      return
    fi
    sleep 0.01
  done
  echo $(($(now_ms) - start))
}

median() {
  local v
  v=$(cat)
  if grep -q '>' <<<"$v"; then grep -m1 '>' <<<"$v"; else sort -n <<<"$v" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; fi
}

printf "%-10s %-8s %10s %12s\n" input queue "median ms" "file bytes"
for input in text1 text1000; do
  for queue in Vellora CupsPdf; do
    folder="$home/Vellora"
    [ "$queue" = CupsPdf ] && folder="$home/PDF"
    times=()
    n=$runs
    [ "$input" = text1 ] || n=$runs_large
    for ((r = 0; r < n; r++)); do times+=("$(one "$queue" "$out/in/$input.pdf" "$folder")"); done
    result=$(printf '%s\n' "${times[@]}" | median)
    bytes=-
    # A job cut off at the limit may leave a partial file: no size for it.
    [[ "$result" == ">"* ]] || bytes=$(stat -c %s "$folder"/*.pdf 2>/dev/null | head -1 || true)
    printf "%-10s %-8s %10s %12s\n" "$input" "$queue" "$result" "$bytes"
  done
done
