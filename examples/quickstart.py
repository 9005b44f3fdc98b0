"""A short tour of velto_core: a template parsed, compiled and run; an expression rewritten for a
sandbox and evaluated; a readable parse error; a browser snippet and a component script analysed; an HTML fragment
marked and transformed; a locale tag canonicalised; a template formatted, its script body by a
stand-in outside formatter.

The runtime classes and sandbox functions below are small stand-ins for the framework's own.
"""

import ast
import collections
import dataclasses
import datetime
import decimal
import enum
import fractions
import html
import pathlib
import types
import uuid

from velto_core import _rust

tp = _rust.template_parser
safe_eval = _rust.safe_eval


def section(title):
    print()
    print(f"== {title}")


def pretty(code, width=96):
    """Lays out generated code one call argument or list item per line where a line is too long."""

    def lines(node, indent, lead="", tail=""):
        text = ast.unparse(node)
        if len(indent) + len(lead) + len(text) + len(tail) <= width:
            return [indent + lead + text + tail]
        if isinstance(node, ast.Call):
            opener, parts, closer = ast.unparse(node.func) + "(", node.args, ")"
        elif isinstance(node, (ast.List, ast.Tuple)):
            opener, parts = ("[", "]") if isinstance(node, ast.List) else ("(", ")")
            opener, parts, closer = opener, node.elts, parts
        else:
            return [indent + lead + text + tail]
        out = [indent + lead + opener]
        for part in parts:
            out += lines(part, indent + "    ", tail=",")
        return out + [indent + closer + tail]

    func = ast.parse(code).body[0]
    body, ret = func.body
    out = [f"def {func.name}():"] + lines(body.value, "    ", "body = ")
    return "\n".join(out + ["    " + ast.unparse(ret)])


# --- A template: parse once, compile once, keep the code -------------------------------------
source = """\
<ul class="items">
  <li y-for="item in items">{{ item.name.upper() if loud else item.name }}</li>
</ul>"""

template = tp.parse_template(source)
code = tp.compile_template(template)
section("context variables the template reads")
print([t.content for t in template.used_variables])
section("generated code (laid out again with ast, for reading)")
print(pretty(code))


# --- Stand-in sandbox, the README's: every name, call and attribute arrives here -------------
# What an expression may reach: plain data, the fields of namedtuples and dataclasses, the own
# data of ordinary objects, the public data of the standard library's value types, the methods
# of all these as the built-in and standard classes define them, and the FUNCTIONS. What may
# run: those methods, the FUNCTIONS and the expression's own lambdas. Everything else is
# refused, whatever its name.
PLAIN_DATA = (str, bytes, int, float, bool, type(None), list, tuple, dict, set, frozenset)
# Immutable values: their methods only read.
VALUE_TYPES = (datetime.date, datetime.datetime, datetime.time, datetime.timedelta,
               datetime.timezone, decimal.Decimal, fractions.Fraction, uuid.UUID,
               pathlib.PurePosixPath, pathlib.PureWindowsPath, enum.Enum)
CONTAINERS = (collections.Counter, collections.OrderedDict, collections.defaultdict)
# The classes whose attributes a value may use: these types and their bases, not a subclass
# (`Path` with its `read_text`, or a class of yours with its methods and properties).
OWNERS = {base for cls in PLAIN_DATA + VALUE_TYPES + CONTAINERS for base in cls.__mro__}
REFUSED_METHODS = {"format", "format_map"}  # they look up attributes named in their text
# Offered by `variable` beside the context's values (a context value of the same name hides
# one): a template calls `len(users)` without a `len` in its context.
FUNCTIONS = {f.__name__: f for f in (len, min, max, sum, sorted, str, int, range, enumerate, zip)}


def variable(context, source, span, name):
    if name in context:  # only what the context holds, and the FUNCTIONS: no __import__
        return context[name]
    if name in FUNCTIONS:
        return FUNCTIONS[name]
    raise NameError(f"{name} is not reachable from a template")


def is_data(value):
    """Not a class, module, function, method or other callable."""
    return not callable(value) and not isinstance(value, types.ModuleType)


def is_plain_object(obj):
    """An instance of an ordinary class."""
    return isinstance(getattr(obj, "__dict__", None), dict) and is_data(obj)


def refused(name):
    """The refusal of an attribute."""
    return AttributeError(f"{name} is not reachable from a template")


def own_data(obj, name):
    """An ordinary object's own data, or a field of a namedtuple or a dataclass (slotted or not),
    read where the instance keeps it: no property or method of its class runs."""
    cls = type(obj)
    if is_plain_object(obj) and name in vars(obj):
        return vars(obj)[name]
    if isinstance(obj, tuple) and name in getattr(cls, "_fields", ()):  # a namedtuple
        return tuple.__getitem__(obj, cls._fields.index(name))
    if dataclasses.is_dataclass(cls) and name in {f.name for f in dataclasses.fields(cls)}:
        slot = next((vars(c)[name] for c in cls.__mro__ if name in vars(c)), None)
        if isinstance(slot, types.MemberDescriptorType):  # slots=True
            return slot.__get__(obj, cls)
    raise refused(name)


