#!/usr/bin/env python3
"""Parse + compile time of template_parser next to Jinja2's Environment.compile.

Both get realistic component templates of the same size in bytes (the blocks of the parse
benchmark: expressions, `<y-if>`/`<y-else>`, `<y-for>`/`<y-empty>`, components with fills,
expression and template-valued attributes, and the matching Jinja2 constructs). Two
comparisons per size:
  source: parse_template + compile_template (Python source text) against
          Environment.compile(raw=True) (Python source text);
  code:   the same followed by CPython's compile() against Environment.compile (a code
          object), as a caller that runs the template would use them.
The ratio is Jinja2's time over Velto's: above 1 means Velto is faster.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/compile_template_bench.py [--seconds S]
Needs python3-jinja2 (Debian) for the comparison; without it only Velto is timed.
"""

import argparse
import os
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)

from parse_template_bench import JINJA_BLOCK, VELTO_BLOCK, build, time_parser  # noqa: E402
from velto_core._rust import template_parser  # noqa: E402

try:
    import jinja2
except ImportError:  # the comparison is optional
    jinja2 = None


def velto_source(text):
    return template_parser.compile_template(template_parser.parse_template(text))


def velto_code(text):
    return compile(velto_source(text), "<template>", "exec")


def seconds_per_run(fn, text, seconds):
    runs, elapsed = time_parser(fn, text, seconds)
    return elapsed / runs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=1.0, help="time per function and size")
    args = ap.parse_args()
    if jinja2 is None:
        print("jinja2 is not installed (apt-get install python3-jinja2): timing Velto only")
    env = jinja2.Environment() if jinja2 else None

    print(f"{'size':>9} {'output':>7} {'velto ms':>10} {'jinja2 ms':>10} {'ratio':>7}")
    for size in (2_000, 8_000, 32_000, 128_000):
        velto_text = build(VELTO_BLOCK, size)
        jinja_text = build(JINJA_BLOCK, size)
        for label, velto_fn, jinja_fn in (
            ("source", velto_source, env and (lambda t: env.compile(t, raw=True))),
            ("code", velto_code, env and env.compile),
        ):
            v = seconds_per_run(velto_fn, velto_text, args.seconds)
            if jinja_fn is None:
                print(f"{size:>9} {label:>7} {v * 1e3:>10.3f}")
                continue
            j = seconds_per_run(jinja_fn, jinja_text, args.seconds)
            print(f"{size:>9} {label:>7} {v * 1e3:>10.3f} {j * 1e3:>10.3f} {j / v:>6.2f}x")


if __name__ == "__main__":
    main()
