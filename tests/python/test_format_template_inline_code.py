"""Script and style render nothing: white space written next to one joins whatever stands
beyond it. Where the rendered flow puts one between inline content with no white space on
either side (looking through other scripts and styles, comments, control tags and inline
elements), the layout plans no line break next to it; elsewhere it stays a block item.

Each formatted template is rendered with every choice of its branches and loop counts, as the
compiled template renders it, and parse5 reads input and output: the DOM with white space
collapsed (as the browser DOM check compares it), and the text as it shows (script and style
text left out, white space collapsed across inline elements and dropped at block boundaries),
must be the same."""

import random
import re

import pytest

import html_oracle
from small_stack import run_on_small_stack
from test_format_template_parse5 import as_rendered

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

S = "<script>f()</script>"
T = "<style>b{}</style>"
EITHER = f'<y-if cond="c">{S}</y-if><y-else>{T}</y-else>'
EITHER_BROKEN = f'<y-if cond="c">\n  {S}\n</y-if><y-else>\n  {T}\n</y-else>'


def either(a, b, indent):
    """EITHER laid out in a block body, its branches on lines of their own."""
    pad = "\n" + " " * indent
    return f'<y-if cond="c">{pad}  {a}{pad}</y-if>{pad}<y-else>{pad}  {b}{pad}</y-else>'


# (template, its formatted form; None: as written)
CASES = [
    # the reported template
    (f'<p>Price:<y-if cond="a">{S}</y-if><y-else><script>g()</script></y-else>€</p>', None),
    (f"Price:{EITHER}€", None),
    (f"<p>{{{{ a }}}}{EITHER}{{{{ b }}}}</p>", None),
    (f"<p><b>x</b>{EITHER}<i>y</i></p>", None),
    # white space on one side, or a block boundary: line breaks there do not show
    (f"<p>Price: {EITHER}€</p>", f"<p>Price: {EITHER_BROKEN}€</p>"),
    (f"<p>Price:{EITHER} €</p>", f"<p>Price:{EITHER_BROKEN} €</p>"),
    (f"<p>Price:{EITHER}</p>", f"<p>Price:{EITHER_BROKEN}</p>"),
    (f"<p>{EITHER}€</p>", f"<p>{EITHER_BROKEN}€</p>"),
    (f"<div>{S}</div>", f"<div>\n  {S}\n</div>"),
    (f"<div><p>x</p>{S}<p>y</p></div>", f"<div>\n  <p>x</p>\n  {S}\n  <p>y</p>\n</div>"),
    # a block in the branch stands between the script and the text
    (f'<div>a<y-if cond="c">{S}<p>x</p></y-if><y-else>{S}<p>y</p></y-else>b</div>',
     f'<div>a<y-if cond="c">\n  {S}\n  <p>x</p>\n</y-if><y-else>\n  {S}\n  <p>y</p>\n</y-else>b</div>'),
    # white space inside the branch is white space already
    (f'<p>a<y-if cond="c"> {S}</y-if><y-else> {T}</y-else>b</p>', f"<p>a{EITHER_BROKEN}b</p>"),
    # looking through other scripts and styles, and HTML comments
    (f'<p>a<y-if cond="c">{S}{T}</y-if><y-else>{T}<!-- c -->{S}</y-else>b</p>', None),
    (f"<p>a<!-- c -->{EITHER}<!-- d -->b</p>", None),
    (f'<p>a<y-if cond="c">{S}</y-if><y-else>{T}</y-else>{S}b</p>', None),
    (f"<p>a{EITHER}{EITHER}b</p>", None),
    # the white space between a chain's members is not rendered
    (f'<p>a<y-if cond="c">{S}</y-if>\n<y-else>{T}</y-else>b</p>', None),
    # a missing branch renders nothing: what stands before it decides
    (f'<p>a<y-if cond="d"><p>x</p></y-if>{EITHER}b</p>', None),
    # a chain is as glued as its most glued branch
    (f'<div><y-if cond="d">x</y-if><y-else><p>y</p></y-else>{EITHER}b</div>', None),
    (f'<div><y-if cond="d">x{S}</y-if><y-else><p>y</p></y-else>{EITHER}b</div>', None),
    (f'<div>a{EITHER}<y-if cond="d">{S}x</y-if><y-else><p>y</p></y-else></div>', None),
    (f'<div>a<y-if cond="d"><p>x</p></y-if><y-else/>{EITHER}b</div>', None),
    (f'<div>a<y-if cond="d"><p>x</p></y-if><y-else><p>y</p></y-else>{EITHER}b</div>',
     f'<div>a<y-if cond="d">\n  <p>x</p>\n</y-if><y-else>\n  <p>y</p>\n</y-else>{EITHER_BROKEN}b</div>'),
    # loops, and the text of the next turn
    (f'<p>a<y-for each="x in xs">{S}</y-for><y-empty>{T}</y-empty>b</p>', None),
    (f'<div><y-for each="x in xs">{EITHER}a{EITHER}</y-for><y-empty><p>e</p></y-empty></div>', None),
    (f'<div><y-for each="x in xs"><p>x</p>{EITHER}</y-for><y-empty><p>e</p></y-empty></div>',
     f'<div>\n  <y-for each="x in xs">\n    <p>x</p>\n    {either(S, T, 4)}\n  </y-for>\n'
     f'  <y-empty>\n    <p>e</p>\n  </y-empty>\n</div>'),
    # nested control tags
    (f'<p>a<y-if cond="c"><y-for each="x in xs">{S}</y-for><y-empty>{T}</y-empty></y-if>'
     f'<y-else>{T}</y-else>b</p>', None),
    # inline elements pass their flow on; block elements have their own boundaries
    (f"<p>a<b>{EITHER}</b>c</p>", None),
    (f"<p>a<b><i>{EITHER}</i></b>c</p>", None),
    (f"<p>a <b>{EITHER}</b>c</p>", f"<p>a <b>{EITHER_BROKEN}</b>c</p>"),
    (f"a<div>{EITHER}</div>b", f"a<div>\n  {either(S, T, 2)}\n</div>b"),
    (f"a<b>x</b><div>{EITHER}</div>b", f"a<b>x</b><div>\n  {either(S, T, 2)}\n</div>b"),
    # other elements that keep their text are blocks or inline as they render
    ('<div>a<y-if cond="c"><pre>x</pre></y-if><y-else><pre>y</pre></y-else>b</div>',
     '<div>a<y-if cond="c">\n  <pre>x</pre>\n</y-if><y-else>\n  <pre>y</pre>\n</y-else>b</div>'),
    # elements with control attributes
    (f'<p>a<script y-if="c">f()</script><style y-else>b{{}}</style>b</p>', None),
]


