"""Browser snippet and component script analysis: analyze_browser_source,
analyze_component_source and analyze_component_scope_writes."""

import os
import tempfile

import pytest

from velto_core._rust import template_parser as tp

from small_stack import on_small_stack

browser = tp.analyze_browser_source
component = tp.analyze_component_source
scope_writes = tp.analyze_component_scope_writes

EXPRESSION_PREFIX = "async function __velto_browser_expression__() { return (\n"
STATEMENT_PREFIX = "async function __velto_browser_expression__() {\n"
SUFFIX = {"expression": "\n); }", "statement": "\n}"}
PREFIX = {"expression": EXPRESSION_PREFIX, "statement": STATEMENT_PREFIX}


def test_registered_in_order_with_signatures_and_docstrings():
    names = [n for n in tp.__all__ if n.startswith("analyze_")]
    assert names == ["analyze_browser_source", "analyze_component_scope_writes", "analyze_component_source"]
    assert tp.__all__.index("analyze_browser_source") == tp.__all__.index("compile_template") + 1
    docs = {
        browser: ("analyze_browser_source(input, mode)",
                  "Parse one Alpine expression/statement and return exact free identifier ranges."),
        scope_writes: ("analyze_component_scope_writes(input)",
                       "Return direct synchronous `$component` scope writes and their source ranges."),
        component: ("analyze_component_source(input)",
                    "Return detached source facts for runtime `$component` initializers."),
    }
    for fn, (sig, text) in docs.items():
        assert fn.__module__ == "template_parser"
        assert fn.__doc__ == text
        assert fn.__text_signature__ == sig[sig.index("("):]


BROWSER_CASES = [
    # (input, mode, result)
    ("a + b.c", "expression", (True, [("a", 0, 1), ("b", 4, 5)])),
    ("x = 1; x", "statement", (True, [("x", 0, 1), ("x", 7, 8)])),
    ("let y = 1; y", "statement", (True, [])),
    ("await fetch(u)", "expression", (True, [("fetch", 6, 11), ("u", 12, 13)])),
    ("a; b", "expression", (False, [])),
    ("é + x", "expression", (True, [("é", 0, 2), ("x", 5, 6)])),
    ("日本 = 語 + 𝒜", "statement", (True, [("日本", 0, 6), ("語", 9, 12), ("𝒜", 15, 19)])),
    # Declarations of the snippet, the wrapper's own name and its `arguments` bind.
    ("function f(p) { return p + q } class C {} f(C)", "statement",
     (True, [("q", 27, 28)])),
    ("try { t } catch (e) { e; z }", "statement", (True, [("t", 6, 7), ("z", 25, 26)])),
    # A var of a simple catch parameter's name is that parameter, in any loop head too; a
    # destructured parameter or a lexical declaration refuses it.
    ("try {} catch (e) { for (var e of z); e }", "statement", (True, [("z", 33, 34)])),
    ("try {} catch (e) { for await (var e of z); }", "statement", (True, [("z", 39, 40)])),
    ("try {} catch ([e]) { for (var e of z); }", "statement", (False, [])),
    ("try {} catch (e) { for (var e of z); let e; }", "statement", (False, [])),
    ("__velto_browser_expression__(arguments)", "expression", (True, [])),
    ("(v => v + w)(1)", "expression", (True, [("w", 10, 11)])),
    ("{ let s = 1 } s", "statement", (True, [("s", 14, 15)])),
    ("a, b", "expression", (True, [("a", 0, 1), ("b", 3, 4)])),
    ("(a), (b)", "expression", (True, [("a", 1, 2), ("b", 6, 7)])),
    ("a // comment", "expression", (True, [("a", 0, 1)])),
    ("", "statement", (True, [])),
    ("", "expression", (False, [])),
    ("`${a}${a}`", "expression", (True, [("a", 3, 4), ("a", 7, 8)])),
    ("o[k] = o.k", "expression", (True, [("o", 0, 1), ("k", 2, 3), ("o", 7, 8)])),
    # Not one expression or one statement list: text that closes the wrapper itself.
    ("a); } function f() { (b", "expression", (False, [])),
    ("a } function g() {", "statement", (False, [])),
    ("a), (b", "expression", (False, [])),
    ("a) || (b", "expression", (False, [])),
    ("a)(b", "expression", (False, [])),
    ("a) => (b", "expression", (False, [])),
    ("a } {", "statement", (False, [])),
    ("} async function __velto_browser_expression__() {", "statement", (False, [])),
    ("a /*", "expression", (False, [])),
    # Statements are not expressions; syntax and early errors fail.
    ("let q = 1", "expression", (False, [])),
    ("a +", "statement", (False, [])),
    ("let a; let a;", "statement", (False, [])),
    ("with (o) {}", "statement", (False, [])),
    ("break", "statement", (False, [])),
    ("<div/>", "expression", (False, [])),
    ("a\x00", "expression", (False, [])),
]


