import inspect

import pytest
from small_stack import run_on_small_stack

from velto_core._rust import safe_eval as safe_eval_module
from velto_core._rust import template_parser

safe_eval = safe_eval_module.safe_eval


def v(start, end, name):
    return f"variable(context, source, ({start}, {end}), '{name}')"


@pytest.mark.parametrize(
    "source, expected",
    [
        ("my_var + 1", f"{v(0, 6, 'my_var')} + 1"),
        ("x + \"a\"", f"{v(0, 1, 'x')} + \"a\""),
        ("f\"it's {x}\"",
         f"format(context, source, (0, 11), \"it's {{}}\", ({v(8, 9, 'x')}, None, ''))"),
        ("a, b", f"{v(0, 1, 'a')}, {v(3, 4, 'b')}"),
        ("42", "42"),
        ("x  # comment", v(0, 1, "x")),
        ("a) + (b", f"{v(0, 1, 'a')} + {v(6, 7, 'b')}"),
        ("[x for x in x]", f"[x for x in {v(12, 13, 'x')}]"),
    ],
)
def test_rewritten_text(source, expected):
    assert safe_eval(source) == expected


def test_keyword_argument_and_signature():
    assert safe_eval(source="lambda x: x + my_var") == f"lambda x: x + {v(14, 20, 'my_var')}"
    assert str(inspect.signature(safe_eval)) == "(source)"
    assert safe_eval.__doc__.startswith(
        "Transform a Python expression string to make it safe for evaluation.\n")
    assert "- SyntaxError: If the input is not valid Python syntax" in safe_eval.__doc__
    assert safe_eval_module.__all__ == ["safe_eval"]


@pytest.mark.parametrize(
    "source, prefix",
    [
        ("1 +", "Parse error: "),
        ("", "Parse error: "),
        ("foo(", "Parse error: "),
        ("await x", "Validation Error: Unsupported expression: "),
        ("(yield)", "Validation Error: Unsupported expression: "),
        ("[x async for x in y]",
         "Validation Error: Async comprehensions are not allowed for security reasons"),
        ("[y for [y, z] in pairs]", "Validation Error: Unsupported target type in comprehension: "),
        ("(a.b := 1)", "Parse error: "),
        ("[(x := 1) for x in y]",
         "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"),
        ("lambda a: (a := 2)", "SyntaxError: assignment expression cannot rebind lambda parameter 'a'"),
        ("f'{x:{w=}}'", "SyntaxError: f-string: a self-documenting '=' is not supported in a format spec"),
        ("t'''{x # c\n=}'''", "SyntaxError: t-string: a self-documenting '=' is not supported with "
         "a backslash or '#' in the field's text"),
        ("(" * 5000 + "x" + ")" * 5000, "Parse error: "),
        ("-" * 100000 + "x", "Parse error: "),
    ],
)
def test_rejections_raise_syntax_error(source, prefix):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    message = info.value.args[0]
    assert message.startswith(prefix)
    assert info.value.args == (message,)
    assert info.value.lineno is None


def test_parse_error_ranges_point_into_the_source():
    with pytest.raises(SyntaxError) as info:
        safe_eval("")
    # The range lies outside the empty text: the short form, without a quoted slice.
    assert info.value.args[0] == "Parse error: expected an expression at byte range 1..2"
    with pytest.raises(SyntaxError) as info:
        safe_eval("foo(1 +)")
    assert info.value.args[0].endswith(" at byte range 7..8: ')'")


@pytest.mark.parametrize("bad", [42, None, b"x", ["x"]])
def test_non_text_argument_is_a_type_error(bad):
    with pytest.raises(TypeError) as info:
        safe_eval(bad)
    assert "source" in str(info.value)


def test_argument_count_errors():
    with pytest.raises(TypeError):
        safe_eval()
    with pytest.raises(TypeError):
        safe_eval("x", "y")
    with pytest.raises(TypeError):
        safe_eval(text="x")


def test_non_ascii_text_and_positions():
    assert safe_eval("é + ñ") == f"{v(0, 2, 'é')} + {v(5, 7, 'ñ')}"


def chain(unit, op, n):
    return op.join([unit] * n)


_TOO_DEEP = "SyntaxError: maximum recursion depth exceeded during compilation"


@pytest.mark.parametrize("source, units", [
    (chain("x", " and ", 100000), 100000),
    (chain("x", " < ", 100000), 100000),
    (chain("x", " + ", 2500), 2500),
    ("x**" * 2499 + "x", 2500),
    (chain("x.a", "**", 2499), 2499),
    (chain("x", " - ", 1200) + " * " + chain("x", " << ", 1200), 2400),
])
def test_operator_chains_as_deep_as_python_compiles_on_a_small_stack(source, units):
    # A chain of one operator level is walked in a loop: only nesting is limited. Boolean
    # operations and comparisons are one node at any length.
    result = run_on_small_stack(lambda: safe_eval(source))
    assert isinstance(result, str), result
    assert result.count("variable(context, source, ") == units


