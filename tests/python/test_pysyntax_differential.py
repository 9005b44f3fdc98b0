"""Differential tests of the pysyntax parser against two reference parsers.

For every expression of the corpus:
- the host's `ast` (Python 3.11) decides acceptance for the syntax it knows, and the byte
  ranges of every expression node outside f-strings must match it;
- the reference parser from tools/oracles (Python 3.14 grammar, run under Node) decides for
  the newer syntax (PEP 701 f-strings, t-strings), and the ranges of every node it reports
  (f-string elements, comprehensions, arguments and keywords included) must match it;
- the printed form of an accepted expression must parse again to an equal comparable form
  (and, where the host knows the syntax, to an equal `ast.dump`).

The C++ dumper (tests/cpp/pysyntax/pysyntax_dump.cpp) is taken from the build directory.
"""

import ast
import json
import os
import shutil
import subprocess
import warnings

import pytest

from repo_paths import ORACLES, ROOT, build_dir

DUMPER = os.path.join(build_dir(), "tests", "cpp", "pysyntax", "pysyntax_dump")

CORPUS = [
    # names and literals
    "x", "_", "match", "case", "type", "café", "ﬁle", "x1_y2", "None", "True", "False", "...",
    "0", "00", "0_0", "123", "1_000_000", "0x_FF", "0XdeadBEEF", "0o17", "0O_7", "0b1010",
    "0B_1", "1.5", "1.", ".5", "1e10", "1E-5", "1.5e+3_0", "1_0.0_1", "1j", "1.5J", "1e5j",
    "09.5", "09j", "0e0", "1if x else y", "0x1for x in y", "1or 2", "1 .real", "1..real",
    "1.0.real", "1j.imag",
    # strings
    "'a'", '"a"', "'''a'''", '"""a\nb"""', "'\\n\\t\\x41\\101\\u00e9\\U0001F600'",
    "'\\N{BULLET}'", "'\\N{bullet}'", "'\\N{LATIN SMALL LETTER A}'", "r'\\n'", "R'\\d'",
    "rb'\\x'", "Rb'x'", "bR'x'", "BR'x'", "u'x'", "U'x'", "b'abc'", "b'\\xff\\777'", "'\\777'",
    "'\\d'", "'a' 'b'", "'a' \"b\" '''c'''", "b'a' b'b'", "'\\\nx'", "'a\\\\'", "'it''s'",
    "('a'\n 'b')", "'\\ud800'",
    "'\\N{NULL}'", "'\\N{nbsp}'", "'\\N{BYTE ORDER MARK}'", "'\\N{ bullet }'",
    "'\\N{HANGUL SYLLABLE GA}'", "b'\\N{x}' b'\\u1234'",
    # f-strings
    "f'a'", "f''", "F'x'", "rf'\\n{x}'", "fR'{x}\\d'", "f'{x}'", "f'{x!r}'", "f'{x!s:>10}'",
    "f'{x!a}'", "f'{x:>{w}.{p}}'", "f'{x=}'", "f'{x = }'", "f'{ x = !r:^9}'", "f'{x=:>4}'",
    "f'{{x}}'", "f'{{'", "f'}}'", "f'a{b}c{d}e'", "f'{x:}'", "f'{x:{y}}'", "f'{(lambda: 1)()}'",
    "f'{a!r}{b!s}'", "f'{x,}'", "f'{x, y}'", "f'{*a,}'", "f'{yield}'", "f'{yield x}'",
    "f'{a if b else c}'", "f'{a!=b}'", "f'{a==b}'", "f'{ {1: 2}[1] }'", "f'{x:%Y-%m-%d}'",
    "f'{3.14:!<10}'", "'a' f'{b}'", "f'{b}' 'a'", "f'{a}' f'{b}'", "'x' f'y' 'z'",
    "f'''{\nx\n}'''", "f'''{x # comment\n}'''", "f'''a\nb{c}'''", "f'{x:{{}}>10}'",
    'f"{"nested"}"', "f'{f'{x}'}'", 'f"{f"{f"{x}"}"}"', "f'{x!r:{y}}'", "f'\\N{BULLET} {x}'",
    "f'\\{x}'", "f'\\x41{x}'", "f'{x:\\n}'", "f'{\"\\n\".join(a)}'", "f'{a[\"b\"]}'",
    "f'{x}' 'y' f'{z}'", "f'{x:{y:{z}}}'", "f'{x!r }'", "f'{x:{y:z}}'", "f'{x\n}'",
    "f'{x # c\n}'", "f'{\nx}'", "f'{x:\n}'", "f'''{x:\n}'''", "f'{x!r:{y!r}}'", "f'{x:{y=}}'",
    "f'{x=!r}'", "f'{x!r=}'", "f'{x:=10}'", "f'{(x:=10)}'", "f'{x:{{}}'", "f'{x:}}}'",
    "f'{x:{{'", "f'\\{6}'", "rf'\\{6}'", "f'{x:\\N{BULLET}}'", "rf'\\N{x}'",
    "f'''{'''a'''}'''", "f'{'a' 'b'}'", "t'{t'{x}'}'", "f'{x}}}'", "f'{ x!r}'", "f'{x :>3}'",
    "f'{x}{'", "f'{ lambda x:{}}'", "f'{lambda:x}'", "f'{(lambda: {})}'", "f'{a := 1}'", "f'{yield from x}'", "f'{await x}'", "f'{*x}'", "f'{x, *y}'",
    "f'{not x}'", "f'{ {x} }'", "f'{{{x}}}'", "f'{x:{{}}>3}'", "f'{x:a{{b}}c}'",
    "t'{x:{y:{z}}}'", "t'{x!r }'", "f'{x:{y:{z:{w}}}}'", "t'{x:{y:{z:{w}}}}'", "f'{x!r :>3}'",
    # t-strings
    "t'a'", "t'{x}'", "T'{x!r:>10}'", "tr'{x}\\n'", "Rt'x'", "t'{x=}'", "t'{x:{w}}'",
    "t'a' t'b'", "t'{a}' t'{b}'",
    # containers
    "()", "(x)", "((x))", "(x,)", "x,", "x, y", "x, y,", "(x, y)", "((x, y), z)", "[]", "[x]",
    "[x,]", "[x, *y]", "[*x]", "{}", "{x}", "{x, *y}", "{*x}", "{a: b}", "{a: b,}",
    "{**a}", "{**a, b: c}", "{a: b, **c, d: e}", "{(x := 1)}", "[x := 1, 2]", "(x := 1, 2)",
    "(*a, b)", "(*a,)", "[(a, b)]",
    # comprehensions
    "[x for x in y]", "[x for x in y if x]", "[x for x in y if a if b]",
    "[x for x in y for z in x]", "[x async for x in y]", "{x for x in y}",
    "{k: v for k, v in d.items()}", "(x for x in y)", "((x for x in y))",
    "[x for (a, b) in c]", "[x for [a, b] in c]", "[x for *a, b in c]", "[x for a.b in c]",
    "[x for a[0] in c]", "[x for x in y if (z := x)]", "[(y := x) for x in z]",
    "[x for x in lambda: y]", "[x for x in (lambda: y)]", "[x for x in a or b]",
    "[x for x, in y]", "[x for x in *y]", "[x for *a in y]", "[x for *a[0] in c]",
    "[x for (*a) in c]", "[x for [*a] in c]",
    # attributes, subscripts, slices
    "a.b", "a.b.c", "a . b", "(a).b", "a[b]", "a[b][c]", "a[1:2]", "a[:]", "a[::]", "a[1:]",
    "a[:2]", "a[::2]", "a[1:10:2]", "a[1:2, 3]", "a[1:2, ::3]", "a[1,]", "a[*b]", "a[*b, c]",
    "a[x:=1]", "a[b:=1, c]", "a[*b > c]", "a[*b or c, d]", "a[(x := 1)]", "a[...]", "a[()]", "a()[b].c",
    # calls
    "f()", "f(a)", "f(a,)", "f(a, b)", "f(*a)", "f(**a)", "f(a=1)", "f(a, *b, c=1, **d)",
    "f(*a, b)", "f(a=1, *b)", "f(**a, b=1)", "f(x for x in y)", "f((x for x in y))",
    "f((x for x in y), z)", "f(x := 1)", "f(a)(b)(c)", "f(a=1, a=2)", "f(*a, *b)",
    "f(**a, **b)", "f(a for a in b)(c)", "print(x, end='')",
    # operators and precedence
    "a + b * c", "(a + b) * c", "a - b - c", "a - (b - c)", "a ** b ** c", "(a ** b) ** c",
    "-a ** b", "(-a) ** b", "a ** -b", "-a", "+a", "~a", "- -a", "not a", "not not a",
    "a and b or c", "a and (b or c)", "a or b and c", "not a and b", "a | b ^ c & d",
    "a << b >> c", "a @ b", "a // b % c", "a < b < c", "a < b == c != d", "(a < b) < c",
    "a is b", "a is not b", "a in b", "a not in b", "not a in b", "a if b else c",
    "a if b else c if d else e", "(a if b else c) if d else e", "lambda: 1", "lambda x: x",
    "lambda x, y=1: x", "lambda *a, **k: 0", "lambda *, a: a", "lambda a, /, b: 0",
    "lambda a=1, /, b=2, *c, d, e=3, **f: 0", "lambda: (yield)", "lambda: lambda: 1",
    "(lambda: 1)()", "a if b else lambda: c", "lambda x: x if x else y", "await x",
    "await x ** 2", "-await x", "(yield)", "(yield x)", "(yield x, y)", "(yield from x)",
    "(x := 1)", "(x := y := 1)", "(x := (y := 1))", "a + (b := 1)", "x == (y := 1)",
    "a.b(c)[d] ** e", "a * -b", "a--b", "a+-+b", "1 + 2j", "(1).real", "x[1] if y else z[2]",
    "a if not b else c", "not (a or b)", "(not a) + b", "a & b | c ^ d",
    # parenthesized operands
    "f(a=(b))", "f(*(a))", "f(**(a))", "[(a)]", "{(a): (b)}", "(a)[(b)]", "-(a)", "not (a)",
    "await (a)", "lambda: (a)", "(a) if (b) else (c)", "(a)(b)", "x[(1):(2)]", "((a)).b",
    "(a) < (b)", "((a) for (b) in (c) if (d))", "[*(a)]", "(a) or (b)", "((a), (b))",
    "(yield (a))", "((yield a), (b))", "[(yield)]", "(yield a, b)", "(yield), 1", "((yield))", "f'{(a)}'", "((a)) + ((b))", "f((a) for b in c)", "f( a for a in b )",
    "f (a for a in b)", "f(\n  a for a in b\n)",
    # layout
    "a +\\\n b", "(a +\n b)", "(a  # c\n + b)", "[\n  1,\n  2,\n]", "x  # note",
    "x # a\n", "(\nx\n)", "(\nx # c\n)", "1\n", "1\n\n", "\n1", "a\r\n", "(a\r\n+b)",
    "(a\r+b)", "(\t a\f)", "a\\\n", "a\\\r\n", "(a\\\n)", "(yield , b)",
    # rejected
    "", "1 +", "x = 1", "x := 1", "(a.b := 1)", "((a) := 1)", "*a", "*a, b", "(*a)", "yield x",
    "f(**a, *b)", "f(a=1, b)", "f(**a, b)", "f(x for x in y, 1)", "f(1, x for x in y)",
    "f(x for x in y,)", "f(1=2)", "f(a.b=1)", "a if b", "0777", "1__0", "1_", "1e", "1e+",
    "0x", "0b2", "0o8", "1.real", "1abc", "1else", "'abc", "'''abc", "f'{'", "f'{x'", "f'}'",
    "f'{}'", "f'{ }'", "f'{!r}'", "f'{x!}'", "f'{x!z}'", "f'{x!rr}'", "f'{lambda x: 1}'",
    "f'{x}", "b'é'", "'a' b'b'", "t'a' 'b'", "'a' t'b'", "t'a' f'b'", "b'a' t'b'",
    "'\\x4'", "'\\u12'", "'\\U0011FFFF'", "'\\N{NO SUCH NAME}'", "'\\N'", "a b", "a.1",
    "a[]", "f(", "(", ")", "(]", "[x for x in]", "[x for 1 in y]", "[*x for x in y]",
    "[x for f() in y]", "{**a for a in b}", "lambda *: 1", "lambda a=1, b: 1", "lambda /: 1",
    "lambda *a, /: 1", "lambda **k, a: 1", "lambda *, **k: 1", "lambda *a, b=1, c: 1",
    "lambda a, *, b: 1", "lambda a, b, /: 1", "lambda a=1, /, b=2: 1", "lambda a=1, /, b: 1", "lambda a, a: 1", "lambda *a, *b: 1", "not a == not b",
    "a <> b", "@x", "$", "?", "a ! b", "print 1", "a.b = 1", "a; b", "del x", "1 if 2",
    "import x", "a\n+b", "x\x00", "(x for x in y) = 1", "(a, b) := c", "await", "yield",
    "f(x for x in y for)", "{a: b for}", "{a:}", "[x for x in y if]", "a[1:2:3:4]", "a..b",
    "x €", "a\u00a0b", "((((", "f'{x:{y:{z}}}'",
]

