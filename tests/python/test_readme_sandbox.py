"""The sandbox stand-ins of the README and of examples/quickstart.py, run as written, against the
known ways out of a Python sandbox: every escape is refused by a stand-in and never reaches the
secret in the environment, a global of the evaluating code, `os` or the real builtins; ordinary
expressions still evaluate. The corpus is checked too: the stand-ins the README had before, which
refused `_` names only, let each family out."""

import ast
import builtins
import codecs
import contextlib
import io
import os
import resource
import runpy
import signal
import string
import sys

import pytest

from repo_paths import ROOT
from test_readme import readme_namespace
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
        running_generator(walk + tail) for walk in FRAME_WALKS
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
    imported = {alias.name for node in quickstart.body if isinstance(node, ast.Import)
                for alias in node.names}
    assert {"html", "types"} <= imported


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
