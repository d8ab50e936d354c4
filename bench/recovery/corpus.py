"""Markdown recovery on a corpus of real Markdown files; see corpus.sh."""

import argparse
import collections
import html.parser
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

CM = "{http://commonmark.org/xml/1.0}"
WORD = re.compile(r"[^\W_]+")
TIMEOUT = 120  # seconds for one recovery or build
# Elements whose edges separate words in the page's text.
BLOCK = set("p div li td th tr br pre table ol ul figure figcaption section header footer nav aside main article "
            "blockquote h1 h2 h3 h4 h5 h6".split())


def words(text):
    return WORD.findall(text)


def squeeze(text):
    return " ".join(text.split())


def code_lines(text):
    """A code text compared line by line, without indentation or blank lines."""
    return "\n".join(line.strip() for line in text.split("\n") if line.strip())


# ---- what the Markdown holds, as cmark-gfm reads it -------------------------


class Reference:
    def __init__(self, text):
        out = subprocess.run(
            ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-t", "xml"],
            input=text.encode(),
            capture_output=True,
            timeout=TIMEOUT,
            check=True,
        ).stdout
        # XML 1.0 has no place for most control characters; they carry no words.
        root = ET.fromstring(re.sub(rb"[\x00-\x08\x0b\x0c\x0e-\x1f]", b"", out))
        self.words = words(flatten(root))
        self.code_blocks = []
        self.code_spans = []
        self.tables = []
        self.numbered = []  # (number, first words of the item)
        for node in root.iter():
            tag = local(node)
            literal = node.text or ""
            if tag == "code_block":
                self.code_blocks.append(literal)
            elif tag == "code":
                if literal.strip():
                    self.code_spans.append(literal)
            elif tag == "table":
                self.tables.append([w for c in node.iter(CM + "table_cell") for w in words(flatten(c))])
            elif tag == "list" and node.get("type") == "ordered":
                start = int(node.get("start", "1"))
                for i, item in enumerate(node.findall(CM + "item")):
                    first = item.find(CM + "paragraph")
                    item_words = words(flatten(first)) if first is not None else []
                    if start + i >= 2 and item_words:
                        self.numbered.append((start + i, item_words[:3]))


def local(node):
    return node.tag[len(CM):] if node.tag.startswith(CM) else node.tag


# Inline elements: their texts run on without a break (a code span and the
# letters after it make one word, as on the page).
INLINE = {"paragraph", "heading", "table_cell", "emph", "strong", "strikethrough", "link", "image"}


def flatten(node):
    """The text a reader sees in `node`, blocks on lines of their own."""
    tag = local(node)
    if tag in ("text", "code", "html_inline", "code_block", "html_block"):
        return node.text or ""
    if tag in ("softbreak", "linebreak"):
        return " "
    return ("" if tag in INLINE else "\n").join(flatten(child) for child in node)


# ---- what the built page shows ----------------------------------------------