@pytest.mark.parametrize("text,mode,expected", BROWSER_CASES)
def test_browser_source(text, mode, expected):
    assert browser(text, mode) == expected


def test_browser_records_each_reference_sorted_by_position():
    ok, ids = browser("b + a + b + ab + a", "expression")
    assert ok
    assert ids == [("b", 0, 1), ("a", 4, 5), ("b", 8, 9), ("ab", 12, 14), ("a", 17, 18)]


def test_browser_keyword_arguments_and_result_types():
    ok, ids = browser(mode="statement", input="z")
    assert ok is True
    assert ids == [("z", 0, 1)] and type(ids) is list and type(ids[0]) is tuple


@pytest.mark.parametrize("mode", ["Expression", " expression", "expression ", "", "stmt", "statement\x00"])
def test_unknown_browser_mode(mode):
    with pytest.raises(ValueError) as e:
        browser("a", mode)
    assert str(e.value) == f"unknown browser analysis mode: {mode}"


def test_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'input': 'int' object cannot be cast as 'str'$"):
        browser(1, "expression")
    with pytest.raises(TypeError, match=r"^argument 'mode': "):
        browser("a", None)
    for fn in (component, scope_writes):
        with pytest.raises(TypeError, match=r"^argument 'input': "):
            fn(b"x")
        with pytest.raises(TypeError):
            fn()
    with pytest.raises(TypeError):
        browser("a")
    # A str that has no UTF-8 form raises the encoding error unchanged.
    for call in (lambda: browser("\ud800", "expression"), lambda: browser("a", "\ud800"),
                 lambda: component("\ud800"), lambda: scope_writes("\ud800")):
        with pytest.raises(UnicodeEncodeError):
            call()


COMPONENT = "$component(({ scope, props }) => { scope.count = props.start + offset; })"


def test_component_source_main_example():
    assert component(COMPONENT) == (
        True,
        [("offset", 63, 69)],
        [("scope", "scope", 14, 19, [(35, 40)]), ("props", "props", 21, 26, [(49, 54)])],
        [("count", 41, 46, 49, 69)],
    )
    assert COMPONENT[41:46] == "count" and COMPONENT[49:69] == "props.start + offset"
    assert scope_writes(COMPONENT) == [("count", 41, 46, 49, 69)]
    assert scope_writes(input=COMPONENT) == [("count", 41, 46, 49, 69)]


def writes(src):
    """Scope writes as (name, key text, value text)."""
    b = src.encode()
    return [(n, b[ks:ke].decode(), b[vs:ve].decode()) for n, ks, ke, vs, ve in scope_writes(src)]


