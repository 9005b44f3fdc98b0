"""Evaluates rewritten expressions with small sandbox stand-ins and compares the results
with plain evaluation of the original text."""

import builtins
import json
import random
import re
import subprocess
import sys

import pytest

from velto_core._rust import safe_eval as _submodule

safe_eval = _submodule.safe_eval

_CONVERSIONS = {None: lambda x: x, "r": repr, "s": str, "a": ascii}


def _spec_text(spec):
    if isinstance(spec, tuple):
        text, *values = spec
        return text.format(*values)
    return spec


def make_sandbox(context, source):
    log = []

    def variable(ctx, src, pos, name):
        assert ctx is context and src is source
        assert source[pos[0]:pos[1]] == name
        log.append(name)
        if name in ctx:
            return ctx[name]
        return getattr(builtins, name)

    def call(ctx, src, pos, func, *args, **kwargs):
        return func(*args, **kwargs)

    def attribute(ctx, src, pos, obj, name):
        return getattr(obj, name)

    def subscript(ctx, src, pos, obj, key):
        return obj[key]

    def slice_(ctx, src, pos, lower, upper, step):
        return builtins.slice(lower, upper, step)

    def assign(ctx, src, pos, name, value):
        ctx[name] = value
        return value

    def format_(ctx, src, pos, template, *fields):
        # A str.format template: fields take the "{}" places in order.
        return template.format(*(builtins.format(_CONVERSIONS[conversion](value), _spec_text(spec))
                                 for value, conversion, spec in fields))

    def template(ctx, src, pos, *items):
        return items

    def interpolation(ctx, src, pos, value, expression, conversion, spec):
        return (value, expression, conversion, spec)

    names = {
        "context": context, "source": source, "variable": variable, "call": call,
        "attribute": attribute, "subscript": subscript, "slice": slice_, "assign": assign,
        "format": format_, "template": template, "interpolation": interpolation,
    }
    return names, log


class Obj:
    attr = 7

    def method(self, a, b=2):
        return a * 10 + b


class Spec:
    """Formats as the format specification it is given."""

    leak = "leaked"

    def __format__(self, spec):
        return spec


def fresh_values():
    return {
        "spec": Spec(),
        "a": 3, "b": 4, "items": [5, 0, 2, 8], "obj": Obj(), "m": {"k": 1, "j": 2},
        "name": "Ann", "price": 3.14159, "w": 8, "pairs": [(1, 2), (3, 4)], "text": "hello",
        "kw": {"b": 9}, "args": [1], "x": [1, 2, 3], "f": lambda *p, **k: (p, sorted(k.items())),
    }


CASES = [
    "a + b * 2",
    "a if a > b else b",
    "not a or b and a",
    "-a ** 2 // 3 % 5",
    "a < b <= 4 != 5",
    "obj.attr + obj.method(1) + obj.method(a, b=b)",
    "items[1:3] + items[::2] + items[a:]",
    "items[-1]",
    "m['k'] + len(m)",
    "{**m, 'z': a}",
    "{a, b, *items}",
    "[*items, *x]",
    "(a, b, (1, 2))",
    "(q := a + 1) + q",
    "[i * 2 for i in items if i]",
    "{k: v for k, v in m.items()}",
    "{i % 3 for i in items}",
    "sum(i for i in items)",
    "[(i, j) for i in range(3) for j in range(i) if j < a]",
    "[x for x in x]",
    "(lambda p, *r, k=a, **kk: p + k + len(r) + len(kk))(1, 2, k=5)",
    "lambda: a",
    "f(*args, **kw)",
    "f(1, *args, z=2, **kw)",
    "f'Hello {name!r:>10} {price:.2f} {{literal}}'",
    "f'{price:>{w}.{a}f}|'",
    "'a' f'{b}' 'c'",
    "f'{text!s}{text!a}'",
    "f'{{}}{a}'",
    "'{' f'{{x}} {a}}}' '}'",
    "f'{spec:\\x7b.leak\\x7d{w}}'",
    "f'{ {a: b}[a] }'",
    "text.upper().replace('L', 'x')",
    "b'bytes' + b'x'",
    "..., None, True",
    "[[i for i in range(j)] for j in range(a)]",
]


