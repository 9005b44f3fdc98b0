"""The Python package around the native module: its type stubs match the runtime, the modules
named by the exception types import, and the exceptions survive a pickle round trip."""

import ast
import inspect
import json
import os
import pickle
import subprocess
import sys

import pytest

import velto_core
from repo_paths import ROOT
from velto_core import _rust

STUBS = os.path.join(ROOT, "python", "velto_core", "_rust")


def stub_module(name):
    with open(os.path.join(STUBS, name + ".pyi"), encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_all(tree):
    for node in tree.body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]:
            return ast.literal_eval(node.value)
    raise AssertionError("stub has no __all__")


def stub_parameters(func):
    """(name, kind, default) of each parameter of a stubbed def, `self` left out. Comparing
    these, not the rendered signature, keeps the check independent of the Python version."""
    a = func.args
    out = [(p.arg, "positional") for p in a.posonlyargs + a.args]
    defaults = [None] * (len(out) - len(a.defaults)) + a.defaults
    out = [(n, k, "required" if d is None else ast.literal_eval(d)) for (n, k), d in zip(out, defaults)]
    out += [(p.arg, "keyword", "required" if d is None else ast.literal_eval(d))
            for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    return [p for p in out if p[0] != "self"]


KINDS = {inspect.Parameter.POSITIONAL_ONLY: "positional", inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
         inspect.Parameter.KEYWORD_ONLY: "keyword"}


def runtime_parameters(obj):
    params = inspect.signature(obj).parameters.values()
    return [(p.name, KINDS[p.kind], "required" if p.default is p.empty else p.default)
            for p in params if p.name != "self"]


def stub_members(body):
    """Name -> node of the defs, classes and annotated names of a stub module or class."""
    members = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            members[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            members[node.target.id] = node
    return members


def is_property(node):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)


def check_class(cls, node, where):
    """Every public member of `cls` is stubbed and every stubbed member exists, with matching
    parameters for the constructor and the methods."""
    stubbed = stub_members(node.body)
    init = stubbed.pop("__init__", None)
    if cls.__text_signature__ is None:
        assert init is None, f"{where} cannot be constructed, but its stub has __init__"
    else:
        assert init is not None, f"{where} is missing __init__"
        assert stub_parameters(init) == runtime_parameters(cls), where
    if issubclass(cls, BaseException):
        return  # the attributes are set on each instance when it is raised
    runtime = {n for n in vars(cls) if not n.startswith("__")}
    assert set(stubbed) == runtime, where
    for name, item in stubbed.items():
        member = getattr(cls, name)
        if isinstance(item, ast.ClassDef):
            check_class(member, item, f"{where}.{name}")
        elif isinstance(item, ast.FunctionDef) and is_property(item):
            assert type(vars(cls)[name]).__name__ == "getset_descriptor", f"{where}.{name}"
        elif isinstance(item, ast.FunctionDef):
            assert stub_parameters(item) == runtime_parameters(member), f"{where}.{name}"
        else:
            assert isinstance(member, cls), f"{where}.{name}"


@pytest.mark.parametrize("name", _rust.__all__)
def test_stubs_match_the_runtime(name):
    module = getattr(_rust, name)
    tree = stub_module(name)
    assert stub_all(tree) == module.__all__
    defined = stub_members(tree.body)
    assert set(module.__all__) <= set(defined), set(module.__all__) - set(defined)
    for public in module.__all__:
        node, obj = defined[public], getattr(module, public)
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == runtime_parameters(obj), public
        elif isinstance(node, ast.ClassDef):
            check_class(obj, node, public)


def test_the_package_stub_lists_the_submodules():
    assert stub_all(stub_module("__init__")) == _rust.__all__


def test_the_package_is_marked_typed():
    assert os.path.isfile(os.path.join(ROOT, "python", "velto_core", "py.typed"))
    package = os.path.dirname(velto_core.__file__)
    assert os.path.isfile(os.path.join(package, "py.typed"))
    assert os.path.isfile(os.path.join(package, "_rust", "i18n.pyi"))


@pytest.mark.parametrize("name", ["i18n", "template_formatter"])
def test_exception_modules_reexport_their_submodule(name):
    module = __import__(f"velto_core.{name}", fromlist=["_"])
    native = getattr(_rust, name)
    assert module.__all__ == native.__all__
    for public in native.__all__:
        assert getattr(module, public) is getattr(native, public)


def compile_error():
    with pytest.raises(_rust.i18n.I18nCompileError) as info:
        _rust.i18n.CatalogCompiler().compile('{"schema_version": 1}')
    return info.value


def format_error():
    tf = _rust.template_formatter
    plan = tf.prepare_embedded_format("<div><script>go()</script></div>")
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.finish_embedded_format(plan, [("formatted", "another plan", "script-body-0", "go();", None, None)])
    return info.value


@pytest.mark.parametrize("make, fields", [
    (compile_error, ("code", "diagnostic_json")),
    (format_error, ("code", "message", "range", "diagnostic")),
])
def test_exceptions_survive_a_pickle_round_trip(make, fields):
    exc = make()
    data = pickle.dumps(exc)
    again = pickle.loads(data)
    assert type(again) is type(exc) and again.args == exc.args
    assert [getattr(again, f) for f in fields] == [getattr(exc, f) for f in fields]
    # A fresh interpreter finds the type by its module name alone.
    script = ("import pickle, sys; e = pickle.loads(sys.stdin.buffer.read()); "
              f"print(type(e).__module__, e.code, {fields[1]!r} in vars(e))")
    out = subprocess.run([sys.executable, "-c", script], input=data, capture_output=True,
                         env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(velto_core.__file__))))
    assert out.returncode == 0, out.stderr.decode()
    assert out.stdout.decode().split() == [type(exc).__module__, exc.code, "True"]