WRITE_CASES = [
    ("$component(function ({ scope }) { scope.x = 1; })", [("x", "x", "1")]),
    ("$component(({ scope: s }) => { s.x = 1; })", [("x", "x", "1")]),
    ("$component(({ scope = {} }) => { scope.x = 1; })", [("x", "x", "1")]),
    ("$component(({ scope: s = {} = {} }) => { s.x = 1; })", [("x", "x", "1")]),
    ("$component(({ scope }) => { p.then(() => { scope.x = 1; }); })", []),
    ('$component({ init({ scope }) { scope["a-b"] = 2; } })', [("a-b", '"a-b"', "2")]),
    ("$component({ init: function ({ scope }) { scope[`t`] = 3; } })", [("t", "`t`", "3")]),
    ("$component({ init: { init: ({ scope }) => { scope.deep = 1 } } })", [("deep", "deep", "1")]),
    ("$component({ ['init']: ({ scope }) => scope.e = 1 })", [("e", "e", "1")]),
    ("$component({ init: ({ scope }) => { scope.a = 1 }, other: ({ scope }) => { scope.b = 1 } })",
     [("a", "a", "1")]),
    ("$component({ init: ({ scope }) => { scope.a = 1 }, init() { arguments; } })", [("a", "a", "1")]),
    ("$component(({ scope }) => scope.expr = 5)", [("expr", "expr", "5")]),
    ("$component((({ scope }) => { scope.p = 1 }))", [("p", "p", "1")]),
    # The reassignment cut: writes from the first `scope = ...` on are dropped.
    ("$component(({ scope }) => { scope.a = 1; scope = {}; scope.b = 2; })", [("a", "a", "1")]),
    ("$component(({ scope }) => { scope.a = 1; (scope) = {}; scope.b = 2; })", [("a", "a", "1")]),
    ("$component(({ scope }) => { scope.b = 2; if (x) { scope = y; } scope.a = 1; })", [("b", "b", "2")]),
    ("$component(({ scope }) => { scope += x; scope.a = 1; })", [("a", "a", "1")]),
    ("$component(({ scope }) => { scope ??= x; scope.a = 1; })", [("a", "a", "1")]),
    ("$component(({ scope }) => { (() => { scope = 1 })(); scope.a = 1; })", [("a", "a", "1")]),
    # Chained writes record each; equal writes at different places are all kept.
    ("$component(({ scope }) => { scope.a = scope.b = 1; })", [("a", "a", "scope.b = 1"), ("b", "b", "1")]),
    ("$component(({ scope }) => { scope.a = 1; scope.a = 1; })", [("a", "a", "1"), ("a", "a", "1")]),
    # Only plain `=` onto a direct member with a static key.
    ("$component(({ scope }) => { scope.a += 1; scope.b++; delete scope.c; [scope.d] = [1]; "
     "({ e: scope.e } = o); scope.f.g = 1; scope[k] = 1; scope[1] = 1; scope[`x${y}`] = 1; "
     "scope.h ||= 1; (scope.i) = 1; })", []),
    ("$component(({ scope }) => { const s2 = scope; s2.x = 1; })", []),
    ("$component(({ scope }) => { (scope).w = 1; })", [("w", "w", "1")]),
    ("class K { #x; m() { $component(({ scope }) => { scope.#x = 1; scope.y = 2 }) } }",
     [("y", "y", "2")]),
    # Shadowing hides the scope object.
    ("$component(({ scope }) => { { let scope = {}; scope.a = 1; } scope.b = 2; })", [("b", "b", "2")]),
    ("$component(({ scope }) => { function f(scope) { scope.a = 1 } scope.b = 2 })", [("b", "b", "2")]),
    ("$component(({ scope }) => { try {} catch (scope) { scope.a = 1 } })", []),
    # Walked into: class static blocks and field initializers, computed keys, `extends`,
    # call arguments; not into methods, accessors or nested functions.
    ("$component(({ scope }) => { class A extends (scope.ext = B) { static { scope.st = 1 } "
     "f = scope.fld = 2; [scope.key = 'k']() { scope.m = 1 } get g() { scope.g = 1 } } })",
     [("ext", "ext", "B"), ("st", "st", "1"), ("fld", "fld", "2"), ("key", "key", "'k'")]),
    ("$component(({ scope }) => { o = { m() { scope.m = 1 }, get g() { return scope.g = 1 }, "
     "[scope.c = 1]: 2 }; f(scope.arg = 1) })", [("c", "c", "1"), ("arg", "arg", "1")]),
    # Object.assign with an object literal written directly as second argument.
    ('$component(({ scope }) => { Object.assign(scope, { a: 1, b, ...rest, ["c"]: 3, m() {}, '
     "get g() { return 1 }, [k]: 4, 5: 6 }) })",
     [("a", "a", "1"), ("b", "b", "b"), ("c", '"c"', "3"), ("m", "m", "() {}"),
      ("g", "g", "() { return 1 }"), ("5", "5", "6")]),
    ("$component(({ scope }) => { Object.assign(scope, ({ a: 1 })) })", []),
    ("$component(({ scope }) => { Object.assign(scope, x, { a: 1 }) })", []),
    ("$component(({ scope }) => { Object.assign(...scope, { a: 1 }) })", []),
    ("$component(({ scope }) => { Object.assign(scope) })", []),
    ("$component(({ scope }) => { Object.assign(s2, { a: 1 }) })", []),
    ("$component(({ scope }) => { Object.merge(scope, { a: 1 }) })", []),
    ('$component(({ scope }) => { Object["assign"](scope, { a: 1 }, { b: 2 }) })', [("a", "a", "1")]),
    ("$component(({ scope }) => { (Object)[`assign`]((scope), { a: 1 }) })", [("a", "a", "1")]),
    ("$component(({ scope }) => { Object?.assign?.(scope, { a: 1 }) })", [("a", "a", "1")]),
    # `Object` is matched by name, even when shadowed.
    ("$component(({ scope }) => { const Object = { assign() {} }; Object.assign(scope, { a: 1 }) })",
     [("a", "a", "1")]),
    ("$component(({ scope }) => { Object.assign(scope, { a: scope.b = 1 }) })",
     [("a", "a", "scope.b = 1"), ("b", "b", "1")]),
    # No scope binding, no writes.
    ("$component(({ props }) => { scope.x = 1 })", []),
    ("$component(({ scope: { a } }) => { a.x = 1 })", []),
    ("$component(({ ['scope']: s }) => { s.x = 1 })", [("x", "x", "1")]),
    ("$component(({ [scope]: s }) => { s.x = 1 })", []),
    ("$component(({ scope, scope: t }) => { scope.x = 1; t.y = 2 })", [("x", "x", "1")]),
    ("$component(({ scope } = {}) => { scope.x = 1 })", []),
    ("$component(scope => { scope.x = 1 })", []),
    ("$component(function (a, { scope }) { scope.x = 1 })", []),
    # Which calls count.
    ("const $component = f; $component(({ scope }) => { scope.x = 1 })", []),
    ("import { $component } from 'm'; $component(({ scope }) => { scope.x = 1 })", []),
    ("function g($component) { $component(({ scope }) => { scope.x = 1 }) }", []),
    ("$component(...args)", []),
    ("$Component(({ scope }) => { scope.x = 1 })", []),
    ("new $component(({ scope }) => { scope.x = 1 })", []),
    ("($component)(({ scope }) => { scope.x = 1 })", [("x", "x", "1")]),
    ("$component?.(({ scope }) => { scope.x = 1 })", [("x", "x", "1")]),
    ("$component(({ scope }) => { scope.a = 1 }, ({ scope }) => { scope.b = 1 })", [("a", "a", "1")]),
    ("f(() => $component(({ scope }) => { scope.n = 1 }))", [("n", "n", "1")]),
    ("$component(({ scope }) => { $component(({ scope: s }) => { s.in = 1 }); scope.out = 2 })",
     [("in", "in", "1"), ("out", "out", "2")]),
    ("$component(f)", []),
    ("$component(class { init({ scope }) { scope.x = 1 } })", []),
    # Calls and writes deep inside other code, and a callee spelled with an escape.
    ("if (a) { for (;;) { x = [y, { k: () => $component(({ scope }) => { if (b) { scope.d = 1 } }) }] } }",
     [("d", "d", "1")]),
    ("\\u0024component(({ scope }) => { scope.x = 1 })", [("x", "x", "1")]),
    ("$component(({ scope: s }) => { g(s); t = () => { s.no = 1 }; s.yes = 2 })", [("yes", "yes", "2")]),
]


