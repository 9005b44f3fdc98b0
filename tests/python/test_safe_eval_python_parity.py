"""safe_eval against CPython's own compiler, over a generated corpus of calls, displays,
subscripts, f-strings and t-strings, lambdas and comprehensions, with starred items and
repeated names in every position, and over families at the compiler's limits: deep chains,
long literals, assignment expressions in comprehensions, nested format specs, starred tuples
and character names. What safe_eval accepts must compile with the newest CPython (3.13), and
its output must compile with every CPython from 3.10 on found on the machine; what it refuses
as Python's compiler would must be refused by that compiler too, with the same words."""

import glob
import json
import os
import random
import re
import subprocess
import sys

import pytest
from test_compile_template import bracket_depth
from test_safe_eval_sandbox import CASES as SANDBOX_CASES

from velto_core._rust import safe_eval as _submodule
from velto_core._rust import template_formatter, template_parser

safe_eval = _submodule.safe_eval

# The refusals that repeat the compiler's messages.
_COMPILER_MESSAGES = re.compile(
    r"SyntaxError: (keyword argument repeated: \w+|duplicate argument '\w+' in function definition"
    r"|can't use starred expression here"
    r"|assignment expression cannot be used in a comprehension iterable expression"
    r"|multiple starred expressions in assignment"
    r"|starred assignment target must be in a list or tuple)$")


def _versions():
    """Every CPython 3.10 to 3.13 on the machine, this one included: {(major, minor, micro):
    path}, one path per release."""
    candidates = [sys.executable]
    for root in (os.environ.get("PYENV_ROOT", ""), os.path.expanduser("~/.pyenv")):
        if root and os.path.isdir(os.path.join(root, "versions")):
            candidates += sorted(glob.glob(os.path.join(root, "versions", "*", "bin", "python3.*")))
    for prefix in ("/usr/local/bin", "/usr/bin"):
        candidates += sorted(glob.glob(os.path.join(prefix, "python3.*")))
    found = {}
    for exe in candidates:
        if not re.search(r"python3\.\d+$", exe) or not os.access(exe, os.X_OK):
            continue
        if exe == sys.executable:
            version = tuple(sys.version_info[:3])
        else:
            proc = subprocess.run([exe, "-c", "import sys; print(*sys.version_info[:3])"],
                                  capture_output=True, text=True, timeout=60)
            if proc.returncode != 0:
                continue
            version = tuple(int(x) for x in proc.stdout.split())
        if (3, 10) <= version[:2] <= (3, 13):
            found.setdefault(version, exe)
    return found


def _interpreters():
    """The newest release of each minor version 3.10 to 3.13 found: {(major, minor): path}."""
    return {v[:2]: exe for v, exe in sorted(_versions().items())}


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
            target = self.pick(["x", "y", "x, y", "(x, y)", "x, *y", "(*x, y)", "*x",
                                "x, *y, *z", "x, (y, *z)"])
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
def every_interpreter():
    return _versions()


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
                  "can't use starred expression here", "multiple starred expressions",
                  "starred assignment target"):
        assert any(words in m for m in messages), words


def test_what_is_accepted_compiles_with_cpython(outcomes, interpreters):
    exe = _reference(interpreters)
    # Through the wrapping the transformer itself parses: "a) + (b" is an expression there.
    accepted = [t for t, (kind, _) in outcomes.items() if kind == "ok"]
    results = _compile_all(exe, ["(\n" + _twin(t) + "\n)" for t in accepted])
    gaps = [(t, msg) for t, msg in zip(accepted, results) if msg is not None]
    assert gaps == []


