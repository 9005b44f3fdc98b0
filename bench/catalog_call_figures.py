#!/usr/bin/env python3
"""The per-page catalog calls one at a time: CompiledCatalog.format_number, format_date,
format_unit, format_relative_time and format (a text-only message, a plural message with
NUMBER, a text with three placeables, a Slot message), in
microseconds per call from Python, and with --callgrind in instructions per call counted by
callgrind inside the extension method alone (steady on a busy machine; compare builds).

Run: /usr/bin/python3 bench/catalog_call_figures.py [--seconds S] [--callgrind] [BUILD/python ...]
(without a build directory, build/python). Needs valgrind for --callgrind.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SOURCE = """hello = Hello, world!
# @param {int} $n
count = { $n ->
    [0] no items
    [one] one item
   *[other] { NUMBER($n, profile: "n") } items
}
# @param {str} $a
# @param {str} $b
# @param {str} $c
three = { $a }, { $b } and { $c }
# @param {Slot} $link
# @param {str} $name
cta = { $name }, read { $link } now
"""

REQUEST = {
    "schema_version": 1, "active_locales": ["en"],
    "packages": [{"name": "app", "source_locale": "en", "exports": ["hello", "count", "three", "cta"]}],
    "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en",
                  "source": SOURCE}],
    "formats": {"number": {"n": {}}, "date": {"plain": {"length": "medium", "input": {"mode": "strict_text"}}},
                "unit": {"long": {"width": "long"}}, "relative_time": {"days": {"unit": "day"}}},
}

# label, method, arguments
CASES = [
    ("format_number en 1234.5", "format_number", ("en", "n", "1234.5")),
    ("format_date en 2024-01-05", "format_date", ("en", "plain", 2024, 1, 5)),
    ("format_unit en 1234.5 km", "format_unit", ("en", "long", "1234.5", "kilometer")),
    ("format_unit fr 1 hour", "format_unit", ("fr", "long", "1", "hour")),
    ("format_unit en 22 digits", "format_unit", ("en", "long", "1" + "0" * 20 + "1", "kilometer")),
    ("relative time en -3", "format_relative_time", ("en", "days", "-3", "day")),
    ("relative time fr 1.5", "format_relative_time", ("fr", "days", "1.5", "day")),
    ("relative time en 22 digits", "format_relative_time", ("en", "days", "1" + "0" * 20 + "1", "day")),
    ("format text only", "format", ("en", "hello", "{}")),
    ("format plural with NUMBER", "format", ("en", "count", '{"n":{"type":"int","value":"1200"}}')),
    ("format three placeables", "format",
     ("en", "three", '{"a":{"type":"str","value":"Ana"},"b":{"type":"str","value":"Bo"},'
                     '"c":{"type":"str","value":"Cy"}}')),
    ("format rich (Slot)", "format",
     ("en", "cta", '{"name":{"type":"str","value":"Ana"},"link":{"type":"slot","value":"__VELTO_SLOT_l__"}}')),
]
CALLS = 2000

DRIVER = """
import json, sys
sys.path.insert(0, sys.argv[1])
from velto_core._rust import i18n
request, method, args, calls = json.loads(sys.argv[2]), sys.argv[3], json.loads(sys.argv[4]), int(sys.argv[5])
fn = getattr(i18n.CatalogCompiler().compile(json.dumps(request)), method)
for _ in range(calls):
    fn(*args)
"""


def catalog(pythonpath):
    sys.path.insert(0, pythonpath)
    from velto_core._rust import i18n
    return i18n.CatalogCompiler().compile(json.dumps(REQUEST))


def timings(pythonpath, seconds):
    cat = catalog(pythonpath)
    out = {}
    for label, method, args in CASES:
        fn = getattr(cat, method)
        best = None
        for _ in range(3):
            n, start = 0, time.perf_counter()
            while time.perf_counter() - start < seconds / 3:
                for _ in range(1000):
                    fn(*args)
                n += 1000
            per = (time.perf_counter() - start) / n
            best = per if best is None else min(best, per)
        out[label] = best * 1e6
    return out


def instructions(pythonpath, method, args, calls):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             f"--toggle-collect=*fastcall_entry<velto::i18n::catalog::LoadedCatalog, "
             f"&velto::bindings::i18n_binding::{method}>*",
             sys.executable, "-c", DRIVER, pythonpath, json.dumps(REQUEST), method, json.dumps(args), str(calls)],
            capture_output=True, text=True, check=True)
        return int(re.search(r"refs:\s+([\d,]+)", proc.stderr).group(1).replace(",", ""))


def per_call(pythonpath, method, args):
    # The difference of two call counts leaves out the first call's cache fill.
    return (instructions(pythonpath, method, args, CALLS) - instructions(pythonpath, method, args, CALLS // 2)) / (
        CALLS - CALLS // 2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=0.6)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("builds", nargs="*", default=[os.path.join(ROOT, "build", "python")])
    opts = ap.parse_args()
    if opts.callgrind:
        with ThreadPoolExecutor(max_workers=4) as pool:  # one valgrind process per job
            counts = {(label, b): pool.submit(per_call, b, method, list(args))
                      for label, method, args in CASES for b in opts.builds}
            print("instructions per call (callgrind, inside the method), one column per build")
            for label, _, _ in CASES:
                print(f"  {label:30}" + "".join(f"{counts[label, b].result():12,.0f}" for b in opts.builds))
        return
    # One interpreter per build: the module of one build shadows the other's.
    for build in opts.builds:
        rows = json.loads(subprocess.run(
            [sys.executable, __file__, "--seconds", str(opts.seconds), "--_json", build],
            capture_output=True, text=True, check=True).stdout) if len(opts.builds) > 1 else timings(build, opts.seconds)
        print(f"microseconds per call, best of three ({build})")
        for label, us in rows.items():
            print(f"  {label:30}{us:8.3f}")


if __name__ == "__main__":
    if "--_json" in sys.argv:
        i = sys.argv.index("--_json")
        print(json.dumps(timings(sys.argv[i + 1], float(sys.argv[sys.argv.index("--seconds") + 1]))))
    else:
        main()