def test_the_pickled_compile_error_keeps_its_diagnostic():
    again = pickle.loads(pickle.dumps(compile_error()))
    assert again.code == "I18N_REQUEST_JSON"
    assert json.loads(again.diagnostic_json)["code"] == "I18N_REQUEST_JSON"


def test_the_internal_error_type_is_reachable_where_it_says_it_lives():
    # Raised only for a bug, so it is found through the type's own module and name; it stays
    # out of the module's __all__, which lists the submodules alone.
    internal = velto_core.InternalError
    assert internal is _rust.InternalError
    assert (internal.__module__, internal.__name__) == ("velto_core._rust", "InternalError")
    assert internal.__bases__ == (BaseException,) and not issubclass(internal, Exception)
    assert "InternalError" not in _rust.__all__
    again = pickle.loads(pickle.dumps(internal("broken")))
    assert type(again) is internal and again.args == ("broken",)


# ---- parse diagnostics through pickle ------------------------------------------------------

DIAGNOSTIC_FIELDS = ("code", "message", "start_index", "end_index", "start_line", "start_column",
                     "end_line", "end_column")


def restore_diagnostic(*values):
    return _rust._restore_parse_diagnostic(*values)


def diagnostic_values(d):
    return tuple(getattr(d, f) for f in DIAGNOSTIC_FIELDS)


def parse_error(source):
    with pytest.raises((SyntaxError, ValueError)) as info:
        _rust.template_parser.parse_template(source)
    return info.value


def value_kind_error():
    # Only a template past 4 GiB fails so; the exception is made as parse_template makes it.
    message = "Parse error: Template is too large: at most 4294967295 bytes can be parsed"
    exc = ValueError(message)
    exc.diagnostic = restore_diagnostic("velto.parse.value", message, *[None] * 6)
    return exc


def format_syntax_error():
    with pytest.raises(_rust.template_formatter.TemplateFormatError) as info:
        _rust.template_formatter.format_template("<ul>\n  <li>{{ user. }}</li>\n</ul>")
    assert info.value.code == "velto.format.syntax"
    return info.value


