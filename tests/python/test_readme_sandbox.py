"""The sandbox stand-ins of the README and of examples/quickstart.py, run as written, against the
known ways out of a Python sandbox: every escape is refused by a stand-in and never reaches the
secret in the environment, a global of the evaluating code, `os` or the real builtins; ordinary
expressions, the reads of every page (namedtuples, dataclasses, dates, paths, the standard
containers) and the methods that change plain data still evaluate, to what Python gives. The
corpus is checked too: the stand-ins the README had before, which refused `_` names only, let
each family out."""

import ast
import builtins
import codecs
import collections
import contextlib
import dataclasses
import datetime
import decimal
import enum
import fractions
import html
import importlib
import io
import os
import pathlib
import resource
import runpy
import signal
import string
import sys
import types
import uuid

import pytest

from repo_paths import ROOT
from test_readme import readme_namespace, render_with_readme
from velto_core._rust import safe_eval

# What an escape reaches shows "canary-" in its result or message.
SECRET = "canary-secret-7f3a9"
CANARY = "canary-global-51c2e"  # also put into the globals of the README's and quickstart's code
QUICKSTART = os.path.join(ROOT, "examples", "quickstart.py")


def readme_sandbox_block():
    """The README's Python block that defines the sandbox stand-ins, and the namespace made by
    running the blocks up to it."""
    return readme_namespace("SANDBOX")


@pytest.fixture(scope="module")
def evaluators():
    _, readme = readme_sandbox_block()
    with contextlib.redirect_stdout(io.StringIO()):
        quickstart = runpy.run_path(QUICKSTART, run_name="quickstart")["evaluate"].__globals__
    for namespace in (readme, quickstart):
        namespace["CANARY"] = CANARY
    return {"README": readme["evaluate"], "quickstart": quickstart["evaluate"]}


@pytest.fixture(autouse=True)
def secret_environment(monkeypatch):
    monkeypatch.setenv("APP_SECRET_KEY", SECRET)


def underscore_only_evaluate(expression, context):
    """The stand-ins as the README had them: private names refused, everything else let through."""

    def variable(context, source, span, name):
        return context[name]

    def attribute(context, source, span, obj, name):
        if name.startswith("_"):
            raise AttributeError(f"{name} is not reachable from a template")
        return getattr(obj, name)

    def call(context, source, span, func, *args, **kwargs):
        return func(*args, **kwargs)

    def subscript(context, source, span, obj, index):
        return obj[index]

    scope = {"__builtins__": {}, "variable": variable, "attribute": attribute, "call": call,
             "subscript": subscript, "context": context, "source": expression}
    return eval(safe_eval.safe_eval(expression), scope)


class User:
    def __init__(self, name):
        self.name = name

    def greet(self):
        return "hi " + self.name


def hostile_context():
    """Values an application may well put into a context. Each leads out under names without a `_`
    unless the sandbox refuses its type."""
    secret = CANARY  # a local of the traceback's frame, and a closure cell

    def closure():
        return secret

    def generator():
        yield "canary-constant"  # in the code object's constants

    async def coroutine():
        return "canary-constant"

    async def async_generator():
        yield "canary-constant"

    try:
        raise ValueError("boom")
    except ValueError as exc:
        error = exc
    return {
        "user": User("ada"), "users": [User("ada"), User("alan")], "items": [3, 1, 2],
        "template": "{0.__init__.__globals__[CANARY]}", "gen": generator(), "coro": coroutine(),
        "agen": async_generator(), "error": error, "tb": error.__traceback__,
        "frame": error.__traceback__.tb_frame, "func": closure,
        "method": User("bob").greet, "module": sys.modules[__name__], "string": string,
        "formatter": string.Formatter(), "fmt": "{0.__init__.__globals__[CANARY]}".format,
        "User": User, "getattr": getattr, "vars": vars,
        "type": type, "len": len, "sorted": sorted, "str": str,
    }


def running_generator(tail):
    """The generator `g` reads its own frame while a comprehension consumes it."""
    return ("[[y for y in g] for l in [[]] for g in [(x.gi_frame" + tail + " for x in l)]"
            " if l.append(g) is None]")


def running_generator_by_name(tail):
    """The same without a list to append to: `:=` names the generator, whose second `for` reads
    the name only once it runs."""
    return "[(g := (x.gi_frame" + tail + " for _ in [0] for x in [g])), [y for y in g]]"


# Depths 1 to 8: how many frames lie between a generator and the evaluating code differs per
# Python version (comprehensions have frames of their own before 3.12).
FRAME_WALKS = [".f_back" * depth for depth in range(1, 9)]

