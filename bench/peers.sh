#!/usr/bin/env bash
# `velloric build` on a generated project against the Markdown peers on the
# same document (bench/corpus/generate.py writes both): cmark and md2html,
# each timed only when it is installed. One run of this script gives ratios
# that compare; absolute times on a shared machine are noisy.
#
# Usage: bench/peers.sh [SIZE_MB ...]        default: 10
# Environment (all optional):
#   VELLORIC_BIN   the velloric binary (default: build/velloric)
#   RUNS=5         measured runs per tool and size (the median is reported),
#                  after one warm-up run
#   SEED=1 INJECTIONS=100 SHAPE=prose   corpus options
#   TOOLS="velloric cmark md2html"      which tools to time
# Prints one table row per tool and size and a final line
#   ratio velloric/cmark=R velloric/md2html=R
# (wall-time ratios at the last size both ran; NA when a peer is missing).
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
bin="$(realpath "${VELLORIC_BIN:-$root/build/velloric}")"
runs=${RUNS:-5}
tools=${TOOLS:-velloric cmark md2html}
if (($#)); then sizes=("$@"); else sizes=(10); fi

[[ -x "$bin" ]] || { echo "peers.sh: no velloric binary at $bin (build it first)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "peers.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

work="$(mktemp -d /tmp/velloric-peers.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# command TOOL SIZE -> the command line, empty when the tool is not installed
command_for() {
  local md="$work/s$2/md/doc.md"
  case $1 in
    velloric) echo "$bin build $work/s$2/vlr/doc" ;;
    cmark) command -v cmark >/dev/null && echo "cmark $md" ;;
    md2html) command -v md2html >/dev/null && echo "md2html --full-html $md" ;;
  esac
  return 0
}

# time_runs COMMAND... -> "median_seconds peak_kib" over $runs runs after one warm-up
time_runs() {
  local times=() rss=() seconds kib
  "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; return 1; }
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr"
    read -r seconds kib <"$work/time.txt"
    times+=("$seconds")
    rss+=("$kib")
  done
  python3 -c 'import statistics, sys; t, r = sys.argv[1].split(), sys.argv[2].split()
print(statistics.median(float(x) for x in t), max(int(x) for x in r))' "${times[*]}" "${rss[*]}"
}

declare -A seconds
printf '%-8s %-9s %9s %10s %9s %12s\n' size_MB tool input_MB median_s MB/s peak_RSS_MB
for size in "${sizes[@]}"; do
  python3 "$here/corpus/generate.py" --mb "$size" --seed "${SEED:-1}" --injections "${INJECTIONS:-100}" \
    --shape "${SHAPE:-prose}" --out "$work/s$size" >/dev/null
  for tool in $tools; do
    cmd="$(command_for "$tool" "$size")"
    if [[ -z "$cmd" ]]; then
      printf '%-8s %-9s %s\n' "$size" "$tool" "not installed, skipped"
      continue
    fi
    if [[ $tool == velloric ]]; then input="$work/s$size/vlr/doc/input.vlr"; else input="$work/s$size/md/doc.md"; fi
    bytes=$(stat -c %s "$input")
    # shellcheck disable=SC2086  # the command line is split on purpose
    read -r t kib < <(time_runs $cmd)
    seconds[$tool,$size]=$t
    python3 -c 'import sys; size, tool, b, t, k = sys.argv[1:]; b, t, k = int(b), float(t), int(k)
print(f"{size:<8} {tool:<9} {b / 1e6:9.3f} {t:10.3f} {b / 1e6 / max(t, 1e-4):9.1f} {k / 1024:12.1f}")' \
      "$size" "$tool" "$bytes" "$t" "$kib"
  done
done

line="ratio"
for peer in cmark md2html; do
  ratio=NA
  for size in "${sizes[@]}"; do
    v=${seconds[velloric,$size]:-}
    p=${seconds[$peer,$size]:-}
    [[ -n "$v" && -n "$p" ]] && ratio=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) / max(float(sys.argv[2]), 1e-4):.2f}")' "$v" "$p")
  done
  line+=" velloric/$peer=$ratio"
done
echo "$line"
