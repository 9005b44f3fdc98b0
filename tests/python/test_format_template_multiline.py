"""Python expressions that run over lines without brackets of their own.

The template parser reads every expression inside brackets, so `{{ a +<LF> b }}` is a template.
The formatter reads it the same way and writes it back on one line or in brackets. CPython is
the oracle for the generated set: the formatted expression parses to the input's syntax tree
and keeps its comments, and formatting the output again gives it again. What the formatter
cannot keep (a comment before a comma, nesting at the parser's limit) is refused in the
template's terms, with the place of the comment or of the expression.
"""

import ast
import collections
import io
import random
import tokenize

import pytest

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

from small_stack import run_on_small_stack


@pytest.mark.parametrize(
    "source, expected",
    [
        ('<p>{{ user["first"] + " " +\n     user["last"] }}</p>',
         '<p>{{\n  user["first"] + " " + user["last"]\n}}</p>'),
        ("<p>{{ price\n   + tax }}</p>", "<p>{{\n  price + tax\n}}</p>"),
        # the comment after the operator goes to the end of the left operand's line, inside the
        # brackets that the break needs
        ("<p>{{ price +  # before tax\n   tax }}</p>",
         "<p>{{\n  (\n    price  # before tax\n    + tax\n  )\n}}</p>"),
        ("<p>{{ len(items) >\n   1 }}</p>", "<p>{{\n  len(items) > 1\n}}</p>"),
        ("<p y-if=\"user['active'] and\n          user['verified']\">x</p>",
         "<p y-if=\"user['active'] and user['verified']\">x</p>"),
        ("<y-if cond=\"user['active'] and\n          user['verified']\"><p>x</p></y-if>",
         "<y-if cond=\"user['active'] and user['verified']\"><p>x</p></y-if>"),
        ("<y-if cond=\"a\"><p>x</p></y-if><y-elif cond=\"b or\n  c\"><p>y</p></y-elif>",
         "<y-if cond=\"a\"><p>x</p></y-if><y-elif cond=\"b or c\"><p>y</p></y-elif>"),
        ("<p y-class=\"'on' if ok\n else 'off'\">x</p>", "<p y-class=\"'on' if ok else 'off'\">x</p>"),
        ('<ul><li y-for="x in items" #y-key="x.id +\n  1">{{ x }}</li></ul>',
         '<ul><li y-for="x in items" #y-key="x.id + 1">{{ x }}</li></ul>'),
        ("{{ a\n+ b }}", "{{\n  a + b\n}}"),
        ('<p y-if="a\n+ b">x</p>', '<p y-if="a + b">x</p>'),
        ("<p>{{ a,\n b }}</p>", "<p>{{\n  a, b\n}}</p>"),
        ("<div>\r\n  <p>{{ a\r\n  + b }}</p>\r\n</div>", "<div>\r\n  <p>{{\r\n    a + b\r\n  }}</p>\r\n</div>"),
        # too long for one line: broken at the operators, in brackets, as a bracketed one is
        ('<p>{{ "' + "a" * 30 + '" + "' + "b" * 40 + '" +\n "' + "c" * 40 + '" }}</p>',
         '<p>{{\n  (\n    "' + "a" * 30 + '"\n    + "' + "b" * 40 + '"\n    + "' + "c" * 40 + '"\n  )\n}}</p>'),
        ('<p y-if="' + "a" * 30 + " and " + "b" * 40 + " and\n " + "c" * 40 + '">x</p>',
         '<p\n  y-if="(\n    ' + "a" * 30 + "\n    and " + "b" * 40 + "\n    and " + "c" * 40 + '\n  )"\n>x</p>'),
        # a generator and `:=` need no brackets of their own where the parser's hold them
        ("<p>{{ x for x in y }}</p>", "<p>{{ x for x in y }}</p>"),
        ("<p>{{ x for x in\n y }}</p>", "<p>{{\n  x for x in y\n}}</p>"),
        ("<p>{{ a := 1 }}</p>", "<p>{{ a := 1 }}</p>"),
        # a comment before or after the whole expression keeps its neighbours: the brackets stay
        ("<p>{{ a\n+ b  # c\n}}</p>", "<p>{{\n  (\n    a + b  # c\n  )\n}}</p>"),
        ("<p>{{ (a + b  # c\n) }}</p>", "<p>{{\n  (\n    a + b  # c\n  )\n}}</p>"),
        ("<p>{{ # lead\n price\n   + tax }}</p>", "<p>{{\n  (\n    # lead\n    price\n    + tax\n  )\n}}</p>"),
        ("<p>{{ (# lead\n price\n   + tax) }}</p>", "<p>{{\n  (  # lead\n    price + tax\n  )\n}}</p>"),
    ],
)
def test_expressions_over_lines_format(source, expected):
    tp.parse_template(source)
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        # the pragma is read as the parser reads the expression: the tag stays as written
        ("<p>{{ a +  # fmt: skip\n     b }}</p>", "<p>{{ a +  # fmt: skip\n     b }}</p>"),
        ('<p y-if="a +  # fmt: skip\n     b">x</p>', '<p\n  y-if="a +  # fmt: skip\n     b"\n>x</p>'),
        # left as written by the template's own suppression, and compared as the parser reads it
        ("{# fmt: off #}<p>{{ a\n+ b }}</p>{# fmt: on #}", "{# fmt: off #}<p>{{ a\n+ b }}</p>{# fmt: on #}"),
        ("<div>{# fmt: skip #}<p>{{ a\n+ b }}</p></div>", "<div>\n  {# fmt: skip #}<p>{{ a\n+ b }}</p>\n</div>"),
    ],
)
def test_expressions_over_lines_left_as_written(source, expected):
    assert tf.format_template(source) == expected


