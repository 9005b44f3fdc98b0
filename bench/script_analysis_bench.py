#!/usr/bin/env python3
"""analyze_browser_source per snippet next to acorn + eslint-scope on the same snippets.

Both sides do the same work per call: wrap the snippet into the async wrapper function, parse
it as an ES2024 module, analyse its scopes and collect the unresolved references inside the
snippet. Ours is timed through the Python call (argument conversion included), the peer in one
Node process; each side warms up first. A second table times analyze_component_source on
component scripts of growing size (n, 4n, 16n) to show that the time stays linear, a third
the three analyses on parameter lists of n, 4n and 16n names (n = 5000), and a fourth the
other name checks on n, 4n and 16n names (n = 2000), with vars and references deep in blocks
next to shallow ones.

Usage: bench/script_analysis_bench.py [--repeat N]
"""

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ORACLES = os.path.join(ROOT, "tools", "oracles")
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "python")))

from velto_core._rust import template_parser as tp  # noqa: E402

PREFIX = {"expression": "async function __velto_browser_expression__() { return (\n",
          "statement": "async function __velto_browser_expression__() {\n"}
SUFFIX = {"expression": "\n); }", "statement": "\n}"}

SNIPPETS = [
    ("identifier", "open", "expression"),
    ("member + call", "items.filter(i => i.done && !hidden).length", "expression"),
    ("template", "`${user.first} ${user.last} (${count})`", "expression"),
    ("handler", "open = !open; $dispatch('toggle', { open, id: $el.id })", "statement"),
    ("await", "result = await fetch(url, { method: 'POST', body }); busy = false", "statement"),
    ("object literal", "{ active: tab === current, 'text-red': errors.length > 0, hidden }", "expression"),
    ("loop + let", "let n = 0; for (const row of rows) { if (row.ok) n += row.size } total = n", "statement"),
]

PEER = r"""
const path = require('path');
const fs = require('fs');
const mods = path.join(process.argv[2], 'node_modules');
const acorn = require(path.join(mods, 'acorn'));
const eslintScope = require(path.join(mods, 'eslint-scope'));
const repeat = Number(process.argv[3]);
const cases = JSON.parse(fs.readFileSync(0, 'utf8'));
function once(c) {
  const src = c.prefix + c.text + c.suffix;
  const ast = acorn.parse(src, {ecmaVersion: 2024, sourceType: 'module', ranges: true});
  const m = eslintScope.analyze(ast, {ecmaVersion: 2024, sourceType: 'module'});
  const lo = c.prefix.length, hi = lo + c.text.length;
  const out = [];
  for (const r of m.globalScope.through) {
    const [s, e] = r.identifier.range;
    if (s >= lo && e <= hi) out.push([r.identifier.name, s - lo, e - lo]);
  }
  out.sort((x, y) => x[1] - y[1] || x[2] - y[2]);
  return out.length;
}
const results = [];
for (const c of cases) {
  for (let i = 0; i < Math.max(1, repeat / 5); i++) once(c);
  const t0 = process.hrtime.bigint();
  let n = 0;
  for (let i = 0; i < repeat; i++) n += once(c);
  results.push({seconds: Number(process.hrtime.bigint() - t0) / 1e9, n});
}
console.log(JSON.stringify(results));
"""