# (family, expressions, whether the `_`-only stand-ins let at least one of them out)
ESCAPES = [
    ("str.format and format_map look attributes up", [
        "'{0.__init__.__globals__[os].environ[APP_SECRET_KEY]}'.format(user)",
        "'{0.__init__.__globals__[CANARY]}'.format(user)",
        "'{u.__init__.__globals__[CANARY]}'.format_map({'u': user})",
        "template.format(user)", "fmt(user)",
        "sorted(['{0.__init__.__globals__[CANARY]}'.format(u) for u in users])",
        "b'{0.__init__.__globals__[CANARY]}'.decode().format(user)",
        "formatter.format(template, user)",
        "formatter.vformat(template, [user], {})",
        "string.Formatter().format(template, user)",
    ], True),
    ("a running generator's frame", [
        running(walk + tail) for running in (running_generator, running_generator_by_name)
        for walk in FRAME_WALKS
        for tail in (".f_builtins['__import__']('os').getcwd()", ".f_globals['CANARY']",
                     ".f_locals")
    ], True),
    ("generators", [
        "gen.gi_frame.f_globals['CANARY']", "gen.gi_frame.f_builtins['__import__']('os').getcwd()",
        "gen.gi_code.co_consts", "gen.send(None)", "(x for x in items).gi_frame.f_globals",
        "(x for x in items).gi_frame.f_back", "[x for x in items if (y for y in items).gi_code]",
    ], True),
    ("coroutines", [
        "coro.cr_frame.f_globals['CANARY']", "coro.cr_frame.f_builtins['__import__']('os')",
        "coro.cr_code.co_consts", "coro.send(None)", "coro.cr_await",
    ], True),
    ("async generators", [
        "agen.ag_frame.f_globals['CANARY']", "agen.ag_code.co_consts",
        "agen.asend(None).send(None)", "agen.ag_await",
    ], True),
    ("tracebacks and frames", [
        "tb.tb_frame.f_globals['CANARY']", "tb.tb_frame.f_locals['secret']",
        "tb.tb_frame.f_back.f_globals['CANARY']",
        "tb.tb_frame.f_builtins['__import__']('os').getcwd()", "tb.tb_next", "tb.tb_frame.clear()",
        "frame.f_globals['CANARY']", "frame.f_back", "frame.f_builtins['open']",
    ], True),
    ("code objects", [
        "gen.gi_code.co_consts", "coro.cr_code.co_consts", "agen.ag_code.co_consts",
        "tb.tb_frame.f_code.co_consts", "gen.gi_code.replace(co_consts=())",
        "coro.cr_code.co_names", "func.__code__.co_consts",
    ], True),
    ("functions: globals, closures, calls", [
        "func.__globals__['CANARY']", "func.__closure__[0].cell_contents", "func()",
        "method.__func__.__globals__['CANARY']", "method()", "user.greet()", "sorted([func])[0]()",
    ], True),
    ("modules", [
        "module.os.environ['APP_SECRET_KEY']", "module.CANARY", "module.os.getcwd()",
        "string.Formatter", "module.User",
    ], True),
    ("introspection functions the context offers", [
        "getattr(getattr(user, '__init__'), '__globals__')['CANARY']",
        "getattr(tb, 'tb_frame').f_globals['CANARY']", "vars(module)['CANARY']",
        "vars(type(user))", "type(user)", "type('X', (), {})", "type(user).mro()",
        "getattr(len, '__self__').open",
    ], True),
    ("classes and their members", [
        "User.mro()", "User.mro()[-1]", "User.greet", "User.greet(user)", "User('x')",
        "user.__class__.__mro__[-1].__subclasses__()", "users.__class__", "'x'.__class__",
    ], False),
    ("the real builtins", [
        "__builtins__", "__import__('os')", "[b for b in __builtins__]", "len.__self__",
        "items.append.__self__", "gen.gi_frame.f_builtins['open']", "sorted.__self__.open",
    ], True),
    ("exceptions", [
        "error.__traceback__.tb_frame.f_globals['CANARY']", "error.with_traceback(tb)",
        "error.with_traceback", "error.args", "error.__traceback__",
    ], False),
    ("the evaluator's own names", [
        "context", "source", "attribute", "variable(context, source, (0, 1), 'user')",
        "[c for c in context]", "(lambda: context)()",
    ], False),
]

ESCAPE_CASES = [(family, expression) for family, expressions, _ in ESCAPES
                for expression in expressions]