@pytest.mark.parametrize("expr", CASES)
def test_rewritten_expression_evaluates_like_the_original(expr):
    expected = eval(expr, fresh_values())
    context = fresh_values()
    names, _ = make_sandbox(context, expr)
    got = eval(safe_eval(expr), names)
    if callable(expected):
        assert callable(got)
    else:
        assert got == expected


def test_bare_names_never_reach_the_builtins():
    # `[eval for eval in [eval]]`: the iterable's `eval` is the sandbox's, not the builtin.
    expr = "[eval for eval in [eval]]"
    context = {"eval": "sandboxed"}
    names, log = make_sandbox(context, expr)
    assert eval(safe_eval(expr), {"__builtins__": {}, **names}) == ["sandboxed"]
    assert log == ["eval"]


def test_nested_spec_with_escaped_brace_stays_literal():
    # A brace that reaches a t-string's nested spec through an escape must stay text.
    rewritten = safe_eval('t"{x:\\x7b{w}}"')
    assert "'{{{}'.format(" in rewritten or "'{{{}'" in rewritten
    names, _ = make_sandbox({"x": 1, "w": 2}, 't"{x:\\x7b{w}}"')
    items = eval(rewritten, names)
    assert items[0][3] == "{2"


_RESERVED = "Validation Error: Reserved name cannot be bound: '{}'"
_KEYWORD = "Validation Error: Keyword cannot be used as a name: '{}'"


@pytest.mark.parametrize("expr, message", [
    # Inside its scope such a binder would receive the rewritten hook calls.
    ("[x for variable in [lambda *a: a]][0][0]", _RESERVED.format("variable")),
    ("[o.secret for attribute in [lambda c, s, p, o, n: n]]", _RESERVED.format("attribute")),
    ("(lambda context, source: x)({'x': 1}, 'fake')", _RESERVED.format("source")),
    ("lambda context: x", _RESERVED.format("context")),
    ("lambda \uff56ariable: x", _RESERVED.format("variable")),
    ("lambda *call: x", _RESERVED.format("call")),
    ("lambda **subscript: x", _RESERVED.format("subscript")),
    ("lambda a, /, slice=1: a", _RESERVED.format("slice")),
    ("lambda *, assign: a", _RESERVED.format("assign")),
    ("[1 for a, format in b]", _RESERVED.format("format")),
    ("{k: v for k, v in w for template in t}", _RESERVED.format("template")),
    ("(x for interpolation in y)", _RESERVED.format("interpolation")),
    ("{source for source in y}", _RESERVED.format("source")),
    # Python reads names in NFKC form; printed back, these would be keywords.
    ("lambda \uff49f: \uff49f", _KEYWORD.format("if")),
    ("[a\u017f for a\u017f in y]", _KEYWORD.format("as")),
    ("f(\uff2eone=1)", _KEYWORD.format("None")),
    ("lambda *\uff4eot: 1", _KEYWORD.format("not")),
    ("[1 for a, \uff4cambda in y]", _KEYWORD.format("lambda")),
])
def test_binders_that_would_break_the_rewriting_are_refused(expr, message):
    with pytest.raises(SyntaxError) as info:
        safe_eval(expr)
    assert info.value.args[0] == message


def test_hook_names_stay_usable_where_they_bind_nothing():
    # Keyword names and variable reads of those names bind nothing in the rewritten text.
    expr = "(f(variable=a, call=1), [source for x in format], (assign := 2))"
    values = {**fresh_values(), "source": "S", "format": [1, 2]}
    expected = eval(expr, dict(values))
    names, _ = make_sandbox(values, expr)
    assert eval(safe_eval(expr), names) == expected


# ---- self-documenting fields: `{ x = }` renders as CPython renders it ----
#
# Generated f-strings with `=` fields (white space around the expression and the `=`, line
# ends in triple-quoted ones, conversions, format specs with nested fields, several fields,
# literal braces, implicit concatenation) are rewritten by safe_eval and evaluated through the
# README's stand-in sandbox; each must give what CPython gives for the original text with the
# same values: the rendered text, or the same exception. The texts compile on every CPython
# from 3.10 on: no backslash, no comment, no quote of the string's own kind inside a field.