def test_every_output_compiles_on_every_interpreter(outcomes, every_interpreter):
    outputs = sorted({out for kind, out in outcomes.values() if kind == "ok"})
    for version, exe in sorted(every_interpreter.items()):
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
    # spec (`f'{a:{b}{{}'`), which only 3.13 reads, as a literal brace. The text as `eval`
    # takes it (a bare `*a, b` is no expression there) or wrapped as the transformer wraps it
    # (over lines).
    _reference(interpreters)
    parse_errors = [t for t, (kind, m) in outcomes.items()
                    if kind == "refused" and m.startswith("Parse error: ")
                    and not _is_template_string(t)]
    assert len(parse_errors) > 500
    texts = parse_errors + ["(\n" + t + "\n)" for t in parse_errors]
    refused_by = [_compile_all(interpreters[v], texts) for v in ((3, 12), (3, 13))
                  if v in interpreters]
    n = len(parse_errors)
    accepted = [t for i, t in enumerate(parse_errors)
                if all(results[i] is None and results[n + i] is None for results in refused_by)]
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
    # A comprehension target unpacks into one starred name per tuple, after at most 255 others.
    ("[x for *a in y]", "starred assignment target must be in a list or tuple"),
    ("[x for a, *b, *c in y]", "multiple starred expressions in assignment"),
    ("[x for (a, *b), *c, *d in y]", "multiple starred expressions in assignment"),
    ("[x for " + ", ".join(f"a{i}" for i in range(256)) + ", *b in y]",
     "too many expressions in star-unpacking assignment"),
    ("[x for " + ", ".join(f"a{i}" for i in range(256)) + ", *b, *c in y]",
     "too many expressions in star-unpacking assignment"),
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


@pytest.mark.parametrize("source", [
    "[x for a, *b in y]", "[b for *a, b in y]", "[x for (*a,) in y]", "[x for a, (b, *c) in y]",
    "{k: r for k, *r in y}", "[x for " + ", ".join(f"a{i}" for i in range(255)) + ", *b in y]",
    "[a for a, *b in y for c in b if c]",
])
def test_starred_comprehension_targets_compile(source, interpreters):
    # The starred name is bound like any other target: its reads stay plain names.
    out = safe_eval(source)
    assert _compile_all(_reference(interpreters), [source, out]) == [None, None]
    assert "'b'" not in out and "'a'" not in out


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


# ---- families at the compiler's limits ----
#
# Each family is checked against every interpreter found: safe_eval accepts a text exactly
# when all of them compile it (as `eval` takes it), and its output then compiles on all.

_NESTED = "SyntaxError: too many nested parentheses"


def _outcome(text):
    try:
        return ("ok", safe_eval(text))
    except SyntaxError as e:
        return ("refused", e.args[0])


def _compiles_everywhere(every_interpreter, texts):
    """For each text, None when every interpreter compiles it, else the first refusal."""
    verdicts = [None] * len(texts)
    for version, exe in sorted(every_interpreter.items()):
        for i, msg in enumerate(_compile_all(exe, texts)):
            if msg is not None and verdicts[i] is None:
                verdicts[i] = (version, msg)
    return verdicts


def _check_family(every_interpreter, texts, message=None, judge=None):
    """safe_eval accepts exactly what every interpreter compiles (or the one `judge`, for a
    family whose output does not carry the text), and its outputs compile on all of them; a
    refusal is in `message`'s words (a regular expression) when one is given."""
    if len(every_interpreter) < 2:
        pytest.skip("fewer than two CPython releases from 3.10 on to compare with")
    outcomes = [_outcome(t) for t in texts]
    verdicts = _compiles_everywhere({0: judge} if judge else every_interpreter, texts)
    differ = [(t[:80], o, v) for t, o, v in zip(texts, outcomes, verdicts)
              if (o[0] == "ok") != (v is None)]
    assert differ == []
    outputs = [out for kind, out in outcomes if kind == "ok"]
    assert [v for v in _compiles_everywhere(every_interpreter, outputs) if v] == []
    if message:
        words = [(t[:80], m) for t, (kind, m) in zip(texts, outcomes)
                 if kind == "refused" and not re.match(message, m)]
        assert words == []
    return outcomes


def _deepening(make, counts):
    """Texts of one shape at growing depth: make(n) for each n."""
    return [make(n) for n in counts]


