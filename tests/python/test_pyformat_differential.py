"""Differential test of the Python expression formatter against the reference formatter.

Every expression of the corpus (the pysyntax corpus, a hand-written list with comments and
layout cases, and generated expressions of every kind) is wrapped as the template formatter
wraps it, `x((\\n<expr>\\n))\\n`, and formatted at a width from 0 to 120 (line width + 2) by
our formatter (tests/cpp/pyformat/pyformat_run) and by ruff's WebAssembly build under Node
(tools/oracles, options of the template formatter). The outputs must agree byte for byte,
except for the documented deviations listed in DEVIATIONS; our output must be idempotent.
"""

import ast
import json
import keyword
import os
import random
import re
import shutil
import subprocess
import unicodedata

import pytest

from repo_paths import ORACLES, ROOT, build_dir
from velto_core._rust import template_formatter as tf
from test_pysyntax_differential import CORPUS as PYSYNTAX_CORPUS

# A private install of the reference tools may stand in for tools/oracles.
ORACLES = os.environ.get("VELTO_ORACLES", ORACLES)
RUNNER = os.path.join(build_dir(), "tests", "cpp", "pyformat", "pyformat_run")
RUFF = os.path.join(ROOT, "tests", "cpp", "pyformat", "ruff_format.js")

HAND = [
    # layout
    "a+b", "(a+b)", "((a))", "f(((a)))", "x if y else z", "lambda x, y: x + y",
    "f(a, b,)", "[1,]", "(1,)", "()", "f()", "[]", "{}", "a, b", "(a, b)", "((1,))",
    "x ** 2 + y ** f(z) + 2 ** -x + a.b ** c[1] + (-1) ** 2 + 5 ** 0.5",
    "a[x+1:]", "a[::2]", "a[len(x) :]", "a[b.c : d]", "a[-1:]", "a[lower+offset : upper+offset]",
    "a[:upper_fn(x) : step_fn(x)]", "a[:: step_fn(x)]", "a[x+1 :: 2]", "a[1:2:]", "a[::]",
    "lambda: 1", "lambda *args, **kw: 1", "lambda a=1, *, b=2: a", "lambda a, /, b: a",
    "print(* args)", "f(** kw)", "a if b else(c)", "a  in  b", "a is not b", "a not in b",
    "~ a", "+ a", "- - a", "not not a", "a @ b", "a // b % c", "a << b >> c", "a | b & c ^ d",
    "{**a, 'b': 1}", "{*a, *b}", "[*a, *b]", "await  x", "(await x)", "(yield)", "(yield a, b)",
    "(yield from a)", "a := b", "(a := b)", "-a ** -b", "(x for x in y)", "f(x for x in y)",
    "f((x for x in y))", "[x async for x in y]", "{k: v for k, v in x.items()}",
    "0XFF + 1E5", "0O17 + 0B1 + 1J + 1_000E-3", "U'x'", "F'{x}'", "Rb'x'", "BR'x'",
    "1 .real", "1.5 .real", "x[...]", "f(a)(b)(c)", "a.b(c).d(e).f(g)",
    # comments
    "a  # c", "f(a)  # c", "f(  # c\na)", "[\na,\n# c\n]", "a +  # c\nb", "a  # c\n+ b",
    "#c\na", "f(a)(b)  # c", "f(a,\n# lead\nb)", "f(a,  # c\nb)", "[a, b  # c\n]",
    "{  # c\n}", "f(  # c\n)", "[  # c\n]", "a  #c", "a  #!c", "a  #:c", "a  #", "a  #   c   ",
    "(  # c\na)", "a.b  # c", "[\n# one\na,  # two\n# three\nb,\n]", "a if b else c  # c",
    "x  # type: ignore", "f(aaaaaaaaaaaaaaaaaaaaaaaaa)  # a comment that is rather long here",
    # comments after operators: moved to the left operand's line, unless an arithmetic
    # operator begins its line; after the last of several items, behind a new comma
    "a and  # c\nb", "a not in  # c\nb", "a is  # c\nnot b", "a not  # c\nin b", "(a\n +  # c\n b)",
    "(a  # x\n -  # c\n b)", "(a + b\n *  # c\n c)", "(a\n ** # c\n b)", "((a)\n |  # c\n b)",
    "(a\n or  # c\n b)", "(x == 1 or y or\n 100 <= z < 200 or  # c\n w == 'H')",
    "{1: 2, 3: -700   # c\n}", "(a  # c\n,)", "f(a, *b  # c\n)",
    # strings
    """'a' "b\"""", """"a" 'b'""", """'it' "'s\"""", "'a' r'b'", "r'a' r'b'", "b'a' b'b'",
    "'''a''' 'b'", "'a' '''b'''", r"'\xAB' '\N{bullet}'", r"'\u00E9'", r"'a\'b'",
    r'"a\"b"', r"""'a\"b'""", "u'a' 'b'", "'' 'a'", """'a"' "b'\"""",
    "{'aaaaaaaaaa': 'bbbbbbbbbbbbbb' 'cccccccccccccc'}", "f('aaaaaaaaaaaaaaaa' 'bbbbbbbbbbbbbbbbbbb', c)",
    "'aaaaaaaaaaaaaaaa' 'bbbbbbbbbbbbbbbbbbb' + c", "('aaaaaaaaaaaaaaaa'  # c\n 'bbbbbbbbbbbbbbbbbbb')",
    "'a' 'b'  # c", "f(a)[1,]", "a[1,]", "a[1, 2,]", "a[*b,]", "a[*b]", "'''a\nb''' + c",
    "{(k := v): w for v in x}", "{(k := v): w}",
    'f("漢字漢字漢字漢字漢字漢字", bbbbbbbbbb)', 'f("ééééééééééééééééé", bbbbbbbbbb)',
    r"'a\6' '1'", r"b'\06' b'' b'7'", r"'a\6' f'1{b}' < c", r"'a\\6' '1'", r"'a\006' '1'",
    "'a' f'{b}'", "f'{a}' f'{b}'", "'x' f'y' 'z'", "'{' f'{b}'", r"'\\N{bullet}{' f'{b}'",
    r"'\N{bullet}{' f'{b}'", "'a' f'{b}' 'c'", "t'a' t'{b}'", "f'{x+1}'", "f'{ x!r }'", "f'{x,}'",
    # pragmas: the template formatter never formats these, but the layout must keep them
    "a  # fmt: skip", "f(a)  # fmt: off",
]