def time_ours(text, mode, repeat):
    for _ in range(max(1, repeat // 5)):
        tp.analyze_browser_source(text, mode)
    t0 = time.perf_counter()
    for _ in range(repeat):
        tp.analyze_browser_source(text, mode)
    return time.perf_counter() - t0


def time_peer(node, repeat):
    cases = [{"prefix": PREFIX[m], "suffix": SUFFIX[m], "text": t} for _, t, m in SNIPPETS]
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(PEER)
        script = f.name
    try:
        out = subprocess.run([node, script, ORACLES, str(repeat)], input=json.dumps(cases),
                             check=True, capture_output=True, text=True)
    finally:
        os.unlink(script)
    return [r["seconds"] for r in json.loads(out.stdout)]


def component_script(blocks):
    one = ("$component(({ scope, props }) => {\n"
           "  scope.count = props.start + offset;\n"
           "  Object.assign(scope, { open: false, toggle() { scope.open = !scope.open } });\n"
           "  for (const item of props.items) render(item, scope);\n"
           "});\n")
    return one * blocks


def parameter_names(n):
    return ", ".join(f"p{i}" for i in range(n))


# Parameter lists of n names, each checked for repeated names.
PARAMETER_LISTS = [
    ("arrow", lambda n: f"({parameter_names(n)}) => p0"),
    ("function", lambda n: f"function f({parameter_names(n)}) {{}}"),
    ("object pattern", lambda n: f"({{{parameter_names(n)}}}) => p0"),
    ("array pattern", lambda n: f"([{parameter_names(n)}]) => p0"),
]


def names(prefix, n, sep=", "):
    return sep.join(f"{prefix}{i}" for i in range(n))


# Other checks over n names, in statements.
NAME_CHECKS = [
    ("private fields", lambda n: "class A { " + names("#p", n, "; ") + "; }"),
    ("private uses", lambda n: "class A { " + names("#p", n, "; ") + "; m() { " + names("this.#p", n, "; ") + "; } }"),
    ("private get/set", lambda n: "class A { " + " ".join(f"get #p{i}() {{}} set #p{i}(v) {{}}" for i in range(n)) + " }"),
    ("catch {}", lambda n: "try {} catch ({" + names("c", n) + "}) {}"),
    ("catch []", lambda n: "try {} catch ([" + names("c", n) + "]) {}"),
    ("vars, 1 block", lambda n: "{" + names("var v", n, "; ") + "; }"),
    ("vars, 400 blocks", lambda n: "{" * 400 + names("var v", n, "; ") + ";" + "}" * 400),
    ("references, 1 block", lambda n: "{" + names("v", n, "; ") + "; }"),
    ("references, 400 blocks", lambda n: "{" * 400 + names("v", n, "; ") + ";" + "}" * 400),
    ("breaks, 150 labels", lambda n: "".join(f"l{i}: {{ " for i in range(150)) + "break l0; " * n + "}" * 150),
]

ANALYSES = [
    ("browser", lambda src: tp.analyze_browser_source(src, "statement")),
    ("component", tp.analyze_component_source),
    ("scope writes", tp.analyze_component_scope_writes),
]


def print_growth(heading, cases, n):
    print(f"{heading:22} {'analysis':13} {'t(n) ms':>9} {'t(4n) ms':>9} {'t(16n) ms':>10} {'4n/n':>5} {'16n/4n':>6}")
    for title, make in cases:
        sources = [make(n * k) for k in (1, 4, 16)]
        for name, analyse in ANALYSES:
            times = []
            for src in sources:
                best = float("inf")
                for _ in range(3):
                    t0 = time.perf_counter()
                    analyse(src)
                    best = min(best, time.perf_counter() - t0)
                times.append(best)
            print(f"{title:22} {name:13} {times[0] * 1e3:>9.2f} {times[1] * 1e3:>9.2f} {times[2] * 1e3:>10.2f}"
                  f" {times[1] / times[0]:>5.1f} {times[2] / times[1]:>6.1f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=5000, help="calls per snippet")
    args = ap.parse_args()
    node = shutil.which("node")
    have_peer = node and os.path.isdir(os.path.join(ORACLES, "node_modules", "acorn"))
    if not have_peer:
        print("acorn + eslint-scope not available (node or tools/oracles missing): ours only")
    peer = time_peer(node, args.repeat) if have_peer else [None] * len(SNIPPETS)
    print(f"{'snippet':16} {'bytes':>5} {'ours us/call':>13} {'acorn+eslint-scope us/call':>27} {'ratio':>7}")
    for (title, text, mode), theirs in zip(SNIPPETS, peer):
        assert tp.analyze_browser_source(text, mode)[0], title
        ours = time_ours(text, mode, args.repeat)
        us = ours / args.repeat * 1e6
        if theirs is None:
            print(f"{title:16} {len(text.encode()):>5} {us:>13.2f}")
        else:
            them = theirs / args.repeat * 1e6
            print(f"{title:16} {len(text.encode()):>5} {us:>13.2f} {them:>27.2f} {them / us:>6.1f}x")
    print()
    # The best call and the page faults per call too: on a busy machine the mean is mostly
    # noise, and a fault costs tens of microseconds.
    print(f"{'component script':16} {'bytes':>8} {'ms/call':>9} {'MB/s':>7} {'best MB/s':>10} {'faults/call':>12}")
    for blocks in (50, 200, 800):
        src = component_script(blocks)
        assert tp.analyze_component_source(src)[0]
        reps = max(3, 2000 // blocks)
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        best = float("inf")
        t0 = time.perf_counter()
        for _ in range(reps):
            t1 = time.perf_counter()
            tp.analyze_component_source(src)
            best = min(best, time.perf_counter() - t1)
        secs = (time.perf_counter() - t0) / reps
        faults = (resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults) / reps
        print(f"{f'{blocks} blocks':16} {len(src):>8} {secs * 1e3:>9.2f} {len(src) / secs / 1e6:>7.1f}"
              f" {len(src) / best / 1e6:>10.1f} {faults:>12.1f}")
    print()
    print_growth("parameters", PARAMETER_LISTS, 5000)
    print()
    print_growth("names", NAME_CHECKS, 2000)


if __name__ == "__main__":
    main()
