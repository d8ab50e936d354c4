#!/usr/bin/env bash
# Hostile clients next to real ones (see flood_client.cpp): a connect flood,
# one client streaming 32 MiB bodies, clients without the key filling the
# request memory. Each scenario runs against a fresh server; with several
# server binaries they take turns, scenario by scenario, so their figures
# come from one run. Targets: under the flood at least 19 of 20 requests
# sent 50 ms after connect and 4 of 5 uploads answered; beside the stream
# /api/health p99 under 200 ms.
#
# Usage: bench/server/flood.sh [BUILD_DIR] [SERVER_BIN...]
#   defaults: build, BUILD_DIR/velloric. SCENARIOS (default "flood stream
#   stream-writes pool") picks the scenarios; ROUNDS (default 1) repeats them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift $(($# > 0 ? 1 : 0))
bins=("$@")
((${#bins[@]})) || bins=("$build/velloric")
for i in "${!bins[@]}"; do bins[i]=$(realpath "${bins[i]}"); done
client="$build/bench/server/server_flood"
[[ -x "$client" ]] || { echo "build server_flood first ($build)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-bench-flood.XXXXXX)"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

for round in $(seq "${ROUNDS:-1}"); do
  for scenario in ${SCENARIOS:-flood stream stream-writes pool}; do
    for bin in "${bins[@]}"; do
      rm -rf "$work/run" && mkdir -p "$work/run"
      "$bin" init "$work/run/sample" >/dev/null
      (cd "$work/run" && exec "$bin" serve --no-browser --port 0 >banner.txt 2>stderr.txt) &
      pid=$!
      for _ in $(seq 50); do grep -q '^API key:' "$work/run/banner.txt" 2>/dev/null && break; sleep 0.1; done
      port=$(sed -n 's/^Server:    http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/run/banner.txt")
      key=$(sed -n 's/^API key:   //p' "$work/run/banner.txt")
      echo "== $scenario, round $round: $bin"
      "$client" "$port" "$key" "$work/run/sample" "$scenario" | sed 's/^/   /'
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=""
      echo "   server warnings: $(wc -l <"$work/run/stderr.txt") ($(sort "$work/run/stderr.txt" | uniq -c | sort -rn | head -3 | sed 's/^ *//' | tr '\n' ';'))"
    done
  done
done
