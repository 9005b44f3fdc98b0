#!/usr/bin/env python3
"""Instructions per input byte of the per-page calls, counted by valgrind's callgrind inside
the extension function alone: transform_html and mark_html on the large fragment of
html_transform_bench.py, analyze_component_source on the component scripts of
script_analysis_bench.py (10 / 42 / 170 KB).

Counts do not depend on how busy the machine is, so they compare builds where timings cannot
(they miss page faults and cache misses: pair them with the two benchmarks).

Run: /usr/bin/python3 bench/page_path_counts.py BUILD/python [OTHER_BUILD/python]
Needs valgrind (Debian).
"""

import os
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)

from instruction_counts import callgrind_refs  # noqa: E402

RUNS = 3
BLOCKS = (50, 200, 800)
FUNCTIONS = {
    "transform": "(anonymous namespace)::transform_html_impl",
    "mark": "(anonymous namespace)::mark_html_impl",
    "analyze": "template_parser::(anonymous namespace)::analyze_component_source_impl",
}

DRIVER = f"""
import sys
sys.path.insert(0, {BENCH!r})
from html_transform_bench import fragments, velto_mark, velto_transform
from script_analysis_bench import component_script
what, blocks = sys.argv[1], int(sys.argv[2])
if what == "analyze":
    from velto_core._rust import template_parser
    text = component_script(blocks)
    for _ in range({RUNS}):
        template_parser.analyze_component_source(text)
else:
    text = fragments()[2][1]
    call = velto_transform if what == "transform" else velto_mark
    for _ in range({RUNS}):
        call(text)
print(len(text.encode()))
"""


def count(pythonpath, what, blocks):
    refs, out = callgrind_refs(pythonpath, DRIVER, FUNCTIONS[what], what, blocks)
    return refs / (RUNS * int(out.split()[-1]))


def figures(pythonpath):
    rows = {"transform_html": count(pythonpath, "transform", 0),
            "mark_html": count(pythonpath, "mark", 0)}
    for blocks in BLOCKS:
        rows[f"analyze {blocks} blocks"] = count(pythonpath, "analyze", blocks)
    return rows


def main():
    builds = [os.path.abspath(p) for p in sys.argv[1:3]]
    if not builds:
        print(__doc__)
        return 2
    results = [figures(b) for b in builds]
    header = f"{'':>20} {'instructions':>13}" + (f" {'other':>13} {'ratio':>7}" if len(results) > 1 else "")
    print(header + "  (per byte)")
    for key, value in results[0].items():
        line = f"{key:>20} {value:>13.1f}"
        if len(results) > 1:
            other = results[1][key]
            line += f" {other:>13.1f} {value / other:>6.2f}x"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