_CHAIN_FAMILIES = {
    "attribute": lambda n: "a" + ".b" * n,
    "call": lambda n: "a" + "()" * n,
    "index": lambda n: "a" + "[0]" * n,
    "slice": lambda n: "a" + "[b:c]" * n,
    "method": lambda n: "a" + ".b()" * (n // 2),
    "in brackets": lambda n: "[" * (n // 2) + "a" + ".b" * (n - n // 2) + "]" * (n // 2),
    "comprehensions": lambda n: ("[x for x in " * n) + "y" + "]" * n,
    "in a field": lambda n: "f'{" + "a" + ".b" * n + "}'",
    "in calls": lambda n: "f(" * 50 + "x" + ".b" * (n - 50) + ")" * 50,
    "in a lambda": lambda n: "lambda p: " + "p" + ".b" * n + "+ q",
}


@pytest.mark.parametrize("family", sorted(_CHAIN_FAMILIES))
def test_output_nests_no_deeper_than_cpython_compiles(family, every_interpreter):
    make = _CHAIN_FAMILIES[family]
    texts = _deepening(make, range(180, 260))
    outcomes = [_outcome(t) for t in texts]
    kinds = [kind for kind, _ in outcomes]
    # Deeper is never accepted after a refusal, and the first refusal is the nesting one.
    first_refused = kinds.index("refused")
    assert set(kinds[first_refused:]) == {"refused"}
    assert outcomes[first_refused][1] == _NESTED
    # The deepest accepted output sits at the limit: one level more would not compile.
    deepest = [out for kind, out in outcomes if kind == "ok"][-1]
    assert bracket_depth(deepest) == 200, family
    accepted = [out for kind, out in outcomes if kind == "ok"]
    assert [v for v in _compiles_everywhere(every_interpreter, accepted) if v] == []
    # The input itself compiles: only the output is too deep.
    assert _compiles_everywhere(every_interpreter, [texts[first_refused]]) == [None]


def test_templates_refuse_output_nested_too_deeply():
    for text in ("{{ a" + ".b" * 199 + " }}", '<y-if cond="a' + ".b" * 199 + '">x</y-if>',
                 '<y-for each="x in a' + ".b" * 198 + '">x</y-for>',
                 '<p y-for="x in xs for y in a' + ".b" * 198 + '">x</p>'):
        with pytest.raises(SyntaxError, match=re.escape(_NESTED)):
            template_parser.parse_template(text)
    # One level less: the runtime's comprehension around the clause compiles.
    each = "x in a" + ".b" * 197
    template_parser.parse_template(f'<y-for each="{each}">x</y-for>')
    compile(safe_eval(f"[(x,) for {each}]"), "<each>", "eval")


def _literals():
    texts = []
    for n in (4299, 4300, 4301, 4302, 5000):
        ones = "1" * n
        texts += [ones, "-" + ones, "+" + ones, "[" + ones + "]", "(" + ones + ", 1)",
                  "{" + ones + ": 1}", "f'{" + ones + "}'", "f'{a:{" + ones + "}}'",
                  "lambda a=" + ones + ": a", "x[" + ones + "]", "9" + "0" * (n - 1),
                  "_".join(ones[i:i + 3] for i in range(0, n, 3)),
                  "0x" + ones, "0X" + "F" * n, "0o" + "7" * n, "0b" + ones, "0x_" + ones,
                  ones + ".0", "." + ones, ones + "e5", ones + "j", ones + ".5j",
                  "0" * n, "0_" * n + "0"]
    return texts


_LONG_INT = (r"SyntaxError: Exceeds the limit \(4300 digits\) for integer string conversion: "
             r"value has \d+ digits; use sys\.set_int_max_str_digits\(\) to increase the limit"
             r" - Consider hexadecimal for huge integer literals to avoid decimal conversion "
             r"limits\.$")


def test_long_literals_of_every_base(every_interpreter):
    outcomes = _check_family(every_interpreter, _literals(), _LONG_INT)
    assert sum(kind == "refused" for kind, _ in outcomes) > 20


def _named_in_comprehensions():
    texts = []
    walrus = ["(y := 1)", "(x := 1)", "(lambda: (y := 1))()", "[(y := 1) for q in r]",
              "f'{(y := 1)}'", "[q for q in (y := r)]"]
    for w in walrus:
        for shape in ("[{e} for x in {i} if {c}]", "{{{e} for x in {i} if {c}}}",
                      "{{{e}: 1 for x in {i} if {c}}}", "({e} for x in {i} if {c})",
                      "[{e} for x in z for w in {i} if {c}]", "lambda: [{e} for x in {i} if {c}]",
                      "[[{e} for x in {i} if {c}] for v in u]"):
            for slot in ("e", "i", "c"):
                parts = {"e": "x", "i": "xs", "c": "x"}
                parts[slot] = w
                texts.append(shape.format(**parts))
    return sorted(set(texts))


def test_assignment_expressions_in_every_comprehension_position(interpreters):
    exe = _reference(interpreters)
    texts = _named_in_comprehensions()
    outcomes = [_outcome(t) for t in texts]
    results = _compile_all(exe, texts)
    differ = [(t, o, r) for t, o, r in zip(texts, outcomes, results)
              if (o[0] == "ok") != (r is None)
              or (o[0] == "refused" and o[1] != "SyntaxError: " + r)]
    assert differ == []
    assert sum(r is not None and "iterable" in r for r in results) > 20


def _spec_fields():
    texts = []
    fields = ["y", "*a", "g(k=1, k=2)", "(lambda p, p: 0)", "1", "y!r"]
    for field in fields:
        for form in ("f'{{x:{f}}}'", "f'{{x:{{{f}}}}}'", "f'{{x:>{{w}}{{{f}}}}}'",
                     "f'{{x:{{y:{{{f}}}}}}}'", "f'{{x:{{y:>{{{f}}}}}}}'", "f'{{x!r:{{y:{{{f}}}}}}}'",
                     "f'{{x:{{y:{{z:{{{f}}}}}}}}}'", "f'{{x:{{y}}{{z:{{{f}}}}}}}'"):
            texts.append(form.format(f=field))
    return texts


def test_fields_at_every_spec_depth(every_interpreter):
    _check_family(every_interpreter, _spec_fields())
    # t-strings nest as f-strings do.
    for text in _spec_fields():
        f_kind, _ = _outcome(text)
        t_kind, _ = _outcome("t" + text[1:])
        assert f_kind == t_kind, text


_STARRED = ["*a, b", "a, *b", "*a,", "a, *b, c", "*a", "(*a, b)", "[*a, b]", "{*a, b}",
            "f(*a, b)", "x[*a, b]", "(*a,)", "a, b", "*a, *b", "(*a), b", "x if y else (*a, b)",
            "lambda: (*a, b)", "[*a for a in b]", "*(a, b), c", "*a if b else c, d"]


def test_starred_tuples(every_interpreter, interpreters):
    # `x[*a, b]` is Python 3.11's; the output holds a tuple display instead.
    _check_family(every_interpreter, _STARRED, judge=_reference(interpreters))


def _character_names():
    """Names from the newest interpreter's database and the algorithmic ones around each
    range's ends, in the cases Python reads and those it does not."""
    script = r"""
import json, sys, unicodedata
names = []
for cp in list(range(0x20, 0x3000, 37)) + list(range(0x10000, 0x32000, 997)):
    n = unicodedata.name(chr(cp), None)
    if n:
        names.append(n)
        names.append(n.lower())
# Characters that later Unicode versions added, by the interpreters' own databases.
for cp in (0x1F6DD, 0x1FAE0, 0x11F00, 0x1E030, 0x0C5D, 0x1E4D0, 0x31350, 0x2EBF0, 0x9FFF,
           0x1B132, 0x1F7F0, 0x0870, 0x2FFC, 0x31EE4):
    n = unicodedata.name(chr(cp), None)
    if n:
        names.append(n)
json.dump(names, sys.stdout)
"""
    newest = max(_versions().items())[1]
    proc = subprocess.run([newest, "-c", script], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    names = json.loads(proc.stdout)
    ideographs = [0x3400, 0x4DBF, 0x4DC0, 0x4E00, 0x9FFC, 0x9FFD, 0x9FFF, 0xA000, 0x20000,
                  0x2A6DD, 0x2A6DF, 0x2A6E0, 0x2A700, 0x2B734, 0x2B739, 0x2B73A, 0x2B740,
                  0x2B81D, 0x2B820, 0x2CEA1, 0x2CEB0, 0x2EBE0, 0x2EBF0, 0x2EE5D, 0x30000,
                  0x3134A, 0x3134B, 0x31350, 0x323AF, 0x33479, 0xF900, 0x3000]
    for cp in ideographs:
        names += [f"CJK UNIFIED IDEOGRAPH-{cp:X}", f"CJK UNIFIED IDEOGRAPH-{cp:x}",
                  f"CJK UNIFIED IDEOGRAPH-{cp:05X}", f"CJK UNIFIED IDEOGRAPH-{cp:06X}",
                  f"cjk unified ideograph-{cp:X}"]
    names += ["CJK COMPATIBILITY IDEOGRAPH-F900", "cjk compatibility ideograph-f900",
              "TANGUT IDEOGRAPH-17000", "TANGUT IDEOGRAPH-187F7", "TANGUT COMPONENT-001",
              "NUSHU CHARACTER-1B170", "nushu character-1b170", "KHITAN SMALL SCRIPT CHARACTER-18B00",
              "HANGUL SYLLABLE GA", "HANGUL SYLLABLE GGAGG", "HANGUL SYLLABLE HIH", "HANGUL SYLLABLE",
              "HANGUL SYLLABLE ", "hangul syllable ga", "HANGUL SYLLABLE ga", "Hangul Syllable GA",
              "HANGUL SYLLABLE GAX", "HANGUL SYLLABLE A", "HANGUL SYLLABLE YEO",
              "EM", "END OF MEDIUM", "FVS4", "FVS1", "SUNDANESE LETTER ARCHAIC I",
              "MYANMAR LETTER KHAMTI LLA", "ARABIC SMALL HIGH LIGATURE ALEF WITH YEH BARREE",
              "BYTE ORDER MARK", "bom", "NULL", "LATIN SMALL LETTER  A", " LATIN SMALL LETTER A",
              "LATIN SMALL LETTER A ", "latin small letter a", "LATIN CAPITAL LETTER GHA"]
    return names


def test_character_names_that_every_python_knows(every_interpreter):
    texts = ["'\\N{" + n + "}'" for n in _character_names()]
    outcomes = _check_family(every_interpreter, texts)
    kinds = [kind for kind, _ in outcomes]
    assert kinds.count("ok") > 200 and kinds.count("refused") > 50


@pytest.mark.parametrize("source, message", [
    ("1" * 4301, "Exceeds the limit (4300 digits) for integer string conversion"),
    ("[x for x in (y := z)]",
     "assignment expression cannot be used in a comprehension iterable expression"),
    ("a" + ".b" * 199, "too many nested parentheses"),
    ("f'{x:{y:{z}}}'", "f-string: expressions nested too deeply"),
    ("*a, b", "invalid syntax"),
    ("'\\N{CJK UNIFIED IDEOGRAPH-4e00}'", "unknown Unicode character name"),
    ("f'{x:{w=}}'", "f-string: a self-documenting '=' is not supported in a format spec"),
    ("f'''{x # c\n=}'''", "f-string: a self-documenting '=' is not supported with a backslash"),
], ids=["long literal", "walrus in iterable", "deep output", "format depth", "bare starred",
        "character name", "debug field in a spec", "debug field with a comment"])
def test_templates_refuse_what_safe_eval_refuses(source, message):
    with pytest.raises(SyntaxError, match=re.escape(message)):
        safe_eval(source)
    templates = ["{{ " + source + " }}", f'<y-if cond="{source}">x</y-if>',
                 f'<p y-x="{source}">x</p>']
    if not source.startswith("*"):  # a loop's iterable is no bare expression
        templates.append(f'<y-for each="x in [{source}]">x</y-for>')
    for template in templates:
        with pytest.raises(SyntaxError, match=re.escape(message)):
            template_parser.parse_template(template)


# ---- identifiers of later Unicode versions ----
#
# CPython 3.10 reads identifiers by Unicode 13.0, 3.11 by 14.0. A name that is only read
# becomes a string of the rewritten text and compiles everywhere; a binder or a keyword
# argument stays a name, and is refused when one of them would not read it.

_NEW_LETTERS = r"""
import json, sys
print(json.dumps([cp for cp in range(0x80, 0x110000) if chr(cp).isidentifier()
                  or ("a" + chr(cp)).isidentifier()]))
"""


def _identifier_chars(exe):
    proc = subprocess.run([exe, "-c", _NEW_LETTERS], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return set(json.loads(proc.stdout))


# Binders and keyword names, then names that are only read; `{n}` is the name.
_BINDING_SHAPES = ["lambda {n}: {n}", "lambda *{n}: 0", "lambda **{n}: 0", "lambda a, /, {n}=1: 0",
                   "lambda *, {n}: 0", "[{n} for {n} in y]", "{{k: {n} for k, {n} in y}}",
                   "[1 for a, *{n} in y]", "(1 for x in y for {n} in x)", "f({n}=1)",
                   "f(**k, {n}=1)", "lambda: [{n} for {n} in y]"]
_READING_SHAPES = ["{n}", "{n} + 1", "a.{n}", "({n} := 1)", "f'{{{n}}}'", "f({n})",
                   "[x for x in {n}]", "{n}[0](a={n})", "lambda a: {n}"]


def _placeholder(c):
    """An ASCII name of the character's UTF-8 length, so that every offset stays."""
    return "Q" * len(c.encode())


def _unicode_texts(every_interpreter):
    versions = sorted(every_interpreter)
    if versions[0][:2] != (3, 10) or versions[-1][:2] < (3, 12):
        pytest.skip("CPython 3.10 and 3.12 or newer are needed to tell the new letters")
    # Letters the newest interpreter reads in names and 3.10 does not, of those the parser
    # knows (it follows ICU's Unicode version, which may be older than the newest Python's).
    later = (_identifier_chars(every_interpreter[versions[-1]])
             - _identifier_chars(every_interpreter[versions[0]]))
    new = sorted(cp for cp in later if _outcome("a" + chr(cp))[0] == "ok")
    assert len(new) > 600
    texts = []
    for i, cp in enumerate(new):
        c = chr(cp)
        name = c if c.isidentifier() else "a" + c
        # Every letter bound and read; every shape for a few letters.
        shapes = [_BINDING_SHAPES[i % len(_BINDING_SHAPES)], _READING_SHAPES[i % len(_READING_SHAPES)]]
        for shape in (_BINDING_SHAPES + _READING_SHAPES if i % 37 == 0 else shapes):
            texts.append((shape.format(n=name), c))
    return texts


def test_names_of_later_unicode_versions(every_interpreter):
    """safe_eval accepts a text exactly when its rewritten text compiles on every interpreter.
    A refused text has no output; its would-be output is that of the text with the letter
    spelled in ASCII, the letter put back."""
    import ast
    texts = _unicode_texts(every_interpreter)
    outcomes = [_outcome(t) for t, _ in texts]
    would_be = []
    for (text, c), (kind, out) in zip(texts, outcomes):
        # The letter as the rewritten text holds it: NFKC, as the read name shows.
        normal = ast.literal_eval(ast.parse(safe_eval("a" + c), mode="eval").body.args[3])[1:]
        plain = safe_eval(text.replace(c, _placeholder(c)))
        would_be.append(plain.replace(_placeholder(c), normal))
        if kind == "ok":
            assert out == would_be[-1], text
    verdicts = _compiles_everywhere(every_interpreter, would_be)
    differ = [(t, o, v) for (t, _), o, v in zip(texts, outcomes, verdicts)
              if (o[0] == "ok") != (v is None)]
    assert differ == []
    words = [(t, m) for (t, c), (kind, m) in zip(texts, outcomes) if kind == "refused"
             and m != f"SyntaxError: invalid non-printable character U+{ord(c):04X}"]
    assert words == []
    kinds = [kind for kind, _ in outcomes]
    assert kinds.count("ok") > 600 and kinds.count("refused") > 600


# ---- expressions nested as deep as the oldest compiler goes ----
#
# CPython 3.10 compiles 2,997 nested expressions, 3 fewer for each frame on the stack when it
# compiles; safe_eval leaves 165 frames to its caller. A chain `a + b + ...` nests one level
# per operator, so these shapes reach the limit without a bracket.

_CALLER_FRAMES = 165
_DEEPEST = 2997 - 3 * _CALLER_FRAMES
_TOO_DEEP = "SyntaxError: maximum recursion depth exceeded during compilation"

# Compiles each text from a function with exactly `frames` frames on the stack, its own
# included: None, or the failure.
_COMPILER_AT = r"""
import json, sys, warnings
warnings.simplefilter("ignore")
frames, texts = json.load(sys.stdin)

def depth():
    f, n = sys._getframe(1), 0
    while f:
        n += 1
        f = f.f_back
    return n

def compile_all():
    if depth() < frames:
        return compile_all()
    out = []
    for text in texts:
        try:
            compile(text, "<corpus>", "eval")
            out.append(None)
        except (SyntaxError, RecursionError) as e:
            out.append(type(e).__name__ + ": " + str(e))
    return out

json.dump(compile_all(), sys.stdout)
"""


def _compile_at(exe, frames, texts):
    proc = subprocess.run([exe, "-c", _COMPILER_AT], input=json.dumps([frames, texts]),
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


def _nesting(text):
    """How deep a Python expression nests, as the compiler counts it: expressions only."""
    import ast
    deepest, stack = 0, [(ast.parse(text, mode="eval").body, 1)]
    while stack:
        node, level = stack.pop()
        deepest = max(deepest, level)
        for child in ast.iter_child_nodes(node):
            stack.append((child, level + isinstance(child, ast.expr)))
    return deepest


def _chain(op, unit, n):
    return op.join([unit] * n)


_DEEP_FAMILIES = {
    "sum": lambda n: _chain(" + ", "a", n),
    "lambda parameters": lambda n: "lambda p: " + _chain("+", "p", n),
    "powers": lambda n: _chain("**", "a", n),
    "attributes": lambda n: _chain(" * ", "a.b", n),
    "mixed levels": lambda n: _chain(" - ", "a", n // 2) + " << " + _chain(" << ", "a", n - n // 2),
    "in brackets": lambda n: "[" * 60 + _chain("|", "a", n) + "]" * 60,
    "in a call": lambda n: "f(k=" + _chain("-", "a[0]", n) + ")",
    "in a comprehension": lambda n: "[x for x in " + _chain("+", "a", n) + " if x]",
    "in a field": lambda n: "f'{" + _chain("+", "a", n) + "}'",
    "in a t-string field": lambda n: "t'{" + _chain("+", "a", n) + "}'",
    "in a format spec": lambda n: "f'{x:{" + _chain("+", "a", n) + "}}'",
    "in a t-string format spec": lambda n: "t'{x:>{" + _chain("+", "a", n) + "}}'",
    "chains of chains": lambda n: "(" + _chain("+", "a", n // 2) + ") * " + _chain("*", "b", n - n // 2),
}


@pytest.mark.parametrize("family", sorted(_DEEP_FAMILIES))
def test_output_nests_no_deeper_than_the_oldest_python_compiles(family, every_interpreter):
    if (3, 10) not in {v[:2] for v in every_interpreter}:
        pytest.skip("no CPython 3.10 to compare with")
    make = _DEEP_FAMILIES[family]
    # The longest accepted chain, then the texts around it.
    low, high = 100, 4000
    while low < high:
        mid = (low + high + 1) // 2
        low, high = (mid, high) if _outcome(make(mid))[0] == "ok" else (low, mid - 1)
    outcomes = [_outcome(make(n)) for n in range(low - 8, low + 9)]
    assert [kind for kind, _ in outcomes] == ["ok"] * 9 + ["refused"] * 8, family
    assert {m for kind, m in outcomes if kind == "refused"} == {_TOO_DEEP}
    accepted = [out for kind, out in outcomes if kind == "ok"][-3:]
    # The deepest accepted output sits at the limit.
    assert _nesting(accepted[-1]) == _DEEPEST, family
    for version, exe in sorted(every_interpreter.items()):
        assert [v for v in _compile_at(exe, _CALLER_FRAMES, accepted) if v] == [], version
    # One frame more and CPython 3.10 no longer compiles it: the limit is its own.
    oldest = min(v for v in every_interpreter if v[:2] == (3, 10))
    assert _compile_at(every_interpreter[oldest], _CALLER_FRAMES + 1, accepted[-1:]) == [
        "RecursionError: maximum recursion depth exceeded during compilation"]


def test_flat_chains_of_any_length_are_accepted():
    # Boolean operations and comparisons are one expression whatever their length.
    for text in (_chain(" and ", "a", 5000), _chain(" < ", "a", 5000), _chain(" or ", "a + b", 3000)):
        assert _outcome(text)[0] == "ok"


@pytest.mark.parametrize("template", [
    "{{ " + _chain("+", "a", 2501) + " }}",
    '<y-if cond="' + _chain("+", "a", 2501) + '">x</y-if>',
    '<p y-x="' + _chain("+", "a", 2501) + '">x</p>',
    '<y-for each="x in ' + _chain("+", "a", 2500) + '">x</y-for>',
    '<p y-for="x in xs for y in ' + _chain("+", "a", 2500) + '">x</p>',
    '<y-for each="x in xs if ' + _chain("+", "a", 2500) + '">x</y-for>',
])
def test_templates_refuse_output_nested_past_the_oldest_compiler(template):
    with pytest.raises(SyntaxError, match=re.escape(_TOO_DEEP)):
        template_parser.parse_template(template)
    # One operand fewer and it parses: the clause's comprehension is one level deeper.
    template_parser.parse_template(template.replace("a+a", "a", 1))
