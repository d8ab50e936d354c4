#!/usr/bin/env python3
# Writes unicode_case_tables.cpp from the running Python's Unicode database:
#   python3 src/common/gen_unicode_case_tables.py > src/common/unicode_case_tables.cpp
import sys, unicodedata
# simple 1:1 lower mappings, grouped into runs (first, last, delta, stride)
pairs = []
special = {}
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF: continue
    c = chr(cp)
    lo = c.lower()
    if lo == c: continue
    if cp == 0x3A3: continue  # sigma handled separately (final form)
    if len(lo) != 1:
        special[cp] = [ord(x) for x in lo]; continue
    pairs.append((cp, ord(lo) - cp))
runs = []
for cp, d in pairs:
    if runs:
        f, l, dd, st = runs[-1]
        if dd == d and (st == 0 or cp - l == st) and cp - l in (1, 2) and (st == 0 or st == cp - l):
            runs[-1] = (f, cp, d, cp - l); continue
    runs.append((cp, cp, d, 0))
def ranges(pred):
    out = []; start = None
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF: ok = False
        else: ok = pred(chr(cp))
        if ok and start is None: start = cp
        if not ok and start is not None: out.append((start, cp - 1)); start = None
    if start is not None: out.append((start, 0x10FFFF))
    return out
cased = ranges(lambda c: unicodedata.category(c) in ('Lu', 'Ll', 'Lt') or c.lower() != c or c.upper() != c)
ignorable = ranges(lambda c: unicodedata.category(c) in ('Mn', 'Me', 'Cf', 'Lm', 'Sk') or c in "'.:\u00b7\u0387\u05f4\u2018\u2019\u2024\u2027\ufe13\ufe52\ufe55\uff07\uff0e\uff1a")
o = sys.stdout
o.write('// Generated from the Unicode %s character database; do not edit by hand\n// (src/common/gen_unicode_case_tables.py).\n' % unicodedata.unidata_version)
o.write('#include "common/unicode_case_tables.hpp"\n\nnamespace velloric::unicode_case_detail {\n\n')
o.write('const LowerRun kLowerRuns[] = {\n')
for f, l, d, st in runs:
    o.write('    {0x%X, 0x%X, %d, %d},\n' % (f, l, d, max(st, 1)))
o.write('};\nconst std::size_t kLowerRunCount = sizeof kLowerRuns / sizeof kLowerRuns[0];\n\n')
o.write('const CodeRange kCasedRanges[] = {\n')
for a, b in cased: o.write('    {0x%X, 0x%X},\n' % (a, b))
o.write('};\nconst std::size_t kCasedRangeCount = sizeof kCasedRanges / sizeof kCasedRanges[0];\n\n')
o.write('const CodeRange kCaseIgnorableRanges[] = {\n')
for a, b in ignorable: o.write('    {0x%X, 0x%X},\n' % (a, b))
o.write('};\nconst std::size_t kCaseIgnorableRangeCount = sizeof kCaseIgnorableRanges / sizeof kCaseIgnorableRanges[0];\n\n')
o.write('}  // namespace velloric::unicode_case_detail\n')
print(special, file=sys.stderr)
print(len(runs), len(cased), len(ignorable), file=sys.stderr)
