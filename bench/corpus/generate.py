#!/usr/bin/env python3
"""Benchmark corpus generator: TEXTv1.2 projects and the same document as Markdown.

    bench/corpus/generate.py --mb 10 --out DIR [--seed 1] [--injections 100]
                             [--shape prose|longlines|deepnest|manysections]
                             [--sections N] [--name doc]

writes DIR/vlr/NAME/input.vlr, DIR/vlr/NAME/SIDECAR/sidecar.yaml (N injection
entries, all placeable in strict mode) and DIR/md/NAME.md. The output depends
only on the arguments: the same seed gives the same bytes.

Shapes:
  prose         sections up to three levels deep, wrapped paragraphs with
                links and non-ASCII words, nested bullet lists, ordered lists;
  longlines     paragraphs of one line just under the 10000-character limit,
                packed with tokens that look almost like links;
  deepnest      every list nested to the third level, section numbers many
                parts deep;
  manysections  tiny sections (about 60 bytes each); --sections sets their
                count and --mb is ignored.

Python 3 standard library only.
"""

import argparse
import json
import os
import random
import sys

WORDS = (
    "the a some every each our their this that no any parser source page tree node section paragraph list "
    "item cover title index render build merge sidecar table figure code block heading number value text "
    "buffer layer entry schema queue worker thread cache budget margin width style template profile outline "
    "reads writes keeps moves joins splits checks sorts finds places wraps counts holds reports quickly "
    "slowly rarely always later again before after within across through under over into from with without "
    "café Zürich façade naïve Kraków Dvořák Москва 漢字 한국어 résumé"
).split()
NOUNS = [w for w in WORDS if w.isalpha() and w.islower() and len(w) > 3]
TITLE_WORDS = [w.capitalize() for w in NOUNS]
HOSTS = ("example.org", "example.com", "docs.example.net", "files.example.co.uk")
LANGUAGES = ("cpp", "python", "rust", "yaml", "json")
NOTE_TYPES = ("note", "tip", "warning", "important", "example")


class Writer:
    """The same document written twice: as TEXTv1.2 and as Markdown."""

    def __init__(self):
        self.vlr = []
        self.md = []
        self.size = 0

    def both(self, vlr, md=None):
        self.vlr.append(vlr)
        self.md.append(vlr if md is None else md)
        self.size += len(vlr.encode("utf-8"))