@pytest.mark.parametrize("src,expected", WRITE_CASES)
def test_scope_writes(src, expected):
    assert writes(src) == expected
    ok, _, _, from_facts = component(src)
    assert ok and from_facts == scope_writes(src)


def facts(src):
    """Initializer facts as (key, local, binding text, [reference texts])."""
    b = src.encode()
    ok, _, found, _ = component(src)
    assert ok
    return [(k, local, b[s:e].decode(), [b[rs:re].decode() for rs, re in refs])
            for k, local, s, e, refs in found]


FACT_CASES = [
    ("$component(({ props: { a }, b = 1, c: d = 2, ...rest }) => a + b + d + rest)",
     [("b", "b", "b", ["b"]), ("c", "d", "d", ["d"])]),
    ("$component(({ props = {} }) => props)", [("props", "props", "props", ["props"])]),
    ("$component(([a]) => a)", []),
    ("$component(p => p)", []),
    ("$component(() => 1)", []),
    ("$component(({ [k]: v, 'q': w, 1: x }) => v + w + x)", [("q", "w", "w", ["w"]), ("1", "x", "x", ["x"])]),
    # References resolve through the binding's symbol: shadowing inside is not a use.
    ("$component(({ props }) => { props; { let props; props } (props) => props; props })",
     [("props", "props", "props", ["props", "props"])]),
    # Sorted by binding position across initializers.
    ("$component(({ b }) => b); $component(({ a }) => a)",
     [("b", "b", "b", ["b"]), ("a", "a", "a", ["a"])]),
    # An initializer in a default is found after the outer parameters but lies between them.
    ("$component(({ a = $component(({ b }) => b), c }) => a + c)",
     [("a", "a", "a", ["a"]), ("b", "b", "b", ["b"]), ("c", "c", "c", ["c"])]),
]


