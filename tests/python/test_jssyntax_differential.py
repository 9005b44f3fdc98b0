"""Differential tests of the JavaScript syntax layer against the reference tools.

The error flag and every node's span are compared with acorn (ecmaVersion 2024, sourceType
module, parentheses preserved) and the module's unresolved references with eslint-scope over
acorn's tree (UTF-16 offsets converted to UTF-8 bytes). Inputs: the test262 parser-test corpus (when present) and the snippets below. Our side
runs through the `jssyntax_tool` driver built with the C++ tests.
"""

import json
import os
import shutil
import subprocess
import tempfile

import pytest

from repo_paths import ORACLES, TESTDATA, build_dir, corpus_dir

CORPUS = os.path.join(TESTDATA, "test262-parser-tests")
TOOL = os.path.join(build_dir(), "tests", "cpp", "jssyntax", "jssyntax_tool")
NODE = shutil.which("node")

pytestmark = pytest.mark.skipif(NODE is None, reason="node is not installed: differential tests need it")

# Inputs (corpus paths or snippets) where the reference tool is wrong and this layer is right,
# with the reason.
ORACLE_ERROR_FLAG_MISTAKES = {
    "(class { static { (() => arguments) } })": "acorn misses `arguments` inside an arrow in a "
    "static block; the arrow does not shield it",
    "class A { static { function b() {} function b() {} } }": "acorn refuses repeated functions at "
    "the top of a static block; there they are var-scoped (not lexically declared), as in a "
    "function body",
    "{}\nawait /=/": "acorn scans `/=` after a top-level `await` as an operator; in a module "
    "`await` begins an AwaitExpression, so a regular expression follows",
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
    "class A { static { function b() {} function b() {} } }",
    "{}\nawait /=/",
]