# Layouts that once took a second pass to settle or strayed from the reference: comments
# after unary operators (the operand ends the argument list, or not), after binary ones that
# follow a comment on a line of its own, after `.`, `else`, `await`, `yield` and inside lambdas,
# between a value and its `.`, call or subscript brackets, and implicit concatenations written
# over several lines, joinable or not. Widths as in the corpus.
FIXED_POINT = [
    ("f(a,  + #c\nb)", 66), ("f(a,  - #c\nb)", 66), ("f(a,  not #c\nb)", 66), ("f(+ #c\nb)", 66),
    ("f(a,  ~ #c\nb)", 0), ("f(a, k= - #c\nb)", 94), ("f(a, *- #c\nb)", 20), ("(a, + #c\nb)", 94),
    ("{a: + #c\nb}", 20), ("a[b, + #c\nc]", 94), ("[x for x in + #c\ny]", 66),
    ("f(x for x in - #c\ny)", 66), ("f(a, c + - #c\nb)", 66), ("f(a, - #c\n- #d\nb)", 66),
    ("f(a, x if y else - #c\nb)", 94), ("f(a, lambda: - #c\nb)", 94), ("2 ** - #c\na", 94),
    ("f(r'aaaa'\n  r'bbbb', cccccccccccccccccccccccccccccccccccccc, dddddddddddddddddddddd)", 60),
    ("f(r'aaaa'\n  r'bbbb', cccccccccccccccccccccccccccccccccccccc, dddddddddddddddddddddd)", 120),
    ("f(r'a'\n r'b')", 94), ("[r'a' r'b'\n r'c', d]", 94), ("{r'a'\n r'b': c}", 94),
    ("{c: r'a'\n r'b'}", 94), ("f((r'a'\n r'b'), c)", 94), ("f('a'\n r'b', c)", 94),
    ("f('''a'''\n 'b', c)", 94), ("f(lambda: r'a'\n r'b')", 94), ("f(r'a'\n r'b' if x else y)", 94),
    ("f(b'a'\n rb'b')", 94), ("f(x)(r'a'\n r'b')[0]", 94), ("f('aaaa'\n 'bbbb', c)", 94),
    ("f(r'a' r'b', c)", 94), ("f(r'a'  # c\n r'b')", 94), ("f(r'a'\n r'b' + c)", 94),
    ("f(c + r'a'\n r'b')", 94), ("a\n# own\n+ # y\nb", 94), ("f(a  # x\n# own\n- # y\nb)", 20),
    ("a\n# own\n** # y\nb", 94), ("f(a, B.# c\nbcc)", 94), ("4 + B.# c\nbcc", 94),
    ("f(a, b not# c\nin c)", 94), ("f(a, b is# c\nnot c)", 94), ("f(a, lambda x:# c\n1)", 10),
    ("f(a, lambda x:\n# own\n1)", 94), ("f(a, lambda# c\n: 1)", 10),
    ("tbv-\na#-tbv-\n()", 116), ("f(a  # c\n(), b[  # d\ni])", 94), ("a  # c\n[i] + b", 94),
    ("f(a, (b)  # c\n(d))", 20), ("f(x)  # c\n(y)  # d\n[e]", 94), ("a.b(c).d  # c\n(e).f()", 94),
    ("'s'  # c\n[0]", 94), ("tbv-\na#c\n.b.c", 116), ("f(a, b  # c\n.  # d\nc)", 94),
    ("a.b  # c\n.c(d).e(f).g()", 94), ("tbv-\nawait#c\na", 116), ("f(a, await#c\nb)", 94),
    ("(yield#c\nfrom#d\na)", 94), ("(yield#c\na, b)", 0), ("tbv-\n1#c\n.real", 116),
    ("1\n# own\n.real", 94), ("f(1.5  # c\n.real)", 94),
    ("(a:=#c\n(b))", 94), ("lambda **k:#c\n \"text\"", 19), ("lambda x, **k:#c\n1", 10),
    ("(a\n# c\n)  # d", 94), ("((a\n# c\n)  # d\n)  # e", 94),
    ("lambda: (a  # c\n)", 28), ("lambda: (\n lambda: 1  # c\n)", 28),
    ("[lambda: (b)  # c\nfor a in {c, d}]", 10), ("[lambda: (b)  # c\nfor a in c]", 28),
    ("(a for x in y)#c", 94), ("((bbbbbbbbbbbbbbbb for x in bbbbbbbbbbbbbbbb.a))  # c", 70),
    ("(b) if (2.5) else lambda **k#c\n: b for x in 2.5", 82), ("lambda x=1#c\n: 1", 94),
    ("7 .c(b).d", 8), ("[~7\n.c(b).leS77777777777777777777777777777777777777777777777777777777777777]", 60),
    ("{a#c\n: (b)}", 94), ("{a#c\n:b for a in c}", 94), ("{a:#c\nb for a in c}", 94), ("{a:#c\n(b1 & b2 & b3 & b4)}", 24), ("{a:#c\nb, c: d}", 94), ("{aaaaaaaaaaaaaaaaaaaaaaa(bbbbbbbbbbbbbbbbbbbbbbbbb)#c\n: (cccccccccccccc)}", 38),
    # A trailing comment at the end of the operand after a concatenation that leads a chain,
    # the concatenation on the right, in a call.
    ('f,"s""x "<"ffffffff"-_  # c', 30), ('f,"s""x "<"ffffffff"-_  # c', 92),
    ('f,"s" "x " == a-b  # c', 30), ('f,"s" "x " not in a*b  # c', 94), ('f,"s" "x " is not a+b  # c', 30),
    ('f,"s" "x " | a + b  # c', 20), ('f,"s" "x " and a + b  # c', 94), ('f,"s" "x " < a - b  # c\n', 30),
    ('f,"s" "x " < "t" "u" - b  # c', 30), ('f, a < "s" "x " - b  # c', 94), ('g(f,"s" "x " < a - b  # c\n)', 94),
]

