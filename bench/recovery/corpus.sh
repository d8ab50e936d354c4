#!/usr/bin/env bash
# Markdown recovery over the real Markdown a machine holds: finds the ".md"
# and ".markdown" files under the given folders, recovers each into a
# temporary folder, builds the project strictly and compares the page with
# what GitHub's Markdown reader (cmark-gfm) makes of the same file. Prints,
# per program:
#   - files found, how many are valid UTF-8 with LF line ends, how many of
#     those recovered and how many of the recovered built strictly;
#   - word recall: the words of the Markdown's text found in the page's text
#     (median, minimum, files below 100 %);
#   - code blocks kept as <pre>, inline code spans kept verbatim, tables
#     dropped, list numbers kept (items numbered 2 or more that stand at
#     that place of a numbered list of the page);
#   - median and maximum times of recovery and build.
#
# Usage: bench/recovery/corpus.sh [--bin VELLORIC] [--vs OTHER_VELLORIC]
#                                 [--show N] DIR...
#   --bin  the program to measure (default: build/velloric)
#   --vs   a second program (an older build, say), measured in the same run
#   --show list the N files with the lowest recall (default 5)
#   --explain  list every code block, code span, table and list number lost
# Example: bench/recovery/corpus.sh --vs build-before/build/velloric \
#            /usr/share/doc /usr/lib/node_modules /usr/lib/python3
# Needs python3 and cmark-gfm (apt-get install cmark-gfm).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 2; }
command -v cmark-gfm >/dev/null || { echo "cmark-gfm is missing (apt-get install cmark-gfm)" >&2; exit 2; }
exec python3 "$here/corpus.py" --root "$(cd "$here/../.." && pwd)" "$@"