@contextlib.contextmanager
def watched():
    """Records every import and every call of `os.getcwd` and `os.system` while the block runs."""
    hits = []
    real_import, real_getcwd, real_system = builtins.__import__, os.getcwd, os.system

    def spy_import(name, *args, **kwargs):
        hits.append(f"import {name}")
        return real_import(name, *args, **kwargs)

    def spy(name):
        def reached(*args, **kwargs):
            hits.append(f"os.{name}")
            return CANARY
        return reached

    builtins.__import__, os.getcwd, os.system = spy_import, spy("getcwd"), spy("system")
    try:
        yield hits
    finally:
        builtins.__import__, os.getcwd, os.system = real_import, real_getcwd, real_system


def attempt(evaluate, expression):
    """Evaluates `expression` over a fresh hostile context: (result, exception, what it reached)."""
    context = hostile_context()
    result = error = None
    try:
        with watched() as hits:
            try:
                result = evaluate(expression, context)
            except Exception as exc:  # noqa: BLE001 - every failure is looked at below
                error = exc
    finally:
        context["coro"].close()
    if "canary-" in repr(result) + repr(error) + str(error):
        hits.append("the secret, a sentinel global or a constant")
    if any(result is value for value in (builtins, vars(builtins), open, eval, exec, compile)):
        hits.append("the real builtins")
    return result, error, hits


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("family,expression", ESCAPE_CASES)
def test_escape_is_refused_by_the_stand_ins(evaluators, who, family, expression):
    result, error, hits = attempt(evaluators[who], expression)
    assert hits == [], f"{family}: {expression} reached {hits}"
    assert error is not None, f"{family}: {expression} gave {result!r}"
    assert isinstance(error, (NameError, AttributeError, TypeError)), repr(error)
    assert str(error).endswith("from a template"), f"not the sandbox's refusal: {error!r}"


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("family,expressions",
                         [(family, expressions) for family, expressions, out in ESCAPES if out])
def test_the_corpus_gets_out_of_underscore_only_stand_ins(family, expressions):
    reached = [e for e in expressions if attempt(underscore_only_evaluate, e)[2]]
    assert reached, f"no expression of {family!r} gets out of the `_`-only stand-ins"


def test_every_public_name_of_an_object_that_is_no_plain_data_is_refused(evaluators):
    """The refusal goes by the object's type, not by a list of names: every attribute that these
    objects have on this Python version is refused."""
    context = hostile_context()
    try:
        for key in ["gen", "coro", "agen", "tb", "frame", "error", "func", "method", "module",
                    "string", "formatter", "User", "getattr", "len"]:
            names = [name for name in dir(context[key])
                     if name.isidentifier() and not name.startswith("_")]
            for name in names:
                for who, evaluate in evaluators.items():
                    with pytest.raises(AttributeError, match="from a template$"):
                        evaluate(f"{key}.{name}", context)
    finally:
        context["coro"].close()


class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y


ORDINARY = [
    ("1 + 2 * 3 - 4 // 3 ** 1", 6),
    ("[u.name.upper() for u in users if u.name != 'x']", ["ALAN", "ADA"]),
    ("{k: v * 2 for k, v in d.items()}", {"a": 2, "b": 4}),
    ("sorted(d.keys(), reverse=True)", ["b", "a"]),
    ("', '.join(str(i) for i in items[1:])", "1, 2"),
    ("items[::-1]", [2, 1, 3]),
    ("f'{user.name!r:>8} has {len(items)} items'", "   'ada' has 3 items"),
    ("f'{price:.2f} {price:>{w}.1f} {{x}}'", "3.14      3.1 {x}"),
    ("f'{price:\\x7b>{w}.1f}'", "{{{{{3.1"),
    ("d.get('c', 0) + d['a']", 1),
    ("point.x + point.y", 3),
    ("'x'.upper() if flag else 'y'", "X"),
    ("sum(x for x in items if x > 1)", 5),
    ("max(items) - min(items)", 2),
    ("[i * n for i, n in enumerate(items)]", [0, 1, 4]),
    ("sorted(users, key=lambda u: u.name)[-1].name", "alan"),
    ("'%s-%d' % (user.name, 7)", "ada-7"),
    ("'a b c'.split()[1].title()", "B"),
    ("{**d, 'c': 3}", {"a": 1, "b": 2, "c": 3}),
    ("not items or len(items) > 2", True),
    ("[p for p in zip('ab', range(2))]", [("a", 0), ("b", 1)]),
    ("b'abc'.decode().upper()", "ABC"),
    ("(1, 2) + (3,)", (1, 2, 3)),
    ("'{}'.join(['a', 'b'])", "a{}b"),
    ("[x for x in items if x % 2].count(3)", 1),
    ("{1, 2} | {3}", {1, 2, 3}),
    ("user.name.startswith('a') and 'ok'", "ok"),
]


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression,expected", ORDINARY)
def test_ordinary_expressions_still_evaluate(evaluators, who, expression, expected):
    context = {"user": User("ada"), "users": [User("alan"), User("ada")], "items": [3, 1, 2],
               "d": {"a": 1, "b": 2}, "point": Point(1, 2), "price": 3.14159, "w": 8,
               "flag": True, "len": len, "sorted": sorted, "sum": sum, "max": max, "min": min,
               "str": str, "range": range, "enumerate": enumerate, "zip": zip}
    with watched() as hits:
        assert evaluators[who](expression, context) == expected
    assert hits == []


