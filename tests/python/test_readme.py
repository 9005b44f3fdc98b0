"""The README's Python blocks run as written, in order and in one namespace; a `text` block that
follows a Python block directly is the output that block must print."""

import contextlib
import io
import os
import re

from repo_paths import ROOT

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


def test_readme_python_blocks_run_and_print_what_it_shows():
    blocks = readme_blocks()
    namespace = {"__name__": "readme"}
    ran = 0
    for i, (lang, body, _, line) in enumerate(blocks):
        if lang != "python":
            continue
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(body, f"README.md:{line}", "exec"), namespace)
        ran += 1
        if i + 1 < len(blocks) and blocks[i + 1][0] == "text" and blocks[i + 1][2]:
            assert out.getvalue() == blocks[i + 1][1], f"output of the block at README.md:{line}"
    assert ran >= 3
