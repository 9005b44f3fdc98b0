"""Where the tests find the repository, the build, the reference tools and the shared corpora."""

import os
import warnings

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ORACLES = os.path.join(ROOT, "tools", "oracles")
TESTDATA = os.path.join(os.path.dirname(ROOT), "shared", "testdata")


def build_dir():
    # VELTO_PYTHONPATH names <build>/python; otherwise BUILD_DIR (default build/) under the root.
    pythonpath = os.environ.get("VELTO_PYTHONPATH")
    if pythonpath:
        return os.path.dirname(pythonpath.rstrip("/"))
    return os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))


def corpus_dir(name):
    """The shared corpus folder `name` (read in place), or None when it is missing.

    Under CI (CI=true) a missing corpus fails the test that asks for it, so that a run cannot
    stay green while a corpus silently shrinks; in a plain checkout the test goes on without
    it and says so in a warning.
    """
    path = os.path.join(TESTDATA, name)
    if os.path.isdir(path):
        return path
    if os.environ.get("CI") == "true":
        pytest.fail(f"test data missing under CI: {path}")
    warnings.warn(f"test data not present, its cases are skipped: {path}", pytest.PytestWarning)
    return None


def require_data(path):
    """`path` when that folder exists; otherwise the calling test stops: it fails under CI
    (CI=true) and is skipped elsewhere, with a message naming the folder either way."""
    if os.path.isdir(path):
        return path
    if os.environ.get("CI") == "true":
        pytest.fail(f"test data missing under CI: {path}")
    pytest.skip(f"test data not present: {path}")
