"""CatalogCompiler from Python: the object, its methods' signatures and arguments, clear() and
analyze_source()."""

import inspect
import json
import sys
import threading

import pytest

from small_stack import run_on_small_stack
from velto_core._rust import i18n

CatalogCompiler = i18n.CatalogCompiler
I18nCompileError = i18n.I18nCompileError


def error_of(call, *args, **kwargs):
    with pytest.raises(I18nCompileError) as info:
        call(*args, **kwargs)
    return info.value


# ---- the class ------------------------------------------------------------------------------


def test_class_surface():
    assert CatalogCompiler.__doc__ == "Stateful parser cache for one complete project catalog graph."
    assert CatalogCompiler.__text_signature__ == "()"
    assert str(inspect.signature(CatalogCompiler)) == "()"
    # The i18n classes come after the locale functions and before the exception.
    names = i18n.__all__
    assert names.index("locale_direction") < names.index("CatalogCompiler") < names.index("CompiledCatalog")
    assert names[-1] == "I18nCompileError"


@pytest.mark.parametrize(
    "method, text_signature",
    [
        ("compile", "($self, request_json)"),
        ("compile_link_unit", "($self, request_json)"),
        ("analyze_source", "($self, path, source)"),
        ("clear", "($self)"),
    ],
)
def test_method_text_signatures(method, text_signature):
    if not hasattr(CatalogCompiler, method):
        pytest.skip(f"CatalogCompiler.{method} waits for the later compile stages")
    fn = getattr(CatalogCompiler, method)
    assert fn.__text_signature__ == text_signature
    assert fn.__doc__ is None  # the docstring is the signature alone
    params = [p for p in text_signature[1:-1].split(", ")]
    assert list(inspect.signature(fn).parameters) == [p.lstrip("$") for p in params]
    assert list(inspect.signature(getattr(CatalogCompiler(), method)).parameters) == params[1:]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "CatalogCompiler.__new__() takes 0 positional arguments but 1 was given"),
        ((), {"x": 1}, "CatalogCompiler.__new__() got an unexpected keyword argument 'x'"),
    ],
)
def test_constructor_takes_no_arguments(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        CatalogCompiler(*args, **kwargs)
    assert str(info.value) == message


def test_clear_on_a_fresh_instance_returns_none():
    c = CatalogCompiler()
    assert c.clear() is None
    assert c.clear() is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.clear(1), "CatalogCompiler.clear() takes no arguments (1 given)"),
        (lambda c: c.analyze_source("p"), "CatalogCompiler.analyze_source() missing 1 required positional argument: 'source'"),
        (lambda c: c.analyze_source(), "CatalogCompiler.analyze_source() missing 2 required positional arguments: 'path' and 'source'"),
        (lambda c: c.analyze_source("p", "s", "x"), "CatalogCompiler.analyze_source() takes 2 positional arguments but 3 were given"),
        (lambda c: c.analyze_source("p", path="q", source="s"), "CatalogCompiler.analyze_source() got multiple values for argument 'path'"),
        (lambda c: c.analyze_source("p", src="s"), "CatalogCompiler.analyze_source() got an unexpected keyword argument 'src'"),
        (lambda c: c.analyze_source(1, "s"), "argument 'path': 'int' object cannot be cast as 'str'"),
        (lambda c: c.analyze_source("p", None), "argument 'source': 'NoneType' object cannot be cast as 'str'"),
        (lambda c: c.analyze_source(path=b"p", source=1), "argument 'path': 'bytes' object cannot be cast as 'str'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(CatalogCompiler())
    assert str(info.value) == message


def test_wrong_receiver_is_refused():
    with pytest.raises(TypeError):
        CatalogCompiler.clear("not a compiler")
    with pytest.raises(TypeError):
        CatalogCompiler.analyze_source(object(), "p", "s")


def test_calls_keep_no_reference_to_the_instance():
    # The borrow taken for each call is given back on every path, errors included.
    c = CatalogCompiler()
    before = sys.getrefcount(c)
    for _ in range(50):
        c.clear()
        c.analyze_source("p", "a = b\n")
        with pytest.raises(I18nCompileError):
            c.analyze_source("p", "a = b\na = c\n")
        with pytest.raises(TypeError):
            c.analyze_source("p", 1)
    assert sys.getrefcount(c) == before


def test_lone_surrogate_text_is_refused():
    with pytest.raises(UnicodeEncodeError):
        CatalogCompiler().analyze_source("p", "a = \ud800\n")


def test_instances_are_independent_and_thread_safe():
    c = CatalogCompiler()
    results = []

    def work():
        for _ in range(200):
            results.append(c.analyze_source("p", "a = { b }\nb = x\n"))
            c.clear()

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results)) == 1 and len(results) == 800


