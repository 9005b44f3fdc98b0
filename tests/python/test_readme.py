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


def readme_namespace(until):
    """The README's Python block that defines `until`, and the namespace made by running the
    blocks up to it in order, as the README says they run."""
    namespace = {"__name__": "readme"}
    for lang, body, _, line in readme_blocks():
        if lang != "python":
            continue
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(body, f"README.md:{line}", "exec"), namespace)
        if until in namespace:
            return body, namespace
    raise AssertionError(f"no Python block of the README defines {until}")


def render_with_readme(readme, text, context):
    """`text` parsed, compiled and rendered by the README's stand-in runtime and `render`."""
    from velto_core._rust import template_parser

    code = template_parser.compile_template(template_parser.parse_template(text))
    namespace = {name: type(name, (readme["RuntimeNode"],), {}) for name in readme["RUNTIME_CLASSES"]}
    namespace["source"] = text
    exec(code, namespace)
    return readme["render"](namespace["generate_template"](), context)


def render_with_quickstart(quickstart, text, context):
    """The same through examples/quickstart.py's runtime classes and `render`."""
    from velto_core._rust import template_parser

    code = template_parser.compile_template(template_parser.parse_template(text))
    namespace = {name: quickstart[name] for name in ("ExprNode", "ForNode", "ExprHtmlAttr")}
    namespace["source"] = text
    exec(code, namespace)
    return quickstart["render"](namespace["generate_template"](), context)


@pytest.fixture(scope="module")
def renderers():
    import runpy

    _, readme = readme_namespace("render")
    with contextlib.redirect_stdout(io.StringIO()):
        quickstart = runpy.run_path(os.path.join(ROOT, "examples", "quickstart.py"),
                                    run_name="quickstart")
    return {"README": lambda text, context: render_with_readme(readme, text, context),
            "quickstart": lambda text, context: render_with_quickstart(quickstart, text, context)}


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("text, expected", [
    # A clause that ends in a comment: the renderer's "]" stands on a line of its own.
    ('<y-for each="x in xs # all">{{ x }}</y-for>', "12"),
    ('<ul><li y-for="x in xs # c">{{ x }}</li></ul>', "<ul><li>1</li><li>2</li></ul>"),
    ('<y-for each="x in xs if x > 1  # the big ones">{{ x }}</y-for>', "2"),
    ('<y-for each="x in xs  # outer\n  for y in ys  # inner">{{ x }}{{ y }}</y-for>', "1a2a"),
    ('<p y-for="x in xs # one\n for y in ys # two"># {{ y }}</p>', "<p># a</p><p># a</p>"),
    # Starred targets take the rest of each row as a list, in both forms.
    ('<y-for each="first, *rest in rows">{{ first }}:{{ rest }};</y-for>', "1:[2, 3];4:[];"),
    ('<ul><li y-for="head, *tail in rows">{{ tail }}</li></ul>', "<ul><li>[2, 3]</li><li>[]</li></ul>"),
    ('<y-for each="*init, last in rows # ends">{{ init }}{{ last }}</y-for>', "[1, 2]3[]4"),
    ('<y-for each="a, (b, *c) in pairs">{{ a }}{{ b }}{{ c }}</y-for>', "k1[2]"),
])
def test_the_readme_renderer_runs_commented_and_starred_clauses(renderers, who, text, expected):
    context = {"xs": [1, 2], "ys": ["a"], "rows": [(1, 2, 3), (4,)], "pairs": [("k", (1, 2))]}
    assert renderers[who](text, context) == expected