DEBUG_VALUES = {
    "s": "it's", "n": 42, "x": 3.25, "items": [1, "b"], "d": {"k": "v", "{": "open", "}": 1},
    "w": 9, "p": 2, "u": "\xe9\u2603",
}
_DEBUG_EXPRESSIONS = [
    "s", "n", "x", "items", "d", "u", 'd["k"]', 'd["{"]', 'd["}"]', '"{}"', '"{{"', "items[1:]",
    "n + 1", "n==42", "n != 1", "n >= 1", "len(items)", "(n, s)", "s.upper()", "n if n else s",
    "[i for i in items]", "{1: n}", "(m := 5)", "(lambda: n)()", 'f"{n}"', 'f"{n=}"',
    'f"{ s = !s:>{w}}"', "x * 2", "-n", "not n", "u[::-1]",
]
_DEBUG_SPECS = [None, "", ">12", "^{w}", "<{w}.{p}", "*>{w}", "{w}", "!<8", ".{p}"]
_DEBUG_LITERALS = ["", "a", " = ", "{{", "}}", "{{x}}", "\xe9", ":", "=", "!r"]


def _debug_field(r, triple):
    body = r.choice(_DEBUG_EXPRESSIONS)
    blanks = ["", " ", "  ", "\t"] + (["\n", "\r\n", " \n  "] if triple else [])
    lead = r.choice(blanks)
    if not lead and body.startswith("{"):
        lead = " "  # "{{" would be a literal brace
    text = "{" + lead + body + r.choice(blanks) + "=" + r.choice(blanks)
    if r.random() < 0.4:
        text += "!" + r.choice("rsa")
    spec = r.choice(_DEBUG_SPECS)
    if spec is not None:
        text += ":" + spec
    return text + "}"


def _debug_fstring(r):
    triple = r.random() < 0.3
    quote = "'''" if triple else "'"
    parts = []
    for _ in range(r.randint(1, 3)):
        if r.random() < 0.4:
            parts.append(r.choice(_DEBUG_LITERALS))
        parts.append(_debug_field(r, triple))
    text = r.choice(["f", "F", "rf", "fR"]) + quote + "".join(parts) + quote
    roll = r.random()
    if roll < 0.15:
        text = "'a{' " + text + ' "}b"'  # plain strings around it
    elif roll < 0.3:
        text = text + " f'{n}{s=}'"
    return text


def debug_fstrings(count=3000, seed=750):
    r = random.Random(seed)
    texts = set()
    while len(texts) < count:
        texts.add(_debug_fstring(r))
    return sorted(texts)


def _rendered(run):
    try:
        return ("ok", run())
    except Exception as e:  # the same failure as CPython's, such as a spec the value refuses
        return ("error", type(e).__name__, str(e))


@pytest.fixture(scope="module")
def readme_scope():
    """The namespace of the README's blocks up to its stand-in sandbox."""
    from test_readme import readme_namespace

    return readme_namespace("SANDBOX")[1]


# Releases that cut a field's text at a "!=" of its expression (`f'{a != b=}'` gives
# "a False"), a fault their later patch releases mend.
def _cuts_at_not_equal(version):
    return (3, 12) <= version < (3, 12, 9) or (3, 13) <= version < (3, 13, 2)


@pytest.fixture(scope="module")
def debug_renders(readme_scope):
    """Each generated text: what CPython (this interpreter) and the README's sandbox give; on a
    release that cuts a field's text at "!=", the texts that hold one are left out."""
    out = {}
    cuts = _cuts_at_not_equal(sys.version_info)
    for text in debug_fstrings():
        if cuts and "!=" in text:
            continue
        expected = _rendered(lambda: eval(text, dict(DEBUG_VALUES)))
        got = _rendered(lambda: readme_scope["evaluate"](text, DEBUG_VALUES))
        out[text] = (expected, got)
    return out


def test_debug_fields_render_as_cpython_renders_them(debug_renders):
    differ = [(t, e, g) for t, (e, g) in debug_renders.items() if e != g]
    assert differ == []
    rendered = [e for e, _ in debug_renders.values() if e[0] == "ok"]
    # Both sides of the corpus are tried: most texts render, some specs are refused.
    assert len(rendered) > 0.6 * len(debug_renders)
    assert len(rendered) < len(debug_renders)