class Generator:
    def __init__(self, args):
        self.rng = random.Random(args.seed)
        self.args = args
        self.out = Writer()
        # Per section: (number without trailing dot, paragraphs, lists, index of its md end)
        self.sections = []
        self.counters = []  # the numbering stack: [3, 1, 2] is section 3.1.2

    # ---- words
    def word(self):
        return self.rng.choice(WORDS)

    def link(self):
        host = self.rng.choice(HOSTS)
        path = "/".join(self.rng.choice(NOUNS) for _ in range(self.rng.randint(1, 3)))
        return f"https://{host}/{path}"

    def near_link(self):
        # Tokens the inline scanner has to look at twice: dotted words,
        # versions, bare host names, and a real link now and then.
        r = self.rng.random()
        if r < 0.30:
            return ".".join(self.rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(self.rng.randint(2, 5)))
        if r < 0.50:
            return f"v{self.rng.randint(0, 9)}.{self.rng.randint(0, 99)}.{self.rng.randint(0, 999)}"
        if r < 0.65:
            return self.rng.choice(HOSTS)
        if r < 0.75:
            return ".".join(str(self.rng.randint(1, 254)) for _ in range(4))
        if r < 0.85:
            return self.link()
        return self.rng.choice(NOUNS) + "." + self.rng.choice(("md", "js", "io", "txt"))

    def sentence(self, lo=6, hi=18):
        words = [self.word() for _ in range(self.rng.randint(lo, hi))]
        if self.rng.random() < 0.2:
            words.insert(self.rng.randrange(1, len(words) + 1), self.link())
        if self.rng.random() < 0.15:
            words.append(f"({self.rng.randint(1, 999)})")
        text = " ".join(words)
        return text[0].upper() + text[1:] + "."

    def title(self, lo=1, hi=4):
        return " ".join(self.rng.choice(TITLE_WORDS) for _ in range(self.rng.randint(lo, hi)))

    # ---- blocks; every block ends with one empty line
    def paragraph(self):
        words = " ".join(self.sentence() for _ in range(self.rng.randint(1, 5))).split(" ")
        lines, line = [], ""
        for w in words:
            if line and len(line) + 1 + len(w) > 76:
                lines.append(line)
                line = w
            else:
                line = f"{line} {w}" if line else w
        lines.append(line)
        text = "\n".join(lines) + "\n\n"
        self.out.both(text)

    def long_paragraph(self):
        # One line just under the 10000-code-point limit.
        limit = self.rng.randint(9000, 9990)
        # A word first: a line opening with a number could read as a heading.
        parts = [self.rng.choice(NOUNS)]
        length = len(parts[0]) + 1
        while True:
            token = self.near_link() if self.rng.random() < 0.7 else self.word()
            if length + len(token) + 1 > limit:
                break
            parts.append(token)
            length += len(token) + 1
        self.out.both(" ".join(parts) + "\n\n")

    def bullet_list(self, deep=False):
        vlr, md, level = [], [], 0
        for i in range(self.rng.randint(2, 6) * (2 if deep else 1)):
            if i == 0:
                level = 0  # a list opens at the margin
            elif deep:
                level = min(level + 1, 2) if self.rng.random() < 0.6 else self.rng.randint(0, level)
            else:
                level = self.rng.randint(0, min(level + 1, 2))
            text = self.sentence(2, 8)[:-1] if self.rng.random() < 0.7 else self.title(1, 3)
            vlr.append("  " * level + "- " + text + "\n")
            md.append("  " * level + "- " + text + "\n")
        self.out.both("".join(vlr) + "\n", "".join(md) + "\n")

    def ordered_list(self):
        items = [self.sentence(2, 7)[:-1] for _ in range(self.rng.randint(2, 6))]
        vlr = "".join(f"{i}) {t}\n" for i, t in enumerate(items, 1)) + "\n"
        md = "".join(f"{i}. {t}\n" for i, t in enumerate(items, 1)) + "\n"
        self.out.both(vlr, md)

    # ---- sections
    def heading(self, depth, title):
        if depth > len(self.counters):
            self.counters.append(1)
        else:
            del self.counters[depth:]
            self.counters[-1] += 1
        bare = ".".join(str(c) for c in self.counters)
        written = bare + "." if depth == 1 else bare
        md_level = "#" * min(depth + 1, 6)
        self.out.both(f"{written} {title}\n\n", f"{md_level} {written} {title}\n\n")
        self.sections.append({"number": bare, "paragraphs": 0, "lists": 0, "md_end": None})

    def body(self, shape):
        section = self.sections[-1]
        if shape == "manysections":
            self.out.both(self.sentence(4, 9) + "\n\n")
            section["paragraphs"] += 1
        else:
            for _ in range(self.rng.randint(1, 4)):
                r = self.rng.random()
                if shape == "longlines":
                    if r < 0.8:
                        self.long_paragraph()
                        section["paragraphs"] += 1
                    else:
                        self.bullet_list()
                        section["lists"] += 1
                elif r < 0.6 or (shape == "deepnest" and r < 0.3):
                    self.paragraph()
                    section["paragraphs"] += 1
                elif r < 0.85 or shape == "deepnest":
                    self.bullet_list(deep=shape == "deepnest")
                    section["lists"] += 1
                else:
                    self.ordered_list()
                    section["lists"] += 1
        section["md_end"] = len(self.out.md)

    def next_depth(self, shape):
        depth = len(self.counters)
        if depth == 0:
            return 1
        if shape == "deepnest":
            # Down most of the time (up to 40 parts), then back up a little.
            if depth < 40 and self.rng.random() < 0.8:
                return depth + 1
            return self.rng.randint(max(1, depth - 5), depth)
        return self.rng.randint(1, min(depth + 1, 3))

    def document(self):
        shape, target = self.args.shape, int(self.args.mb * 1_000_000)
        title = self.title(2, 5)
        cover = (
            f"{title}\n{self.title(1, 3)}\n\n{self.sentence()}\n\n"
            f" Author: {self.title(2, 2)}\n Version: v2026.{self.rng.randint(1, 12):02d}.{self.rng.randint(1, 28):02d}\n"
            f" Language: en\n Status: draft\n Generated benchmark corpus (seed {self.args.seed}, shape {shape})\n\n"
        )
        self.out.vlr.append(cover)
        self.out.md.append(f"# {title}\n\n")
        self.out.size += len(cover.encode("utf-8"))
        count = 0
        while True:
            if shape == "manysections":
                if count >= self.args.sections:
                    break
            elif self.out.size >= target:
                break
            self.heading(self.next_depth(shape), self.title())
            self.body(shape)
            count += 1

    # ---- SIDECAR
    def injections(self):
        n = self.args.injections
        if n == 0 or not self.sections:
            return "injections: []\n"
        entries, md_extra = [], {}
        for i in range(n):
            section = self.sections[(i * 7919 + self.rng.randrange(len(self.sections))) % len(self.sections)]
            kind = i % 4
            target = {"section": section["number"]}
            if kind == 0:
                level = self.rng.choice(NOTE_TYPES)
                text = self.sentence()
                entry = {"type": level, "title": self.title(1, 3), "text": text}
                md = f"> **{level}**: {text}\n\n"
            elif kind == 1:
                language = self.rng.choice(LANGUAGES)
                content = "\n".join(f"value_{j} = {self.rng.randint(0, 9999)}" for j in range(self.rng.randint(1, 6)))
                entry = {"type": "code_block", "language": language, "content": content, "caption": self.title(1, 2)}
                md = f"```{language}\n{content}\n```\n\n"
            elif kind == 2:
                headers = [self.title(1, 1) for _ in range(3)]
                rows = [[self.rng.choice(NOUNS) for _ in range(3)] for _ in range(self.rng.randint(1, 4))]
                entry = {"type": "table", "caption": self.title(1, 3), "headers": headers, "rows": rows}
                md = "| " + " | ".join(headers) + " |\n|" + "---|" * 3 + "\n"
                md += "".join("| " + " | ".join(r) + " |\n" for r in rows) + "\n"
            else:
                text = self.sentence()
                entry = {"type": "paragraph", "text": text}
                md = text + "\n\n"
            # Selectors that always find their block, so a strict build places every entry.
            if section["paragraphs"] and self.rng.random() < 0.3:
                target["after_paragraph"] = self.rng.randrange(section["paragraphs"])
            elif section["lists"] and self.rng.random() < 0.3:
                target["after_list"] = self.rng.randrange(section["lists"])
            elif self.rng.random() < 0.2:
                target["prepend"] = True
            else:
                target["position"] = "end"
            entry["target"] = target
            entries.append(entry)
            md_extra.setdefault(section["md_end"], []).append(md)
        # In the Markdown the injected blocks close their section.
        for index in sorted(md_extra, reverse=True):
            self.out.md.insert(index, "".join(md_extra[index]))
        return "injections:\n" + "".join(yaml_entry(e) for e in entries)


