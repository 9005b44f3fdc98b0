#!/usr/bin/env python3
"""Cost of reading and building the Python syntax tree, next to the parse of the same text.

Reads should cost what they return: `t.elements` grows with the number of top-level
elements (not with the text below them), `t.elements[0]` is that list plus one object, and a
chain of reads down to a leaf costs one small object per step. Building a tree by hand to
depth d, 4d and 16d should take time proportional to the depth.

Each figure is the best of a few rounds (CPU time). The parse column is the time of
`parse_template` on the same text; "at 5x" is the read as a share of a parse five times as
fast as today's.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/syntax_tree_read_bench.py [--rounds N]
(VELTO_PYTHONPATH picks another build, e.g. a baseline's build/python.)
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

from parse_template_bench import VELTO_BLOCK, build  # noqa: E402
from velto_core._rust import template_parser as tp  # noqa: E402


def best(fn, rounds, inner=1):
    """The best CPU time of one call of fn over `rounds` rounds of `inner` calls."""
    times = []
    for _ in range(rounds):
        start = time.process_time()
        for _ in range(inner):
            fn()
        times.append((time.process_time() - start) / inner)
    return min(times)


def deepest_chain(t):
    """The read path (element index at each level) to the deepest element of t."""
    best_path = []

    def walk(tpl, path, depth):
        nonlocal best_path
        if depth > 64:
            return
        for i, e in enumerate(tpl.elements):
            if len(path) + 1 > len(best_path):
                best_path = path + [i]
            if isinstance(e, tp.TemplateElement.Node) and isinstance(e._0, tp.Node.WithBody):
                walk(e._0.body, path + [i], depth + 1)

    walk(t, [], 0)
    return best_path


def read_chain(t, path):
    x = t
    for i in path[:-1]:
        x = x.elements[i]._0.body
    return x.elements[path[-1]]._0


def hand_built(depth):
    tok = tp.Token("div", 1, 4, (1, 2))
    start = tp.HtmlStartTag(tp.Token("<div>", 0, 5, (1, 1)), tok, [], False, [])
    end = tp.HtmlEndTag(tp.Token("</div>", 5, 11, (1, 6)), tok, [])
    body = tp.Template([tp.TemplateElement.Text(tp.Text(tp.Token("x", 5, 6, (1, 6))))], [], [], [])
    for _ in range(depth):
        node = tp.Node.WithBody(start, end, body, [], [], [], False)
        body = tp.Template(elements=[tp.TemplateElement.Node(node)], comments=[],
                           used_variables=[], slots=[])
    return body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--depth", type=int, default=500, help="d of the hand-built trees")
    args = ap.parse_args()
    r = args.rounds

    print(f"{'size':>9} {'elements':>8} {'parse ms':>9} {'read':>22} {'ms':>8} {'us/elem':>8}"
          f" {'of parse':>9} {'at 5x':>7}")
    for size in (128_000, 512_000, 2_048_000):
        text = build(VELTO_BLOCK, size)
        parse = best(lambda: tp.parse_template(text), max(2, r // 2))
        t = tp.parse_template(text)
        n = len(t.elements)
        path = deepest_chain(t)
        reads = [
            ("t.elements", lambda: t.elements, n),
            ("t.elements[0]", lambda: t.elements[0], n),
            (f"chain of {len(path)} levels", lambda: read_chain(t, path), n),
        ]
        for name, fn, count in reads:
            sec = best(fn, r, inner=5)
            print(f"{size:>9} {n:>8} {parse * 1e3:>9.1f} {name:>22} {sec * 1e3:>8.3f}"
                  f" {sec / count * 1e6:>8.3f} {sec / parse:>8.3%} {5 * sec / parse:>6.2%}")

    # A deep chain over a tree built by hand: every step returns one small object.
    deep = hand_built(args.depth * 4)

    def walk_down():
        x = deep
        while True:
            e = x.elements[0]
            if not isinstance(e, tp.TemplateElement.Node):
                return e
            x = e._0.body

    sec = best(walk_down, r)
    print(f"read chain to the leaf of a {args.depth * 4}-deep tree: {sec * 1e3:.2f} ms,"
          f" {sec / (args.depth * 4) * 1e6:.2f} us per level")

    print(f"{'depth':>7} {'build ms':>9} {'us/level':>9} {'ratio':>6}")
    first = None
    for k in (1, 4, 16):
        d = args.depth * k
        sec = best(lambda: hand_built(d), max(2, r // 2))
        first = first or sec
        print(f"{d:>7} {sec * 1e3:>9.2f} {sec / d * 1e6:>9.2f} {sec / first:>6.1f}")


if __name__ == "__main__":
    main()