@pytest.mark.parametrize("src,expected", FACT_CASES)
def test_initializer_facts(src, expected):
    assert facts(src) == expected


def free(src):
    b = src.encode()
    ok, ids, _, _ = component(src)
    assert ok
    for name, s, e in ids:
        assert b[s:e].decode() == name
    return [name for name, _, _ in ids]


FREE_CASES = [
    ("x + y", []),
    ("$component(() => { x })", ["x"]),
    ("u; $component(() => { u; v }); v", ["u", "v"]),
    ("$component(({ a = d }) => { let l; l; e })", ["d", "e"]),
    ("$component({ init() { i }, other() { o } }); ", ["i"]),
    ("$component(() => { $component(() => inner) })", ["$component", "inner"]),
    ("function $component(x) {} $component(() => { w })", []),
    ("let z; $component(() => z + 𝒜 + é)", ["𝒜", "é"]),
]


@pytest.mark.parametrize("src,expected", FREE_CASES)
def test_free_identifiers_only_inside_initializers(src, expected):
    assert free(src) == expected


def test_non_ascii_offsets_are_bytes():
    src = "// é𝒜\n$component(({ scope }) => { scope.ü = ñ })"
    b = src.encode()
    ok, ids, found, ws = component(src)
    assert ok
    assert [(n, b[s:e].decode()) for n, s, e in ids] == [("ñ", "ñ")]
    assert ws[0][0] == "ü" and b[ws[0][1]:ws[0][2]].decode() == "ü"
    assert found[0][2] == b.index(b"scope")


