#!/usr/bin/env python3
"""Times safe_eval on inputs of n, 4n and 16n units and prints each time with its ratio to
the one before: about 4 when the time grows linearly, about 16 when it grows quadratically.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/safe_eval_scaling_bench.py [--n N]
"""

import argparse
import os
import sys
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(_ROOT, "build", "python")))

from velto_core._rust import safe_eval as _submodule  # noqa: E402

safe_eval = _submodule.safe_eval

# name -> text of n units
INPUTS = {
    "comprehension with n 'for' clauses": lambda n: "[0 " + " ".join(f"for v{i} in w" for i in range(n)) + "]",
    "sum of n terms": lambda n: " + ".join(["x"] * n),
    "power chain of n terms": lambda n: "**".join(["x"] * n),
    "lambda with n parameters": lambda n: "lambda " + ", ".join(f"p{i}" for i in range(n)) + ": p0",
}


def best_time(text, repeat):
    """The best time of the call, and whether it was refused: an operator chain past the
    depth the oldest supported CPython compiles is refused, and the refusal must stay linear
    too."""
    best, refused = float("inf"), False
    for _ in range(repeat):
        start = time.perf_counter()
        try:
            safe_eval(text)
        except SyntaxError:
            refused = True
        best = min(best, time.perf_counter() - start)
    return best, refused


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=1000, help="the smallest size (default 1000)")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    for name, make in INPUTS.items():
        print(name)
        previous = None
        for n in (args.n, 4 * args.n, 16 * args.n):
            t, refused = best_time(make(n), args.repeat)
            ratio = f"  x{t / previous:.1f}" if previous else ""
            print(f"  n={n:>7}: {t * 1000:9.2f} ms{ratio}{'  (refused)' if refused else ''}")
            previous = t


if __name__ == "__main__":
    main()