# The generated set: expressions from a small grammar, each written with line breaks between
# its tokens (at least one outside any bracket), some after a comment, placed where the
# template language takes an expression.

NAMES = ["a", "b", "price", "tax", "user", "items", "ok", "x_1", "total"]
BINARY = [(1, "or"), (2, "and"), (4, "<"), (4, ">="), (4, "=="), (4, "!="), (4, "in"), (4, "not in"),
          (4, "is"), (4, "is not"), (5, "|"), (6, "^"), (7, "&"), (8, "<<"), (9, "+"), (9, "-"),
          (10, "*"), (10, "/"), (10, "//"), (10, "%")]
COMMENTS = ["note", "before tax", "why: see below", "é"]

# Where the template language takes an expression; E stands for it. In attribute values the
# expression holds no double quote.
CONTEXTS = [
    ("<p>{{ E }}</p>", False),
    ("<div>\n  <section>\n    <p>{{ E }}</p>\n  </section>\n</div>", False),
    ("{{ E }}", False),
    ('<p y-if="E">x</p>', True),
    ('<y-if cond="E"><p>x</p></y-if>', True),
    ('<y-if cond="a"><p>x</p></y-if><y-elif cond="E"><p>y</p></y-elif>', True),
    ('<p y-class="E">x</p>', True),
    ('<p y-bind:title="E">x</p>', True),
    ('<ul><li y-for="i in items" #y-key="E">{{ i }}</li></ul>', True),
    # a loop's iterable: no bare conditional, tuple or generator
    ('<ul><li y-for="i in E">{{ i }}</li></ul>', True),
    ('<y-for each="i in E"><p>{{ i }}</p></y-for>', True),
]


class Operator(str):
    """A word of a binary, boolean or comparison operator."""


# A comma apart from the other tokens: a comment may follow it, not precede it.
COMMA = type("Comma", (str,), {})(",")


