#!/usr/bin/env python3
"""Peak memory of one format_template call on hostile and plain templates up to 1 MB: the
peak resident size (ru_maxrss) of a process that imports the module, builds the text and
formats it once, minus that of the same process without the call, and the call's time. A row
fails when its peak passes its limit (the browser DOM check must stay within a gigabyte for any
template under 1 MB). Exits 1 when any row fails.

Run: /usr/bin/python3 bench/format_memory_bench.py [BUILD/python ...]
Without arguments the build is VELTO_PYTHONPATH or build/python.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MB = 1 << 20

CHILD = r"""
import resource, sys, time
sys.path.insert(0, sys.argv[1])
from velto_core._rust import template_formatter as tf
n = int(sys.argv[3])
shape = sys.argv[2]
if shape == "reopened":
    # `{{ }}`, then raw markup: n/2 `>` and 62 formatting elements that each of n/16
    # paragraphs re-opens, so that the DOM outgrows the text.
    opened = "".join("<b id=%d>" % i for i in range(62))
    text = ("{{ a }}<y-raw>" + ">" * (n // 2) + "<p>" + opened + "</p>" + "<p>x</p>" * (n // 16)
            + "</y-raw>\n<div>   <p>x</p>   </div>")
elif shape == "paragraphs":
    text = "<div>" + "<p>{{ a }} text <b>b</b></p>" * (n // 30) + "</div>"
else:
    raise SystemExit("unknown shape " + shape)
seconds = 0.0
if sys.argv[4] == "1":
    start = time.perf_counter()
    try:
        tf.format_template(text)
        outcome = "formatted"
    except tf.TemplateFormatError as e:
        outcome = "refused: " + str(e)
    seconds = time.perf_counter() - start
else:
    outcome = "-"
print(len(text.encode()), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024, seconds, outcome)
"""

ROWS = [
    # name, shape, n, limit in bytes
    ("DOM check: re-opened formatting elements after `>`, 63 KB", "reopened", 63_000, 128 * MB),
    ("DOM check: re-opened formatting elements after `>`, 1 MB", "reopened", 1_000_000, 1024 * MB),
    ("paragraphs with expressions, 1 MB", "paragraphs", 1_000_000, 1024 * MB),
]


def run(path, shape, n, call):
    out = subprocess.run([sys.executable, "-c", CHILD, path, shape, str(n), "1" if call else "0"],
                         check=True, capture_output=True, text=True).stdout.split(maxsplit=3)
    return int(out[0]), int(out[1]), float(out[2]), out[3].strip()


def main():
    paths = sys.argv[1:] or [os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python"))]
    failed = 0
    for path in paths:
        print(path)
        for name, shape, n, limit in ROWS:
            size, with_call, seconds, outcome = run(path, shape, n, True)
            _, without, _, _ = run(path, shape, n, False)
            peak = with_call - without
            verdict = "  FAIL" if peak > limit else ""
            failed += bool(verdict)
            print(f"  {name:58} {size:>9,} B  peak {peak / MB:7.0f} MiB (limit {limit / MB:.0f})  "
                  f"{seconds:6.2f} s  {outcome[:60]}{verdict}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