# Rules of CPython (3.12 and later where the host is older) that the reference parser does not
# check.
CPYTHON_REJECTS = {
    "f'{x:{y:{z:{w}}}}'",  # fields nest at most three levels in format specs
    "t'{x:{y:{z:{w}}}}'",
    "((a) := 1)",  # the target of ':=' is a bare name, not a parenthesized one
    "(yield , b)",  # a bare yield does not start a tuple
}

# Statements the module-mode reference parser accepts but expression mode does not.
STATEMENT_ONLY = {"*a", "*a, b", "yield x", "yield"}

# Node names the dumper reports, as the reference parser names them.
RUFF_NODE_NAMES = {
    "StringLiteral", "BytesLiteral", "FString", "TString", "InterpolatedElement",
    "InterpolatedStringLiteralElement", "InterpolatedStringFormatSpec", "Comprehension",
    "Arguments", "Keyword",
}

HOST_KINDS = {
    "BoolOp": "ExprBoolOp", "NamedExpr": "ExprNamed", "BinOp": "ExprBinOp",
    "UnaryOp": "ExprUnaryOp", "Lambda": "ExprLambda", "IfExp": "ExprIf", "Dict": "ExprDict",
    "Set": "ExprSet", "ListComp": "ExprListComp", "SetComp": "ExprSetComp",
    "DictComp": "ExprDictComp", "GeneratorExp": "ExprGenerator", "Await": "ExprAwait",
    "Yield": "ExprYield", "YieldFrom": "ExprYieldFrom", "Compare": "ExprCompare",
    "Call": "ExprCall", "JoinedStr": "ExprFString", "Attribute": "ExprAttribute",
    "Subscript": "ExprSubscript", "Starred": "ExprStarred", "Name": "ExprName",
    "List": "ExprList", "Tuple": "ExprTuple", "Slice": "ExprSlice",
}