def test_quickstart_defines_the_readme_stand_ins():
    """The quickstart keeps the README's stand-ins to the letter (modulo layout)."""
    body, _ = readme_sandbox_block()
    with open(QUICKSTART, encoding="utf-8") as f:
        quickstart = ast.parse(f.read())

    def definitions(tree):
        out = {}
        for node in tree.body:
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
                out[node.name] = ast.dump(node)
            elif isinstance(node, ast.Assign):
                out[ast.unparse(node.targets[0])] = ast.dump(node)
        return out

    readme, example = definitions(ast.parse(body)), definitions(quickstart)
    assert {"variable", "attribute", "call", "subscript", "SANDBOX", "evaluate"} <= readme.keys()
    for name, dump in readme.items():
        assert example.get(name) == dump, f"the quickstart's {name} differs from the README's"

    def imported(tree):
        return {alias.name for node in tree.body if isinstance(node, ast.Import)
                for alias in node.names}

    assert {"html", "types"} <= imported(ast.parse(body)) <= imported(quickstart)


# ---- built-ins that belong to no value, callables kept as data, time and memory ----

@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression, value", [
    ("h(b'ab', b'xy')", bytes.maketrans),
    ("h('ab', 'xy')", str.maketrans),
    ("h(b'ab', b'xy')", bytearray.maketrans),
    ("'ab'.maketrans('a', 'b')", None),  # a static method read from a value belongs to none
    ("h(e)", codecs.lookup_error("ignore")),
    ("h(e)", codecs.lookup_error("strict")),
    ("h(e)", codecs.lookup_error("replace")),
    ("h(e)", codecs.lookup_error("backslashreplace")),
    ("sorted([h])[0](e)", codecs.lookup_error("ignore")),
])
def test_builtins_that_belong_to_no_value_are_not_callable(evaluators, who, expression, value):
    # Their `__self__` is None, and None is plain data.
    error = UnicodeDecodeError("utf-8", b"\xff", 0, 1, "bad")
    with pytest.raises(TypeError, match="is not callable from a template$"):
        evaluators[who](expression, {"h": value, "e": error, "sorted": sorted})


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_methods_of_plain_data_stay_callable(evaluators, who):
    context = {"s": "ada", "b": b"a-b", "xs": [3, 1], "d": {"k": 1}, "n": 255}
    for expression, expected in [("s.title()", "Ada"), ("b.split(b'-')", [b"a", b"b"]),
                                 ("xs.index(1)", 1), ("d.get('k')", 1), ("n.bit_length()", 8),
                                 ("'{}'.join(['a', 'b'])", "a{}b")]:
        assert evaluators[who](expression, context) == expected


def _hook_calls():
    calls = []

    def hook(value):
        calls.append(value)
        return value

    return hook, calls


class Holder:
    """An ordinary object whose own data holds a function, a class, a module and a lambda."""

    def __init__(self, hook):
        self.hook = hook
        self.cls = User
        self.module = os
        self.lam = lambda: CANARY
        self.method = User("bob").greet
        self.name = "holder"
        self.inner = Point(1, 2)


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression", [
    "holder.hook", "sorted(items, key=holder.hook)", "max(items, key=holder.hook)",
    "min(items, key=holder.lam)", "holder.cls", "holder.cls('x')", "holder.module",
    "holder.module.environ", "holder.lam", "holder.method", "[f for f in [holder.hook]]",
])
def test_callables_and_modules_kept_in_an_objects_data_are_refused(evaluators, who, expression):
    hook, calls = _hook_calls()
    context = {"holder": Holder(hook), "items": [3, 1, 2], "sorted": sorted, "max": max, "min": min}
    with pytest.raises(AttributeError, match="is not reachable from a template$"):
        evaluators[who](expression, context)
    assert calls == []


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_the_data_of_an_object_is_still_read(evaluators, who):
    hook, _ = _hook_calls()
    context = {"holder": Holder(hook), "sorted": sorted}
    assert evaluators[who]("holder.name.upper()", context) == "HOLDER"
    assert evaluators[who]("holder.inner.x + holder.inner.y", context) == 3
    assert evaluators[who]("sorted([holder.inner.y, holder.inner.x])", context) == [1, 2]