# ---- analyze_source -------------------------------------------------------------------------


def records(kind_token_ranges):
    return [{"kind": k, "token": t, "start": s, "end": e} for k, t, s, e in kind_token_ranges]


@pytest.mark.parametrize(
    "source, definitions, references",
    [
        ("", [], []),
        ("hello = Hi\n", [("message", "hello", 0, 5)], []),
        # Messages are visited in id order, but the lists come out in source order.
        ("b = x\na = y\n", [("message", "b", 0, 1), ("message", "a", 6, 7)], []),
        # A term's attributes are not definitions; its range excludes the "-".
        ("-brand = B\n    .gender = m\n", [("term", "-brand", 1, 6)], []),
        (
            "a = { b.title } { -brand } { -brand.short ->\n *[x] y\n}\n    .title = T\n",
            [("message", "a", 0, 1), ("attribute", "a.title", 60, 65)],
            [("message", "b.title", 6, 13), ("term", "-brand", 19, 24), ("term", "-brand", 30, 35)],
        ),
        # Function names, variables and literals are not references; term arguments are visited.
        (
            'm = { NUMBER($n, x: 1) } { -brand(case: "a") } { $v } { FN(g) }\n',
            [("message", "m", 0, 1)],
            [("term", "-brand", 28, 33), ("message", "g", 59, 60)],
        ),
        # Select variants and nested placeables are walked.
        (
            "m = { $n ->\n    [one] { { x } }\n   *[other] { y.attr }\n}\n",
            [("message", "m", 0, 1)],
            [("message", "x", 26, 27), ("message", "y.attr", 46, 52)],
        ),
        # Byte offsets, not characters.
        ("m = é { x }\n", [("message", "m", 0, 1)], [("message", "x", 9, 10)]),
    ],
)
def test_analyze_source_records(source, definitions, references):
    text = CatalogCompiler().analyze_source("p.ftl", source)
    assert json.loads(text) == {
        "schema_version": 1,
        "definitions": records(definitions),
        "references": records(references),
    }
    assert text == json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)


def test_analyze_source_empty_text_exactly():
    assert CatalogCompiler().analyze_source("p", "") == '{"schema_version":1,"definitions":[],"references":[]}'


def test_analyze_source_params():
    c = CatalogCompiler()
    # A used variable without a declaration passes: the warning belongs to compiling.
    assert json.loads(c.analyze_source("p", "m = { $n }\n"))["definitions"] == records([("message", "m", 0, 1)])
    e = error_of(c.analyze_source, "app/en.ftl", "# @param {int} $n\nm = none\n")
    assert e.code == "I18N_PARAM_UNUSED"
    assert str(e) == 'source message "m" declares unused $n'
    assert json.loads(e.diagnostic_json) == {
        "code": "I18N_PARAM_UNUSED",
        "message": 'source message "m" declares unused $n',
        "path": "app/en.ftl",
        "start": 18,
        "end": 19,
        "line": 2,
        "column": 1,
        "message_id": "m",
        "related": [],
    }
    e = error_of(c.analyze_source, "p", "# @param {float} $n\nm = { $n }\n")
    assert e.code == "I18N_PARAM_TYPE_UNSUPPORTED"


def test_analyze_source_parse_diagnostics():
    c = CatalogCompiler()
    e = error_of(c.analyze_source, "app/en.ftl", "a = x\nb = y\na = z\n")
    assert e.code == "I18N_DUPLICATE_MESSAGE"
    assert e.diagnostic_json == (
        '{"code":"I18N_DUPLICATE_MESSAGE","message":"message \\"a\\" is defined twice","path":"app/en.ftl",'
        '"start":12,"end":13,"line":3,"column":1,"message_id":"a","related":[{"message":"previous definition is here",'
        '"path":"app/en.ftl","start":0,"end":1,"line":1,"column":1}]}'
    )
    assert error_of(c.analyze_source, "p", "a = {\n").code == "I18N_FTL_SYNTAX"
    assert error_of(c.analyze_source, "p", "a = \u202ex\n").code == "I18N_BIDI_CONTROL_CATALOG"
    # A parse failure comes before any parameter check.
    assert error_of(c.analyze_source, "p", "# @param {int} $n\nm = x\nm = y\n").code == "I18N_DUPLICATE_MESSAGE"


def test_analyze_source_hostile_nesting_on_a_small_stack():
    c = CatalogCompiler()
    for source in ["a = " + "{ " * 100000, "a = " + "{ " * 5000 + "x" + " }" * 5000 + "\n",
                   "a = { $x ->\n" * 3000]:
        result = run_on_small_stack(lambda: c.analyze_source("p", source))
        assert isinstance(result, I18nCompileError), result
        assert result.code == "I18N_FTL_SYNTAX"