def host_parse(source):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return ast.parse(source, mode="eval")
        except (SyntaxError, ValueError):
            return None


def host_nodes(source, tree):
    """(kind, start, end) of every expression node outside f-strings, in field order."""
    raw = source.encode("utf-8")
    starts = [0]
    i = 0
    while i < len(raw):
        if raw[i:i + 2] == b"\r\n":
            starts.append(i + 2)
            i += 2
            continue
        if raw[i:i + 1] in (b"\n", b"\r"):
            starts.append(i + 1)
        i += 1

    def offset(line, col):
        return starts[line - 1] + col

    out = []

    def visit(node, enclosing_call=None):
        if isinstance(node, ast.Constant):
            v = node.value
            if isinstance(v, bool):
                kind = "ExprBooleanLiteral"
            elif v is None:
                kind = "ExprNoneLiteral"
            elif v is Ellipsis:
                kind = "ExprEllipsisLiteral"
            elif isinstance(v, str):
                kind = "ExprStringLiteral"
            elif isinstance(v, bytes):
                kind = "ExprBytesLiteral"
            else:
                kind = "ExprNumberLiteral"
        else:
            kind = HOST_KINDS[type(node).__name__]
        start = offset(node.lineno, node.col_offset)
        end = offset(node.end_lineno, node.end_col_offset)
        if (kind == "ExprGenerator" and enclosing_call is not None
                and start >= enclosing_call[0] and end == enclosing_call[1]
                and raw[start:start + 1] == b"("):
            # The host counts the call's parentheses (and the blanks inside them) into a bare
            # generator argument.
            start, end = start + 1, end - 1
            while raw[start:start + 1] in (b" ", b"\t", b"\n", b"\r", b"\f"):
                start += 1
            while raw[end - 1:end] in (b" ", b"\t", b"\n", b"\r", b"\f"):
                end -= 1
        out.append([kind, start, end])
        if isinstance(node, ast.JoinedStr):
            return
        if isinstance(node, ast.Dict):
            for k, v in zip(node.keys, node.values):
                if k is not None:
                    visit(k)
                visit(v)
            return
        if isinstance(node, ast.Lambda):
            for d in node.args.defaults:
                visit(d)
            for d in node.args.kw_defaults:
                if d is not None:
                    visit(d)
            visit(node.body)
            return
        if isinstance(node, ast.Call):
            visit(node.func)
            sole = len(node.args) == 1 and not node.keywords
            args_span = (offset(node.func.end_lineno, node.func.end_col_offset), end)
            for a in node.args:
                visit(a, args_span if sole else None)
            for k in node.keywords:
                visit(k.value)
            return
        for field in node._fields:
            value = getattr(node, field)
            items = value if isinstance(value, list) else [value]
            for item in items:
                if isinstance(item, ast.expr):
                    visit(item)
                elif isinstance(item, ast.comprehension):
                    visit(item.target)
                    visit(item.iter)
                    for cond in item.ifs:
                        visit(cond)

    visit(tree.body)
    return out


