#!/usr/bin/env python3
"""Throughput of the template path at sizes n, 4n, 16n, ...: parse_template, compile_template
(on an already parsed template), the two together, and safe_eval on short expressions.

The templates are the realistic blocks of parse_template_bench.py. Each figure is the best of
several timed rounds of the process's CPU time (on an idle machine the same as wall time; on a
busy one much steadier). With --compare, two builds
are timed in turn (each in its own process, rounds interleaved) and the ratio is printed.

Run: /usr/bin/python3 bench/template_path_bench.py [--seconds S] [--rounds R]
     /usr/bin/python3 bench/template_path_bench.py --compare BEFORE/python AFTER/python
Without --compare the build is VELTO_PYTHONPATH or build/python.
"""

import argparse
import json
import os
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SIZES = (2_000, 8_000, 32_000, 128_000, 512_000, 2_048_000)
EXPRESSIONS = [
    "user.name",
    "item.count * 2 + offset",
    "'info' if user.admin else 'muted'",
    "{'done': item.done}",
    "cells[0]",
    "user.links[0].url",
    "f(a, b=1, *c)",
    "[x for x in items if x.ok]",
]


def best_rate(fn, arg, seconds, rounds):
    """Best calls per second over `rounds` rounds of about `seconds` each."""
    fn(arg)
    best = 0.0
    for _ in range(rounds):
        runs = 0
        start = time.process_time()
        deadline = start + seconds / rounds
        while True:
            fn(arg)
            runs += 1
            now = time.process_time()
            if now >= deadline and runs >= 2:
                break
        best = max(best, runs / (now - start))
    return best


def measure(seconds, rounds, sizes):
    sys.path.insert(0, BENCH)
    from parse_template_bench import VELTO_BLOCK, build

    from velto_core._rust import safe_eval, template_parser

    parse = template_parser.parse_template
    compile_template = template_parser.compile_template
    rows = {}
    for size in sizes:
        text = build(VELTO_BLOCK, size)
        mb = len(text.encode()) / 1e6
        tpl = parse(text)
        rows[f"parse {size}"] = best_rate(parse, text, seconds, rounds) * mb
        rows[f"compile {size}"] = best_rate(compile_template, tpl, seconds, rounds) * mb
        rows[f"parse+compile {size}"] = best_rate(
            lambda t: compile_template(parse(t)), text, seconds, rounds) * mb

    def all_expressions(_):
        for e in EXPRESSIONS:
            safe_eval.safe_eval(e)

    rate = best_rate(all_expressions, None, seconds, rounds)
    rows["safe_eval"] = 1e6 / (rate * len(EXPRESSIONS))
    return rows


def unit(key):
    return "us/expr" if key == "safe_eval" else "MB/s"


def worker(pythonpath, seconds, rounds, sizes):
    env = dict(os.environ, VELTO_PYTHONPATH=pythonpath)
    out = subprocess.run(
        [sys.executable, __file__, "--worker", "--seconds", str(seconds), "--rounds", str(rounds),
         "--sizes", ",".join(map(str, sizes))],
        env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=1.0, help="time per figure")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--sizes", default=",".join(map(str, SIZES)))
    ap.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.worker:
        sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))
        print(json.dumps(measure(args.seconds, args.rounds, sizes)))
        return
    if not args.compare:
        sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))
        for key, value in measure(args.seconds, args.rounds, sizes).items():
            print(f"{key:>22} {value:>9.2f} {unit(key)}")
        return
    # Alternate the builds round by round, so that a busy spell of the machine hits both.
    before, after = {}, {}
    for _ in range(2):
        for side, path in ((before, args.compare[0]), (after, args.compare[1])):
            for key, value in worker(os.path.abspath(path), args.seconds / 2, args.rounds, sizes).items():
                better = min if key == "safe_eval" else max
                side[key] = better(side.get(key, value), value)
    print(f"{'':>22} {'before':>9} {'after':>9} {'':>8} {'speed-up':>8}")
    for key in before:
        b, a = before[key], after[key]
        ratio = b / a if key == "safe_eval" else a / b
        print(f"{key:>22} {b:>9.2f} {a:>9.2f} {unit(key):>8} {ratio:>7.2f}x")


if __name__ == "__main__":
    main()