def assert_round_trip(exc, protocols=range(pickle.HIGHEST_PROTOCOL + 1)):
    for protocol in protocols:
        again = pickle.loads(pickle.dumps(exc, protocol))
        assert type(again) is type(exc), protocol
        assert (str(again), again.args) == (str(exc), exc.args)
        if exc.diagnostic is None:
            assert again.diagnostic is None
        else:
            assert type(again.diagnostic) is _rust.template_parser.ParseDiagnostic
            assert diagnostic_values(again.diagnostic) == diagnostic_values(exc.diagnostic)
            assert repr(again.diagnostic) == repr(exc.diagnostic)
        for name in ("code", "message", "range"):
            assert getattr(again, name, None) == getattr(exc, name, None)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: parse_error("<div"), id="grammar failure at a position"),
    pytest.param(lambda: parse_error("a\r\n</p>"), id="span on the second line"),
    pytest.param(lambda: parse_error("\u00e9\U0001f600</p>"), id="columns count characters"),
    pytest.param(lambda: parse_error("{{ f(__debug__=1) }}"), id="refused expression"),
    pytest.param(lambda: parse_error('<y-for x="1">a</y-for>'), id="tag rule"),
    pytest.param(value_kind_error, id="value kind"),
    pytest.param(format_syntax_error, id="format syntax"),
])
def test_parse_errors_pickle_with_their_diagnostic(make):
    exc = make()
    assert type(exc.diagnostic) is _rust.template_parser.ParseDiagnostic
    assert_round_trip(exc)


# Empty spans at a line's start: the end is shown just past the line break before them, where
# the rendered text underlines it, so the end pair lies on the line before the start pair.
LINE_START_ERRORS = [
    ("parse", "{{\n}}", (3, 3, 2, 1, 1, 4)),
    ("parse", "{{\r\n}}", (4, 4, 2, 1, 1, 5)),
    ("parse", "<p>{{\n}}</p>", (6, 6, 2, 1, 1, 7)),
    ("parse", "{{\n\n}}", (4, 4, 3, 1, 2, 2)),
    ("format", "x{{\r\n}}", (5, 5, 2, 1, 1, 6)),
]


def raise_error(entry, source):
    if entry == "parse":
        _rust.template_parser.parse_template(source)
    else:
        _rust.template_formatter.format_template(source)


def error_of(entry, source):
    with pytest.raises((SyntaxError, ValueError)) as info:
        raise_error(entry, source)
    return info.value


@pytest.mark.parametrize("entry, source, positions", LINE_START_ERRORS)
def test_an_empty_span_at_a_line_start_pickles_with_its_positions(entry, source, positions):
    exc = error_of(entry, source)
    kinds = {"parse": SyntaxError, "format": _rust.template_formatter.TemplateFormatError}
    assert type(exc) is kinds[entry]
    assert diagnostic_values(exc.diagnostic)[2:] == positions
    assert_round_trip(exc)


def parse_in_worker(source):
    _rust.template_parser.parse_template(source)


def values_in_worker(exc):
    return type(exc), str(exc), diagnostic_values(exc.diagnostic)


def test_a_parse_error_crosses_a_process_pool():
    import concurrent.futures
    import multiprocessing

    # A fresh interpreter in the worker, which finds the rebuilding function by its module name.
    context = multiprocessing.get_context("spawn")
    expected = parse_error("<p>\n</div>")
    values = type(expected), str(expected), diagnostic_values(expected.diagnostic)
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=context) as pool:
        assert pool.submit(values_in_worker, expected).result() == values
        with pytest.raises(SyntaxError) as info:
            pool.submit(parse_in_worker, "<p>\n</div>").result()
    assert values_in_worker(info.value) == values


