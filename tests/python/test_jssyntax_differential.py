"""Differential tests of the JavaScript syntax layer against the reference tools.

The error flag is compared with acorn (ecmaVersion 2024, sourceType module) and the module's
unresolved references with eslint-scope over acorn's tree (UTF-16 offsets converted to UTF-8
bytes). Inputs: the test262 parser-test corpus (when present) and the snippets below. Our side
runs through the `jssyntax_tool` driver built with the C++ tests.
"""

import json
import os
import shutil
import subprocess
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ORACLES = os.path.join(ROOT, "tools", "oracles")
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "testdata", "test262-parser-tests")


def _build_dir():
    pythonpath = os.environ.get("VELTO_PYTHONPATH")
    if pythonpath:
        return os.path.dirname(pythonpath.rstrip("/"))
    return os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))


TOOL = os.path.join(_build_dir(), "tests", "cpp", "jssyntax", "jssyntax_tool")
NODE = shutil.which("node")

pytestmark = pytest.mark.skipif(NODE is None, reason="node is not installed: differential tests need it")

# Files where the reference tool is wrong and this layer is right, with the reason.
ORACLE_ERROR_FLAG_MISTAKES = {
    "early/0f5f47108da5c34e.js": "acorn accepts `for (var a of ...)` redeclaring a simple catch "
    "parameter; the for-of form is excluded from the catch-parameter allowance",
    "fail/c060a3014ad24dfd.js": "acorn's identifier tables accept U+2B81E, which is unassigned in the "
    "Unicode version of ICU (not ID_Start)",
}

# Snippets where eslint-scope's scoping differs from the language's, with the reason. None
# are known: eslint-scope also keeps body vars apart from parameter expressions.
ORACLE_SCOPE_DIFFERENCES = {}

SNIPPETS = [
    "a + b.c",
    "x = 1; x",
    "let y = 1; y",
    "async function __velto_browser_expression__() { return (\nawait fetch(u)\n); }",
    "async function __velto_browser_expression__() {\nconst t = é + x; t.y = z\n}",
    "function f(a = b) { var b; }",
    "function g(a = c) { return a; } var c;",
    "class A extends B { #p = 1; static q = C; m() { return this.#p + D + A; } static { E; } }",
    "(class K { [L]() {} m() { return K; } }); K",
    "try { t1 } catch ({ e = F }) { e; G } finally { H }",
    "for (const [i, j] of I) { i; j; J } for (k in K2) ; k",
    "label: { break label; } switch (S) { case T: let u; u; default: U }",
    "const o = { h, i: j, k() { return k; }, [l]: m, ...n }; ({ p, q: [r] } = s)",
    "export default function d() { return d; } export { v as w }; var v = x;",
    "import z, * as ns from 'm'; z(ns, y2)",
    "new.target2 => 1",
    "tag`${a1}${`${b1}`}` ; a1?.b?.[c1]?.(d1)",
    "() => { arguments; }; function ff() { arguments; }",
    "let { length: len = Math.max(1, 2), ...rest } = str; len; rest",
    "x1 ??= y1; x2 ||= y2; x3 &&= y3; delete obj.prop; void 0; typeof und",
    "if (a) { function inner() {} } inner",
    "var w1 = function w1n() { return w1n; }; w1n",
    "a ?? b || c",
    "let a; let a;",
    "function f(a, a) {}",
    "export { undeclared }",
    "class X { constructor() { super(); } }",
    "/(?<n>a)\\k<m>/",
    "0_1",
    "`\\unicode`",
]


def _run_tool(mode, files):
    if not os.path.exists(TOOL):
        pytest.fail(f"{TOOL} is missing: build the project first (scripts/build)")
    out = subprocess.run([TOOL, mode] + files, check=True, capture_output=True, text=True)
    return out.stdout


ORACLE_SCRIPT = r"""
const path = require('path');
const fs = require('fs');
const mods = path.join(process.argv[2], 'node_modules');
const acorn = require(path.join(mods, 'acorn'));
const eslintScope = require(path.join(mods, 'eslint-scope'));
for (const file of fs.readFileSync(0, 'utf8').split('\n').filter(Boolean)) {
  const buf = fs.readFileSync(file);
  const src = buf.toString('utf8');
  let ast;
  try {
    ast = acorn.parse(src, {ecmaVersion: 2024, sourceType: 'module', ranges: true});
  } catch (e) {
    console.log(JSON.stringify({file, ok: false, message: e.message}));
    continue;
  }
  // UTF-16 index -> UTF-8 byte offset.
  const map = new Uint32Array(src.length + 1);
  let bytes = 0;
  for (let i = 0; i < src.length; i++) {
    map[i] = bytes;
    const c = src.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < src.length &&
             src.charCodeAt(i + 1) >= 0xDC00 && src.charCodeAt(i + 1) <= 0xDFFF) {
      map[i + 1] = bytes + 2; bytes += 4; i++;
    } else bytes += 3;
  }
  map[src.length] = bytes;
  const manager = eslintScope.analyze(ast, {ecmaVersion: 2024, sourceType: 'module'});
  const refs = manager.globalScope.through.map(
      r => [r.identifier.name, map[r.identifier.range[0]], map[r.identifier.range[1]]]);
  console.log(JSON.stringify({file, ok: true, unresolved: refs}));
}
"""


