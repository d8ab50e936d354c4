#!/usr/bin/env bash
# End-to-end speed and peak memory of `velloric build` (page plus both AST
# files), measured four ways:
#   1. the 10 MB generated project (100 SIDECAR injections): MB/s and peak
#      RSS against the source size (target: peak <= 4x the source);
#   2. the same project against the Markdown peers on the same document, in
#      one run of bench/peers.sh (targets: velloric/cmark <= 0.8,
#      velloric/md2html <= 1.6; only ratios from one run compare; a peer
#      that is not installed is skipped);
#   3. the pathological shapes (long lines, deep nesting, many sections) at 2
#      and 20 MB: MB/s and peak RSS per size, and how much more time and
#      memory a byte costs at 20 MB than at 2 MB (target: at most 1.3x, i.e.
#      linear time and memory);
#   4. `velloric parse` alone on the 10 MB source (target: >= 150 MB/s).
#
# Usage: bench/build/run.sh [VELLORIC_BINARY] [RUNS]
#   default binary: build/velloric; default runs: 5 (medians are reported)
# The corpora come from bench/corpus/generate.py. Environment:
#   VELLORIC_BENCH_PEERS (peer benchmark, default bench/peers.sh; empty
#   string skips step 2), PEER_TOOLS (default "velloric cmark md2html").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="$(realpath "${1:-$root/build/velloric}")"
runs="${2:-5}"
gen="$root/bench/corpus/generate.py"
peers="${VELLORIC_BENCH_PEERS-$root/bench/peers.sh}"

[[ -x "$bin" ]] || { echo "no velloric binary at $bin (build it first)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-bench-build.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failed=0

# measure NAME SOURCE_BYTES COMMAND... -> one line: median s, MB/s, peak RSS
# (largest of the runs) and its ratio to the source.
measure() {
  local name=$1 source=$2
  shift 2
  local times=() rss=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    read -r seconds kib <"$work/time.txt"
    times+=("$seconds")
    rss+=("$kib")
  done
  python3 - "$name" "$source" "${times[*]}" "${rss[*]}" <<'PY'
import statistics, sys
name, source = sys.argv[1], int(sys.argv[2])
times = [float(t) for t in sys.argv[3].split()]
peak = max(int(k) for k in sys.argv[4].split()) * 1024
t = statistics.median(times)
mbps = source / 1e6 / t if t > 0 else float("inf")
print(f"{name:<22} {source / 1e6:7.2f} MB  median {t:6.3f} s  {mbps:7.1f} MB/s  peak {peak / 1e6:7.1f} MB = {peak / source:5.2f} x source")
PY
}

# project KIND SIZE -> the project folder of a generated corpus (made once)
project() {
  local kind=$1 size=$2 out="$work/$1-$2"
  if [[ ! -d "$out" ]]; then
    if [[ "$kind" == prose ]]; then
      python3 "$gen" --mb "$size" --injections 100 --out "$out" >/dev/null
    elif [[ "$kind" == manysections ]]; then
      # About 76 bytes a section: the section count sets the size.
      python3 "$gen" --injections 100 --shape manysections \
        --sections $((size * 1000000 / 76)) --out "$out" >/dev/null
    else
      python3 "$gen" --mb "$size" --injections 100 --shape "$kind" --out "$out" >/dev/null
    fi
  fi
  echo "$out/vlr/doc"
}

source_size() { stat -c %s "$1/input.vlr"; }

echo "== 1. build of the 10 MB project ($runs runs)"
doc="$(project prose 10)"
line="$(measure "build 10 MB" "$(source_size "$doc")" "$bin" build "$doc")"
echo "$line"
ratio="$(sed -E 's/.*= *([0-9.]+) x source/\1/' <<<"$line")"
if python3 -c "import sys; sys.exit(0 if float('$ratio') <= 4 else 1)"; then
  echo "peak RSS <= 4x source: met"
else
  echo "peak RSS <= 4x source: MISSED"
  failed=1
fi

echo
echo "== 2. against the Markdown peers (one run of $peers)"
if [[ -n "$peers" && -x "$peers" ]]; then
  peer_out="$work/peers.txt"
  VELLORIC_BIN="$bin" RUNS="$runs" TOOLS="${PEER_TOOLS:-velloric cmark md2html}" "$peers" 10 \
    2>"$work/peers.log" | tee "$peer_out"
  python3 - "$peer_out" <<'PY' || failed=1
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"^ratio (.*)$", text, re.M)
if not m:
    print("no ratio line from the peer benchmark")
    sys.exit(1)
ratios = dict(kv.split("=") for kv in m.group(1).split())
ok = True
for peer, bar in (("cmark", 0.8), ("md2html", 1.6)):
    value = ratios.get(f"velloric/{peer}", "NA")
    if value == "NA":
        print(f"velloric/{peer}: not measured")
        continue
    met = float(value) <= bar
    ok = ok and (met or peer == "md2html")  # md2html is the stretch target
    print(f"velloric/{peer} = {value} (target <= {bar}): {'met' if met else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
else
  echo "skipped (no peer benchmark at '$peers')"
fi

echo
echo "== 3. pathological shapes at 2 and 20 MB ($runs runs each)"
for kind in longlines deepnest manysections; do
  small="$(project "$kind" 2)"
  large="$(project "$kind" 20)"
  a="$(measure "$kind 2 MB" "$(source_size "$small")" "$bin" build "$small")"
  b="$(measure "$kind 20 MB" "$(source_size "$large")" "$bin" build "$large")"
  echo "$a"
  echo "$b"
  python3 - "$a" "$b" "$kind" <<'PY' || failed=1
import re, sys
small, large = sys.argv[1:3]
speed = [float(re.search(r"([0-9.]+) MB/s", line).group(1)) for line in (small, large)]
memory = [float(re.search(r"= *([0-9.]+) x source", line).group(1)) for line in (small, large)]
# Linear means the larger document costs no more per byte: a fixed start-up
# cost only makes the small one look slower, so that way round is fine.
slowdown = speed[0] / speed[1]
growth = memory[1] / memory[0]
met = slowdown <= 1.3 and growth <= 1.3
print(f"{sys.argv[3]}: time per byte at 20 MB / at 2 MB = {slowdown:.2f}, "
      f"memory per byte at 20 MB / at 2 MB = {growth:.2f} (targets <= 1.3): {'met' if met else 'MISSED'}")
sys.exit(0 if met else 1)
PY
done

echo
echo "== 4. velloric parse of the 10 MB source ($runs runs)"
line="$(measure "parse 10 MB" "$(source_size "$doc")" "$bin" parse -o "$work/parse.json" "$doc/input.vlr")"
echo "$line"
mbps="$(sed -E 's/.* ([0-9.]+) MB\/s.*/\1/' <<<"$line")"
if python3 -c "import sys; sys.exit(0 if float('$mbps') >= 150 else 1)"; then
  echo "parse >= 150 MB/s: met"
else
  echo "parse >= 150 MB/s: MISSED"
  failed=1
fi
exit "$failed"
