#!/usr/bin/env python3
"""Instructions per input byte of parse_template and compile_template, and per expression of
safe_eval, counted by valgrind's callgrind inside the extension function alone.

Counts do not depend on how busy the machine is, so they compare builds where timings cannot
(they miss cache effects: pair them with template_path_bench.py on a quiet machine). The
templates are the realistic blocks of parse_template_bench.py at sizes n, 4n and 16n.

Run: /usr/bin/python3 bench/instruction_counts.py BUILD/python [OTHER_BUILD/python]
Needs valgrind (Debian).
"""

import os
import re
import subprocess
import sys
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)

from template_path_bench import EXPRESSIONS  # noqa: E402
SIZES = (8_000, 32_000, 128_000)
RUNS = 3
EXPRESSION_ROUNDS = 50
FUNCTIONS = {
    "parse": "template_parser::(anonymous namespace)::parse_template_impl",
    "compile": "template_parser::(anonymous namespace)::compile_template_impl",
    "safe_eval": "(anonymous namespace)::safe_eval_impl",
}

DRIVER = f"""
import sys
sys.path.insert(0, {BENCH!r})
from parse_template_bench import VELTO_BLOCK, build
from velto_core._rust import safe_eval, template_parser
what, size = sys.argv[1], int(sys.argv[2])
if what == "safe_eval":
    for _ in range({EXPRESSION_ROUNDS}):
        for e in {EXPRESSIONS!r}:
            safe_eval.safe_eval(e)
else:
    text = build(VELTO_BLOCK, size)
    tpl = template_parser.parse_template(text) if what == "compile" else None
    for _ in range({RUNS}):
        if what == "parse":
            template_parser.parse_template(text)
        else:
            template_parser.compile_template(tpl)
"""


def callgrind_refs(pythonpath, driver_text, function, *args):
    """Instructions that callgrind counts inside `function` (a binding's fastcall entry) while
    `driver_text` runs with `args`, and the driver's standard output."""
    with tempfile.TemporaryDirectory() as tmp:
        driver = os.path.join(tmp, "driver.py")
        with open(driver, "w") as f:
            f.write(driver_text)
        out = os.path.join(tmp, "callgrind.out")
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             f"--toggle-collect=*fastcall<&velto::bindings::{function}>*",
             sys.executable, driver, *map(str, args)],
            env=dict(os.environ, VELTO_PYTHONPATH=pythonpath, PYTHONPATH=pythonpath),
            capture_output=True, text=True, check=True)
        m = re.search(r"refs:\s+([\d,]+)", proc.stderr)
        return int(m.group(1).replace(",", "")), proc.stdout


def count(pythonpath, what, size):
    return callgrind_refs(pythonpath, DRIVER, FUNCTIONS[what], what, size)[0]


def figures(pythonpath):
    from parse_template_bench import VELTO_BLOCK, build

    rows = {}
    for what in ("parse", "compile"):
        for size in SIZES:
            n = len(build(VELTO_BLOCK, size).encode())
            rows[f"{what} {size}"] = count(pythonpath, what, size) / (RUNS * n)
    calls = EXPRESSION_ROUNDS * len(EXPRESSIONS)
    rows["safe_eval"] = count(pythonpath, "safe_eval", 0) / calls
    return rows


def main():
    builds = [os.path.abspath(p) for p in sys.argv[1:3]]
    if not builds:
        print(__doc__)
        return 2
    results = [figures(b) for b in builds]
    header = f"{'':>16} {'instructions':>13}" + (f" {'other':>13} {'ratio':>7}" if len(results) > 1 else "")
    print(header)
    for key, value in results[0].items():
        unit = "/expr" if key == "safe_eval" else "/byte"
        line = f"{key:>16} {value:>13.1f}"
        if len(results) > 1:
            other = results[1][key]
            line += f" {other:>13.1f} {value / other:>6.2f}x"
        print(line + " " + unit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