def test_debug_fields_render_as_every_cpython_renders_them(debug_renders):
    # The releases from 3.10 on render these texts alike; a failure is compared by its kind
    # only, as the releases word some messages differently.
    from test_safe_eval_python_parity import _versions

    others = {v: exe for v, exe in _versions().items() if exe != sys.executable}
    if not others:
        pytest.skip("no other CPython release from 3.10 on to compare with")
    program = (
        "import json, sys\n"
        "values, texts = json.load(sys.stdin)\n"
        "out = []\n"
        "for text in texts:\n"
        "    try:\n"
        "        out.append(['ok', eval(text, dict(values))])\n"
        "    except Exception as e:\n"
        "        out.append(['error', type(e).__name__])\n"
        "json.dump(out, sys.stdout)\n")
    for version, exe in sorted(others.items()):
        texts = [t for t in debug_renders if not (_cuts_at_not_equal(version) and "!=" in t)]
        proc = subprocess.run([exe, "-c", program], input=json.dumps([DEBUG_VALUES, texts]),
                              capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        theirs = json.loads(proc.stdout)
        differ = [(t, debug_renders[t][1][:2], tuple(o)) for t, o in zip(texts, theirs)
                  if debug_renders[t][1][:2] != tuple(o)]
        assert differ == [], version


class _Template:
    """A Template of Python 3.14 (PEP 750), as far as these tests read one: adjacent strings
    joined, an empty string between two interpolations and at either end."""

    def __init__(self, *items):
        self.strings, self.interpolations = [""], []
        for item in items:
            if isinstance(item, str):
                self.strings[-1] += item
            else:
                self.interpolations.append(item)
                self.strings.append("")

    def render(self):
        out = [self.strings[0]]
        for (value, _, conversion, spec), text in zip(self.interpolations, self.strings[1:]):
            out.append(format(_CONVERSIONS[conversion](value), spec) + text)
        return "".join(out)


def _tstring_evaluate(readme_scope, text):
    scope = {"__builtins__": {}, **readme_scope["SANDBOX"], "context": dict(DEBUG_VALUES),
             "source": text, "template": lambda c, s, p, *items: _Template(*items),
             "interpolation": lambda c, s, p, *args: args}
    return eval(safe_eval(text), scope)


@pytest.mark.parametrize("text, strings, conversions, specs", [
    ("t'{s=}'", ("s=", ""), ("r",), ("",)),
    ("t'a{ s = !s:>3}b'", ("a s = ", "b"), ("s",), (">3",)),
    ("t'{n=:}'", ("n=", ""), (None,), ("",)),
    ("t'{n = !a}'", ("n = ", ""), ("a",), ("",)),
    ("t'{x=:>{w}}'", ("x=", ""), (None,), (">9",)),
    ("t'{d[\"{\"]=}{{'", ('d["{"]=', "{"), ("r",), ("",)),
    ("t'{s=}' t'{n}{ n=}'", ("s=", "", " n=", ""), ("r", None, "r"), ("", "", "")),
    ("t'''{s\r\n=}'''", ("s\n=", ""), ("r",), ("",)),
])
def test_tstring_debug_fields_hold_their_text_before_the_interpolation(readme_scope, text, strings,
                                                                       conversions, specs):
    # Python 3.14's Template for the text: the field's text in its strings, the conversion
    # by the f-string's rule.
    t = _tstring_evaluate(readme_scope, text)
    assert tuple(t.strings) == strings
    assert tuple(i[2] for i in t.interpolations) == conversions
    assert tuple(i[3] for i in t.interpolations) == specs
    assert all(i[1] == "" for i in t.interpolations)


def test_tstring_debug_fields_render_as_their_fstring_twins(debug_renders, readme_scope):
    # A generated text of f-string parts only, as a t-string: its Template, rendered as an
    # f-string renders, gives what CPython gives for the f-string.
    twins = 0
    for text, (expected, _) in debug_renders.items():
        if expected[0] != "ok" or text.startswith("'"):
            continue
        twin = re.sub(r"(^| )(f|F|rf|fR)'", lambda m: m.group(1) + m.group(2).replace(
            "f", "t").replace("F", "T") + "'", text)
        # Only the outer parts become t-strings; a field's own f-string stays one.
        assert twin != text
        assert _tstring_evaluate(readme_scope, twin).render() == expected[1], twin
        twins += 1
    assert twins > 1000