class Gen:
    def __init__(self, rng, in_attribute):
        self.rng = rng
        self.quote = "'" if in_attribute else rng.choice("'\"")

    def atom(self, depth):
        r = self.rng
        k = r.randrange(10 if depth < 3 else 4)
        if k == 0:
            return [str(r.randrange(100))]
        if k == 1:
            return [self.quote + r.choice(["s", "on", "a b", ""]) + self.quote]
        if k <= 3:
            return [r.choice(NAMES)]
        if k == 4:
            return [r.choice(NAMES), "(", *self.items(depth), ")"]
        if k == 5:
            return [r.choice(NAMES), "[", *self.expr(depth + 1, 0), "]"]
        if k == 6:
            return [r.choice(NAMES), ".", r.choice(NAMES)]
        if k == 7:
            return ["[", *self.items(depth), "]"]
        if k == 8:
            return ["(", *self.expr(depth + 1, 0), ")"]
        return ["(", *self.expr(depth + 1, 1), "for", "x", "in", r.choice(NAMES), ")"]

    def items(self, depth):
        out = []
        for i in range(self.rng.randrange(3)):
            if i:
                out.append(COMMA)
            out += self.expr(depth + 1, 0)
        return out

    def expr(self, depth, level):
        """Tokens of an expression that binds at least as tightly as `level`."""
        r = self.rng
        if depth >= 4:
            return self.atom(depth)
        k = r.randrange(8)
        if k == 0 and level <= 0:
            return [*self.expr(depth + 1, 1), "if", *self.expr(depth + 1, 1), "else", *self.expr(depth + 1, 0)]
        if k == 1 and level <= 3:
            return ["not", *self.expr(depth + 1, 3)]
        if k == 2 and level <= 11:
            return ["-", *self.expr(depth + 1, 11)]
        if k >= 3:
            prec, op = r.choice([b for b in BINARY if b[0] >= level] or [(13, None)])
            if op:
                # left-associative: the right operand binds more tightly
                return [*self.expr(depth + 1, prec), *map(Operator, op.split()), *self.expr(depth + 1, prec + 1)]
        return self.atom(depth)


def top_level_gaps(tokens):
    depth, gaps = 0, []
    for i, t in enumerate(tokens):
        if i and depth == 0:
            gaps.append(i)
        depth += t in ("(", "[")
        depth -= t in (")", "]")
    return gaps


def written(rng, tokens, newline, comments_anywhere):
    """The tokens joined by blanks, with line breaks between them (one or more outside
    brackets, some inside) and comments before some of the breaks: next to an operator or, if
    `comments_anywhere`, at any of them."""
    top = top_level_gaps(tokens)
    breaks = set(rng.sample(top, min(len(top), rng.randrange(1, 4))))
    breaks |= {i for i in range(1, len(tokens)) if rng.random() < 0.05}
    out = tokens[0]
    for i in range(1, len(tokens)):
        if i in breaks:
            beside = comments_anywhere or tokens[i - 1] is COMMA or (
                # `not in` and `is not` are two words: a comment goes before or after both
                (isinstance(tokens[i - 1], Operator) and tokens[i] not in ("in", "not"))
                or (isinstance(tokens[i], Operator) and tokens[i - 1] not in ("not", "is")))
            if beside and rng.random() < 0.3:
                out += "  # " + rng.choice(COMMENTS)
            out += newline + " " * rng.randrange(12)
        else:
            out += " "
        out += tokens[i]
    if rng.random() < 0.1:
        out += "  # " + rng.choice(COMMENTS) + newline
    return out


def generated(seed, count, comments_anywhere=False):
    """(template, the same with the expression in brackets of its own)"""
    rng = random.Random(seed)
    for _ in range(count):
        context, in_attribute = rng.choice(CONTEXTS)
        gen = Gen(rng, in_attribute)
        if "i in E" in context:
            tokens = gen.expr(0, 1)
        elif rng.random() < 0.1:
            tokens = [*gen.expr(1, 0), COMMA, *gen.expr(1, 0)]
        elif rng.random() < 0.1:
            tokens = [*gen.expr(1, 1), "for", "x", "in", *gen.expr(2, 1)]
        else:
            tokens = gen.expr(0, 0)
        if len(top_level_gaps(tokens)) == 0:
            tokens = [*tokens, Operator("+"), rng.choice(NAMES)]
        newline = "\r\n" if rng.random() < 0.15 else "\n"
        expression = written(rng, tokens, newline, comments_anywhere)
        context = context.replace("\n", newline)
        yield context.replace("E", expression), context.replace("E", "(" + expression + newline + ")")


