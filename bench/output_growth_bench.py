#!/usr/bin/env python3
"""Growth of format_template's output with the input, by nesting depth.

A line of n items (n = 100 and 4n) in a body nested d blocks deep; each row prints, for one
depth, how many times as much the output grew as the input, and the line breaks the layout
writes per item. Items laid out on lines of their own carry the depth's indentation on each
line, so the figure grows with the depth until the width rules stop breaking them (no break
for width where the lines it starts would stand at column 80 or later):
- calls: `{{ f(a, b) }}` in a paragraph, each followed by the long rest of its line;
- wide tags: a link of three attributes, directly in the innermost block;
- code values: an expression attribute of five arguments;
- loop clauses: a `y-for` clause calling a function of four arguments.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/output_growth_bench.py [--depths D ...]
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

from velto_core._rust import template_formatter as tf  # noqa: E402

N = 100
FAMILIES = {
    "calls": ("<p>", "{{ f(a, b) }} ", "</p>"),
    "wide tags": ("", '<a href="/docs/page" class="link" title="t">y</a> ', ""),
    "code values": ("<p>", '<b y-if="f(aaaaaaa, bbbbbbbb, ccccccccc, ddddddddd, eeeeeee)">y</b> ', "</p>"),
    "loop clauses": ("<p>", '<b y-for="(i, j) in f(aaaaaaa, bbbbbbbb, ccccccccc, ddddddddd)">y</b> ', "</p>"),
}


def nested(depth, head, items, tail):
    return "<div>" * depth + head + items + tail + "</div>" * depth


def growth(depth, head, item, tail):
    """(output growth / input growth, line breaks per item) from N to 4N items."""
    small, large = (nested(depth, head, item * k, tail) for k in (N, 4 * N))
    out_small, out_large = tf.format_template(small), tf.format_template(large)
    ratio = (len(out_large) - len(out_small)) / (len(large) - len(small))
    return ratio, (out_large.count("\n") - out_small.count("\n")) / (3 * N)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--depths", type=int, nargs="*", default=[0, 1, 10, 17, 20, 24, 29, 30, 37, 38, 39, 40, 60, 100])
    args = ap.parse_args()
    print(f"{'depth':>5} " + " ".join(f"{name:>18}" for name in FAMILIES))
    for depth in args.depths:
        cells = (growth(depth, *shape) for shape in FAMILIES.values())
        print(f"{depth:5d} " + " ".join(f"{ratio:8.2f}x {lines:3.0f} brk" for ratio, lines in cells))


if __name__ == "__main__":
    main()