# Corner cases of the grammar and the early errors, one program per block.
EDGE_CASES = r"""
async
function f(){}
----
({async
foo(){}})
----
x = {async *[a](){}}
----
class A { static async
 m(){} }
----
class A { 'use strict'; }
----
a => {}
(1)
----
let
x = 1
----
function* g(){ yield
/a/g }
----
for (let [a] of b);
----
for (x of async);
----
for (async of => {}; ;);
----
new a.b?.c
----
a?.b++
----
delete a?.b
----
import.meta = 1
----
function f(){ new.target = 1 }
----
({a} += 1)
----
[a] += 1
----
(a) += 1
----
((a)) => 1
----
(a, b,) => 1
----
(,) => 1
----
(...a, b) => 1
----
async (...a,) => 1
----
async(a, b); async(...a)
----
async ()
 => 1
----
x = async
(a) => 1
----
({ __proto__: 1, __proto__ })
----
class A { [x] = 1; static [y]; #z; static #w = 1; 'a' = 2; 1 = 3 }
----
class A { static prototype }
----
class A { static "prototype"(){} }
----
class A { static ["prototype"] = 1 }
----
class A { get #x(){} #x; }
----
class A { static get #x(){} static set #x(v){} }
----
class A extends B { x = super(); }
----
class A { x = super.y; }
----
class A { constructor(){ class B extends A { constructor(){ super(); } } } }
----
function f(){ class A { [super.x](){} } }
----
({ m(){ return { [super.x]: 1 } } })
----
class A { [arguments] = 1 }
----
class A { x = class { [arguments] } }
----
label: { label2: for(;;) { continue label; } }
----
a: b: for(;;) continue a;
----
a: { } a: { }
----
switch (x) { case 1: function f(){} case 2: function f(){} }
----
if (a) ; else function f(){}
----
while (0) label: function f(){}
----
export default class {}
----
export default (class {})
----
export default async () => {}
----
export default function* () {}
----
export { default } from 'x'
----
export { default as x } from 'y'
----
export { x as default }; var x
----
import { "a b" as c } from 'x'
----
import * as x, { y } from 'z'
----
export default let x
----
export async
function f(){}
----
export const { a, b: [c] } = d; export { a }
----
await: 1
----
({ await })
----
({ await: 1 })
----
x.await
----
class await {}
----
function* g(){ yield
* 1 }
----
(async function await(){})
----
(function* yield(){})
----
a ?? b ?? c
----
typeof a ** b
----
++a ** b; a++ ** b
----
class A { #x; m(){ #x in #x in this } }
----
class A { #x; m(){ return #x in this in that } }
----
if (a) /b/.test(c)
----
a = b
/c/d
----
let [a, ...b,] = c
----
({...a,} = b)
----
({...a, b} = c)
----
[...a = 1] = b
----
(a?.b) = 1
----
'\u{}'
----
00n
----
0_0
----
1e1_0; 0x1_2n; 1_000n; 0n
----
5..toString(); 5 .toString()
----
var \u{1d49c}
----
var \u{1F600}
----
 #!x
----
a
-->b
----
function f(a, ...b = []) {}
----
function f(...[a, b]) {}
----
({ set a([b]) {} })
----
({ set a(b = 1) {} })
----
class A { static m() { super.x } }
----
({ get a() { super.x } })
----
x = function() { super.x }
----
(class { static { super.x } })
----
(class { static { await } })
----
(class { static { (() => arguments) } })
----
(class { static { function f() { arguments } } })
----
(class { static { break; } })
----
a: (class { static { break a; } })
----
for (;;) (class { static { continue; } })
----
function f() { (class { [new.target] }) }
----
(class { [new.target] })
----
(class { x = new.target })
----
{ let x; } var x;
----
function f() { let x; var x; }
----
function f(x) { { var x; } }
----
function f(x) { let y; { var y; } }
----
try {} catch (x) { { var x; } }
----
try {} catch ([x]) { { var x; } }
----
try {} catch (x) { function x(){} }
----
try {} catch (x) { { function x(){} } }
----
label: let
x
----
for (const x in y) { var x; }
----
for (var x in y) { let x; }
----
for (let x of y) { var y; }
----
var undefined; let NaN;
----
export function f(){}; export { f as g, f as h };
----
export { f }; export function f(){}
----
export { f as default }; export default 1
----
import { a } from 'x'; export { a }
----
x = { get: 1, set: 2, async: 3, static: 4, await: 5 }
----
x = { get, set, async, static }
----
x = { if: 1, class: 2, function: 3 }
----
x = { if }
----
class A { static async *#m() {} static get [a]() {} set 'b'(c) {} }
----
(a, b) => { "use strict"; }
----
(a = 1) => { "use strict"; }
----
function f() { "use strict"; 010 }
----
function f() { "\07"; "use strict"; }
----
o = { a() { "use strict" }, b: 1 }
----
x = a ? b => c : d => e
----
x = a ? (b) : c => d
----
x = (a) ? b : c
----
a = { b: c } = d
----
[a = 1, [b] = [2], {c} = {}] = e
----
({ a: [b, { c }] = [] } = d)
----
for ([a, b] of c);
----
for ({a, b} in c);
----
for ([a = 1] in c);
----
for (a = 1 in c);
----
for (let [a = b in c] of d);
----
for (x in y = 1);
----
for (var [a] = 1;;);
----
for (let a = b in c;;);
----
for ((x) of y);
----
for ((x = 1) of y);
----
for (let.x of y);
----
`${a}` `${b}`
----
a`${b}` `c`
----
f?.()?.[0]?.b
----
new f?.()
----
super.x
----
x = { ...a, ...b }
----
x = [...a, ...b,]
----
x = [,,]
----
f(...a, ...b,)
----
f(,)
----
new.target
----
function f() { return new.target?.x }
----
(function () { "use strict"; with (a) {} })
----
/(?<a>.)\k<a>/u
----
/\p{Lu}/v
----
/[\p{Lu}&&\p{Ll}]/v
----
/[[a-z]--[aeiou]]/v
----
/\P{Basic_Emoji}/v
----
/(?<=a)b/; /(?<!a)b/
----
/a{1,3}?/u
----
/\cA\ca/u
----
/[\cA]/u
----
/[\c_]/
----
/\1(a)/
----
/(?:)/
----
//
----
/=/; a /= 2
----
x = y / z / w
----
x = /a/ / /b/
----
class A { static x = 1; static { this.y = A.x; } }
----
class A { 'constructor' = 1 }
----
class A { ['constructor'] = 1 }
----
class A { static constructor() {} }
----
class A { static constructor = 1 }
----
class A { get constructor() {} }
----
class A { #a = 1; static #b() { return #a in this } }
----
class A { m() { delete this?.#a } #a }
----
class A { #a; m() { return this?.#a } }
----
class A { #a; m() { return this?.b.#a } }
----
class A { #a; m() { return super.#a } }
----
a?.#b
""".strip("\n").split("\n----\n")