def member(obj, name):
    """`obj.name` as one of the OWNERS defines it, such as "ada".title or a date's year."""
    if name.startswith("_") or name in REFUSED_METHODS:
        raise refused(name)
    for cls in type(obj).__mro__:
        if name in vars(cls):
            if cls not in OWNERS:
                break
            found = vars(cls)[name]
            get = getattr(type(found), "__get__", None)
            return found if get is None else get(found, obj, type(obj))
    raise refused(name)


def attribute(context, source, span, obj, name):
    # The rewriting routes dunders here; refusing them (every "_" name) is our job.
    if name.startswith("_"):
        raise refused(name)
    try:
        value = own_data(obj, name)
    except AttributeError:
        return member(obj, name)
    if not is_data(value):  # such as user.name, but no function kept as data
        raise refused(name)
    return value


def may_run(func):
    """A FUNCTION, a method that `attribute` gives, or a lambda of the expression."""
    if any(func is f for f in FUNCTIONS.values()):
        return True
    if isinstance(func, types.FunctionType):
        # The expression's lambdas run with its globals: the sandbox's, and no builtins.
        return not func.__builtins__ and func.__globals__.get("call") is call
    if isinstance(func, types.BuiltinMethodType):
        bound, name = func.__self__, func.__name__
    elif isinstance(func, types.MethodType) and isinstance(func.__func__, types.FunctionType):
        bound, name = func.__self__, func.__func__.__name__  # such as Counter.most_common
    else:
        return False
    # A built-in that belongs to no value (`bytes.maketrans`, a codec's error handler) has None
    # for `__self__`, and a class method its class: no OWNER gives them to a value.
    try:
        method = member(bound, name)
    except AttributeError:
        return False
    if isinstance(func, types.MethodType):
        return isinstance(method, types.MethodType) and method.__func__ is func.__func__
    return True


def call(context, source, span, func, *args, **kwargs):
    # `sorted`, `min`, `max` and `list.sort` call their `key` without `call`: what is handed on
    # must be allowed to run, too.
    handed = [arg for arg in (*args, *kwargs.values()) if callable(arg)]
    for f in (func, *handed):
        if not may_run(f):
            raise TypeError(f"{type(f).__name__} is not callable from a template")
    return func(*args, **kwargs)


def subscript(context, source, span, obj, index):
    if not isinstance(obj, PLAIN_DATA):  # containers (and their subclasses) only
        raise TypeError(f"{type(obj).__name__} items are not reachable from a template")
    if isinstance(obj, collections.defaultdict) and index not in obj:
        raise KeyError(index)  # rather than call its default_factory, a callable kept in data
    return obj[index]


def make_slice(context, source, span, lower, upper, step):
    return slice(lower, upper, step)


def assign(context, source, span, name, value):
    """`name := value`, in the expression's own context (see `evaluate`). `safe_eval` lets only
    plain names through, and the value came through the other functions."""
    context[name] = value
    return value


def fstring(context, source, span, text, *fields):
    """An f-string. `text`, like a nested spec's text, holds a `{}` per field and doubled
    literal braces, so its `format` looks nothing up."""
    values = []
    for value, conversion, spec in fields:
        if conversion:
            value = {"r": repr, "s": str, "a": ascii}[conversion](value)
        if isinstance(spec, tuple):  # a spec with fields of its own
            spec = spec[0].format(*spec[1:])
        values.append(format(value, spec))
    return text.format(*values)


def template(context, source, span, *items):
    """A t-string, from strings and `interpolation` results (Python 3.14 on)."""
    from string.templatelib import Template

    return Template(*items)


def interpolation(context, source, span, value, expression, conversion, spec):
    """A t-string field: its value came through the other functions, and its spec is text."""
    from string.templatelib import Interpolation

    return Interpolation(value, expression, conversion, spec)


SANDBOX = {"variable": variable, "attribute": attribute, "call": call, "subscript": subscript,
           "slice": make_slice, "assign": assign, "format": fstring, "template": template,
           "interpolation": interpolation}


def evaluate(expression, context):
    rewritten = safe_eval.safe_eval(expression)  # cache this per expression, too
    # A copy of the context: `:=` binds for this expression only.
    scope = {"__builtins__": {}, **SANDBOX, "context": dict(context), "source": expression}
    return eval(rewritten, scope)


section("an expression rewritten for the sandbox, then evaluated")
expression = "user.name.upper() + suffix"
print(safe_eval.safe_eval(expression))