def python_syntax(key, expression):
    """CPython's tree and the comments of an expression or loop clause, read in the parser's
    brackets, each on a line of its own so that a trailing comment ends before the closing one."""
    text = f"(None for {expression}\n)" if key in ("y-for", "each") else f"(\n{expression}\n)"
    tree = ast.parse(text, mode="eval")
    comments = [t.string for t in tokenize.generate_tokens(io.StringIO(text).readline) if t.type == tokenize.COMMENT]
    return ast.dump(tree), comments


def python_code(template):
    """Every expression and loop clause of the template, in order, as CPython reads it."""
    out = []
    stack = [iter(tp.parse_template(template).elements)]
    while stack:
        element = next(stack[-1], None)
        if element is None:
            stack.pop()
        elif isinstance(element, tp.TemplateElement.Expr):
            out.append(python_syntax("{{", element._0.value.content))
        elif isinstance(element, tp.TemplateElement.Node):
            node = element._0
            for attr in node.start_tag.attrs:
                if attr.inner_value is not None and attr.kind in (tp.HtmlAttrKind.Expression, tp.HtmlAttrKind.Meta):
                    out.append(python_syntax(attr.key.content, attr.inner_value.content))
            if isinstance(node, tp.Node.WithBody):
                stack.append(iter(node.body.elements))
    return out


def check_generated(template):
    """False when the parser refuses the template, else True with its formatted text checked:
    a fixed point whose code CPython reads as the input's."""
    try:
        before = python_code(template)
    except SyntaxError:
        return False
    out = tf.format_template(template)
    assert tf.format_template(out) == out, template
    assert python_code(out) == before, (template, out)
    return True


@pytest.mark.parametrize("seed", range(6))
def test_generated_expressions_over_lines(seed):
    accepted = sum(check_generated(template) for template, _ in generated(seed, 120))
    # the grammar stays inside what templates accept, so the set checks what it means to
    assert accepted >= 100


def outcome(template):
    try:
        return check_generated(template)
    except tf.TemplateFormatError as e:
        check_refusal(template, e)
        return e.code, e.message


@pytest.mark.parametrize("seed", range(3))
def test_generated_comments_anywhere_format_as_bracketed(seed):
    """Comments at any break: the layout refuses some (it would move one past a comma), in the
    template's terms, but only where it refuses the expression in brackets of its own too."""
    for template, bracketed in generated(100 + seed, 120, comments_anywhere=True):
        assert outcome(template) == outcome(bracketed), template


# ---- what the layout keeps, and what it cannot ---------------------------------------------


@pytest.mark.parametrize(
    "source, expected",
    [
        # a comment after `for`, `in` or `if`, or before a comprehension's `in`, stays there and
        # what follows starts the next line, as after `else`
        ("<p>{{ [x for  # each\n x in items] }}</p>",
         "<p>{{\n  [\n    x\n    for  # each\n    x in items\n  ]\n}}</p>"),
        ("<p>{{ [x for x  # each\n in items] }}</p>",
         "<p>{{\n  [\n    x\n    for x  # each\n    in items\n  ]\n}}</p>"),
        ("<p>{{ [x for x in  # all\n items] }}</p>",
         "<p>{{\n  [\n    x\n    for x in  # all\n    items\n  ]\n}}</p>"),
        ("<p>{{ [x for x in items if  # kept\n x] }}</p>",
         "<p>{{\n  [\n    x\n    for x in items\n    if  # kept\n    x\n  ]\n}}</p>"),
        ("<p>{{ a if  # when\n ok else b }}</p>", "<p>{{\n  (\n    a\n    if  # when\n    ok\n    else b\n  )\n}}</p>"),
        ("<p>{{ x for  # each\n x in items }}</p>", "<p>{{\n  (\n    x\n    for  # each\n    x in items\n  )\n}}</p>"),
        ('<ul><li y-for="i in [x for  # each\n x in y]">{{ i }}</li></ul>',
         '<ul><li\n  y-for="i in [\n      x\n      for  # each\n      x in y\n    ]"\n>{{ i }}</li></ul>'),
        ('<ul><li y-for="i  # each\n in items">{{ i }}</li></ul>',
         '<ul><li\n  y-for="i  # each\n    in items"\n>{{ i }}</li></ul>'),
        ('<ul><li y-for="i in  # all\n items">{{ i }}</li></ul>',
         '<ul><li\n  y-for="i in  # all\n    items"\n>{{ i }}</li></ul>'),
        # two comments around one operator: the one after it stays after it instead of joining
        # the left operand's
        ("<p>{{ (a  # first\n or  # second\n b) }}</p>",
         "<p>{{\n  (\n    a  # first\n    or  # second\n    b\n  )\n}}</p>"),
        ("<p>{{ a  # first\n not in  # second\n b }}</p>",
         "<p>{{\n  (\n    a  # first\n    not in  # second\n    b\n  )\n}}</p>"),
        ('<p y-if="a  # first\n or  # second\n b">x</p>',
         '<p\n  y-if="(\n    a  # first\n    or  # second\n    b\n  )"\n>x</p>'),
    ],
)
def test_comments_kept_where_they_stand(source, expected):
    tp.parse_template(source)
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected
    assert python_code(expected) == python_code(source)