def _catch_blocks():
    """Catch clauses whose parameter is declared again in their block: every kind of
    declaration of the name, in loop heads and nested blocks and functions, under simple and
    destructured parameters."""
    params = ["e", "[e]", "{ e }", "{ a: e = 1 }", "[, ...e]"]
    declarations = [
        "var e;", "var [e] = z;", "let e;", "const e = 1;", "function e() {}", "class e {}",
        "for (var e in z);", "for (var e of z);", "for (var { e } of z);", "for (var e;;);",
        "for (let e of z);", "for (const e in z);", "for await (var e of z);",
        "for await (let e of z);", "label: for (var e of z) continue label;",
    ]
    # Where the declaration stands inside the catch block (@ for it).
    places = [
        "@", "{ { @ } }", "if (c) @", "while (c) { @ }", "try { @ } catch (f) {}",
        "try {} catch (e) { @ }", "function g() { @ }", "async function g() { @ }",
        "() => { @ }", "async () => { { @ } }",
    ]
    for param in params:
        for declaration in declarations:
            for place in places:
                body = place.replace("@", declaration)
                yield f"try {{ t }} catch ({param}) {{ {body} e; w }}"
    # The block of an async function, where every for-await is valid.
    for param in params:
        for declaration in declarations:
            yield f"async function h() {{ try {{}} catch ({param}) {{ {declaration} }} e }}"


CATCH_BLOCKS = list(_catch_blocks())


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
  // Every node's type and span, from a second parse that keeps parentheses as nodes.
  const nodes = [];
  const walk = (n) => {
    if (!n || typeof n.type !== 'string') return;
    nodes.push([n.type, map[n.start], map[n.end]]);
    for (const [k, v] of Object.entries(n)) {
      if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === 'object') walk(v);
    }
  };
  walk(acorn.parse(src, {ecmaVersion: 2024, sourceType: 'module', preserveParens: true}));
  console.log(JSON.stringify({file, ok: true, unresolved: refs, nodes}));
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


def _spans(files):
    return {r["file"]: r for r in map(json.loads, _run_tool("spans", files).splitlines())}


def _key(path):
    return os.path.relpath(path, CORPUS) if path.startswith(CORPUS) else path


def _corpus_files():
    if corpus_dir("test262-parser-tests") is None:
        return []
    files = []
    for d in ("pass", "fail", "early"):
        files += sorted(os.path.join(CORPUS, d, n) for n in os.listdir(os.path.join(CORPUS, d)))
    return files


@pytest.fixture(scope="module")
def snippet_files():
    tmp = tempfile.mkdtemp(prefix="jssyntax-diff-")
    files = {}
    for i, src in enumerate(SNIPPETS + EDGE_CASES + CATCH_BLOCKS):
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


def test_error_flag_matches_acorn(results, snippet_files):
    files, ours, oracle = results
    wrong = []
    for f in files:
        if _key(f) in ORACLE_ERROR_FLAG_MISTAKES or snippet_files.get(f) in ORACLE_ERROR_FLAG_MISTAKES:
            # Keep the listed disagreements honest: they must still disagree.
            assert ours[f]["ok"] != oracle[f]["ok"], f"{_key(f)} no longer differs from acorn"
            continue
        if ours[f]["ok"] != oracle[f]["ok"]:
            name = repr(snippet_files[f]) if f in snippet_files else _key(f)
            wrong.append(f"{name}: ours ok={ours[f]['ok']}, acorn: {oracle[f].get('message', 'ok')}")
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


# Our node kinds under their ESTree names.
ESTREE_TYPE = {
    "IdentifierReference": "Identifier", "BindingIdentifier": "Identifier",
    "IdentifierName": "Identifier", "StringLiteral": "Literal", "NumericLiteral": "Literal",
    "BigIntLiteral": "Literal", "BooleanLiteral": "Literal", "NullLiteral": "Literal",
    "RegExpLiteral": "Literal",
}


def test_spans_match_acorn(results, snippet_files):
    files, ours, oracle = results
    both = [f for f in files if ours[f]["ok"] and oracle[f]["ok"]]
    spans = _spans(both)
    wrong = []
    for f in both:
        # Compared as multisets: the two trees list children in different orders.
        a = sorted((ESTREE_TYPE.get(t, t), s, e) for t, s, e in spans[f]["nodes"])
        b = sorted(map(tuple, oracle[f]["nodes"]))
        if a != b:
            extra = [x for x in a if x not in b][:3]
            missing = [x for x in b if x not in a][:3]
            name = repr(snippet_files[f]) if f in snippet_files else _key(f)
            wrong.append(f"{name}: ours only {extra}, acorn only {missing}")
    assert len(both) > len(SNIPPETS) // 2
    assert not wrong, "\n".join(wrong[:20])


def test_parameter_scope_difference_is_the_language_rule(snippet_files):
    # `b` in the default is not the body's `var b`: the body vars live in their own scope.
    path = next(p for p, s in snippet_files.items() if s == "function f(a = b) { var b; }")
    assert _ours([path])[path]["unresolved"] == [["b", 15, 16]]