def test_failure_results():
    for src in ("$component(({ scope }) => { scope.x = 1 ", "let a; let a; $component(() => x)",
                "with (a) {}", "\x00", "$component(({ scope }) => { scope.x = 1 }); export { nope }"):
        assert component(src) == (False, [], [], [])
        assert scope_writes(src) == []
    assert component("") == (True, [], [], [])
    assert component("x; y()") == (True, [], [], [])


PARAMETER_FORMS = [
    "({}) => p0",
    "function f({}) {{}}",
    "({{{}}}) => p0",
    "([{}]) => p0",
    "(q, [{{r: {}}}]) => q",
]


@pytest.mark.parametrize("form", PARAMETER_FORMS)
@pytest.mark.parametrize("count", [3, 300])
def test_parameter_lists_refuse_a_repeated_name(form, count):
    # Short and long lists alike; the repeat comes last, or nowhere.
    names = [f"p{i}" for i in range(count)]
    for repeat, ok in ((f"p{count - 1}", False), ("z", True)):
        params = form.format(", ".join(names + [repeat]))
        src = "$component(({ scope }) => { scope.x = 1; const g = " + params + "; })"
        writes = [("x", 34, 35, 38, 39)] if ok else []
        assert component(src)[0] is ok and component(src)[3] == writes, params[:40]
        assert scope_writes(src) == writes
        assert browser("g = " + params, "statement")[0] is ok


def _names(prefix, count, sep=", "):
    return sep.join(f"{prefix}{i}" for i in range(count))


# Name checks of the script layer, on few and on many names: (text, refused) pairs built for a
# count, each statement text analysed as a browser snippet and inside a component's function.
NAME_CHECKS = {
    "private fields": lambda n: [
        ("class A { " + _names("#p", n, "; ") + "; }", False),
        ("class A { " + _names("#p", n, "; ") + f"; #p{n - 1}; }}", True),
        ("class A { " + _names("#p", n, "; ") + "; #p0() {} }", True),
    ],
    "private accessors": lambda n: [
        ("class A { " + " ".join(f"get #p{i}() {{}} set #p{i}(v) {{}}" for i in range(n)) + " }", False),
        ("class A { " + " ".join(f"get #p{i}() {{}} set #p{i}(v) {{}}" for i in range(n)) + " get #p0() {} }",
         True),
        ("class A { " + " ".join(f"get #p{i}() {{}} static set #p{i}(v) {{}}" for i in range(n)) + " }", True),
    ],
    "private uses": lambda n: [
        ("class A { m() { " + _names("this.#p", n, "; ") + "; } " + _names("#p", n, "; ") + "; }", False),
        ("class A { " + _names("#p", n, "; ") + "; m() { class B { k() { " + _names("this.#p", n, "; ")
         + "; } } } }", False),
        ("class A { " + _names("#p", n, "; ") + "; m() { class B { k() { " + _names("this.#p", n, "; ")
         + f"; this.#p{n}; }} }} }} }}", True),
    ],
    "catch patterns": lambda n: [
        ("try {} catch ({" + _names("c", n) + "}) {}", False),
        ("try {} catch ([" + _names("c", n) + "]) {}", False),
        ("try {} catch ({" + _names("c", n) + ", c0}) {}", True),
        ("try {} catch ([" + _names("c", n) + f", c{n - 1}]) {{}}", True),
    ],
    "vars in deep blocks": lambda n: [
        ("{" * 40 + _names("var v", n, "; ") + ";" + "}" * 40 + " { let v0; }", False),
        ("{ let v0; " + "{" * 40 + _names("var v", n, "; ") + ";" + "}" * 40 + " }", True),
        ("{ " + "{" * 40 + _names("var v", n, "; ") + ";" + "}" * 40 + f" let v{n - 1}; }}", True),
    ],
    "labels": lambda n: [
        ("".join(f"l{i}: {{ " for i in range(n)) + _names("break l", n, "; ") + ";" + " }" * n, False),
        ("".join(f"l{i}: {{ " for i in range(n)) + "l0: ;" + " }" * n, True),
        ("".join(f"l{i}: {{ " for i in range(n)) + "continue l0;" + " }" * n, True),
    ],
}