class Page(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.pres = []
        self.tables = []
        self.lists = []  # each <ol>: the texts of its items
        self._skip = 0
        self._open = []  # [tag, texts] of the open pre, table and li elements
        self._lists = []  # (tag, item texts) of the open ol and ul elements
        self.feed(text)
        self.close()
        self.text = "".join(self.parts)

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self._skip += 1
        for name, value in attrs:
            if name == "alt" and value:
                self._data(" " + value + " ")
        if tag in ("pre", "table", "li"):
            self._open.append((tag, []))
        elif tag in ("ol", "ul"):
            self._lists.append((tag, []))
        if tag in BLOCK:
            self._data(" ")

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self._skip = max(0, self._skip - 1)
        elif tag in ("ol", "ul") and self._lists:
            kind, items = self._lists.pop()
            if kind == "ol":
                self.lists.append(items)
                self._data(" " + " ".join(str(n) for n in range(1, len(items) + 1)) + " ")
        elif tag in ("pre", "table", "li") and self._open and self._open[-1][0] == tag:
            _, texts = self._open.pop()
            text = "".join(texts)
            if tag == "pre":
                self.pres.append(text)
            elif tag == "table":
                self.tables.append(text)
            elif self._lists:
                self._lists[-1][1].append(text)
        if tag in BLOCK:
            self._data(" ")

    def handle_data(self, data):
        if not self._skip:
            self._data(data)

    def _data(self, data):
        self.parts.append(data)
        for _, texts in self._open:
            texts.append(data)


# ---- one file through one program -------------------------------------------


def run(program, args, cwd):
    start = time.perf_counter()
    try:
        done = subprocess.run([program] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT)
        status, err = done.returncode, done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        status, err = -1, "timed out"
    except OSError as e:
        status, err = -1, f"could not run: {e}"
    return status, err, time.perf_counter() - start


def contains_words(haystack, needles):
    have = collections.Counter(words(haystack))
    return all(have[w] >= n for w, n in collections.Counter(needles).items())


def subsequence(short, long):
    it = iter(long)
    return all(w in it for w in short)


def measure(program, path, ref, work):
    result = {"recovered": False, "built": False}
    status, err, result["recover_s"] = run(program, ["recover", "markdown", path, "-o", "out"], work)
    if status != 0:
        result["error"] = "recover: " + (err.strip().splitlines() or ["?"])[0][:160]
        return result
    result["recovered"] = True
    status, err, result["build_s"] = run(program, ["build", "out"], work)
    if status != 0:
        result["error"] = "build: " + (err.strip().splitlines() or ["?"])[0][:160]
        return result
    result["built"] = True
    if ref is None:
        return result
    with open(os.path.join(work, "out", "out.html"), encoding="utf-8", errors="replace") as f:
        page = Page(f.read())

    source = collections.Counter(ref.words)
    shown = collections.Counter(words(page.text))
    total = sum(source.values())
    found = sum(min(n, shown[w]) for w, n in source.items())
    result["recall"] = found / total if total else 1.0
    result["missing"] = sorted((w for w, n in source.items() if shown[w] < n), key=lambda w: -source[w])[:8]

    details = result["details"] = []
    pres = [code_lines(p) for p in page.pres]
    kept = [any(code_lines(c) in p for p in pres) for c in ref.code_blocks]
    details += [f"code block lost: {c.strip()[:60]!r}" for c, k in zip(ref.code_blocks, kept) if not k]
    result["code_blocks"] = (sum(kept), len(ref.code_blocks))
    flat = squeeze(page.text)
    kept = [squeeze(s) in flat for s in ref.code_spans]
    details += [f"code span changed: {s[:60]!r}" for s, k in zip(ref.code_spans, kept) if not k]
    result["code_spans"] = (sum(kept), len(ref.code_spans))
    marked = [k for s, k in zip(ref.code_spans, kept) if any(m in s for m in ("**", "__", "~~"))]
    result["marked_spans"] = (sum(marked), len(marked))
    as_table = sum(any(contains_words(t, cells) for t in page.tables) for cells in ref.tables)
    kept = [any(contains_words(t, cells) for t in page.tables + page.pres) for cells in ref.tables]
    details += [f"table dropped: {' '.join(cells[:8])}" for cells, k in zip(ref.tables, kept) if not k]
    result["tables"] = (as_table, sum(kept), len(ref.tables))
    page_lists = [[words(item)[:12] for item in items] for items in page.lists]
    kept = [
        any(len(items) >= number and subsequence(first, items[number - 1]) for items in page_lists)
        for number, first in ref.numbered
    ]
    details += [f"list number lost: {n}. {' '.join(w)}" for (n, w), k in zip(ref.numbered, kept) if not k]
    result["numbers"] = (sum(kept), len(ref.numbered))
    return result


# ---- the report -------------------------------------------------------------


def find_markdown(folders):
    seen = set()
    for folder in folders:
        for top, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if not name.lower().endswith((".md", ".markdown")):
                    continue
                path = os.path.join(top, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                real = os.path.realpath(path)
                if real not in seen:
                    seen.add(real)
                    yield real


def summary(results, eligible):
    rows = []
    ok = [r for p, r in results.items() if p in eligible]
    recovered = [r for r in ok if r["recovered"]]
    built = [r for r in recovered if r["built"]]
    rows.append(("recovered (valid UTF-8, LF)", f"{len(recovered)} / {len(ok)}"))
    rows.append(("built strictly", f"{len(built)} / {len(recovered)}"))
    measured = [r for r in built if "recall" in r]
    recalls = [r["recall"] for r in measured] or [0.0]
    rows.append(("recall median", f"{100 * statistics.median(recalls):.2f} %"))
    rows.append(("recall minimum", f"{100 * min(recalls):.2f} %"))
    rows.append(("files below 100 % recall", f"{sum(x < 1.0 for x in recalls)} / {len(measured)}"))

    def pair(key, index=0, of=1):
        got = sum(r[key][index] for r in measured)
        total = sum(r[key][of] for r in measured)
        return f"{got} / {total}" + (f" ({100 * got / total:.1f} %)" if total else "")

    rows.append(("code blocks kept as <pre>", pair("code_blocks")))
    rows.append(("inline code spans kept verbatim", pair("code_spans")))
    rows.append(("  of them holding ** __ ~~", pair("marked_spans")))
    tables = sum(r["tables"][2] for r in measured)
    kept = sum(r["tables"][1] for r in measured)
    rows.append(("tables dropped", f"{tables - kept} / {tables}"))
    rows.append(("tables as <table>", pair("tables", 0, 2)))
    rows.append(("list numbers kept (items >= 2)", pair("numbers")))
    for key, label in (("recover_s", "recovery"), ("build_s", "build")):
        times = [r[key] for r in results.values() if key in r] or [0.0]
        rows.append((f"{label} time median / max", f"{1000 * statistics.median(times):.1f} / {1000 * max(times):.1f} ms"))
    return rows


def short_name(program, root):
    """The program's path, shorter when it lies in the checkout."""
    inside = os.path.relpath(program, root)
    return program if inside.startswith("..") else inside


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--bin")
    parser.add_argument("--vs")
    parser.add_argument("--show", type=int, default=5)
    parser.add_argument("--explain", action="store_true")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    programs = [os.path.realpath(args.bin or os.path.join(args.root, "build", "velloric"))]
    if args.vs:
        programs.append(os.path.realpath(args.vs))
    for program in programs:
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program} (build it first)")

    files = list(find_markdown(args.folders))
    eligible = set()
    results = {program: {} for program in programs}
    for n, path in enumerate(files, 1):
        with open(path, "rb") as f:
            raw = f.read()
        ref = None
        try:
            text = raw.decode("utf-8")
            if b"\r" not in raw:
                eligible.add(path)
                ref = Reference(text.removeprefix("\ufeff"))
        except (UnicodeDecodeError, subprocess.SubprocessError, ET.ParseError):
            pass
        for program in programs:
            with tempfile.TemporaryDirectory(prefix="velloric-corpus-") as work:
                results[program][path] = measure(program, path, ref, work)
        if n % 50 == 0:
            print(f"... {n} / {len(files)} files", file=sys.stderr)

    print(f"folders: {' '.join(args.folders)}")
    print(f"Markdown files: {len(files)}; valid UTF-8 with LF line ends: {len(eligible)}")
    tables = [summary(results[p], eligible) for p in programs]
    width = max(len(label) for label, _ in tables[0])
    print(f"{'':{width}}  " + "  ".join(f"{short_name(p, args.root):>28}" for p in programs))
    for k, (label, _) in enumerate(tables[0]):
        print(f"{label:{width}}  " + "  ".join(f"{t[k][1]:>28}" for t in tables))
    for program in programs:
        print(f"\n{short_name(program, args.root)}:")
        failures = collections.Counter(
            r["error"] for p, r in results[program].items() if "error" in r and p in eligible
        )
        for error, count in failures.most_common(10):
            print(f"  {count:4} x {error}")
        low = sorted((r["recall"], p, r["missing"]) for p, r in results[program].items() if "recall" in r)
        for recall, path, missing in low[: args.show]:
            if recall < 1.0:
                print(f"  recall {100 * recall:6.2f} %  {path}  missing: {' '.join(missing)}")
        if args.explain:
            for path, r in sorted(results[program].items()):
                for line in r.get("details", []):
                    print(f"  {path}: {line}")


if __name__ == "__main__":
    main()
