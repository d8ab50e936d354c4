#!/usr/bin/env bash
# Load on the local server: 1000 signed /api/health from one client, then
# REQUESTS signed /api/parse requests with a 10 KB source, one connection
# each, from 1, 4 and 50 clients; then health and five times the requests
# from 4 clients with 100 other connections held open the whole time (half
# silent, half trickling a byte every 5 s).
# Prints requests/s, p50, p99 and failures of each run. Targets: >= 2000
# signed parse requests per second, 0 failures; with the held connections,
# health answered within 100 ms and the parse figures as without them.
#
# Usage: bench/server/run.sh [BUILD_DIR] [REQUESTS] [CLIENTS...]
#   defaults: build, 10000, "1 4 50". The client always comes from
#   BUILD_DIR; SERVER_BIN names another server binary to measure (an
#   older build, for a before/after comparison). HELD (default 100) sets
#   the held connections of the last run; 0 leaves it out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
requests="${2:-10000}"
shift $(($# > 2 ? 2 : $#))
clients=("$@")
((${#clients[@]})) || clients=(1 4 50)
bin="${SERVER_BIN:-$build/velloric}"
client="$build/bench/server/server_load"
held="${HELD:-100}"
[[ -x "$bin" && -x "$client" ]] || { echo "build velloric and server_load first ($build)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-bench-server.XXXXXX)"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# A valid source of about 10 KB: the sample's cover, then numbered sections.
: >"$work/source.part"
{
  "$bin" init "$work/sample" >/dev/null
  sed -n '1,/^1\. /p' "$work/sample/input.vlr" | sed '$d'
  n=1
  while (( $(wc -c <"$work/source.part") < 9800 )); do
    printf '%d. Section %d\n\nA paragraph of ordinary prose that keeps the parser busy with words, numbers 1234 and marks.\n\n- one item\n- two items\n\n' "$n" "$n" >>"$work/source.part"
    n=$((n + 1))
  done
  cat "$work/source.part"
} >"$work/input.vlr"

"$bin" serve --no-browser --port 0 >"$work/banner.txt" 2>"$work/stderr.txt" &
pid=$!
for _ in $(seq 50); do grep -q '^API key:' "$work/banner.txt" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^Server:    http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/banner.txt")
key=$(sed -n 's/^API key:   //p' "$work/banner.txt")
status=0
for c in "${clients[@]}"; do
  "$client" "$port" "$key" "$work/input.vlr" "$requests" "$c" || status=1
done
if ((held > 0)); then
  # Five times the requests, so the run outlasts the server's 10 s request
  # deadline and the held connections are closed and opened again in it.
  echo "with $held held connections:"
  "$client" "$port" "$key" "$work/input.vlr" $((requests * 5)) 4 "$held" || status=1
fi
exit $status