COMMENT_REFUSAL = "formatter cannot keep this comment where it stands in the expression"
NESTING_REFUSAL = "expression nests too deeply for the formatter"


def deep(n, shape="(x)"):
    """`shape` nested n times around its first x: "(x)" gives ((x)) for 2."""
    open_, _, close = shape.partition("x")
    return open_ * n + "x" + close * n


@pytest.mark.parametrize(
    "source, message, rng",
    [
        # a comment before a comma would go after it: the comment is named, in bytes
        ("<p>{{ f(a  # first\n, b) }}</p>", COMMENT_REFUSAL, (11, 18)),
        ('<p y-bind:title="[a  # é\n, b]">x</p>', COMMENT_REFUSAL, (21, 25)),
        ('<ul><li y-for="i in f(a  # c\n, b)">{{ i }}</li></ul>', COMMENT_REFUSAL, (25, 28)),
        ('<ul><li y-for="i, j  # c\n, k in f(a)">{{ i }}</li></ul>', COMMENT_REFUSAL, (21, 24)),
        ("<div>\r\n  <p>{{ g(x,\r\n  a  # c\r\n  , b) }}</p>\r\n</div>", COMMENT_REFUSAL, (26, 29)),
        # between the words of `is not` and after them: the layout joins them
        ("{{ a  # c\n is  # d\n not  # e\n b }}", COMMENT_REFUSAL, (6, 9)),
        # at the parser's limit: the formatter's wrapper nests deeper (the expression is named,
        # without the blanks around it)
        ("{{ " + deep(198) + " }}", NESTING_REFUSAL, (3, 400)),
        ('<p y-if="' + deep(198, "[x]") + '">x</p>', NESTING_REFUSAL, (9, 406)),
        ("<p>{{ " + deep(198, "f(x)") + " }}</p>", NESTING_REFUSAL, (6, 601)),
        # the loop clause, read in brackets of its own, holds one more
        ('<ul><li y-for="i in ' + deep(199) + '">{{ i }}</li></ul>', NESTING_REFUSAL, (15, 419)),
        # the layout nests deeper than the input: each broken lambda body gets brackets, a
        # broken conditional brackets of its own
        ("<p>{{ " + "lambda: " * 100 + "x }}</p>", NESTING_REFUSAL, (6, 807)),
        ("<p>{{ " + "a if b else " * 197 + "c }}</p>", NESTING_REFUSAL, (6, 2371)),
    ],
)
def test_what_the_formatter_cannot_keep_is_refused_with_its_place(source, message, rng):
    tp.parse_template(source)
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.format_template(source)
    e = info.value
    assert (e.code, e.message, e.range) == ("velto.format.unsupported", message, rng)
    assert e.diagnostic is None


# The second generated set: every parser-accepted template formats to a fixed point that
# CPython reads as the input, or is refused in the template's terms with a range.


def check_refusal(template, e):
    """A refusal names what the formatter cannot keep and where: a comment, or the
    expression."""
    assert e.code == "velto.format.unsupported", (template, e.code, e.message)
    assert e.message in (COMMENT_REFUSAL, NESTING_REFUSAL), (template, e.message)
    assert e.range is not None and e.range[0] < e.range[1], template
    named = template.encode()[e.range[0]:e.range[1]]
    if e.message == COMMENT_REFUSAL:
        assert named.startswith(b"#") and b"\n" not in named, (template, named)
    else:
        assert named == named.strip() and named.count(b"(") + named.count(b"[") == named.count(b")") + named.count(
            b"]"), (template, named)


