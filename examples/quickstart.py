"""A short tour of velto_core: a template parsed, compiled and run; an expression rewritten for a
sandbox and evaluated; a readable parse error; a browser snippet and a component script analysed; an HTML fragment
marked and transformed; a locale tag canonicalised; a template formatted, its script body by a
stand-in outside formatter.

The runtime classes and sandbox functions below are small stand-ins for the framework's own.
"""

import ast
import html
import types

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
# What an expression may reach: plain data and its methods, the own data of ordinary
# objects, and the FUNCTIONS that the context offers. Everything else is refused, whatever
# its name.
PLAIN_DATA = (str, bytes, int, float, bool, type(None), list, tuple, dict, set, frozenset)
REFUSED_METHODS = {"format", "format_map"}  # they look up attributes named in their text
FUNCTIONS = (len, min, max, sum, sorted, str, int, range, enumerate, zip)


def variable(context, source, span, name):
    if name not in context:  # only what the context holds: no builtins, no __import__
        raise NameError(f"{name} is not reachable from a template")
    return context[name]


def is_data(value):
    """Not a class, module, function, method or other callable."""
    return not callable(value) and not isinstance(value, types.ModuleType)


def is_plain_object(obj):
    """An instance of an ordinary class."""
    return isinstance(getattr(obj, "__dict__", None), dict) and is_data(obj)


def attribute(context, source, span, obj, name):
    # The rewriting routes dunders here; refusing them (every "_" name) is our job.
    public = not name.startswith("_")
    if public and type(obj) in PLAIN_DATA and name not in REFUSED_METHODS:
        return getattr(obj, name)  # a method of plain data, such as "ada".title
    if public and is_plain_object(obj) and name in vars(obj) and is_data(vars(obj)[name]):
        return vars(obj)[name]  # an object's own data, such as user.name, but no function
    raise AttributeError(f"{name} is not reachable from a template")


def call(context, source, span, func, *args, **kwargs):
    # A method of a plain-data value, such as "ada".title. A built-in that belongs to no value
    # (`bytes.maketrans`, a codec's error handler) has None for `__self__`.
    method = (isinstance(func, types.BuiltinMethodType) and func.__self__ is not None
              and type(func.__self__) in PLAIN_DATA and func.__name__ not in REFUSED_METHODS)
    if not (method or any(func is f for f in FUNCTIONS)):
        raise TypeError(f"{type(func).__name__} is not callable from a template")
    return func(*args, **kwargs)


def subscript(context, source, span, obj, index):
    if not isinstance(obj, PLAIN_DATA):  # containers (and their subclasses) only
        raise TypeError(f"{type(obj).__name__} items are not reachable from a template")
    return obj[index]


def make_slice(context, source, span, lower, upper, step):
    return slice(lower, upper, step)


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


SANDBOX = {"variable": variable, "attribute": attribute, "call": call, "subscript": subscript,
           "slice": make_slice, "format": fstring}


def evaluate(expression, context):
    rewritten = safe_eval.safe_eval(expression)  # cache this per expression, too
    scope = {"__builtins__": {}, **SANDBOX, "context": context, "source": expression}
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