@pytest.mark.parametrize("source", [
    "x**" * 200000 + "x",
    chain("x.a", "**", 20000),
    chain("f()", "**", 20000),
    chain("x[0]", " ** ", 20000),
    chain("x", " + ", 100000),
    chain("x", " - ", 20000) + " * " + chain("x", " << ", 20000),
    chain("x", " + ", 2501),
])
def test_operator_chains_deeper_than_python_compiles_are_refused_on_a_small_stack(source):
    # Every operator is one level of the rewritten text; CPython 3.10 compiles 2,502 of them
    # with 165 frames on the stack (see test_safe_eval_python_parity.py).
    result = run_on_small_stack(lambda: safe_eval(source))
    assert isinstance(result, SyntaxError), result
    assert result.args == (_TOO_DEEP,)


def test_exponent_chains_with_await_are_refused_on_a_small_stack():
    result = run_on_small_stack(lambda: safe_eval("x**await x**" * 20000 + "x"))
    assert isinstance(result, SyntaxError)
    assert result.args[0].startswith("Validation Error: Unsupported expression: Await(")


@pytest.mark.parametrize("op", ["+", "*", "|", "**", "and", "<"])
def test_chains_that_python_compiles_are_accepted(op):
    source = chain("x", f" {op} ", 2000)
    rewritten = safe_eval(source)
    code = compile(rewritten, "<rewritten>", "eval")
    reads = []

    def variable(context, source, span, name):
        reads.append(name)
        return context[name]

    scope = {"__builtins__": {}, "variable": variable, "context": {"x": 1}, "source": source}
    assert eval(code, scope) == eval(source, {"x": 1})
    assert rewritten.count("variable(context, source, ") == 2000
    assert set(reads) == {"x"}


@pytest.mark.parametrize("count", [1, 2, 9, 2000])
def test_comprehension_clauses_see_every_target_but_the_first_iterable(count):
    # The element, the conditions and the later iterables see the targets; the first
    # iterable reads the enclosing scope. Built with its expected text, clause by clause.
    source, expected = "[(a0, c)", f"[(a0, {v(6, 7, 'c')})"
    for i in range(count):
        source += f" for a{i} in "
        iterable = "a0" if i else "b"
        expected += f" for a{i} in " + (iterable if i else v(len(source), len(source) + 1, "b"))
        source += iterable + f" if a{i}"
        expected += f" if a{i}"
    assert safe_eval(source + "]") == expected + "]"


_CONSTANT = "Validation Error: Built-in constant cannot be bound: '__debug__'"


@pytest.mark.parametrize("source", [
    "lambda __debug__: 1",
    "lambda a, /, __debug__: 1",
    "lambda a=1, __debug__=2: a",
    "lambda *__debug__: 1",
    "lambda *, __debug__: 1",
    "lambda **__debug__: 1",
    "lambda __\uff44ebug__: 1",  # the NFKC form is the constant
    "[1 for __debug__ in x]",
    "[1 for a, (b, __debug__) in x]",
    "{k: 1 for k in a for __debug__ in b}",
    "(1 for a in b if c for __debug__ in d)",
    "{__debug__ for __debug__ in x}",
    "(__debug__ := 1)",
    "[(__debug__ := 1) for a in b]",
    "lambda: (__debug__ := 1)",
    "f(__debug__=1)",  # a keyword argument binds its name in the call
    "f(a, *b, __debug__=1, **c)",
    "f(__\uff44ebug__=1)",
    "f(x=g(__debug__=1))",
    "[f(__debug__=a) for a in b]",
    "lambda a: f(__debug__=a)",
])
def test_the_debug_constant_is_never_bound(source):
    # Python refuses to compile each of these: "cannot assign to __debug__".
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    assert info.value.args[0] == _CONSTANT


@pytest.mark.parametrize("text", [
    "{{ lambda __debug__: 1 }}",
    '<y-if cond="(__debug__ := 1)">x</y-if>',
    '<y-for each="x in [1 for __debug__ in y]">x</y-for>',
    "{{ f(__debug__=1) }}",
    '<p y-x="f(__debug__=1)">x</p>',
])
def test_templates_refuse_the_debug_constant_as_a_binder(text):
    with pytest.raises(SyntaxError, match=_CONSTANT):
        template_parser.parse_template(text)


def test_the_debug_constant_is_still_read():
    assert safe_eval("__debug__") == v(0, 9, "__debug__")
    assert safe_eval("lambda a=__debug__: a") == f"lambda a={v(9, 18, '__debug__')}: a"
    assert safe_eval("[__debug__ for a in b]") == f"[{v(1, 10, '__debug__')} for a in {v(20, 21, 'b')}]"
    assert safe_eval("f(x=__debug__)") == (
        f"call(context, source, (0, 14), {v(0, 1, 'f')}, x={v(4, 13, '__debug__')})")
    template_parser.parse_template("{{ __debug__ }}")
    # Unpacked, the name is a dict key: Python compiles the call, and refuses it when it runs.
    assert safe_eval('f(**{"__debug__": 1})') == (
        f'call(context, source, (0, 21), {v(0, 1, "f")}, **{{"__debug__": 1}})')
    template_parser.parse_template('{{ f(**{"__debug__": 1}) }}')