def formatted_twice(template):
    """The template formatted, and its output formatted again; or the refusal."""
    try:
        out = tf.format_template(template)
    except tf.TemplateFormatError as e:
        return e
    return out, tf.format_template(out)


def checked(template, result=None):
    """None when the parser refuses the template, else "formatted" or "refused", checked.
    `result`: formatted_twice(template) if computed already."""
    try:
        before = python_code(template)
    except SyntaxError:
        return None
    result = result or formatted_twice(template)
    if isinstance(result, tf.TemplateFormatError):
        check_refusal(template, result)
        return "refused"
    out, again = result
    assert again == out, template
    assert python_code(out) == before, (template, out)
    return "formatted"


def every_break(seed, count):
    """Generated expressions, each written once with a comment at each of its breaks (in
    brackets or not), in every place that takes an expression."""
    rng = random.Random(seed)
    for _ in range(count):
        context, in_attribute = rng.choice(CONTEXTS)
        gen = Gen(rng, in_attribute)
        tokens = gen.expr(0, 1) if "i in E" in context else gen.expr(0, 0)
        newline = "\r\n" if rng.random() < 0.15 else "\n"
        for i in range(1, len(tokens)):
            expression = " ".join(tokens[:i]) + "  # " + rng.choice(COMMENTS) + newline + " " + " ".join(tokens[i:])
            yield context.replace("\n", newline).replace("E", expression)


@pytest.mark.parametrize("seed", range(3))
def test_generated_comment_at_every_break(seed):
    outcomes = collections.Counter(checked(template) for template in every_break(200 + seed, 60))
    # what the layout cannot keep is the exception: a comment before a comma
    assert outcomes["formatted"] > 10 * outcomes["refused"] > 0, outcomes


# Nestings of each kind, placed where the template language takes an expression.
NESTINGS = [
    lambda n: deep(n), lambda n: deep(n, "[x]"), lambda n: deep(n, "f(x)"), lambda n: deep(n, "{1: x}"),
    lambda n: deep(n, "a[x]"), lambda n: deep(n, "(x, 1)"), lambda n: deep(n, "[x for x in y]"),
    lambda n: "-" * n + "x", lambda n: "not " * n + "x", lambda n: "a if b else " * n + "c",
    lambda n: "lambda: " * n + "x", lambda n: "a" + ".b" * n, lambda n: "f" + "()" * n,
    lambda n: deep(n, "(a\n+ x)"), lambda n: deep(n, "(a  # c\n+ x)"), lambda n: "a\n+ " + deep(n),
]
NESTING_CONTEXTS = ["{{ E }}", '<p y-if="E">x</p>', '<ul><li y-for="i in E">{{ i }}</li></ul>',
                    "<div>\n  <p>\n    {{ E }}\n  </p>\n</div>", '<p #y-key="E">x</p>']


def deepest_accepted(make):
    """The largest n (up to 1000) for which the parser accepts make(n), or 0."""
    lo, hi = 0, 1000
    while lo < hi:
        mid = (lo + hi + 1) // 2
        try:
            tp.parse_template(make(mid))
            lo = mid
        except SyntaxError:
            hi = mid - 1
    return lo


def test_nesting_at_the_parser_limit_on_a_small_stack():
    templates = []
    for shape in NESTINGS:
        for context in NESTING_CONTEXTS:
            make = lambda n: context.replace("E", shape(n))
            top = deepest_accepted(make)
            templates += [make(n) for n in range(max(1, top - 3), top + 1)]
    # Formatted on the small stack; CPython, the oracle, reads them on this one.
    results = run_on_small_stack(lambda: [formatted_twice(t) for t in templates])
    if isinstance(results, BaseException):
        raise results
    outcomes = collections.Counter(checked(t, r) for t, r in zip(templates, results))
    assert outcomes["refused"] > 0 and outcomes["formatted"] > outcomes["refused"], outcomes