@pytest.mark.parametrize("source, expected", CASES)
def test_script_and_style_between_inline_content(source, expected):
    out = tf.format_template(source)
    assert out == (source if expected is None else expected)
    assert tf.format_template(out) == out


@pytest.mark.parametrize("depth, outcome", [(190, "as written"), (260, "velto.format.invariant")])
@pytest.mark.parametrize("shape", [
    lambda d: "<p>a" + '<y-if cond="c">' * d + S + "</y-if>" * d + "b</p>",
    lambda d: "<p>a" + "".join(f'<y-for each="x{i} in xs">' for i in range(d)) + EITHER + "</y-for>" * d + "b</p>",
    lambda d: "<p>a" + "<b>" * d + EITHER + "</b>" * d + "b</p>",
])
def test_deep_nesting_around_code_on_a_small_stack(shape, depth, outcome):
    source = shape(depth)

    def run():
        try:
            return "as written" if tf.format_template(source) == source else "changed"
        except tf.TemplateFormatError as e:
            return e.code

    assert run_on_small_stack(run) == outcome


def test_cases_render_as_written():
    html_oracle.require_parse5()
    pairs = [(source, tf.format_template(source)) for source, _ in CASES]
    for (source, out), (before, after) in zip(pairs, rendered_pairs(pairs)):
        assert before == after, (source, out)


# --- Rendering --------------------------------------------------------------------------------

CONTROL_TAGS = {"y-if", "y-elif", "y-else", "y-for", "y-empty"}
SPACE = html_oracle.SPACE
# Elements that render as blocks (white space at their boundaries does not show) and those
# that render nothing.
BLOCKS = {"address", "article", "aside", "blockquote", "body", "dd", "details", "dialog", "div", "dl", "dt",
          "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
          "hgroup", "hr", "html", "li", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table",
          "tbody", "td", "tfoot", "th", "thead", "tr", "ul", "br"}
