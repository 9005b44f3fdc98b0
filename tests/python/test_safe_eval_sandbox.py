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
        # Fields take the "{}" places in order; literal braces in the template stay single.
        pieces = template.split("{}")
        assert len(pieces) == len(fields) + 1
        out = [pieces[0]]
        for (value, conversion, spec), piece in zip(fields, pieces[1:]):
            out.append(builtins.format(_CONVERSIONS[conversion](value), _spec_text(spec)))
            out.append(piece)
        return "".join(out)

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


def fresh_values():
    return {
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