@pytest.mark.parametrize("kind", NAME_CHECKS)
@pytest.mark.parametrize("count", [1, 16, 17, 200])
def test_name_checks_at_every_size(kind, count):
    for text, refused in NAME_CHECKS[kind](count):
        assert browser(text, "statement")[0] is not refused, text[:60]
        src = "$component(({ scope }) => { scope.x = 1; " + text + " })"
        writes = [] if refused else [("x", 34, 35, 38, 39)]
        assert component(src)[0] is not refused and component(src)[3] == writes, text[:60]
        assert scope_writes(src) == writes


# Hostile nesting, run on a 256 KiB thread: every function must answer with its failure
# result, not crash.
HOSTILE = [
    ("(", "a", ")"),
    ("[", "a", "]"),
    ("{a: ", "1", "}"),
    ("x => ", "1", ""),
    ("function f() { ", "", " }"),
    ("(function () { return ", "1", " })"),
    ("class A { m() { ", "", " } }"),
    ("class A { static { ", "", " } }"),
    ("({ m() { ", "", " } })"),
    ("{ ", "", " }"),
    ("if (a) ", ";", ""),
    ("a = ", "1", ""),
    ("!", "a", ""),
    ("a ? b : ", "c", ""),
    ("`${", "a", "}`"),
    ("f(", "a", ")"),
    ("[", "a", "] = b"),
    ("/(", "a", ")/"),
    ("/[", "a", "]/v"),
    ("$component({ init: ", "() => 1", " })"),
    ("$component(() => ", "1", ")"),
    ("$component(({ scope }) => { scope.a = ", "1", " })"),
]


def nest(open_, inner, close, depth):
    return open_ * depth + inner + close * depth


@pytest.mark.parametrize("open_,inner,close", HOSTILE)
def test_hostile_nesting_on_a_small_stack(open_, inner, close):
    text = nest(open_, inner, close, 100_000)

    def run():
        return (browser(text, "expression"), browser(text, "statement"), component(text),
                scope_writes(text))

    assert on_small_stack(run) == ((False, []), (False, []), (False, [], [], []), [])


def test_deep_regexp_inside_the_deepest_brackets_on_a_small_stack():
    # The regexp checker's own budget comes on top of the parser's: both at once still fit.
    groups = "/" + "(" * 100_000 + "a" + ")" * 100_000 + "/"
    classes = "/[" + "[a--" * 50_000 + "a" + "]" * 50_000 + "]/v"
    for depth in (150, 210, 218):
        for regexp in (groups, classes):
            text = "(" * depth + regexp + ")" * depth
            assert on_small_stack(lambda: (browser(text, "statement"), component(text))) == (
                (False, []), (False, [], [], []))


@pytest.mark.parametrize("open_,inner,close", HOSTILE)
def test_moderate_nesting_answers_alike_on_a_small_stack(open_, inner, close):
    text = nest(open_, inner, close, 25)

    def run():
        return (browser(text, "expression"), browser(text, "statement"), component(text))

    assert on_small_stack(run) == run()


def test_long_flat_chains_are_not_nesting():
    chain = "a" + ".b(c)" * 30_000 + " + d" * 30_000
    ok, ids = browser(chain, "expression")
    assert ok and len(ids) == 1 + 30_000 + 30_000
    src = "$component(({ scope }) => { scope.x = " + chain + " })"
    ok, ids, _, ws = component(src)
    assert ok and len(ids) == 60_001 and len(ws) == 1