def run_dumper(sources):
    data = "".join(s.encode("utf-8").hex() + "\n" for s in sources)
    proc = subprocess.run([DUMPER], input=data, capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert len(lines) == len(sources)
    return [json.loads(line) for line in lines]


def run_ruff(sources):
    proc = subprocess.run(
        ["node", os.path.join(ROOT, "tests", "cpp", "pysyntax", "ruff_oracle.js"), ORACLES],
        input=json.dumps(sources), capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


def ruff_accepts(result):
    if result["errors"]:
        semantic = ("Duplicate keyword argument", "Duplicate parameter")
        if not all(e.startswith(semantic) for e in result["errors"]):
            return False
    statements = [n for n in result["nodes"] if n[0].startswith("Stmt")]
    return len(statements) == 1 and statements[0][0] == "StmtExpr"


def ruff_nodes(result):
    return [n for n in result["nodes"] if n[0].startswith("Expr") or n[0] in RUFF_NODE_NAMES]


@pytest.fixture(scope="module")
def results():
    if shutil.which("node") is None:
        pytest.skip("node is not installed: the reference parser cannot run")
    assert os.path.exists(DUMPER), f"build the dumper first: {DUMPER}"
    assert os.path.isdir(os.path.join(ORACLES, "node_modules")), "run `cd tools/oracles && npm ci`"
    sources = list(dict.fromkeys(CORPUS))
    ours = run_dumper(sources)
    ruff = run_ruff(sources)
    return {s: (o, r) for s, o, r in zip(sources, ours, ruff)}


def expected_accept(source, ruff):
    if source in CPYTHON_REJECTS or source in STATEMENT_ONLY:
        return False
    if host_parse(source) is not None:
        return True
    return ruff_accepts(ruff)


def test_corpus_size():
    assert len(set(CORPUS)) >= 300


def test_accept_and_reject(results):
    wrong = []
    for source, (ours, ruff) in results.items():
        want = expected_accept(source, ruff)
        if ours["ok"] != want:
            wrong.append((source, "should parse" if want else "should fail", ours.get("error")))
    assert not wrong, "\n".join(map(repr, wrong))


def test_error_display(results):
    for source, (ours, _) in results.items():
        if ours["ok"]:
            continue
        start, end = ours["range"]
        assert ours["error"].endswith(f" at byte range {start}..{end}")
        assert 0 <= start <= end <= len(source.encode("utf-8"))


def test_ranges_match_host(results):
    wrong = []
    for source, (ours, _) in results.items():
        tree = host_parse(source)
        if tree is None or not ours["ok"]:
            continue
        mine = [n[:3] for n in ours["nodes"] if n[0].startswith("Expr") and n[3] == 0]
        theirs = host_nodes(source, tree)
        if mine != theirs:
            wrong.append((source, mine, theirs))
    assert not wrong, "\n".join(map(repr, wrong))


def test_ranges_match_reference_parser(results):
    wrong = []
    for source, (ours, ruff) in results.items():
        if not ours["ok"] or not ruff_accepts(ruff):
            continue
        mine = [n[:3] for n in ours["nodes"]]
        theirs = ruff_nodes(ruff)
        if mine != theirs:
            wrong.append((source, mine, theirs))
    assert not wrong, "\n".join(map(repr, wrong))


def test_printed_form_reparses_to_the_same_tree(results):
    accepted = [s for s, (ours, _) in results.items() if ours["ok"]]
    printed = [results[s][0]["print"] for s in accepted]
    again = run_dumper(printed)
    wrong = []
    for source, text, second in zip(accepted, printed, again):
        if not second["ok"] or second["comparable"] != results[source][0]["comparable"]:
            wrong.append((source, text, second.get("error")))
            continue
        original = host_parse(source)
        if original is not None:
            reparsed = host_parse(text)
            if reparsed is None or ast.dump(reparsed) != ast.dump(original):
                wrong.append((source, text, "host tree differs"))
    assert not wrong, "\n".join(map(repr, wrong))
