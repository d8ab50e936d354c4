#!/usr/bin/env bash
# End-to-end throughput and peak memory of `velloric build` on a generated
# project (10 MB of prose, 100 SIDECAR injections): page plus both AST files.
# Targets: >= 30 MB/s, peak RSS <= 5x the source size.
#
# Usage: bench/build/run.sh [VELLORIC_BINARY] [RUNS]
#   default binary: build/velloric; default runs: 5 (the median is reported)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/velloric}"
runs="${2:-5}"
gen="${VELLORIC_BENCH_GEN:-$root/../shared/bench/gen.py}"

[[ -x "$bin" ]] || { echo "no velloric binary at $bin (build it first)" >&2; exit 2; }
[[ -f "$gen" ]] || { echo "no corpus generator at $gen (set VELLORIC_BENCH_GEN)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-bench-build.XXXXXX)"
trap 'rm -rf "$work"' EXIT
python3 "$gen" --mb 10 --injections 100 --out "$work" >/dev/null
project="$work/vlr/doc"
source_bytes=$(stat -c %s "$project/input.vlr")

times=()
rss=()
for ((i = 0; i < runs; i++)); do
  rm -f "$project"/doc.html "$project"/doc.base_ast.json "$project"/doc.final_ast.json
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$bin" build "$project"
  read -r seconds kib <"$work/time.txt"
  times+=("$seconds")
  rss+=("$kib")
done

python3 - "$source_bytes" "${times[*]}" "${rss[*]}" "$project" <<'PY'
import os, statistics, sys
source = int(sys.argv[1])
times = [float(t) for t in sys.argv[2].split()]
rss_kib = [int(k) for k in sys.argv[3].split()]
project = sys.argv[4]
t = statistics.median(times)
peak = max(rss_kib) * 1024
outputs = sum(os.path.getsize(os.path.join(project, f))
              for f in ("doc.html", "doc.base_ast.json", "doc.final_ast.json"))
mbps = source / 1e6 / t if t > 0 else float("inf")
ratio = peak / source
print(f"source        {source / 1e6:.2f} MB (outputs {outputs / 1e6:.2f} MB)")
print(f"time          median {t:.2f} s of {len(times)} runs ({', '.join(f'{x:.2f}' for x in times)})")
print(f"throughput    {mbps:.1f} MB/s   (target >= 30)")
print(f"peak RSS      {peak / 1e6:.1f} MB = {ratio:.2f} x source   (target <= 5)")
sys.exit(0 if mbps >= 30 and ratio <= 5 else 1)
PY