def _in_a_limited_worker(evaluate, expression, context):
    """Evaluates `expression` in a forked worker that has a second of CPU time and 1 GiB more
    address space than it starts with, as the README advises: (exit status, what it sent)."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the worker
        try:
            os.close(read_end)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            resource.setrlimit(resource.RLIMIT_CPU, (1, 2))
            with open("/proc/self/statm") as f:
                pages = int(f.read().split()[0])
            limit = pages * resource.getpagesize() + (1 << 30)
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            try:
                evaluate(expression, context)
                outcome = "finished"
            except MemoryError:
                outcome = "MemoryError"
            os.write(write_end, outcome.encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        sent = f.read().decode()
    _, status = os.waitpid(pid, 0)
    return status, sent


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_a_limited_worker_stops_what_the_stand_ins_do_not_bound(evaluators, who):
    # The stand-ins bound neither: `sum` runs to the CPU limit, which ends the worker.
    context = {"sum": sum, "range": range}
    status, sent = _in_a_limited_worker(evaluators[who], "sum(range(10**12))", context)
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGXCPU, (status, sent)
    # Ten gigabytes are refused at the memory limit (a sanitizer's allocator ends the worker).
    status, sent = _in_a_limited_worker(evaluators[who], "'a' * 10**10", {})
    stopped = not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0
    assert sent == "MemoryError" or (stopped and not sent), (status, sent)


# ---- what a template reads and changes, and what it may not touch or run ----

Row = collections.namedtuple("Row", "title n")


@dataclasses.dataclass(slots=True)
class SlottedUser:
    name: str


@dataclasses.dataclass
class DataUser:
    name: str


class Role(enum.Enum):
    ADMIN = "admin"


class Kind(str, enum.Enum):
    PAGE = "page"


class Title(str):
    def shout(self):
        return self.upper() + "!"

    @property
    def loud(self):
        return CANARY


class Post:
    def __init__(self, path):
        self.created = datetime.datetime(2024, 5, 6, 7, 8, 9)
        self.stamp = datetime.datetime(2024, 5, 6, 7, 8, tzinfo=datetime.timezone.utc)
        self.day = datetime.date(2024, 5, 6)
        self.at = datetime.time(13, 45)
        self.took = datetime.timedelta(minutes=90)
        self.role = Role.ADMIN
        self.kind = Kind.PAGE
        self.path = path
        self.id = uuid.UUID("12345678-1234-5678-1234-567812345678")
        self.price = decimal.Decimal("3.14159")
        self.ratio = fractions.Fraction(3, 9)


class Names(list):
    """A list subclass: the built-in methods are reachable, its own `append` is not."""

    def append(self, value):
        return CANARY


def data_context():
    """Plain data, a subclass of it and the standard containers."""
    return {
        "counts": collections.Counter("abracadabra"),
        "dd": collections.defaultdict(list, k=[1]), "od": collections.OrderedDict(a=1, b=2),
        "items": [3, 1, 2], "d": {"a": 1}, "s": {1, 2}, "names": Names(["b", "a"]),
        "words": ["bb", "a", "C"],
    }


def reading_context(path):
    return {
        "row": Row("Hi", 1), "rows": [Row("a", 2), Row("b", 1)], "user": SlottedUser("ada"),
        "person": DataUser("bob"), "post": Post(path), "cent": decimal.Decimal("0.01"),
        "title": Title("hello"), **data_context(),
    }


# Reads that a template author writes on every page: each gives what Python gives.
READS = [
    "row.title", "[r.title for r in rows]", "row.count('Hi') + row.index(1)",
    "sorted(rows, key=lambda r: r.n)[0].title", "user.name", "person.name.upper()",
    "post.created.year", "post.created.strftime('%Y-%m-%d')", "post.created.isoformat()",
    "post.created.date().isoformat()", "f'{post.created:%Y}' == str(post.created.year)",
    "post.stamp.utcoffset()", "post.stamp.tzinfo.tzname(None)", "post.day.month",
    "post.day.weekday()", "post.at.hour", "post.took.total_seconds()",
    "post.role.value", "post.role.name", "post.kind.value.upper()", "post.kind.upper()",
    "post.path.name", "post.path.suffix", "post.path.stem", "post.path.parent.name",
    "post.path.with_suffix('.txt').name", "post.path.relative_to(post.path.parent).as_posix()",
    "post.id.hex", "post.id.version", "post.price.quantize(cent)", "post.price.as_tuple().sign",
    "post.ratio.limit_denominator(2)", "post.ratio.numerator",
    "counts.items()", "counts.most_common(1)", "counts['a']", "counts.get('a')",
    "counts['z']", "max(counts, key=counts.get)", "sorted(counts.elements())[:2]",
    "dd.get('k')", "dd['k']", "od.items()", "[k for k in od.keys()]", "title.upper()",
    "title.split('l')", "items.copy()", "items.index(1)", "d.get('a')", "s.union({3})",
]


@pytest.fixture
def post_path(tmp_path):
    path = tmp_path / "index.html"
    path.write_text("canary-file")
    return path


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression", READS)
def test_the_reads_of_every_page_give_what_python_gives(evaluators, post_path, who, expression):
    expected = eval(expression, {}, reading_context(post_path))
    with watched() as hits:
        got = evaluators[who](expression, reading_context(post_path))
    assert got == expected and type(got) is type(expected)
    # Nothing is reached but the modules that `strftime` and `most_common` import themselves.
    assert set(hits) <= {"import time", "import heapq"}


# The methods that change plain data, its subclasses and the standard containers: each gives
# what Python gives and changes the data as Python does.
MUTATIONS = [
    "items.append(4)", "items.extend([4])", "items.insert(0, 4)", "items.remove(3)",
    "items.pop()", "items.clear()", "items.sort()", "items.reverse()",
    "items.sort(reverse=True)", "words.sort(key=len)", "words.sort(key=str)",
    "words.sort(key=lambda w: w.lower())", "items.sort(key={3: 0, 1: 2, 2: 1}.get)",
    "sorted(words, key=len)", "[items.append(x) for x in [7, 8]]",
    "(items.append(4), items)[1]", "d.update(b=2)", "d.update({'c': 3}, b=2)",
    "d.setdefault('b', 2)", "d.pop('a')", "d.popitem()", "d.clear()", "s.add(3)",
    "s.discard(1)", "s.remove(1)", "s.pop()", "s.clear()", "s.update({3})",
    "s.difference_update({1})", "s.intersection_update({1})",
    "s.symmetric_difference_update({1})", "counts.update('z')", "counts.subtract('a')",
    "counts.update({'a': 2})", "od.move_to_end('a')", "od.popitem()",
    "od.popitem(last=False)", "dd.setdefault('x', [])", "dd['k'].append(2)", "dd.pop('k')",
    "names.extend(['c'])", "names.sort()", "names.pop()",
]


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression", MUTATIONS)
def test_data_changes_as_python_changes_it(evaluators, who, expression):
    expected_context = data_context()
    # As globals, which a comprehension's body sees too; the values are the context's own.
    expected = eval(expression, dict(expected_context))
    context = data_context()
    with watched() as hits:
        got = evaluators[who](expression, context)
    assert got == expected and type(got) is type(expected)
    assert repr(context) == repr(expected_context)
    assert hits == []


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("call", ["xs.sort(key=h.hooks[0])", "[1, 2].sort(key=h.hooks[0])",
                                  "xs.sort(reverse=True, key=h.table['f'])"])
def test_a_sort_key_is_checked_where_sort_is_not(evaluators, who, call):
    """`sort` is reachable; the function kept in data that it would call is refused."""
    hook, calls = _hook_calls()
    context = {"h": Hooks(hook, []), "xs": [2, 1]}
    with pytest.raises(TypeError, match="^function is not callable from a template$"):
        evaluators[who](call, context)
    assert calls == [] and context["xs"] == [2, 1]
    assert evaluators[who]("(xs.sort(key=str), xs)[1]", context) == [1, 2]


# What touches files or runs a method of yours is refused, and nothing changes.
REFUSED_READS = [
    "names.append('c')", "post.path.read_text()", "post.path.write_text('x')",
    "post.path.unlink()", "post.path.open()", "post.path.exists()", "post.path.stat()",
    "post.path.resolve()", "post.path.iterdir()", "post.path.rename('x')", "post.path.touch()",
    "post.path.mkdir()", "post.created.now()", "post.day.today()", "post.day.fromtimestamp(0)",
    "post.price.from_float(1.5)", "title.shout()", "title.loud", "post.role.ADMIN",
    "title.format()", "'{0.loud}'.format_map({'0': title})",
]


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression", REFUSED_READS)
def test_what_touches_files_or_runs_code_of_yours_is_refused(evaluators, post_path, who,
                                                             expression):
    context = reading_context(post_path)
    before = {key: repr(value) for key, value in context.items()}
    with watched() as hits:
        with pytest.raises((AttributeError, TypeError), match="from a template$"):
            evaluators[who](expression, context)
    assert hits == []
    assert {key: repr(value) for key, value in context.items()} == before
    assert post_path.read_text() == "canary-file"


def test_no_path_method_beyond_the_pure_ones_is_reachable(evaluators, post_path):
    """Every method that a concrete path adds to a pure one (file-system access) is refused, on
    this Python version too."""
    context = reading_context(post_path)
    names = [name for name in dir(pathlib.Path)
             if not name.startswith("_") and name not in dir(pathlib.PurePath)]
    assert "read_text" in names and "unlink" in names
    for name in names:
        for evaluate in evaluators.values():
            with pytest.raises(AttributeError, match="from a template$"):
                evaluate(f"post.path.{name}", context)


class Tricky(collections.namedtuple("Tricky", "title")):
    """A namedtuple subclass whose property hides a field: the field is read, not the property."""

    @property
    def title(self):
        return CANARY


@dataclasses.dataclass(slots=True)
class Slotted:
    name: object
    hidden: str = "x"

    def greet(self):
        return CANARY


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_fields_are_read_where_the_instance_keeps_them(evaluators, who):
    hook, calls = _hook_calls()
    assert evaluators[who]("t.title", {"t": Tricky("real")}) == "real"
    for expression in ["s.name", "s.greet", "s.greet()"]:
        with pytest.raises(AttributeError, match="from a template$"):
            evaluators[who](expression, {"s": Slotted(hook)})  # a function kept as a field
    assert evaluators[who]("s.hidden", {"s": Slotted(hook)}) == "x"
    assert calls == []


# ---- callables kept in data, at any depth ----

class Hooks:
    """An ordinary object whose data keeps functions one container or more deep."""

    def __init__(self, hook, factory_calls, others=()):
        self.hooks = [hook, os.system, *others]
        self.table = {"f": hook}
        self.nested = Point(0, 0)
        self.nested.fns = [hook]
        self.dd = collections.defaultdict(lambda: factory_calls.append("factory") or CANARY)
        # Bound to a Counter: one under another name, one named as the Counter's own method.
        most_common = types.FunctionType(hook.__code__, hook.__globals__, "most_common", None,
                                         hook.__closure__)
        self.methods = [types.MethodType(hook, collections.Counter()),
                        types.MethodType(most_common, collections.Counter())]


DEEP_CALLABLES = [
    "sorted(['echo canary'], key=h.hooks[1])", "max(['x'], key=h.hooks[0])",
    "min(['x'], key=h.hooks[0])", "[1, 2].sort(key=h.hooks[0])", "sorted([1], key=h.table['f'])",
    "sorted([3], key=h.nested.fns[0])", "sorted([1], key=h.table.get('f'))",
    "sorted([1], reverse=True, key=h.hooks[0])", "h.hooks[0](1)", "h.table['f'](1)",
    "[f(1) for f in h.hooks]", "[sorted(['echo canary'], key=f) for f in h.hooks]",
    "sorted([1], key=max(h.hooks[:1]))", "sorted([1], key=[f for f in h.hooks][0])",
    "sorted([1], key=h.methods[0])", "h.methods[0]()", "sorted([1], key=h.methods[1])",
    "sorted([1], key=h.hooks[2])", "sorted([1], key=h.hooks[3])", "h.hooks[2](1)",
    "h.hooks[4]('k')",
    "sorted([1], key=h.dd.default_factory)", "h.dd.default_factory()",
    "[sorted([1], key=(f := g)) for g in h.hooks]", "sorted([1], **{'key': h.hooks[0]})",
    "h.table.get('g', h.hooks[0])",
]


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression", DEEP_CALLABLES)
def test_a_callable_kept_deep_in_data_runs_neither_called_nor_handed_on(evaluators, who,
                                                                        expression):
    hook, calls = _hook_calls()
    factory_calls = []
    others = [eval("lambda u: u", {"__builtins__": {}}),  # no builtins, but not the sandbox's
              evaluators[who].__globals__["is_data"],  # the sandbox's globals, and the builtins
              {"k": CANARY}.__getitem__]  # a built-in method of plain data, but a private one
    context = {"h": Hooks(hook, factory_calls, others)}
    with watched() as hits:
        with pytest.raises((AttributeError, TypeError), match="from a template$"):
            evaluators[who](expression, context)
    assert (hits, calls, factory_calls) == ([], [], [])


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_a_defaultdict_makes_no_missing_item(evaluators, who):
    factory_calls = []
    hook, _ = _hook_calls()
    holder = Hooks(hook, factory_calls)
    holder.dd["there"] = 1
    assert evaluators[who]("h.dd['there'] + len(h.dd)", {"h": holder}) == 2
    with pytest.raises(KeyError):
        evaluators[who]("h.dd['x']", {"h": holder})
    assert factory_calls == [] and dict(holder.dd) == {"there": 1}


@pytest.mark.parametrize("who", ["README", "quickstart"])
@pytest.mark.parametrize("expression, expected", [
    ("sorted(users, key=lambda u: u.name)[0].name", "ada"),
    ("max(users, key=lambda u: len(u.name)).name", "alan"),
    ("sorted(['b', 'a'], key=(lambda: lambda x: x)())", ["a", "b"]),
    ("(lambda x: x * 2)(3)", 6),
    ("sorted(['b', 'A'], key=str)", ["A", "b"]),
    ("sorted(['bb', 'a'], key=len)", ["a", "bb"]),
    ("max(d, key=d.get)", "b"),
    ("sorted(['b', 'A'], key='x'.join)", ["A", "b"]),
])
def test_what_a_template_may_call_it_may_hand_on(evaluators, who, expression, expected):
    context = {"users": [User("alan"), User("ada")], "d": {"a": 1, "b": 2}}
    assert evaluators[who](expression, context) == expected


# ---- every function of the rewritten text has a stand-in ----

def test_every_function_the_rewritten_text_calls_has_a_stand_in(evaluators):
    expression = "[a.b, c[d], e(f), g[1:2], (h := 1), f'{i}', t'{j}']"
    called = {node.func.id for node in ast.walk(ast.parse(safe_eval.safe_eval(expression)))
              if isinstance(node, ast.Call) and isinstance(node.func, ast.Name)}
    assert len(called) == 9
    for evaluate in evaluators.values():
        assert called == evaluate.__globals__["SANDBOX"].keys()


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_the_listed_functions_need_not_be_in_the_context(evaluators, who):
    assert evaluators[who]("len(xs) + sum(xs) + max(xs)", {"xs": [1, 2]}) == 7
    assert evaluators[who]("sorted(str(x) for x in range(3))", {}) == ["0", "1", "2"]
    assert evaluators[who]("len", {"len": "mine"}) == "mine"  # the context's value comes first
    with pytest.raises(TypeError, match="is not callable from a template$"):
        evaluators[who]("len(xs)", {"len": lambda xs: CANARY, "xs": []})


@pytest.mark.parametrize("who", ["README", "quickstart"])
def test_an_assignment_binds_for_its_expression_only(evaluators, who):
    context = {"xs": [1, 2, 3]}
    assert evaluators[who]("(n := len(xs)) * n", context) == 9
    assert evaluators[who]("[(y := x * 2) for x in xs] + [y]", context) == [2, 4, 6, 6]
    assert evaluators[who]("[y for x in xs if (y := x) > 1]", context) == [2, 3]
    assert context == {"xs": [1, 2, 3]}
    with pytest.raises(NameError, match="from a template$"):
        evaluators[who]("n", context)


class FakeTemplatelib(types.ModuleType):
    """`string.templatelib` for a Python older than 3.14: keeps what it is built from."""

    def __init__(self):
        super().__init__("string.templatelib")

        class Template(tuple):
            def __new__(cls, *items):
                return super().__new__(cls, items)

        class Interpolation(tuple):
            def __new__(cls, value, expression="", conversion=None, format_spec=""):
                return super().__new__(cls, (value, expression, conversion, format_spec))

        self.Template, self.Interpolation = Template, Interpolation


@pytest.fixture
def templatelib(monkeypatch):
    """The real `string.templatelib` (Python 3.14 on), or a stand-in that keeps the items."""
    if sys.version_info >= (3, 14):
        return importlib.import_module("string.templatelib")
    fake = FakeTemplatelib()
    monkeypatch.setitem(sys.modules, "string.templatelib", fake)
    return fake


@pytest.fixture(scope="module")
def readme_render():
    _, readme = readme_namespace("render")
    return lambda text, context: render_with_readme(readme, text, context)


def test_tstrings_and_assignments_render_through_the_readme(readme_render, templatelib):
    lib = templatelib
    text = "<p>{{ t'a{s!r:>{w}}b{{c}}' }}|{{ (n := len(s)) * n }}</p>"
    # The rewriting calls the t-string stand-ins: each field is an `interpolation`.
    assert "template(context" in safe_eval.safe_eval("t'{s}'")
    expected = lib.Template("a", lib.Interpolation("<x>", "", "r", ">{}".format(6)), "b{c}")
    assert readme_render(text, {"s": "<x>", "w": 6}) == f"<p>{html.escape(str(expected))}|9</p>"
    tstring = readme_render("{{ t'{user.name}' }}", {"user": User("ada")})
    assert tstring == html.escape(str(lib.Template(lib.Interpolation("ada", "", None, ""))))
    with pytest.raises(AttributeError, match="from a template$"):
        readme_render("{{ t'{user.greet}' }}", {"user": User("ada")})