def test_parse_errors_of_every_shape_cross_a_process_pool():
    import concurrent.futures
    import multiprocessing

    # Each would break the pool if the parent could not rebuild the worker's error.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=context) as pool:
        futures = [pool.submit(raise_error, entry, source)
                   for entry, source, _ in LINE_START_ERRORS]
        for (entry, source, _), future in zip(LINE_START_ERRORS, futures):
            here = error_of(entry, source)
            with pytest.raises(type(here)) as info:
                future.result()
            assert values_in_worker(info.value) == values_in_worker(here)
        assert pool.submit(len, "still running").result() == 13


def test_the_diagnostic_keeps_its_class_surface():
    cls = _rust.template_parser.ParseDiagnostic
    assert [n for n in dir(cls) if not n.startswith("__")] == sorted(DIAGNOSTIC_FIELDS)
    with pytest.raises(TypeError):
        cls()
    assert "_restore_parse_diagnostic" not in _rust.__all__
    assert all("_restore_parse_diagnostic" not in getattr(_rust, m).__all__ for m in _rust.__all__)
    restore = _rust._restore_parse_diagnostic
    assert (restore.__module__, restore.__name__) == ("velto_core._rust", "_restore_parse_diagnostic")


SYNTAX = ("velto.parse.syntax", "Parse error: x", 3, 7, 1, 4, 1, 8)
VALUE = ("velto.parse.value", "Parse error: x") + (None,) * 6


def replaced(values, i, value):
    return values[:i] + (value,) + values[i + 1:]


@pytest.mark.parametrize("args, error", [
    ((), TypeError),
    (SYNTAX[:7], TypeError),
    (SYNTAX + (1,), TypeError),
    (replaced(SYNTAX, 0, 1), TypeError),
    (replaced(SYNTAX, 1, b"Parse error: x"), TypeError),
    (replaced(SYNTAX, 2, "3"), TypeError),
    (replaced(SYNTAX, 3, 7.0), TypeError),
    (replaced(SYNTAX, 4, True), TypeError),
    (replaced(SYNTAX, 1, "\ud800"), ValueError),        # not UTF-8
    (replaced(SYNTAX, 2, -1), ValueError),
    (replaced(SYNTAX, 3, 2**32), ValueError),
    (replaced(SYNTAX, 7, 2**100), ValueError),
    (replaced(SYNTAX, 0, "velto.format.syntax"), ValueError),
    (replaced(SYNTAX, 5, None), ValueError),           # a syntax diagnostic has every position
    (replaced(VALUE, 2, 0), ValueError),               # a value diagnostic has none
    (replaced(SYNTAX, 2, 8), ValueError),              # start after end
    (replaced(SYNTAX, 4, 0), ValueError),              # lines and columns are 1-based
    (replaced(SYNTAX, 6, 0), ValueError),
    (replaced(SYNTAX, 7, 3), ValueError),              # the end before the start
    (replaced(replaced(SYNTAX, 6, 2), 7, 1), ValueError),  # a span's end is never at column 1
    (replaced(SYNTAX, 7, 4), ValueError),              # characters in between, yet one place
    (("velto.parse.syntax", "", 3, 3, 2, 2, 1, 4), ValueError),  # only a line start ends before
    (("velto.parse.syntax", "", 3, 3, 3, 1, 1, 4), ValueError),  # ... and on the line just before
])
def test_the_restorer_refuses_what_no_parse_makes(args, error):
    class Forged:
        def __reduce__(self):
            return _rust._restore_parse_diagnostic, args

    with pytest.raises(error):
        restore_diagnostic(*args)
    data = pickle.dumps(Forged())
    with pytest.raises(error):
        pickle.loads(data)


@pytest.mark.parametrize("values", [
    SYNTAX, VALUE,
    ("velto.parse.syntax", "", 0, 0, 1, 1, 1, 1),      # a position
    ("velto.parse.syntax", "", 3, 7, 1, 4, 2, 2),      # a span onto the next line
    ("velto.parse.syntax", "", 4, 8, 1, 5, 2, 2),      # ... ending left of its start column
    ("velto.parse.syntax", "", 3, 3, 2, 1, 1, 4),      # an empty span at a line's start
    ("velto.parse.syntax", "", 0, 0, 1, 1, 1, 2),      # ... at the text's start
])
def test_the_restorer_rebuilds_what_a_parse_makes(values):
    d = restore_diagnostic(*values)
    assert diagnostic_values(d) == values
    assert diagnostic_values(pickle.loads(pickle.dumps(d))) == values


