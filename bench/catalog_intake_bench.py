#!/usr/bin/env python3
"""Catalog intake of the compile driver, cold (every catalog parsed) and cached (every digest
unchanged), over the realistic catalogs of the shared Fluent corpus (stored as trees, written
back to FTL), each compiled for several locales.

Usage: bench/catalog_intake_bench.py [--locales N] [--repeat N]   (after scripts/build catalog_intake_bench)
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
os.environ.setdefault("VELTO_PYTHONPATH", os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "python"))

from fluent_support import bench_catalogs  # noqa: E402

TOOL = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "bench", "catalog_intake_bench")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--locales", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=20)
    args = parser.parse_args()
    sources = "\0".join(ftl for _, ftl in bench_catalogs())
    out = subprocess.run([TOOL, str(args.locales), str(args.repeat)], input=sources.encode(), capture_output=True,
                         check=True)
    print(out.stdout.decode().strip())


if __name__ == "__main__":
    main()