# Documented deviations from the reference formatter. Each is a layout difference the
# template formatter's checks accept (the comparable form is the same either way) or a
# difference of the parsers.
DEVIATIONS = {
    # f-strings and t-strings: fields holding strings, line breaks or comments and format
    # specs are kept as written, and an f-string whose field holds the joined literal's
    # quote is not joined with its neighbours; ruff rewrites the quotes of nested strings,
    # lays out multi-line fields and formats nested fields of specs.
    "fstring-fields",
    # A lambda body that does not fit gets parentheses; ruff may instead break the body's
    # own brackets when that fits better (its best-fit layout, not rebuilt here).
    "lambda-body",
    # Written parentheses around a lambda body with a comment at either parenthesis stay;
    # ruff drops them when the body fits on the line.
    "commented-lambda-parentheses",
    # An implicit concatenation inside an operator chain is joined while the chain is flat
    # and split part by part when it breaks; ruff chooses between the two by best fit, and
    # keeps one written over several lines on several lines while the chain stays flat.
    "concatenation-in-chain",
    # A comment after a unary operator stays there and the operand starts the next line, so
    # the comment keeps its neighbours, as the template formatter requires; ruff moves it
    # after the operand (and breaks the enclosing chain or conditional on one pass, not on
    # the next).
    "comment-after-unary-operator",
    # A comment between a value and its `.`, call or subscript brackets stays after the value
    # and what follows starts the next line, so the comment keeps its neighbours; ruff moves
    # it further (and, after an operator, breaks the chain on one pass, not the next), and
    # puts a number before a commented `.` in parentheses.
    "comment-before-trailer",
    # A comment after `await`, `yield` or `from` stays there and the operand starts the next
    # line; ruff puts the operand in parentheses and the comment after the opening one.
    "comment-after-await-or-yield",
    # A comment after a parenthesized generator that is the whole expression keeps the
    # generator's parentheses inside the template's, the comment after them; ruff drops the
    # template's.
    "comment-after-generator",
    # A comment between a dict key and its colon, or a lambda's parameters and its colon,
    # stays there and the colon starts the next line; ruff moves it after the colon or the
    # lambda's body.
    "comment-before-colon",
    # A number written with added parentheses before a call chain counts them as a value in
    # parentheses and breaks the chain at each `.`; ruff does so only when formatting again.
    "number-in-chain",
    # A comment after a comma of a loop target (`for k,  # c`) ends the line there, so it
    # keeps its neighbours; ruff moves it to the end of the clause or into a bracket.
    "comment-in-loop-target",
    # A comment right after the opening parenthesis of a parenthesized operand stays there;
    # ruff moves it before the operand or after the operator (its dangling-comment rules).
    "comment-after-parenthesis",
    # Parts of an implicit concatenation where one ends in an octal escape of one or two
    # digits and the next starts with an octal digit stay apart ("\6" "1" is not "\61");
    # ruff joins them, which changes the value.
    "octal-escape-join",
    # Widths count Unicode scalar values; ruff counts display columns (two for wide East
    # Asian characters), so lines with such characters may break elsewhere.
    "display-width",
    # Input that CPython rejects, which the reference formats anyway (its parser reports the
    # error but formats).
    "invalid-python",
}