# Free identifiers of browser snippets against eslint-scope's unresolved references of the
# same wrapped text (through the differential harness of the JavaScript layer).
ORACLE_SNIPPETS = [
    ("a + b.c", "expression"),
    ("x = 1; x", "statement"),
    ("let y = 1; y", "statement"),
    ("await fetch(u)", "expression"),
    ("é + x", "expression"),
    ("items.filter(i => i.done && !hidden).length", "expression"),
    ("open = !open; $dispatch('toggle', { open })", "statement"),
    ("const { a, b: [c] = d } = e; a + c + f", "statement"),
    ("async () => { for await (const x of xs) use(x) }", "expression"),
    ("class K extends Base { #p = q; m() { return this.#p + K + r } }; new K()", "statement"),
    ("try { risky() } catch ({ message = fallback }) { log(message) }", "statement"),
    ("function inner(p = dflt) { var v; return p + v + arguments.length } inner()", "statement"),
    ("label: for (const k in obj) { if (k) continue label; count++ }", "statement"),
    ("tag`x${a}y${`${b}`}` ?? c?.d?.[e]?.(f)", "expression"),
    ("switch (s) { case t: let u = 1; u; break; default: w }", "statement"),
    ("({ [key]: value, method() { return this.m + n }, get g() { return h } })", "expression"),
    ("__velto_browser_expression__.name + arguments[0]", "expression"),
    ("(function named() { return named + outer })()", "expression"),
    ("{ function hoisted() {} } hoisted()", "statement"),
    ("x ??= y; z ||= 1; typeof undeclared", "statement"),
]


def test_free_identifiers_match_eslint_scope():
    from test_jssyntax_differential import NODE, _run_oracle
    if NODE is None:
        pytest.skip("node is not installed: the comparison needs it")
    tmp = tempfile.mkdtemp(prefix="script-analysis-diff-")
    files = {}
    try:
        for i, (text, mode) in enumerate(ORACLE_SNIPPETS):
            path = os.path.join(tmp, f"snippet{i:02d}.js")
            with open(path, "w", encoding="utf-8") as f:
                f.write(PREFIX[mode] + text + SUFFIX[mode])
            files[path] = (text, mode)
        oracle = _run_oracle(list(files))
    finally:
        for path in files:
            os.unlink(path)
        os.rmdir(tmp)
    wrong = []
    for path, (text, mode) in files.items():
        assert oracle[path]["ok"], f"{text!r}: {oracle[path].get('message')}"
        p = len(PREFIX[mode].encode())
        n = len(text.encode())
        expected = sorted({(name, s - p, e - p) for name, s, e in oracle[path]["unresolved"]
                           if s >= p and e <= p + n and s < e}, key=lambda r: (r[1], r[2], r[0]))
        ok, ours = browser(text, mode)
        if not ok or ours != expected:
            wrong.append(f"{text!r}:\n  ours   {ours}\n  oracle {expected}")
    assert not wrong, "\n".join(wrong)


def test_calls_made_by_a_collection_while_the_result_is_built():
    # A collection (and whatever its callbacks run) can start at any object the call makes;
    # a call made from there must not disturb the one under way.
    import gc

    one = "$component(({ scope, props }) => { scope.a = props.b + c; Object.assign(scope, { d }) });\n"
    src, other = one * 30, "$component(({ scope }) => { scope.zz = q });\n" * 7
    expected = (tp.analyze_component_source(src), tp.analyze_component_scope_writes(src))
    nested = []

    def callback(phase, info):
        if phase == "start" and len(nested) < 200:
            nested.append(tp.analyze_component_source(other))
            nested.append(tp.analyze_component_scope_writes(other))

    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1)
    try:
        got = (tp.analyze_component_source(src), tp.analyze_component_scope_writes(src))
    finally:
        gc.callbacks.remove(callback)
        gc.set_threshold(*threshold)
    assert nested and got == expected
