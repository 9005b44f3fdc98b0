"""The README's Python blocks run as written, in order and in one namespace; a `text` block that
follows a Python block directly is the output that block must print. A `js` block runs under
Node with the README's `artifact` (a browser artifact made by an earlier block) on its standard
input, and likewise prints the `text` block after it."""

import contextlib
import io
import os
import re
import shutil
import subprocess

import pytest

from repo_paths import ORACLES, ROOT

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.M | re.S)


def readme_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    fences = [line for line in text.splitlines() if line.startswith("```")]
    assert len(fences) % 2 == 0, "a code block of the README is not closed"
    blocks = []
    last_end = None
    for m in FENCE.finditer(text):
        follows = last_end is not None and text[last_end:m.start()].strip() == ""
        blocks.append((m.group(1), m.group(2), follows, text.count("\n", 0, m.start()) + 1))
        last_end = m.end()
    return blocks


def run_js(body, stdin):
    """The output of a JavaScript block, or None when Node or @fluent/bundle is missing (under
    CI that is a failure)."""
    node = shutil.which("node")
    modules = os.path.join(ORACLES, "node_modules")
    if node is None or not os.path.isdir(os.path.join(modules, "@fluent", "bundle")):
        if os.environ.get("CI") == "true":
            pytest.fail("node and the reference tools are needed under CI (cd tools/oracles && npm ci)")
        return None
    out = subprocess.run([node, "-e", body], input=stdin.encode(), capture_output=True,
                         env=dict(os.environ, NODE_PATH=modules))
    assert out.returncode == 0, out.stderr.decode()
    return out.stdout.decode()


def test_readme_python_blocks_run_and_print_what_it_shows():
    blocks = readme_blocks()
    namespace = {"__name__": "readme"}
    ran = 0
    not_run = []
    for i, (lang, body, _, line) in enumerate(blocks):
        if lang == "python":
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(body, f"README.md:{line}", "exec"), namespace)
            output = out.getvalue()
            ran += 1
        elif lang == "js":
            output = run_js(body, namespace["artifact"])
            if output is None:
                not_run.append(line)
                continue
        else:
            continue
        if i + 1 < len(blocks) and blocks[i + 1][0] == "text" and blocks[i + 1][2]:
            assert output == blocks[i + 1][1], f"output of the block at README.md:{line}"
    assert ran >= 3
    if not_run:
        pytest.skip(f"node or @fluent/bundle is missing: the JavaScript at README.md:{not_run} did not run")