HIDDEN = {"script", "style", "template", "head", "title"}


def control_kind(element):
    if not isinstance(element, tp.TemplateElement.Node):
        return None
    tag = element._0.start_tag
    if tag.name.content in CONTROL_TAGS:
        return tag.name.content
    keys = [a.key.content for a in tag.attrs]
    return next((k for k in keys if k in ("y-elif", "y-else", "y-if")),
                next((k for k in keys if k in ("y-empty", "y-for")), None))


def passed_over(element):
    """White space and HTML comments: not part of a chain, which may span them."""
    if not isinstance(element, tp.TemplateElement.Text):
        return False
    text = element._0.token.content
    return not text.strip(SPACE) or (text.startswith("<!--") and text.endswith("-->"))


class Choices:
    """The choices of one rendering: taken in order, the first `forced` ones given."""

    def __init__(self, forced):
        self.forced, self.taken, self.options = forced, [], []

    def __call__(self, options):
        i = len(self.taken)
        self.taken.append(self.forced[i] if i < len(self.forced) else 0)
        self.options.append(options)
        return self.taken[-1]

    def next_forced(self):
        for j in reversed(range(len(self.taken))):
            if self.taken[j] + 1 < self.options[j]:
                return self.taken[:j] + [self.taken[j] + 1]
        return None


def render_member(element, out, choose):
    node = element._0
    if node.start_tag.name.content in CONTROL_TAGS:
        if isinstance(node, tp.Node.WithBody):
            render(node.body.elements, out, choose)
    else:
        render_element(element, out, choose)


def render_element(element, out, choose):
    value = element._0
    if isinstance(element, tp.TemplateElement.Expr):
        out.append("X")
    elif isinstance(element, tp.TemplateElement.Text):
        out.append(value.token.content)
    else:
        out.append(value.start_tag.token.content)
        if isinstance(value, tp.Node.WithBody):
            render(value.body.elements, out, choose)
            out.append(value.end_tag.token.content)


def render(elements, out, choose):
    """The HTML that `elements` render with the branches and loop counts `choose` gives: an
    If chain one of its branches (or none without an Else), a For loop once or twice (or its
    Empty, or nothing without one); white space between a chain's members is not rendered."""
    i = 0
    while i < len(elements):
        kind = control_kind(elements[i])
        if kind not in ("y-if", "y-for"):
            render_element(elements[i], out, choose)
            i += 1
            continue
        members, j = [elements[i]], i + 1
        follows = ("y-elif", "y-else") if kind == "y-if" else ("y-empty",)
        while control_kind(members[-1]) not in ("y-else", "y-empty"):
            k = j
            while k < len(elements) and passed_over(elements[k]):
                k += 1
            if k == len(elements) or control_kind(elements[k]) not in follows:
                break
            members.append(elements[k])
            j = k + 1
        closed = control_kind(members[-1]) in ("y-else", "y-empty")
        if kind == "y-if":
            pick = choose(len(members) + (0 if closed else 1))
            if pick < len(members):
                render_member(members[pick], out, choose)
        else:
            turns = choose(3)
            if turns == 0 and closed:
                render_member(members[1], out, choose)
            for _ in range(turns):
                render_member(members[0], out, choose)
        i = j


def renderings(text, limit=64):
    """Every rendering of the template, one per choice of its branches and loop counts."""
    elements = tp.parse_template(text).elements
    pages, forced = [], []
    while forced is not None and len(pages) < limit:
        choose, out = Choices(forced), []
        render(elements, out, choose)
        pages.append("".join(out))
        forced = choose.next_forced()
    return pages


def shown_text(events):
    """The text as it shows: script and style text left out, white space collapsed across
    inline elements and dropped at block boundaries ("|")."""
    parts, hidden, names = [], 0, []
    for event in events:
        if event[0] == "<":
            names.append(event[2])
            hidden += event[2] in HIDDEN
            if event[2] in BLOCKS:
                parts.append("\0")
        elif event[0] == ">":
            name = names.pop()
            hidden -= name in HIDDEN
            if name in BLOCKS:
                parts.append("\0")
        elif event[0] == "t" and not hidden:
            parts.append(event[1])
    runs = (re.sub(f"[{SPACE}]+", " ", run).strip(" ") for run in "".join(parts).split("\0"))
    return "|".join(run for run in runs if run)


