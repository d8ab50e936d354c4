#!/usr/bin/env bash
# Load on the local server: 10 000 signed /api/parse requests with a 10 KB
# source, one connection each, plus 1000 /api/health. Target: >= 2000 signed
# parse requests per second, 0 failures.
#
# Usage: bench/server/run.sh [BUILD_DIR] [REQUESTS] [CLIENT_THREADS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
requests="${2:-10000}"
threads="${3:-4}"
bin="$build/velloric"
client="$build/bench/server/server_load"
[[ -x "$bin" && -x "$client" ]] || { echo "build velloric and server_load first ($build)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-bench-server.XXXXXX)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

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
"$client" "$port" "$key" "$work/input.vlr" "$requests" "$threads"
