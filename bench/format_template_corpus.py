#!/usr/bin/env python3
"""format_template over a corpus of real HTML pages, for one or more builds.

Reads every .html/.htm file under the given folders (UTF-8 only; at most --max-bytes each),
keeps those that the first build formats without an error, and formats the whole corpus with
each build in its own process, the builds taking turns round after round (a busy machine slows
them alike). Prints per build the best total over the rounds and the best time of the largest
page. With --paired two builds run in one process instead, taking turns page by page, and
each page counts with its best time over the rounds (steadier on a busy machine). With
--callgrind it counts instructions, inside format_template alone, one pass per build (steady
on a busy machine), and with --functions N also lists the N functions of the first build with
the largest inclusive counts beside the other builds' (needs callgrind_annotate; --keep DIR
keeps the callgrind files).

    /usr/bin/python3 bench/format_template_corpus.py [--rounds R] [--paired | --callgrind] \
        [--max-bytes B] --corpus DIR [--corpus DIR ...] BUILD/python [OTHER/python ...]

Third-party documentation that a Debian system installs (for example under /usr/share/doc)
makes a fair corpus. Pages are at most 8 KB unless --max-bytes says otherwise: larger
documentation pages often hold very long lines of inline markup, where other costs than the
per-page ones dominate. Needs valgrind (Debian) for --callgrind. Not a test.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

TOGGLE = "*fastcall<&velto::bindings::(anonymous namespace)::format_template_impl>*"

WORKER = r"""
import json, sys, time
from velto_core._rust import template_formatter as tf
paths, passes = json.loads(sys.stdin.read()), int(sys.argv[1])
texts = [open(p, encoding="utf-8").read() for p in paths]
largest = max(range(len(texts)), key=lambda k: len(texts[k]))
def one_pass():
    for t in texts:
        try:
            tf.format_template(t)
        except Exception:
            pass
if passes == 0:  # under callgrind: one pass, counted
    one_pass()
    sys.exit(0)
one_pass()  # warm-up
totals, big = [], []
for _ in range(passes):
    start = time.perf_counter()
    one_pass()
    totals.append(time.perf_counter() - start)
    start = time.perf_counter()
    tf.format_template(texts[largest])
    big.append(time.perf_counter() - start)
print(json.dumps([min(totals), min(big)]))
"""

# Two builds in one process (each extension file loaded as its own module), taking turns page
# by page: the load of a busy machine then falls on both alike. Prints the sums of the pages'
# best times and the largest page's best time.
PAIRED = r"""
import glob, importlib.machinery, importlib.util, json, sys, time
def load(build):
    so = glob.glob(build + "/velto_core/_rust*.so")[0]
    loader = importlib.machinery.ExtensionFileLoader("_rust", so)
    module = importlib.util.module_from_spec(importlib.util.spec_from_file_location("_rust", so, loader=loader))
    loader.exec_module(module)
    sys.modules.pop("_rust", None)
    return module.template_formatter.format_template
formats = [load(b) for b in sys.argv[2:]]
texts = [open(p, encoding="utf-8").read() for p in json.loads(sys.stdin.read())]
best = [[float("inf")] * len(texts) for _ in formats]
for r in range(int(sys.argv[1])):
    order = range(len(formats)) if r % 2 == 0 else range(len(formats) - 1, -1, -1)
    for i, t in enumerate(texts):
        for k in order:
            start = time.perf_counter()
            try:
                formats[k](t)
            except Exception:
                pass
            best[k][i] = min(best[k][i], time.perf_counter() - start)
largest = max(range(len(texts)), key=lambda i: len(texts[i]))
print(json.dumps([[sum(b), b[largest]] for b in best]))
"""

CHECK = r"""
import json, sys
from velto_core._rust import template_formatter as tf
keep = []
for p in json.loads(sys.stdin.read()):
    try:
        tf.format_template(open(p, encoding="utf-8").read())
    except Exception:
        continue
    keep.append(p)