# ---- every parse error of the suite's templates and of a generated corpus pickles ---------

def errors_of(source):
    """The parse errors `source` raises, in each language, and the formatter's error."""
    parse = _rust.template_parser.parse_template
    for lang in (None, "js"):
        try:
            parse(source, lang)
        except (SyntaxError, ValueError) as exc:
            yield exc
    try:
        _rust.template_formatter.format_template(source)
    except _rust.template_formatter.TemplateFormatError as exc:
        yield exc


def check_every_error(sources):
    """Round-trips every error of `sources`; returns how many errors had a line-start empty
    span, whose end lies on the line before its start."""
    before = 0
    for source in sources:
        for exc in errors_of(source):
            try:
                assert_round_trip(exc, (0, pickle.HIGHEST_PROTOCOL))
            except Exception as failure:
                raise AssertionError(f"{source!r}: {exc.diagnostic!r}") from failure
            d = exc.diagnostic
            before += d is not None and d.end_line is not None and d.end_line < d.start_line
    return before


def suite_strings():
    # Every text written in the Python tests: templates, their fragments, and other texts.
    here = os.path.dirname(os.path.abspath(__file__))
    found = set()
    for name in sorted(os.listdir(here)):
        if name.endswith(".py"):
            with open(os.path.join(here, name), encoding="utf-8") as f:
                tree = ast.parse(f.read())
            for node in ast.walk(tree):
                if isinstance(node, ast.Constant) and isinstance(node.value, str):
                    found.add(node.value)
    def encodable(s):
        try:
            s.encode("utf-8")
        except UnicodeEncodeError:
            return False
        return len(s) < 20000
    return sorted(filter(encodable, found))


def test_every_error_of_the_suites_templates_pickles():
    sources = suite_strings()
    assert len(sources) > 1000
    check_every_error(sources)
    check_every_error(s.replace("\n", "\r\n") for s in sources if "\n" in s)


PIECES = ["{{", "}}", "\n", "\r\n", "\r", "x", " ", "\u00e9", "\U0001f600", "<p>", "</p>",
          "{#", "#}", "<", ">", '"']
MORE_PIECES = PIECES + ["<y-if condition=", "</y-if>", '<y-card y-header="<>', '</>"/>',
                        "<!--", "-->", "a.", "{{ x }}", "<y-for each=\"i in ", "</y-for>", "\t"]
# Places for a short text, written bare and inside "{{ }}": at the top, inside elements and
# attribute values, in a nested template, and in the clauses parsed as expressions.
CONTEXTS = ["{}", "x{}", "<p>{}</p>", "\u00e9\r\n{}", '<p a="{}">', '<y-card y-header="<>{}</>"/>',
            '<y-card y-header="<>\n{}</>"/>', '<y-for each="{}"></y-for>',
            '<y-if condition="{}"></y-if>']
FILLERS = ["\n", "\r\n", "\r", " ", "x", "+", "(", "\u00e9"]


def generated_templates():
    import itertools
    import random

    yield from ("".join(p) for n in (1, 2, 3) for p in itertools.product(PIECES, repeat=n))
    for n in (0, 1, 2, 3):
        for p in itertools.product(FILLERS, repeat=n):
            for context in CONTEXTS:
                yield context.replace("{}", "".join(p))
                yield context.replace("{}", "{{" + "".join(p) + "}}")
    rng = random.Random(55)
    for _ in range(3000):
        yield "".join(rng.choice(MORE_PIECES) for _ in range(rng.randint(4, 12)))


def test_every_error_of_a_generated_corpus_pickles():
    assert check_every_error(generated_templates()) > 500
