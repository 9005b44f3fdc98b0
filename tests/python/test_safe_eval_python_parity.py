"""safe_eval against CPython's own compiler, over a generated corpus of calls, displays,
subscripts, f-strings and t-strings, lambdas and comprehensions, with starred items and
repeated names in every position. What safe_eval accepts must compile with the newest
CPython (3.13), and its output must compile with every CPython from 3.10 on; what it refuses
as Python's compiler would must be refused by that compiler too, with the same words."""

import glob
import json
import os
import random
import re
import subprocess
import sys

import pytest
from test_safe_eval_sandbox import CASES as SANDBOX_CASES

from velto_core._rust import safe_eval as _submodule
from velto_core._rust import template_formatter, template_parser

safe_eval = _submodule.safe_eval

# The refusals that repeat the compiler's messages.
_COMPILER_MESSAGES = re.compile(
    r"SyntaxError: (keyword argument repeated: \w+|duplicate argument '\w+' in function definition"
    r"|can't use starred expression here)$")


def _interpreters():
    """One interpreter per minor version 3.10 to 3.13 (the newest patch release found), as the
    test script finds them, and this one: {(major, minor): path}."""
    found = {sys.version_info[:2]: sys.executable}
    for v in ("3.10", "3.11", "3.12", "3.13"):
        key = tuple(int(x) for x in v.split("."))
        if key in found:
            continue
        candidates = []
        for root in (os.environ.get("PYENV_ROOT", ""), os.path.expanduser("~/.pyenv")):
            if root and os.path.isdir(os.path.join(root, "versions")):
                paths = glob.glob(os.path.join(root, "versions", v + ".*", "bin", "python" + v))
                candidates += sorted(paths, key=_patch_level, reverse=True)
        candidates += ["/usr/local/bin/python" + v, "/usr/bin/python" + v]
        for exe in candidates:
            if os.access(exe, os.X_OK):
                found[key] = exe
                break
    return found


def _patch_level(path):
    version = os.path.basename(os.path.dirname(os.path.dirname(path)))
    return [int(x) if x.isdigit() else -1 for x in re.split(r"[.]", version)]


# Compiles each text in eval mode: None, or the SyntaxError's message (another exception's
# name and message). Warnings (invalid escapes and the like) are no failures.
_COMPILER = r"""
import json, sys, warnings
warnings.simplefilter("ignore")
out = []
for text in json.load(sys.stdin):
    try:
        compile(text, "<corpus>", "eval")
        out.append(None)
    except SyntaxError as e:
        out.append(e.msg)
    except Exception as e:  # 3.12.1 fails on some refusals with a ValueError of its own
        out.append(type(e).__name__ + ": " + str(e))
json.dump(out, sys.stdout)
"""