print(json.dumps(keep))
"""


def find_pages(folders, max_bytes):
    pages = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if not name.endswith((".html", ".htm")):
                    continue
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        data = f.read(max_bytes + 1)
                    data.decode("utf-8")
                except (OSError, UnicodeDecodeError):
                    continue
                if 0 < len(data) <= max_bytes:
                    pages.append(path)
    return sorted(pages)


def run(build, script, paths, *args, wrap=()):
    env = dict(os.environ, PYTHONPATH=build)
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(script)
    try:
        return subprocess.run([*wrap, sys.executable, f.name, *map(str, args)], input=json.dumps(paths),
                              env=env, capture_output=True, text=True, check=True)
    finally:
        os.unlink(f.name)


def short_name(symbol):
    """A function's name without its object file and parameter list, so that the same function
    matches across builds whose signatures changed (overloads share one row)."""
    name = symbol.rsplit(" [", 1)[0].replace("(anonymous namespace)", "{anon}")
    return name.split("(", 1)[0]


def callgrind(build, paths, functions, keep):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(keep or tmp, "callgrind." + build.strip("/").replace("/", "_") + ".out")
        proc = run(build, WORKER, paths, 0,
                   wrap=("valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                         f"--toggle-collect={TOGGLE}"))
        total = int(re.search(r"refs:\s+([\d,]+)", proc.stderr).group(1).replace(",", ""))
        inclusive = {}
        if functions:
            text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                                  capture_output=True, text=True, check=True).stdout
            for line in text.splitlines():
                m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+[^:]*:(.*)$", line)
                name = short_name(m.group(2)) if m else ""
                # The interpreter's frames around the call hold the whole count: left out.
                if name and not name.startswith(("0x", "Py", "_Py", "__libc", "(below", "_object*")):
                    inclusive.setdefault(name, int(m.group(1).replace(",", "")))
        return total, inclusive


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+", help="BUILD/python folders")
    ap.add_argument("--corpus", action="append", required=True, help="folder of HTML pages")
    ap.add_argument("--max-bytes", type=int, default=8_000)
    ap.add_argument("--rounds", type=int, default=5, help="alternating rounds (processes per build)")
    ap.add_argument("--passes", type=int, default=3, help="timed passes per process")
    ap.add_argument("--paired", action="store_true", help="two builds in one process, page by page")
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--functions", type=int, default=0)
    ap.add_argument("--keep", metavar="DIR", help="keep the callgrind files in DIR")
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    pages = json.loads(run(builds[0], CHECK, find_pages(args.corpus, args.max_bytes)).stdout)
    if not pages:
        ap.error("no page of the corpus formats without an error")
    size = sum(os.path.getsize(p) for p in pages)
    print(f"{len(pages)} pages, {size} bytes, largest {max(map(os.path.getsize, pages))} bytes")
    if args.callgrind:
        results = [callgrind(b, pages, args.functions, args.keep) for b in builds]
        for b, (total, _) in zip(builds, results):
            print(f"{total:>15,} instructions  {total / size:8.1f} per byte  {b}")
        if args.functions:
            first = results[0][1]
            for name in sorted(first, key=first.get, reverse=True)[:args.functions]:
                counts = " ".join(f"{r[1].get(name, 0):>14,}" for r in results)
                print(f"{counts}  {name[:140]}")
        return 0
    if args.paired:
        if len(builds) != 2:
            ap.error("--paired takes two builds")
        rows = json.loads(run(builds[0], PAIRED, pages, args.rounds, *builds).stdout)
        for b, (total, big) in zip(builds, rows):
            print(f"corpus {total:8.4f} s  largest page {big * 1e3:8.2f} ms  {b}  (best per page)")
        return 0
    best = [[float("inf"), float("inf")] for _ in builds]
    for _ in range(args.rounds):
        for k, b in enumerate(builds):
            total, big = json.loads(run(b, WORKER, pages, args.passes).stdout)
            best[k] = [min(best[k][0], total), min(best[k][1], big)]
    for b, (total, big) in zip(builds, best):
        print(f"corpus {total:8.4f} s  largest page {big * 1e3:8.2f} ms  {b}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
