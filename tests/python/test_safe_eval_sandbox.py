"""Evaluates rewritten expressions with small sandbox stand-ins and compares the results
with plain evaluation of the original text."""

import builtins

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