def _run_oracle(files):
    if not os.path.isdir(os.path.join(ORACLES, "node_modules", "acorn")):
        pytest.fail("reference tools are not installed: cd tools/oracles && npm ci")
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(ORACLE_SCRIPT)
        script = f.name
    try:
        out = subprocess.run([NODE, script, ORACLES], input="\n".join(files), check=True,
                             capture_output=True, text=True)
    finally:
        os.unlink(script)
    return {r["file"]: r for r in map(json.loads, out.stdout.splitlines())}


def _ours(files):
    return {r["file"]: r for r in map(json.loads, _run_tool("unresolved", files).splitlines())}


def _key(path):
    return os.path.relpath(path, CORPUS) if path.startswith(CORPUS) else path


def _corpus_files():
    if not os.path.isdir(CORPUS):
        return []
    files = []
    for d in ("pass", "fail", "early"):
        files += sorted(os.path.join(CORPUS, d, n) for n in os.listdir(os.path.join(CORPUS, d)))
    return files


@pytest.fixture(scope="module")
def snippet_files():
    tmp = tempfile.mkdtemp(prefix="jssyntax-diff-")
    files = {}
    for i, src in enumerate(SNIPPETS):
        p = os.path.join(tmp, f"snippet{i:03d}.js")
        with open(p, "w", encoding="utf-8") as f:
            f.write(src)
        files[p] = src
    yield files
    shutil.rmtree(tmp)


@pytest.fixture(scope="module")
def results(snippet_files):
    files = _corpus_files() + list(snippet_files)
    return files, _ours(files), _run_oracle(files)


def test_error_flag_matches_acorn(results):
    files, ours, oracle = results
    wrong = []
    for f in files:
        if _key(f) in ORACLE_ERROR_FLAG_MISTAKES:
            # Keep the listed disagreements honest: they must still disagree.
            assert ours[f]["ok"] != oracle[f]["ok"], f"{_key(f)} no longer differs from acorn"
            continue
        if ours[f]["ok"] != oracle[f]["ok"]:
            wrong.append(f"{_key(f)}: ours ok={ours[f]['ok']}, acorn: {oracle[f].get('message', 'ok')}")
    assert not wrong, "\n".join(wrong)


def test_unresolved_references_match_eslint_scope(results, snippet_files):
    files, ours, oracle = results
    compared = 0
    skipped_eval = 0
    wrong = []
    for f in files:
        if not (ours[f]["ok"] and oracle[f]["ok"]):
            continue
        a = sorted(map(tuple, ours[f]["unresolved"]))
        # eslint-scope records a target with a default inside a destructuring assignment
        # (`[{ a = 1 }] = b`) twice; the identifier occurs once, so once is the reference.
        b = sorted(set(map(tuple, oracle[f]["unresolved"])))
        if any(name == "eval" for name, _, _ in b):
            # A direct eval call makes eslint-scope stop resolving the enclosing scopes, even in
            # strict code, where eval cannot add bindings to them; nothing to compare.
            skipped_eval += 1
            continue
        src = snippet_files.get(f)
        if src in ORACLE_SCOPE_DIFFERENCES:
            assert a != b, f"{src!r} no longer differs from eslint-scope"
            continue
        compared += 1
        if a != b:
            wrong.append(f"{_key(f) if src is None else repr(src)}:\n  ours   {a}\n  oracle {b}")
    assert compared > len(SNIPPETS) // 2
    assert skipped_eval < max(10, compared // 50), "too many files skipped for direct eval"
    assert not wrong, "\n".join(wrong[:20])


def test_parameter_scope_difference_is_the_language_rule(snippet_files):
    # `b` in the default is not the body's `var b`: the body vars live in their own scope.
    path = next(p for p, s in snippet_files.items() if s == "function f(a = b) { var b; }")
    assert _ours([path])[path]["unresolved"] == [["b", 15, 16]]