def _compile_all(exe, texts):
    proc = subprocess.run([exe, "-c", _COMPILER], input=json.dumps(texts), capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


# ---- the corpus ----

_NAMES = ["a", "b", "c", "x", "y"]


class _Gen:
    """Random expressions; each comes with its twin, the same text with f-strings for
    t-strings, which CPython 3.13 can compile."""

    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    def name(self):
        return self.pick(_NAMES)

    def expr(self, depth):
        if depth <= 0 or self.chance(0.3):
            return self.atom()
        kind = self.pick(["call", "call", "list", "tuple", "set", "dict", "subscript", "fstring",
                          "tstring", "lambda_", "comp", "binop", "attribute", "cond"])
        return getattr(self, kind)(depth - 1)

    def atom(self):
        return self.pick([self.name(), self.name(), "1", "'s'", '"t"', "None", "(a)", "()"])

    # An element where Python takes `*x`; `**x`, which it refuses there, now and then.
    def star(self, depth):
        return "*" + self.pick([self.name(), self.expr(depth), "(a, b)"])

    # `count` items, each made by the first maker whose limit the item's roll is under (the
    # last limit is 1).
    def items(self, count, *makers):
        out = []
        for _ in range(count):
            roll = self.r.random()
            out.append(next(make for limit, make in makers if roll < limit)())
        return out

    def elements(self, depth, count=None):
        return self.items(self.r.randint(0, 4) if count is None else count,
                          (0.25, lambda: self.star(depth)),
                          (0.3, lambda: "**" + self.name()),
                          (1, lambda: self.expr(depth)))

    def call(self, depth):
        items = self.items(
            self.r.randint(0, 5),
            (0.2, lambda: self.star(depth)),
            (0.35, lambda: "**" + self.pick([self.name(), "{'a': 1}", self.expr(depth)])),
            # Few keyword names, so that they repeat.
            (0.75, lambda: self.pick(["a", "b", "k", "ｋ"]) + "=" + self.expr(depth)),
            (1, lambda: self.expr(depth)))
        func = self.pick([self.name(), self.name(), "o.m", "g()", "(lambda *p, **q: p)"])
        return f"{func}({', '.join(items)}{self.pick(['', '', ','] if items else [''])})"

    def list(self, depth):
        return "[" + ", ".join(self.elements(depth)) + "]"

    def tuple(self, depth):
        elts = self.elements(depth)
        if len(elts) == 1:
            return "(" + elts[0] + self.pick([",", ",", ""]) + ")"
        return "(" + ", ".join(elts) + ")"

    def set(self, depth):
        return "{" + ", ".join(self.elements(depth, count=self.r.randint(1, 4))) + "}"

    def dict(self, depth):
        items = self.items(self.r.randint(0, 4),
                           (0.25, lambda: "**" + self.pick([self.name(), self.expr(depth)])),
                           (0.3, lambda: "*" + self.name() + ": 1"),
                           (1, lambda: self.expr(depth) + ": " + self.expr(depth)))
        return "{" + ", ".join(items) + "}"

    def slice(self, depth):
        return ":".join([self.pick(["", self.expr(depth)]) for _ in range(self.r.randint(2, 3))])

    def subscript(self, depth):
        items = self.items(self.r.randint(1, 3),
                           (0.25, lambda: self.star(depth)),
                           (0.5, lambda: self.slice(depth)),
                           (1, lambda: self.expr(depth)))
        return self.pick([self.name(), "o.m", "[1, 2]"]) + "[" + ", ".join(items) + "]"

    def field(self, depth, in_spec=False):
        roll = self.r.random()
        if roll < 0.25:
            body = self.star(depth)
        elif roll < 0.35:
            body = self.star(depth) + ", " + self.expr(depth)  # a tuple
        else:
            body = self.expr(depth)
            if body.startswith("{"):
                body = " " + body  # "{{" would be a literal brace
            if body.startswith("lambda"):
                body = "(" + body + ")"
        text = "{" + body
        if self.chance(0.2):
            text += "="
        if self.chance(0.3):
            text += "!" + self.pick("rsa")
        if not in_spec and self.chance(0.4):
            text += ":" + self.pick(["", ">10", "x"])
            if self.chance(0.6):
                text += self.field(depth, in_spec=True) + self.pick(["", "d", "{{"])
        elif in_spec and self.chance(0.2):
            text += ":>3"
        return text + "}"

    def interpolated(self, prefix, depth):
        parts = []
        for _ in range(self.r.randint(1, 3)):
            parts.append(self.pick(["", "x", " ", "{{", "}}"]) if self.chance(0.4) else self.field(depth))
        return prefix + "'" + "".join(parts) + "'"

    def fstring(self, depth):
        text = self.interpolated(self.pick(["f", "f", "rf", "F"]), depth)
        if self.chance(0.2):
            text = self.pick(["'p' ", "f'{a}' "]) + text
        return text

    def tstring(self, depth):
        text = self.interpolated("t", depth)
        if self.chance(0.2):
            text = "t'{a}' " + text
        return text

    def lambda_(self, depth):
        params = []
        seen_star = False
        for _ in range(self.r.randint(0, 4)):
            roll = self.r.random()
            p = self.pick(["p", "q", "r", "p"])
            if roll < 0.2 and not seen_star:
                params.append("*" + self.pick([p, ""]) if params else "*" + p)
                seen_star = True
            elif roll < 0.5:
                params.append(p + "=" + self.expr(depth))
            else:
                params.append(p)
        if self.chance(0.2):
            params.append("**" + self.pick(["p", "kw"]))
        body = self.pick(["p", "q", self.expr(depth)])
        return "lambda" + (" " + ", ".join(params) if params else "") + ": " + body

    def comp(self, depth):
        elt = self.pick([self.expr(depth), self.star(depth), "x", "(x, y)"])
        clauses = []
        for _ in range(self.r.randint(1, 2)):
            target = self.pick(["x", "y", "x, y", "(x, y)"])
            clause = f" for {target} in {self.expr(depth)}"
            if self.chance(0.3):
                clause += " if " + self.expr(depth)
            clauses.append(clause)
        body = elt + "".join(clauses)
        return self.pick([f"[{body}]", f"{{{body}}}", f"({body})", f"f({body})"])

    def binop(self, depth):
        return self.expr(depth) + self.pick([" + ", " * ", " and ", " < ", " if 1 else "]) + self.expr(depth)

    def attribute(self, depth):
        return "(" + self.expr(depth) + ").attr"

    def cond(self, depth):
        return f"{self.expr(depth)} if {self.expr(depth)} else {self.expr(depth)}"

    def one(self):
        text = self.expr(3) if self.chance(0.9) else ", ".join(self.elements(2, count=2))
        return text or "a"


def _twin(text):
    """The text with each t-string as an f-string (the t prefix only stands before a quote)."""
    return re.sub(r"(?<![\w'\"])t'", "f'", text)


def _corpus(count, seed):
    gen = _Gen(seed)
    texts = {gen.one() for _ in range(count)}
    fixed = [
        "f(x=1, x=2)", "f(a=1, **k, a=2)", "f(**k, a=1, a=2)", "f(a=1, b=2, b=3, a=4)",
        "f'{*a}'", "t'{*a}'", "f'{a:{*b}}'", "f'{*a=}'", "t'{*a!r}'", "f'{*a, b}'", "t'{*a, b}'",
        "lambda p, p: 0", "lambda p, *q, r, q, p: 0", "lambda p, **p: 0",
    ]
    return sorted(texts | set(fixed) | set(SANDBOX_CASES))


def _is_template_string(text):
    return _twin(text) != text


@pytest.fixture(scope="module")
def interpreters():
    return _interpreters()


@pytest.fixture(scope="module")
def outcomes():
    out = {}
    for text in _corpus(4000, 55):
        try:
            out[text] = ("ok", safe_eval(text))
        except SyntaxError as e:
            out[text] = ("refused", e.args[0])
    return out


def _reference(interpreters):
    exe = interpreters.get((3, 13))
    if exe is None:
        pytest.skip("no CPython 3.13 to compare with")
    return exe


def test_the_corpus_tries_both_sides(outcomes):
    kinds = [kind for kind, _ in outcomes.values()]
    assert kinds.count("ok") > 1000 and kinds.count("refused") > 500
    messages = {m for kind, m in outcomes.values() if kind == "refused"}
    for words in ("keyword argument repeated", "duplicate argument",
                  "can't use starred expression here"):
        assert any(words in m for m in messages), words


def test_what_is_accepted_compiles_with_cpython(outcomes, interpreters):
    exe = _reference(interpreters)
    # Through the wrapping the transformer itself parses: "a) + (b" is an expression there.
    accepted = [t for t, (kind, _) in outcomes.items() if kind == "ok"]
    results = _compile_all(exe, ["(\n" + _twin(t) + "\n)" for t in accepted])
    gaps = [(t, msg) for t, msg in zip(accepted, results) if msg is not None]
    assert gaps == []


def test_every_output_compiles_on_every_interpreter(outcomes, interpreters):
    outputs = sorted({out for kind, out in outcomes.values() if kind == "ok"})
    for version, exe in sorted(interpreters.items()):
        results = _compile_all(exe, outputs)
        gaps = [(out, msg) for out, msg in zip(outputs, results) if msg is not None]
        assert gaps == [], version


def test_the_compilers_refusals_are_cpythons(outcomes, interpreters):
    # Nothing is refused in the compiler's words that the compiler accepts.
    exe = _reference(interpreters)
    refused = [(t, m) for t, (kind, m) in outcomes.items()
               if kind == "refused" and _COMPILER_MESSAGES.match(m)]
    assert len(refused) > 100
    results = _compile_all(exe, ["(\n" + _twin(t) + "\n)" for t, _ in refused])
    # A text with several such faults may be refused for another of them: the walk reports
    # the last it meets, the compiler the first of its own passes.
    differ = [(t, m, msg) for (t, m), msg in zip(refused, results)
              if msg is None or not _COMPILER_MESSAGES.match("SyntaxError: " + msg)]
    assert differ == []
    same = sum(1 for (t, m), msg in zip(refused, results) if "SyntaxError: " + msg == m)
    assert same > 0.9 * len(refused)


def test_parse_errors_are_texts_cpython_refuses(outcomes, interpreters):
    # Refused by 3.12 or 3.13: they differ on a doubled brace after a nested field of a format
    # spec (`f'{a:{b}{{}'`), which only 3.13 reads, as a literal brace.
    _reference(interpreters)
    parse_errors = [t for t, (kind, m) in outcomes.items()
                    if kind == "refused" and m.startswith("Parse error: ")
                    and not _is_template_string(t)]
    assert len(parse_errors) > 500
    wrapped = ["(\n" + t + "\n)" for t in parse_errors]
    refused_by = [_compile_all(interpreters[v], wrapped) for v in ((3, 12), (3, 13))
                  if v in interpreters]
    accepted = [t for i, t in enumerate(parse_errors)
                if all(results[i] is None for results in refused_by)]
    assert accepted == []


@pytest.mark.parametrize("source, message", [
    ("f(x=1, x=2)", "keyword argument repeated: x"),
    ("f(a=1, **k, a=2)", "keyword argument repeated: a"),
    ("f(**k, a=1, a=2)", "keyword argument repeated: a"),
    # The first name that comes again, as Python names it; NFKC makes `ｘ` the name `x`.
    ("f(a=1, b=2, b=3, a=4)", "keyword argument repeated: a"),
    ("f(\uff58=1, x=2)", "keyword argument repeated: x"),
    ("f(" + ", ".join(f"k{i}=1" for i in range(20)) + ", k7=2, k3=3)",
     "keyword argument repeated: k3"),
    ("[f(a=1, a=2) for x in y]", "keyword argument repeated: a"),
    ("lambda: f(a=1, a=2)", "keyword argument repeated: a"),
    ("f'{g(a=1, a=2)}'", "keyword argument repeated: a"),
    ("t'{x:{g(a=1, a=2)}}'", "keyword argument repeated: a"),
    ("f(a)(b=1, b=2)", "keyword argument repeated: b"),
    # The parameter whose second occurrence comes first; keyword-only ones before *args.
    ("lambda p, p: 0", "duplicate argument 'p' in function definition"),
    ("lambda p, q, q, p: 0", "duplicate argument 'q' in function definition"),
    ("lambda p, *q, r, q, p: 0", "duplicate argument 'p' in function definition"),
    ("lambda p, /, *, p=1: 0", "duplicate argument 'p' in function definition"),
    ("lambda *p, **p: 0", "duplicate argument 'p' in function definition"),
    ("lambda " + ", ".join(f"p{i}" for i in range(20)) + ", p9, p2: 0",
     "duplicate argument 'p9' in function definition"),
    ("f'{*a}'", "can't use starred expression here"),
    ("t'{*a}'", "can't use starred expression here"),
    ("f'{a:{*b}}'", "can't use starred expression here"),
    ("t'{a:{*b}}'", "can't use starred expression here"),
    ("f'{*a=}'", "can't use starred expression here"),
    ("t'{*a!r}'", "can't use starred expression here"),
    ("f'{ *a :>3}'", "can't use starred expression here"),
    ("'x' f'{a}' f'{*b}'", "can't use starred expression here"),
    ("f'{f\"{*a}\"}'", "can't use starred expression here"),
])
def test_what_python_does_not_compile_is_refused(source, message):
    with pytest.raises(SyntaxError) as info:
        safe_eval(source)
    assert info.value.args == ("SyntaxError: " + message,)
    template = "{{ " + source + " }}"
    with pytest.raises(SyntaxError, match=re.escape(message)):
        template_parser.parse_template(template)
    # The formatter refuses what the parser refuses.
    with pytest.raises(ValueError, match=re.escape(message)):
        template_formatter.format_template(template)


@pytest.mark.parametrize("text", [
    '<p y-x="f(a=1, a=2)">x</p>',
    '<y-if cond="lambda p, p: 0">x</y-if>',
    '<y-for each="x in f(a=1, a=2)">x</y-for>',
    "<y-for each=\"x in [f'{*a}']\">x</y-for>",
])
def test_templates_refuse_them_in_attributes_too(text):
    with pytest.raises(SyntaxError, match="SyntaxError: "):
        template_parser.parse_template(text)


def v(start, end, name):
    return f"variable(context, source, ({start}, {end}), '{name}')"


def test_what_python_compiles_stays_as_it_was():
    # A tuple field, keywords unpacked from a mapping that repeats nothing the call names,
    # the same name as a parameter of two lambdas or as a keyword of two calls.
    assert safe_eval("f'{*a, b}'") == (
        f"format(context, source, (0, 10), '{{}}', ((*{v(4, 5, 'a')}, {v(7, 8, 'b')}), None, ''))")
    assert safe_eval("f(a=1, **{'a': 2})") == (
        f"call(context, source, (0, 18), {v(0, 1, 'f')}, a=1, **{{'a': 2}})")
    assert safe_eval("lambda p: lambda p: p") == "lambda p: lambda p: p"
    assert safe_eval("f(a=1)(a=2)") == (
        f"call(context, source, (0, 11), call(context, source, (0, 6), {v(0, 1, 'f')}, a=1), a=2)")
    template_parser.parse_template("{{ f'{*a, b}' }}{{ f(a=1, **k) }}")


def test_a_walk_ended_early_keeps_its_message():
    # An unsupported comprehension target ends the walk: no later check replaces its message.
    for source in ("f(a=[1 for x.y in z], __debug__=1)", "f(a=[1 for x.y in z], a=1)",
                   "lambda a=[1 for x.y in z], a=1: 0", "f'{[1 for x.y in z]}{*b}'"):
        with pytest.raises(SyntaxError) as info:
            safe_eval(source)
        assert info.value.args[0].startswith(
            "Validation Error: Unsupported target type in comprehension: Attribute("), source