class User:
    def __init__(self, name):
        self.name = name


print(evaluate(expression, {"user": User("ada"), "suffix": "!"}))
try:
    evaluate("user.__class__", {"user": User("ada")})
except AttributeError as exc:
    print("refused:", exc)


# --- Stand-in runtime: run generate_template() and render its body ---------------------------
class Node:
    def __init__(self, *args):
        self.args = args


class ExprNode(Node):
    def render(self, context):
        _, span, expression, names = self.args
        return html.escape(str(evaluate(expression, context)))


class ForNode(Node):
    def render(self, context):
        _, branches, names = self.args
        span, attrs, body, targets = branches[0]
        each = attrs[0].args[3]
        # "]" on a line of its own: a "# comment" that ends the clause would hide it.
        rows = evaluate(f"[({', '.join(targets)},) for {each}\n]", context)
        return "".join(render(body, {**context, **dict(zip(targets, row))}) for row in rows)


class ExprHtmlAttr(Node):
    pass


def render(body, context):
    return "".join(node if isinstance(node, str) else node.render(context) for node in body)


namespace = {"ExprNode": ExprNode, "ForNode": ForNode, "ExprHtmlAttr": ExprHtmlAttr,
             "source": source}
exec(code, namespace)
section("the compiled template, rendered")
items = [User("tea"), User("<scones>")]
print(render(namespace["generate_template"](), {"items": items, "loud": True}))


# --- A rejected template: the message shows where ---------------------------------------------
section("a template with a mistake")
try:
    tp.parse_template("<ul>\n  <li y-for=\"item in\">{{ item }}</li>\n</ul>")
except SyntaxError as exc:
    print(exc)
    d = exc.diagnostic
    print(f"code={d.code} line={d.start_line} column={d.start_column}")


# --- Formatting ----------------------------------------------------------------------------
tf = _rust.template_formatter
section("a template formatted")
print(tf.format_template('<div><p  class = "x">{{x+1}}</p></div>'))
section("a script body formatted by an outside formatter (here a stand-in)")
plan = tf.prepare_embedded_format("<div><script>go( 1 )</script></div>")
replies = [("formatted", plan.id, r[0], r[4].replace("( 1 )", "(1);"), "stand-in@1", None)
           for r in plan.requests]
print(tf.finish_embedded_format(plan, replies)[0])


# --- HTML marking ----------------------------------------------------------------------------
h = _rust.html_transform
section("HTML: attributes added to root-level and to all elements")
print(h.transform_html("<div><p>hi</p></div><br>", ["data-root"], ["data-v"]))
section("HTML: the text cut around a placeholder element")
print(h.mark_html('<div><template data-slot="a"></template>x</div>', ["data-root"], "data-slot"))


# --- Script analysis -------------------------------------------------------------------------
section("script analysis: free names of a snippet, scope writes of a component")
print(tp.analyze_browser_source("open = !open; $dispatch('toggle', { open })", "statement"))
print(tp.analyze_component_scope_writes("$component(({ scope }) => { scope.count = 0; })"))


# --- Locales ---------------------------------------------------------------------------------
section("locale tags: canonical form and writing direction")
i18n = _rust.i18n
print(i18n.canonicalize_locale("iw"), i18n.locale_direction("iw"), i18n.locale_direction("en-us"))


# --- Translation catalogs --------------------------------------------------------------------
section("a catalog compiled for two locales, messages resolved")
import json

EN = """# @param {str} $name
hello = Hello, { $name }!
# @param {int} $n
unread = { $n ->
    [one] one unread message
   *[other] { NUMBER($n, profile: "decimal") } unread messages
}
"""
FR = """hello = Bonjour, { $name } !
unread = { $n ->
    [one] un message non lu
   *[other] { NUMBER($n, profile: "decimal") } messages non lus
}
"""
request = json.dumps({
    "schema_version": 1,
    "active_locales": ["en", "fr"],
    "fallbacks": {},
    "packages": [{"name": "app", "source_locale": "en", "exports": ["hello", "unread"]}],
    "catalogs": [
        {"path": f"app/{loc}.ftl", "package": "app", "layer": "base", "precedence": 0,
         "locale": loc, "source": src} for loc, src in (("en", EN), ("fr", FR))],
    "formats": {"number": {"decimal": {}}},
})
catalog = i18n.CatalogCompiler().compile(request)
for locale in ("en", "fr"):
    print(catalog.format(locale, "hello", json.dumps({"name": {"type": "str", "value": "Ana"}})))
    print(catalog.format(locale, "unread", json.dumps({"n": {"type": "int", "value": "1200"}})))
section("locale formatting through the catalog's profiles")
print(catalog.format_number("fr", "decimal", "1234567.5"))
try:
    catalog.format("en", "missing")
except i18n.I18nCompileError as exc:
    print(exc.code, exc)
