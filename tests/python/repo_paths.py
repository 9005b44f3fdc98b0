"""Where the tests find the repository, the build and the reference tools."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ORACLES = os.path.join(ROOT, "tools", "oracles")


def build_dir():
    # VELTO_PYTHONPATH names <build>/python; otherwise BUILD_DIR (default build/) under the root.
    pythonpath = os.environ.get("VELTO_PYTHONPATH")
    if pythonpath:
        return os.path.dirname(pythonpath.rstrip("/"))
    return os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))
