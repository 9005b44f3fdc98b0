"""Python expression formatter throughput against the reference formatter.

Formats the differential test's corpus (wrapped expressions, widths 0 to 120) with our
formatter (build/tests/cpp/pyformat/pyformat_run) and with ruff's WebAssembly build under Node
(tools/oracles), and prints expressions per second for each. Start-up time is measured with an
empty input and subtracted. Then times one long list expression at n, 4n and 16n elements to
show that formatting time grows linearly.

    /usr/bin/python3 bench/pyformat_bench.py [rounds]
"""

import json
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from test_pyformat_differential import RUFF, RUNNER, corpus, wrap  # noqa: E402
from repo_paths import ORACLES  # noqa: E402


def timed(cmd, data):
    start = time.perf_counter()
    proc = subprocess.run(cmd, input=data, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    assert proc.returncode == 0, proc.stderr
    return elapsed


def ours(items):
    return timed([RUNNER], "".join(json.dumps(i) + "\n" for i in items))


def ruff(items):
    return timed(["node", RUFF, ORACLES], json.dumps(items))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    items = [[wrap(e), w + 2] for e, w in corpus()] * rounds
    n = len(items)
    our_base = ours([])
    mine = max(ours(items) - our_base, 1e-9)
    print(f"pyformat: {n} expressions in {mine:.3f} s: {n / mine:,.0f} expressions/s")
    if shutil.which("node") and os.path.isdir(os.path.join(ORACLES, "node_modules")):
        ruff_base = ruff([])
        theirs = max(ruff(items) - ruff_base, 1e-9)
        print(f"ruff-wasm: {n} expressions in {theirs:.3f} s: {n / theirs:,.0f} expressions/s")
        print(f"ratio: {theirs / mine:.1f}x")
    else:
        print("ruff-wasm: node or tools/oracles/node_modules missing, not timed")
    for size in (500, 2000, 8000):
        expr = "[" + ", ".join(f"f(item_{i}, key={i})" for i in range(size)) + "]"
        t = ours([[wrap(expr), 100]] * 20) - our_base
        print(f"list of {size} calls ({len(expr)} bytes): {t / 20 * 1000:.2f} ms")


if __name__ == "__main__":
    main()
