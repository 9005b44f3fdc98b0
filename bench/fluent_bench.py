#!/usr/bin/env python3
"""Fluent parse and resolution throughput next to @fluent/syntax and @fluent/bundle.

Inputs: the realistic catalogs of the shared Fluent corpus (stored as trees, written back to
FTL). Parse: MB/s over all catalogs, ours in the `fluent_tool` driver (built with the C++
tests), @fluent/syntax's FluentParser (spans on) in Node. Resolution: every message value and
attribute formatted per second, one bundle per catalog, isolation off, every variable "Var",
against @fluent/bundle. Each side warms up first. Then our parser alone on 1x, 4x and 16x
the catalogs, and on hostile inputs, to show linear time.

Usage: bench/fluent_bench.py [--repeat N]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
os.environ.setdefault("VELTO_PYTHONPATH", os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "python"))

from fluent_support import ORACLES, TOOL, bench_catalogs  # noqa: E402

PEER = r"""
const {FluentParser} = require("@fluent/syntax");
const {FluentBundle, FluentResource} = require("@fluent/bundle");
const repeat = Number(process.argv[1]);
const sources = require("fs").readFileSync(0, "utf8").split("\0");
const bytes = sources.reduce((n, s) => n + Buffer.byteLength(s), 0);
const parser = new FluentParser({withSpans: true});
let checksum = 0;
const parseAll = times => { for (let r = 0; r < times; r++) for (const s of sources) checksum += parser.parse(s).body.length; };
parseAll(Math.max(1, Math.floor(repeat / 5)));
let t0 = process.hrtime.bigint();
parseAll(repeat);
const parseSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
const prepared = sources.map(s => {
  const bundle = new FluentBundle("en-US", {useIsolating: false, functions: {PLATFORM: () => "linux"}});
  bundle.addResource(new FluentResource(s));
  const patterns = [];
  const names = new Set();
  for (const m of s.matchAll(/\$([a-zA-Z][a-zA-Z0-9_-]*)/g)) names.add(m[1]);
  const args = {};
  for (const n of names) args[n] = "Var";
  for (const [id, msg] of bundle._messages) {
    if (msg.value) patterns.push(msg.value);
    for (const a of Object.values(msg.attributes)) patterns.push(a);
  }
  return {bundle, patterns, args};
});
let resolutions = 0;
const resolveAll = times => {
  for (let r = 0; r < times; r++) for (const p of prepared) for (const pat of p.patterns) {
    checksum += p.bundle.formatPattern(pat, p.args, []).length; resolutions++;
  }
};
resolveAll(Math.max(1, Math.floor(repeat / 5)));
resolutions = 0;
t0 = process.hrtime.bigint();
resolveAll(repeat);
const resolveSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
console.log(JSON.stringify({bytes: bytes * repeat, parse_seconds: parseSeconds, resolutions, resolve_seconds: resolveSeconds, checksum}));
"""


def ours(sources, repeat):
    data = "\0".join(sources).encode("utf-8")
    subprocess.run([TOOL, "bench", str(max(1, repeat // 5))], input=data, check=True, capture_output=True)
    out = subprocess.run([TOOL, "bench", str(repeat)], input=data, check=True, capture_output=True)
    return json.loads(out.stdout)


def peer(sources, repeat):
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(ORACLES, "node_modules", "@fluent")):
        return None
    env = dict(os.environ, NODE_PATH=os.path.join(ORACLES, "node_modules"))
    out = subprocess.run([node, "-e", PEER, str(repeat)], input="\0".join(sources).encode("utf-8"),
                         check=True, capture_output=True, env=env)
    return json.loads(out.stdout)


def rates(r):
    return r["bytes"] / r["parse_seconds"] / 1e6, r["resolutions"] / r["resolve_seconds"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=20)
    repeat = ap.parse_args().repeat
    sources = [s for _, s in bench_catalogs()]
    print(f"{len(sources)} catalogs, {sum(len(s.encode()) for s in sources) / 1e3:.0f} kB")
    mine = ours(sources, repeat)
    my_parse, my_resolve = rates(mine)
    theirs = peer(sources, repeat)
    if theirs is None:
        print(f"parse   ours {my_parse:8.1f} MB/s            (@fluent/syntax missing)")
        print(f"resolve ours {my_resolve:10.0f} /s            (@fluent/bundle missing)")
    else:
        their_parse, their_resolve = rates(theirs)
        print(f"parse   ours {my_parse:8.1f} MB/s   @fluent/syntax {their_parse:8.1f} MB/s   ratio {my_parse / their_parse:5.2f}x")
        print(f"resolve ours {my_resolve:10.0f} /s   @fluent/bundle {their_resolve:10.0f} /s   ratio {my_resolve / their_resolve:5.2f}x")
    whole = "".join(sources)
    print("linear time (our parser):")
    for label, text in [("catalogs x1", whole), ("catalogs x4", whole * 4), ("catalogs x16", whole * 16),
                        ("nested { x1", "k = " + "{" * 200000), ("nested { x16", "k = " + "{" * 3200000),
                        ("junk lines x1", "k = }\n" * 50000), ("junk lines x16", "k = }\n" * 800000),
                        ("long line x1", "k = " + "a" * 1000000), ("long line x16", "k = " + "a" * 16000000)]:
        r = ours([text], 3)
        print(f"  {label:16} {len(text) / 1e6:7.2f} MB  {r['bytes'] / r['parse_seconds'] / 1e6:8.1f} MB/s")


if __name__ == "__main__":
    main()