def host_accepts(expr):
    try:
        ast.parse("(\n" + expr + "\n)", mode="eval")
        return True
    except (SyntaxError, ValueError):
        return False


def rejection(expr, ours):
    """The documented reason why we refuse what the reference formats, or None."""
    if not host_accepts(expr):
        return "invalid-python"
    return None


def comment_before_trailer(expr):
    """Whether a comment follows a value (not a keyword) and the next code is `.` or opens
    brackets."""
    for m in re.finditer(r"""([\w)\]}'"])(?:\s*#[^\n]*\n)+[ \t]*[(\[.]""", expr):
        word = re.search(r"\w+$", expr[:m.end(1)])
        if not word or not keyword.iskeyword(word.group()) or word.group() in ("None", "True", "False"):
            return True
    return False


def deviation(expr, ours, ruff):
    """The documented deviation that explains a difference, or None."""
    if any(unicodedata.east_asian_width(c) in "WF" for c in expr):
        return "display-width"
    if re.search(r"""(?<!\\)(?:\\\\)*\\[0-7]{1,2}['"](?:\s*[a-zA-Z]{0,2}(?:''|""))*\s*[a-zA-Z]{0,2}['"][0-7]""", expr):
        return "octal-escape-join"
    if re.search(r"lambda[^:]*: \($", ours, re.M) and not re.search(r"lambda[^:]*: \($", ruff, re.M):
        return "lambda-body"
    if re.search(r"lambda[^:\n]*: \(", ours) and not re.search(r"lambda[^:\n]*: \(", ruff) and "#" in expr:
        return "commented-lambda-parentheses"
    if re.search(r"(?i)(^|[^a-z0-9_])[rb]?[ft][rb]?['\"]", expr):
        return "fstring-fields"
    if re.search(r"""['"] +[bu]?['"]""", expr):
        return "concatenation-in-chain"
    if re.search(r"""['"][ \t]*\n\s*[a-zA-Z]{0,2}['"]""", expr) and re.search(r"\s[-+*/%@|&^<>]\s", expr):
        return "concatenation-in-chain"
    if re.search(r"""(^|[^\w\s)\]}'"]|\b(in|not|and|or|if|else|is|lambda|await))\s*([-+~]|not\b)\s*#""", expr):
        return "comment-after-unary-operator"
    if re.search(r"\b(await|yield|from)[ \t]*#", expr):
        return "comment-after-await-or-yield"
    if re.fullmatch(r"\(+[^\n]* for [^\n]*\)[ \t]*#[^\n]*", expr):
        return "comment-after-generator"
    if re.search(r"""[\w)\]}'"][ \t]*#[^\n]*\n\s*:""", expr):
        return "comment-before-colon"
    if re.search(r"(?<![\w.])\d\w*\s+\.[a-zA-Z_]", expr):
        return "number-in-chain"
    if comment_before_trailer(expr):
        return "comment-before-trailer"
    if re.search(r"for [^\n:]*,  # ", expr):
        return "comment-in-loop-target"
    if re.search(r"\(  # ", expr):
        return "comment-after-parenthesis"
    return None