def rendered_pairs(pairs):
    """For each (input, output) pair: the readings of every rendering of each, side by side."""
    items, counts = [], []
    for source, out in pairs:
        a, b = renderings(source), renderings(out)
        assert len(a) == len(b), (source, out)
        items += [(page, "div") for page in a + b]
        counts.append(len(a))
    readings = html_oracle.parse5_readings(items)
    result, k = [], 0
    for n in counts:
        view = [(as_rendered(html_oracle.canonical(r.events, comments=False, collapse=True)), shown_text(r.events))
                for r in readings[k:k + 2 * n]]
        result.append((view[:n], view[n:]))
        k += 2 * n
    return result


def test_renderings_follow_the_compiled_template():
    assert renderings('a<y-if cond="c">b</y-if>\n<y-else>c</y-else>d') == ["abd", "acd"]
    assert renderings('a<y-if cond="c">b</y-if><y-elif cond="d">e</y-elif>d') == ["abd", "aed", "ad"]
    assert renderings('<y-for each="x in xs">b</y-for><y-empty>e</y-empty>') == ["e", "b", "bb"]
    assert renderings('<b y-for="x in xs">{{ x }}</b>') == ["", '<b y-for="x in xs">X</b>',
                                                             '<b y-for="x in xs">X</b>' * 2]


def test_shown_text_collapses_as_a_browser_shows_it():
    html_oracle.require_parse5()
    [reading] = html_oracle.parse5_readings([("<p>a <b> c</b><script>x y</script>d\n<div> e </div></p>", "div")])
    assert shown_text(reading.events) == "a cd|e"


# --- Generated templates ----------------------------------------------------------------------

BEFORE = ["Price:", "Price: ", "", "<b>x</b>", "{{ a }}", "x<!-- c -->", "<p>x</p>", "x\n"]
AFTER = ["€", " €", "", "<i>y</i>", "{{ b }}", "<!-- c -->z", "<div>y</div>"]
INVISIBLE = [S, T, "<script src='s.js'></script>", "<STYLE>a{}</STYLE>", "<!-- c -->"]
WRAPPERS = [("<p>", "</p>"), ("", ""), ("<div><span>", "</span></div>"), ("<ul><li>", "</li></ul>"),
            ("<p><b>", "</b></p>")]


def invisible_run(rng):
    items = [rng.choice(INVISIBLE) for _ in range(rng.randint(1, 2))]
    if rng.random() < 0.15:
        items.insert(rng.randint(0, len(items)), rng.choice([" ", "\n", "<p>x</p>", "t"]))
    return "".join(items)


# What stands around code: control tags, inline elements, code beside code. Each {} is a piece
# of code of its own.
SHAPES = ['<y-if cond="c">{}</y-if><y-else>{}</y-else>', '<y-if cond="c">{}</y-if>\n<y-else>{}</y-else>',
          '<y-if cond="c">{}</y-if><y-elif cond="d">{}</y-elif><y-else>{}</y-else>', '<y-if cond="c">{}</y-if>',
          '<y-for each="x in xs">{}</y-for><y-empty>{}</y-empty>', '<y-for each="x in xs">{}</y-for>',
          "<b>{}</b>", "{}{}", "{}{{{{ x }}}}{}", "{} {}"]


def code(rng, depth=0):
    """Scripts and styles, alone or in control tags, possibly nested in inline elements."""
    if depth >= 2 or rng.random() < 0.2:
        return invisible_run(rng)
    shape = rng.choice(SHAPES)
    return shape.format(*(code(rng, depth + 1) for _ in range(shape.count("{}"))))


def test_generated_templates_render_as_written():
    html_oracle.require_parse5()
    rng = random.Random(70)
    pairs, kept = [], 0
    for _ in range(600):
        head, tail = rng.choice(WRAPPERS)
        source = head + rng.choice(BEFORE) + code(rng) + rng.choice(AFTER) + tail
        try:
            out = tf.format_template(source)
        except tf.TemplateFormatError:
            continue
        assert tf.format_template(out) == out, source
        if out == source:
            kept += 1
        else:
            pairs.append((source, out))
    for (source, out), (before, after) in zip(pairs, rendered_pairs(pairs)):
        assert before == after, (source, out)
    # Both outcomes occur: the test is not vacuous.
    assert len(pairs) > 150 and kept > 150, (len(pairs), kept)
