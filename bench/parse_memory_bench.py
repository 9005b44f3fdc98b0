#!/usr/bin/env python3
"""Memory of one parse_template of the 2 MB realistic template, in bytes per input byte:
peak, the peak resident size (ru_maxrss) of a process that imports the module, builds the text
and parses it once (keeping the tree), minus that of the same process without the parse;
live, the heap in use (glibc's mallinfo2) held by the parsed tree once the parse has returned;
and transient, their difference: what the parse held only while it ran (the grammar's nodes,
lists of matches, line tables, scratch).

Run: /usr/bin/python3 bench/parse_memory_bench.py [BUILD/python ...]
Without arguments the build is VELTO_PYTHONPATH or build/python.
"""

import os
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SIZE = 2_048_000

CHILD = r"""
import ctypes, resource, sys
class MallInfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]
libc = ctypes.CDLL(None)
libc.mallinfo2.restype = MallInfo2
def in_use():
    m = libc.mallinfo2()
    return m.uordblks + m.hblkhd
sys.path.insert(0, sys.argv[1])
from parse_template_bench import VELTO_BLOCK, build
from velto_core._rust import template_parser
text = build(VELTO_BLOCK, int(sys.argv[2]))
n = len(text.encode())
before = in_use()
if sys.argv[3] == "1":
    tpl = template_parser.parse_template(text)
print(n, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024, in_use() - before)
"""


def peak(path, parse):
    env = dict(os.environ, PYTHONPATH=path, VELTO_PYTHONPATH=path)  # the block module reads the latter
    out = subprocess.run([sys.executable, "-c", CHILD, BENCH, str(SIZE), "1" if parse else "0"],
                         env=env, check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2])


def main():
    paths = sys.argv[1:] or [os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python"))]
    for path in paths:
        n, with_parse, live = peak(path, True)
        _, without, _ = peak(path, False)
        peak_per_byte = (with_parse - without) / n
        print(f"{path}: peak {peak_per_byte:.1f}, live tree {live / n:.1f}, transient "
              f"{peak_per_byte - live / n:.1f} bytes per input byte ({n} bytes parsed)")


if __name__ == "__main__":
    main()