STRINGS = ["'a'", '"b"', "'it\\'s'", "'\\xAB'", "b'x'", "''", "'some longer text here'",
           '"quote \\" inside"', "f'{a+1}'", 'f"{x!r:>10} and {y}"', "f'{ {1: 2}[b] }'",
           "f'{x,}'", "t'{a}-{b*2}'"]

NAMES = ["a", "b", "xs", "item", "value", "items", "result", "aaaaaaaaaa", "bbbbbbbbbbbbbbbb",
         "some_long_variable_name", "another_quite_long_name_here"]


def generate(rng, depth=0):
    """A random expression of every kind, nested up to a few levels."""
    if depth > 3 or rng.random() < 0.25:
        return rng.choice(NAMES + ["1", "2.5", "None", "True", "'s'", '"text"', "0x1F", "..."])
    sub = lambda: generate(rng, depth + 1)
    k = rng.randrange(24)
    if k == 0:
        return f"{sub()} {rng.choice(['+', '-', '*', '/', '//', '%', '@', '|', '&', '^', '<<', '>>'])} {sub()}"
    if k == 1:
        return f"{sub()} ** {sub()}"
    if k == 2:
        return f"{sub()} {rng.choice(['and', 'or'])} {sub()}"
    if k == 3:
        return f"{sub()} {rng.choice(['<', '==', '!=', '>=', 'in', 'not in', 'is', 'is not'])} {sub()}"
    if k == 4:
        return f"{rng.choice(['not ', '-', '+', '~'])}{sub()}"
    if k == 5:
        return f"{sub()} if {sub()} else {sub()}"
    if k == 6:
        return f"lambda {rng.choice(['', 'x', 'x, y', 'x=1', '*a', '**k'])}: {sub()}"
    if k == 7:
        args = ", ".join(sub() for _ in range(rng.randrange(4)))
        return f"{rng.choice(NAMES)}({args}{rng.choice(['', ',']) if args else ''})"
    if k == 8:
        kw = ", ".join(f"{rng.choice(NAMES)}={sub()}" for _ in range(rng.randrange(1, 3)))
        return f"{rng.choice(NAMES)}({sub()}, {kw})"
    if k == 9:
        return f"[{', '.join(sub() for _ in range(rng.randrange(4)))}]"
    if k == 10:
        return f"({', '.join(sub() for _ in range(rng.randrange(2, 4)))})"
    if k == 11:
        return "{" + ", ".join(f"{sub()}: {sub()}" for _ in range(rng.randrange(4))) + "}"
    if k == 12:
        return "{" + ", ".join(sub() for _ in range(rng.randrange(1, 4))) + "}"
    if k == 13:
        cond = f" if {sub()}" if rng.random() < 0.5 else ""
        return f"[{sub()} for {rng.choice(['x', 'k, v', '(a, b)'])} in {sub()}{cond}]"
    if k == 14:
        return "{" + f"{sub()}: {sub()} for k in {sub()}" + "}"
    if k == 15:
        return f"({sub()} for x in {sub()})"
    if k == 16:
        return f"{rng.choice(NAMES)}.{rng.choice(NAMES)}"
    if k == 17:
        return f"{rng.choice(NAMES)}[{sub()}]"
    if k == 18:
        lo, hi = rng.choice([(sub(), ""), ("", sub()), (sub(), sub()), ("1", "n + 1")])
        return f"{rng.choice(NAMES)}[{lo}:{hi}]"
    if k == 19:
        return f"({rng.choice(NAMES)} := {sub()})"
    if k == 20:
        return f"await {rng.choice(NAMES)}({sub()})"
    if k == 21:
        n = rng.choice(NAMES)
        return f"{n}.{rng.choice(NAMES)}({sub()}).{rng.choice(NAMES)}({sub()}).{rng.choice(NAMES)}()"
    if k == 22:
        return f"({sub()})"
    if k == 23:
        return " ".join(rng.choice(STRINGS) for _ in range(rng.randrange(2, 4)))
    return f"f(*{sub()}, **{rng.choice(NAMES)})"