def yaml_scalar(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    # A JSON string is a valid double-quoted YAML scalar.
    return json.dumps(value, ensure_ascii=False)


def yaml_entry(entry):
    lines = []
    for key, value in entry.items():
        if key == "target":
            lines.append("    target:\n")
            lines.extend(f"      {k}: {yaml_scalar(v)}\n" for k, v in value.items())
        elif isinstance(value, list):
            lines.append(f"    {key}:\n")
            for item in value:
                if isinstance(item, list):
                    lines.append("      - [" + ", ".join(yaml_scalar(c) for c in item) + "]\n")
                else:
                    lines.append(f"      - {yaml_scalar(item)}\n")
        else:
            lines.append(f"    {key}: {yaml_scalar(value)}\n")
    lines[0] = "  - " + lines[0][4:]
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Benchmark corpus generator for TEXTv1.2 projects and Markdown.")
    parser.add_argument("--mb", type=float, default=10, help="size of the source in MB (10^6 bytes)")
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--injections", type=int, default=100, help="SIDECAR injection entries")
    parser.add_argument("--shape", choices=("prose", "longlines", "deepnest", "manysections"), default="prose")
    parser.add_argument("--sections", type=int, default=100000, help="section count for --shape manysections")
    parser.add_argument("--name", default="doc", help="project folder name under vlr/")
    args = parser.parse_args()

    gen = Generator(args)
    gen.document()
    sidecar = gen.injections()
    project = os.path.join(args.out, "vlr", args.name)
    os.makedirs(os.path.join(project, "SIDECAR"), exist_ok=True)
    os.makedirs(os.path.join(args.out, "md"), exist_ok=True)
    # The final line of the source is empty (the text ends in a line feed).
    vlr = "".join(gen.out.vlr).rstrip("\n") + "\n"
    md = "".join(gen.out.md).rstrip("\n") + "\n"
    with open(os.path.join(project, "input.vlr"), "w", encoding="utf-8", newline="\n") as f:
        f.write(vlr)
    with open(os.path.join(project, "SIDECAR", "sidecar.yaml"), "w", encoding="utf-8", newline="\n") as f:
        f.write(sidecar)
    with open(os.path.join(args.out, "md", args.name + ".md"), "w", encoding="utf-8", newline="\n") as f:
        f.write(md)
    print(f"{project}/input.vlr: {len(vlr.encode('utf-8'))} bytes, {len(gen.sections)} sections, "
          f"{args.injections} injections")
    return 0


if __name__ == "__main__":
    sys.exit(main())
