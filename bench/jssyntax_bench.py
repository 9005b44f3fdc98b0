#!/usr/bin/env python3
"""Parse + scope-analysis throughput of jssyntax next to acorn + eslint-scope.

Both sides read the same files and run the same work per file: parse as an ES2024 module, then
build scopes and resolve references. Ours runs in the `jssyntax_tool` driver (built with the
C++ tests), the peers in one Node process; each side warms up first, then repeats.

Usage: bench/jssyntax_bench.py [--repeat N] [FILE...]
Without files: the large JavaScript files shipped with the reference tools, and the
module-valid files of the test262 parser-test corpus when it is present.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ORACLES = os.path.join(ROOT, "tools", "oracles")
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "testdata", "test262-parser-tests")
TOOL = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "tests", "cpp", "jssyntax",
                    "jssyntax_tool")

PEER = r"""
const path = require('path');
const fs = require('fs');
const mods = path.join(process.argv[2], 'node_modules');
const acorn = require(path.join(mods, 'acorn'));
const eslintScope = require(path.join(mods, 'eslint-scope'));
const repeat = Number(process.argv[3]);
const files = fs.readFileSync(0, 'utf8').split('\n').filter(Boolean);
const sources = files.map(f => fs.readFileSync(f, 'utf8'));
const bytes = files.reduce((n, f) => n + fs.statSync(f).size, 0);
function run(times) {
  let checksum = 0;
  for (let r = 0; r < times; r++)
    for (const src of sources) {
      const ast = acorn.parse(src, {ecmaVersion: 2024, sourceType: 'module', ranges: true});
      const m = eslintScope.analyze(ast, {ecmaVersion: 2024, sourceType: 'module'});
      checksum += m.scopes.length;
    }
  return checksum;
}
run(Math.max(1, Math.floor(repeat / 5)));
const t0 = process.hrtime.bigint();
const checksum = run(repeat);
const secs = Number(process.hrtime.bigint() - t0) / 1e9;
console.log(JSON.stringify({bytes: bytes * repeat, seconds: secs, checksum}));
"""


def ours(files, repeat):
    subprocess.run([TOOL, "bench", str(max(1, repeat // 5))] + files, check=True,
                   capture_output=True)  # warm-up
    out = subprocess.run([TOOL, "bench", str(repeat)] + files, check=True, capture_output=True,
                         text=True)
    return json.loads(out.stdout)


def peer(files, repeat, node):
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(PEER)
        script = f.name
    try:
        out = subprocess.run([node, script, ORACLES, str(repeat)], input="\n".join(files),
                             check=True, capture_output=True, text=True)
    finally:
        os.unlink(script)
    return json.loads(out.stdout)


def accepted_by_both(files, node):
    """Keeps the files that both sides parse and analyse without error."""
    ok = set()
    out = subprocess.run([TOOL, "check"] + files, check=True, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        name, verdict = line.split("\t")[:2]
        if verdict == "ok":
            ok.add(name)
    check = ("const a=require(require('path').join(process.argv[1],'node_modules','acorn'));"
             "const fs=require('fs');for(const f of fs.readFileSync(0,'utf8').split('\\n')"
             ".filter(Boolean)){try{a.parse(fs.readFileSync(f,'utf8'),{ecmaVersion:2024,"
             "sourceType:'module'});console.log(f)}catch(e){}}")
    out = subprocess.run([node, "-e", check, ORACLES], input="\n".join(files), check=True,
                         capture_output=True, text=True)
    peer_ok = set(out.stdout.splitlines())
    return [f for f in files if f in ok and f in peer_ok]


def default_sets():
    mods = os.path.join(ORACLES, "node_modules")
    large = [os.path.join(mods, p) for p in (
        "acorn/dist/acorn.mjs", "acorn/dist/acorn.js", "eslint-scope/dist/eslint-scope.cjs",
        "@fluent/syntax/index.js", "@fluent/bundle/index.js")]
    sets = [("large files (reference tools' own sources)", [f for f in large if os.path.exists(f)], 20)]
    if os.path.isdir(CORPUS):
        sets.append(("test262 parser corpus, pass/", sorted(glob.glob(os.path.join(CORPUS, "pass", "*.js"))), 20))
    return sets


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=0, help="repetitions per measurement")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    node = shutil.which("node")
    if not node:
        sys.exit("node is not installed")
    if not os.path.exists(TOOL):
        sys.exit(f"{TOOL} is missing: run scripts/build first")
    if not os.path.isdir(os.path.join(ORACLES, "node_modules", "acorn")):
        sys.exit("reference tools missing: cd tools/oracles && npm ci")
    sets = [("given files", args.files, 20)] if args.files else default_sets()
    print(f"{'input':48} {'bytes':>9} {'jssyntax MB/s':>14} {'acorn+eslint-scope MB/s':>24} {'ratio':>7}")
    for title, files, repeat in sets:
        files = accepted_by_both(files, node)
        if not files:
            continue
        repeat = args.repeat or repeat
        a = ours(files, repeat)
        b = peer(files, repeat, node)
        mbs_a = a["bytes"] / a["seconds"] / 1e6
        mbs_b = b["bytes"] / b["seconds"] / 1e6
        size = a["bytes"] // repeat
        print(f"{title + f' ({len(files)} files)':48} {size:>9} {mbs_a:>14.1f} {mbs_b:>24.1f} {mbs_a / mbs_b:>6.2f}x")


if __name__ == "__main__":
    main()