def with_comment(rng, expr):
    """The expression with an end-of-line comment after one of its commas or brackets."""
    spots = [i + 1 for i, c in enumerate(expr) if c in ",([{"]
    if not spots:
        return expr + "  # tail"
    i = rng.choice(spots)
    return expr[:i] + "  # note\n" + expr[i:]


def corpus():
    rng = random.Random(20)
    cases = []
    for expr in list(dict.fromkeys(PYSYNTAX_CORPUS)):
        cases.append((expr, rng.choice([0, 10, 40, 94, 120])))
    for expr in HAND:
        for width in (0, 20, 94):
            cases.append((expr, width))
    cases.extend(FIXED_POINT)
    for _ in range(1500):
        cases.append((generate(rng), rng.randrange(0, 121)))
    for _ in range(500):
        cases.append((with_comment(rng, generate(rng)), rng.randrange(0, 121)))
    return cases


def run_ours(items):
    data = "".join(json.dumps(item) + "\n" for item in items)
    proc = subprocess.run([RUNNER], input=data, capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert len(lines) == len(items)
    return [json.loads(line) for line in lines]


def run_ruff(items):
    proc = subprocess.run(["node", RUFF, ORACLES], input=json.dumps(items), capture_output=True,
                          text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


def wrap(expr):
    return "x((\n" + expr + "\n))\n"


@pytest.fixture(scope="module")
def results():
    if shutil.which("node") is None:
        pytest.skip("node is not installed: the reference formatter cannot run")
    assert os.path.exists(RUNNER), f"build the formatter driver first: {RUNNER}"
    if not os.path.isdir(os.path.join(ORACLES, "node_modules", "@astral-sh", "ruff-wasm-nodejs")):
        # CI installs the reference tools, so there a missing one is a failure, not a skip.
        message = "the reference formatter is not installed: run `cd tools/oracles && npm ci`"
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    cases = corpus()
    items = [[wrap(expr), width + 2] for expr, width in cases]
    return cases, items, run_ours(items), run_ruff(items)


def test_corpus_size(results):
    cases = results[0]
    assert len(cases) >= 500


def test_agrees_with_reference(results):
    cases, _, ours, ruff = results
    wrong = []
    agreed = deviations = 0
    for (expr, width), mine, ref in zip(cases, ours, ruff):
        ref_ok = isinstance(ref, str)
        if mine["ok"] != ref_ok:
            if not mine["ok"] and rejection(expr, mine) in DEVIATIONS:
                deviations += 1
                continue
            wrong.append((expr, width, mine, ref))
            continue
        if not ref_ok or mine["out"] == ref:
            agreed += 1
            continue
        if deviation(expr, mine["out"], ref) in DEVIATIONS:
            deviations += 1
            continue
        wrong.append((expr, width, mine.get("out"), ref))
    print(f"agreed {agreed}, documented deviations {deviations}, differing {len(wrong)} of {len(cases)}")
    assert not wrong, "\n".join(repr(w) for w in wrong[:40])


def test_idempotent(results):
    _, items, ours, _ = results
    again_items = [[mine["out"], width] for (_, width), mine in zip(items, ours) if mine["ok"]]
    again = run_ours(again_items)
    wrong = [(first[0], second) for first, second in zip(again_items, again)
             if not second["ok"] or second["out"] != first[0]]
    assert not wrong, "\n".join(repr(w) for w in wrong[:20])


@pytest.mark.parametrize("newline,name", [("\r\n", "crlf"), ("\r", "cr")])
def test_line_endings(results, newline, name):
    """With the template's own line break the output is the LF output with that line break."""
    cases, _, ours, _ = results
    items = [[wrap(expr).replace("\n", newline), width + 2, name] for expr, width in cases]
    again = run_ours(items)
    wrong = [(expr, first, second) for (expr, _), first, second in zip(cases, ours, again)
             if first["ok"] and (not second["ok"] or second["out"] != first["out"].replace("\n", newline))]
    assert not wrong, "\n".join(repr(w) for w in wrong[:20])


# The template formatter takes a layout only when the syntax and every comment's neighbours
# are unchanged, and checks that a second pass changes nothing.
TEMPLATES = [
    ("{{ f(a,  + #c\nb) }}", "{{\n  f(\n    a,\n    +  # c\n    b,\n  )\n}}"),
    ("{{ f(a,  not #c\nb) }}", "{{\n  f(\n    a,\n    not  # c\n    b,\n  )\n}}"),
    ("{{ f(+ #c\nb) }}", "{{\n  f(\n    +  # c\n    b\n  )\n}}"),
    ("{{ f(a, - #c\n- #d\nb) }}", "{{\n  f(\n    a,\n    -  # c\n    -  # d\n    b,\n  )\n}}"),
    ("{{ f(tbv-\na#c\n()) }}", "{{\n  f(\n    tbv\n    - a  # c\n    ()\n  )\n}}"),
    ("{{ f(a, b  # c\n[d]) }}", "{{\n  f(\n    a,\n    b  # c\n    [d],\n  )\n}}"),
    ("{{ (a and  # c\n b) }}", "{{\n  (\n    a  # c\n    and b\n  )\n}}"),
    ("{{ (a\n +  # c\n b) }}", "{{\n  (\n    a\n    +  # c\n    b\n  )\n}}"),
    ("{{ [a, b  # c\n] }}", "{{\n  [\n    a,\n    b,  # c\n  ]\n}}"),
    ("{{ f(r'aaaa'\n  r'bbbb', c) }}", "{{\n  f(\n    r'aaaa'\n    r'bbbb',\n    c,\n  )\n}}"),
    # Joined into an f-string, a plain part's braces are doubled, after a backslash too (it
    # escapes nothing there); a named escape keeps its braces.
    ('{{ x("a{" f"b") }}', '{{ x(f"a{{b") }}'),
    ('{{ x("a\\{" f"b") }}', '{{ x(f"a\\{{b") }}'),
    ('{{ x("a\\{0\\}" f"b{c}") }}', '{{ x(f"a\\{{0\\}}b{c}") }}'),
    ('{{ x("\\N{BULLET}\\\\{" f"b") }}', '{{ x(f"\\N{BULLET}\\\\{{b") }}'),
]


@pytest.mark.parametrize("source, expected", TEMPLATES)
def test_template_formatter_takes_the_layout(source, expected):
    out = tf.format_template(source)
    assert out == expected
    assert tf.format_template(out) == out
