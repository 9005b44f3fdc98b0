#!/usr/bin/env python3
"""Times safe_eval against RestrictedPython's compile_restricted_eval, simpleeval and asteval
on the same expressions, in one process, and prints the ratios.

Each peer does its own idea of "make an expression safe": RestrictedPython parses, rewrites
and compiles; simpleeval and asteval parse and interpret (they have no separate rewrite step),
so they are timed parsing and evaluating against a small namespace. safe_eval parses, checks,
rewrites and prints the expression back.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/safe_eval_bench.py [--repeat N]
Peers come from Debian: python3-restrictedpython, python3-simpleeval, python3-asteval.
"""

import argparse
import os
import sys
import timeit

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(_ROOT, "build", "python")))

from velto_core._rust import safe_eval as _submodule  # noqa: E402

safe_eval = _submodule.safe_eval

EXPRESSIONS = [
    "a + b * 2",
    "user.name",
    "items[1:3]",
    "price * quantity if in_stock else 0",
    "f(1, 2, key=value)",
    "a and (b or not c) and d < e <= 10",
    "user.profile.address.city.upper()",
    "[x * 2 for x in items if x > 0]",
    "{'total': price * quantity, 'tax': price * quantity * rate}",
    "f'Hello {name!r:>10} you owe {amount:.2f}'",
    "lambda row: row.price * row.qty",
    " + ".join(f"v{i}" for i in range(40)),
]

NAMES = {
    "a": 1, "b": 2, "c": 0, "d": 3, "e": 4, "items": [1, -2, 3, 4], "price": 2.5,
    "quantity": 3, "in_stock": True, "value": 5, "rate": 0.2, "name": "Ann", "amount": 9.5,
    "f": lambda *a, **k: a, **{f"v{i}": i for i in range(40)},
}


class _User:
    class profile:
        class address:
            city = "oslo"
    name = "Ann"


NAMES["user"] = _User()


def load_peers():
    peers, missing = {}, []
    try:
        from RestrictedPython import compile_restricted_eval
        peers["RestrictedPython"] = lambda expr: compile_restricted_eval(expr)
    except ImportError:
        missing.append("python3-restrictedpython")
    try:
        import simpleeval
        evaluator = simpleeval.EvalWithCompoundTypes(names=dict(NAMES), functions={"f": NAMES["f"]})
        peers["simpleeval"] = evaluator.eval
    except ImportError:
        missing.append("python3-simpleeval")
    try:
        import asteval
        interp = asteval.Interpreter(usersyms=dict(NAMES))
        peers["asteval"] = lambda expr: interp.eval(expr, show_errors=False, raise_errors=True)
    except ImportError:
        missing.append("python3-asteval")
    return peers, missing


def best_time(fn, expr, repeat, number):
    return min(timeit.repeat(lambda: fn(expr), repeat=repeat, number=number)) / number


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--number", type=int, default=200)
    args = parser.parse_args()

    peers, missing = load_peers()
    if missing:
        print("missing peers (apt-get install " + " ".join(missing) + "): their columns are skipped")
    if not peers:
        print("no peer is installed; nothing to compare")
        return 1

    names = list(peers)
    header = f"{'expression':42} {'safe_eval us':>12} " + " ".join(f"{n + ' x':>18}" for n in names)
    print(header)
    totals = {n: [0.0, 0.0] for n in names}
    for expr in EXPRESSIONS:
        ours = best_time(safe_eval, expr, args.repeat, args.number)
        cells = []
        for n in names:
            try:
                theirs = best_time(peers[n], expr, args.repeat, args.number)
            except Exception as exc:  # a peer that cannot handle the expression
                cells.append(f"{'fails: ' + type(exc).__name__:>18}")
                continue
            totals[n][0] += ours
            totals[n][1] += theirs
            cells.append(f"{theirs / ours:>18.2f}")
        label = expr if len(expr) <= 40 else expr[:37] + "..."
        print(f"{label:42} {ours * 1e6:>12.2f} " + " ".join(cells))
    print()
    print("ratio = peer time / safe_eval time (above 1: safe_eval is faster)")
    for n in names:
        ours, theirs = totals[n]
        if ours:
            print(f"overall {n}: {theirs / ours:.2f}x over the expressions it handles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
