"""format_template keeps the DOM that a browser builds: html5lib reads the input and the output
as the pages they render, and each formatting either keeps the DOM or is refused."""

import random

import html5lib
import pytest
from small_stack import on_small_stack

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

INVARIANT = "velto.format.invariant"

# ---------------------------------------------------------------------------------------------
# The oracle: the page as a browser reads it, and html5lib's DOM of it in canonical form.

CODE_KINDS = (tp.HtmlAttrKind.Expression, tp.HtmlAttrKind.Template)


def code_value(tag, attr):
    key = attr.key.content.lower()
    return (attr.kind in CODE_KINDS or key in ("y-for", "#y-key")
            or (tag == "y-for" and key == "each") or (tag == "y-fill" and key == "data"))


CONTROL_TAGS = ("y-if", "y-elif", "y-else", "y-for", "y-empty", "y-raw")
RESERVED = CONTROL_TAGS + ("y-fill", "y-slot")
TABLE_CONTEXT = {"tr": "tbody", "td": "tr", "th": "tr", "col": "colgroup", "thead": "table",
                 "tbody": "table", "tfoot": "table", "caption": "table", "colgroup": "table",
                 "option": "select", "optgroup": "select"}


def lands_elsewhere(name):
    """A fill's body, a slot's fallback and a component's body render where the component puts
    them (a component: a `y-` tag that is neither reserved nor `y-element`)."""
    lower = name.lower()
    return name in ("y-fill", "y-slot") or (
        name.startswith("y-") and lower not in RESERVED and lower != "y-element")


def landing(elements, whole=True):
    """Where the items land: tbody, tr, table, colgroup or select for a fragment of one, "body",
    or None for a document (a whole template that starts with its doctype or `<html>`)."""
    stack = [iter(elements)]
    document = whole
    while stack:
        element = next(stack[-1], None)
        if element is None:
            stack.pop()
            continue
        if isinstance(element, tp.TemplateElement.Text):
            text = element._0.token.content
            if not text.strip(SPACE) or text.startswith("<!--"):
                continue
            return None if text[:9].lower() == "<!doctype" and document and len(stack) == 1 else "body"
        if not isinstance(element, tp.TemplateElement.Node):
            document = False  # {{ }}
            continue
        node = element._0
        name = node.start_tag.name.content
        if name in CONTROL_TAGS:
            if isinstance(node, tp.Node.WithBody):
                stack.append(iter(node.body.elements))
            continue
        if name in ("y-fill", "y-slot"):
            document = False
            continue
        if name.lower() == "html":
            return None if document and len(stack) == 1 else "body"
        return TABLE_CONTEXT.get(name.lower(), "body")
    return "body"


def pages(text, empty=False, split=True):
    """The template as the pages it renders: (html, context, whether it holds a noscript), the
    page where it lands first; with `split`, a page for each body that lands where its component
    puts it, after it. `{{ }}` is one letter (or nothing), `{# #}` nothing (a blank inside a tag),
    a value laid out as code an empty one, control-flow tags nothing, a self-closed component
    closed."""
    tree = tp.parse_template(text)
    data = text.encode()
    parts = [{"start": 0, "end": len(data), "context": landing(tree.elements), "subs": [], "noscript": False}]
    stack = [(iter(tree.elements), 0)]
    while stack:
        element = next(stack[-1][0], None)
        part = stack[-1][1]
        if element is None:
            stack.pop()
            continue
        subs = parts[part]["subs"]
        if isinstance(element, tp.TemplateElement.Expr):
            t = element._0.token
            subs.append((t.start_index, t.end_index, b"" if empty else b"x"))
            continue
        if not isinstance(element, tp.TemplateElement.Node):
            continue
        node = element._0
        tag = node.start_tag
        name = tag.name.content
        if name in CONTROL_TAGS:
            subs.append((tag.token.start_index, tag.token.end_index, b""))
            if isinstance(node, tp.Node.WithBody):
                end = node.end_tag.token
                subs.append((end.start_index, end.end_index, b""))
                stack.append((iter(node.body.elements), part))
            continue
        parts[part]["noscript"] |= name.lower() == "noscript"
        for attr in tag.attrs:
            if attr.value is not None and code_value(name.lower(), attr):
                subs.append((attr.value.start_index, attr.value.end_index, b'""'))
        comments = list(tag.comments)
        if isinstance(node, tp.Node.WithBody):
            comments += node.end_tag.comments
            body = part
            context = landing(node.body.elements, False) if split and lands_elsewhere(name) else "body"
            if context != "body":
                start, end = tag.token.end_index, node.end_tag.token.start_index
                subs.append((start, end, b""))
                parts.append({"start": start, "end": end, "context": context, "subs": [], "noscript": False})
                body = len(parts) - 1
            stack.append((iter(node.body.elements), body))
        elif tag.is_self_closing and name.startswith("y-"):
            end = tag.token.end_index
            subs.append((end - 2, end, b"></" + name.encode() + b">"))
        subs += [(c.token.start_index, c.token.end_index, b" ") for c in comments]
    for c in tree.comments:
        if c.token.content.startswith("{#"):
            inner = max((p for p in parts if p["start"] <= c.token.start_index < p["end"]),
                        key=lambda p: p["start"])
            inner["subs"].append((c.token.start_index, c.token.end_index, b""))
    out = []
    for p in parts:
        written, cursor = [], p["start"]
        for start, end, replacement in sorted(p["subs"], key=lambda s: (s[0], -s[1])):
            if start < cursor:
                continue
            written += [data[cursor:start], replacement]
            cursor = end
        written.append(data[cursor:p["end"]])
        out.append((b"".join(written).decode(), p["context"], p["noscript"]))
    return out


def browser_view(text, empty=False):
    """The whole template as one page, bodies read in place."""
    return pages(text, empty, split=False)[0][0]


SPACE = " \t\n\f\r"


def local(tag):
    return tag.rsplit("}", 1)[-1]


EXACT = ("pre", "textarea", "listing", "xmp", "plaintext")


def canonical(html, container="body"):
    """html5lib's DOM, read where the template lands, as a list: elements with their
    attributes in order, text of only white space dropped, other text collapsed and trimmed
    (as it renders), pre/textarea/listing/xmp/plaintext text exact, script/style text and
    comments left out."""
    out = []
    pending = []

    def flush(mode):
        text = "".join(pending)
        pending.clear()
        if not text or mode == "ignore":
            return
        if mode == "exact":
            out.append(("text", text))
        elif text.strip(SPACE):
            collapsed = "".join(" " if c in SPACE else c for c in text).strip(" ")
            while "  " in collapsed:
                collapsed = collapsed.replace("  ", " ")
            out.append(("text", collapsed))

    parser = html5lib.HTMLParser()
    if container is None:
        root = parser.parse(html, scripting=True)
    else:
        root = parser.parseFragment(html, container=container, scripting=True)
    # (element, mode, children left); iterative: the DOM may be deep.
    stack = []

    def enter(element, mode):
        name = element.tag
        if not isinstance(name, str):  # a comment: the text around it is one
            if element.tail:
                pending.append(element.tail)
            return
        flush(mode)
        if mode == "collapse" and local(name) in ("script", "style"):  # SVG's too
            mode = "ignore"
        elif mode == "collapse" and name.startswith("{http://www.w3.org/1999/xhtml}"):
            mode = "exact" if local(name) in EXACT else "collapse"
        out.append(("open", name, tuple(element.attrib.items())))
        if element.text:
            pending.append(element.text)
        stack.append((element, mode, iter(list(element))))

    if container is not None:  # a fragment: its root is a placeholder
        if root.text:
            pending.append(root.text)
        stack.append((root, "collapse", iter(list(root))))
    else:
        enter(root, "collapse")
    while stack:
        element, mode, children = stack[-1]
        child = next(children, None)
        if child is not None:
            enter(child, mode)
            continue
        flush(mode)
        stack.pop()
        out.append(("close",))
        if element.tail and stack:
            pending.append(element.tail)
    return out


def dom(template, empty=False):
    return canonical(browser_view(template, empty), landing(tp.parse_template(template).elements))


def format_or_refusal(template):
    try:
        return tf.format_template(template), None
    except tf.TemplateFormatError as e:
        return None, e


def check_keeps_dom(template, refusals=(INVARIANT,)):
    """The property: a fixed point with the input's DOM, or a refusal with one of the codes."""
    out, error = format_or_refusal(template)
    if error is not None:
        assert error.code in refusals, (template, error)
        return error
    assert tf.format_template(out) == out, template
    assert dom(out) == dom(template), (template, out)
    assert dom(out, empty=True) == dom(template, empty=True), (template, out)
    return None


# ---------------------------------------------------------------------------------------------
# The oracle itself.

@pytest.mark.parametrize("template, expected", [
    ("<p>a {{ b<c }} d</p>", "<p>a x d</p>"),
    ("<p>a{# <b> #}b</p>", "<p>ab</p>"),
    ('<div{# c #} title="t">x</div>', '<div  title="t">x</div>'),
    ('<p y-if="a<b" class="c">x</p>', '<p y-if="" class="c">x</p>'),
    ('<y-for each="i in xs">{{ i }}</y-for>', 'x'),
    ("<y-raw>{{ a<b }}{# c #}</y-raw>", "{{ a<b }}{# c #}"),
    ('<div><y-icon name="x"/><p>a</p></div>', '<div><y-icon name="x"></y-icon><p>a</p></div>'),
])
def test_browser_view(template, expected):
    assert browser_view(template) == expected


def test_canonical_form():
    assert dom("<div>\n  <p>c</p>\n</div>") == dom("<div><p>c</p></div>")
    assert dom("<div>\n  a   b\n</div>") == dom("<div> a\tb </div>")
    # a blank at the edge of a text renders as nothing or as its neighbour's blank
    assert dom("<div>a b</div>") == dom("<div> a b </div>")
    assert dom("<div>a b</div>") != dom("<div>ab</div>")
    assert dom("<xmp>a  b</xmp>") != dom("<xmp>a b</xmp>")
    assert dom("<pre>a  b</pre>") != dom("<pre>a b</pre>")
    assert dom("<p>a<!-- c -->b</p>") == dom("<p>ab</p>")
    assert dom('<p class="a" id="b">x</p>') != dom('<p id="b" class="a">x</p>')
    assert dom("<script> a = 1 </script>") == dom("<script>a=1</script>")


# ---------------------------------------------------------------------------------------------
# Exact outcomes.

@pytest.mark.parametrize("template, element, message", [
    ('<p>text <a href="/x"><ul><li>a</li></ul></a></p>', '<a href="/x"><ul><li>a</li></ul></a>',
     "formatted template moves the formatting element <a> in the browser DOM: a block closes it and "
     "the HTML parser re-opens it around the new white space"),
    ("<p><b>Intro <div><p>y</p></div></b></p>", "<b>Intro <div><p>y</p></div></b>",
     "formatted template moves the formatting element <b> in the browser DOM: a block closes it and "
     "the HTML parser re-opens it around the new white space"),
    ('<div><h3><a name="x"/>Title</h3><pre>code</pre><p>text</p></div>', '<a name="x"/>',
     'formatted template moves <a> in the browser DOM: it is written self-closed, but <a> is not a '
     "void element, so the HTML parser keeps it open"),
    ('<div><h2><font color="red"/>T</h2><ul><li>a</li></ul></div>', '<font color="red"/>',
     "formatted template moves <font> in the browser DOM: it is written self-closed, but <font> is "
     "not a void element, so the HTML parser keeps it open"),
    ('<p>x <em class="c">y<section><p>z</p></section></em></p>',
     '<em class="c">y<section><p>z</p></section></em>',
     "formatted template moves the formatting element <em> in the browser DOM: a block closes it and "
     "the HTML parser re-opens it around the new white space"),
])
def test_refusal(template, element, message):
    out, error = format_or_refusal(template)
    assert out is None
    assert error.code == INVARIANT
    assert str(error) == message or error.message == message
    start = template.encode().index(element.encode())
    assert tuple(error.range) == (start, start + len(element.encode()))


@pytest.mark.parametrize("template", [
    "<div><p>text <a href='/x'>link</a></p><ul><li>a</li></ul></div>",
    '<div><h3><a name="x"></a>Title</h3><pre>code</pre><p>text</p></div>',
    "<div><br/><img src='a'/><p>x</p></div>",
    "<table><tbody><tr><td>a</td></tr></tbody></table>",
    "<div><svg><path d='M0'/><circle r='1'/></svg><p>x</p></div>",
    "<p>{{ a<b }} and {{ a < b }}</p><div><p>x</p></div>",
])
def test_well_nested_input_formats(template):
    out, error = format_or_refusal(template)
    assert error is None, error
    assert dom(out) == dom(template)


# ---------------------------------------------------------------------------------------------
# Generated templates.

FORMATTING = ["a", "b", "i", "em", "strong", "font", "nobr", "s", "u", "code", "big", "small",
              "tt", "strike"]
BLOCKS = ["div", "ul", "ol", "section", "h2", "pre", "table", "blockquote", "dl", "form",
          "p", "hr"]
INLINE = ["span", "label", "abbr", "q"]
TABLE_PARTS = ["tr", "td", "th", "tbody", "thead", "caption", "colgroup"]
CONTROL = [('<y-if cond="x">', "</y-if>"), ("<y-else>", "</y-else>"),
           ('<y-for each="i in xs">', "</y-for>"), ('<div y-if="a<b">', "</div>")]
LEAVES = ["text", "{{ x }}", "{{ a<b }}", "{# c #}", "<!-- h -->", "<br/>", "<img src='i'/>",
          "more words"]


def element(tag, body, rng):
    attrs = rng.choice(["", ' class="c"', ' href="/u"', ' id="{{ k }}"'])
    return f"<{tag}{attrs}>{body}</{tag}>"


def generate(rng, depth, misnest):
    """A body of a few items: ordinary constructs, and with `misnest` the constructs whose DOM
    tree construction nests otherwise than the template."""
    out = []
    for _ in range(rng.randrange(1, 4)):
        leaf_only = depth >= 4
        roll = rng.randrange(12 if misnest else 7)
        if leaf_only or roll == 0:
            out.append(rng.choice(LEAVES))
        elif roll == 1:
            out.append(element(rng.choice(["div", "section", "ul"] if depth else BLOCKS[:4]),
                               generate(rng, depth + 1, misnest), rng))
        elif roll == 2:
            out.append(element("p", rng.choice(LEAVES) + generate(rng, 4, False), rng))
        elif roll == 3:
            out.append(element(rng.choice(INLINE + FORMATTING), rng.choice(LEAVES), rng))
        elif roll == 4:
            start, end = rng.choice(CONTROL)
            out.append(start + generate(rng, depth + 1, misnest) + end)
        elif roll == 5:
            out.append("<ul>" + "".join(element("li", generate(rng, depth + 2, misnest), rng)
                                         for _ in range(rng.randrange(1, 3))) + "</ul>")
        elif roll == 6:
            out.append("<table><tr><td>" + generate(rng, depth + 2, misnest) + "</td></tr></table>")
        elif roll == 7:  # a formatting element around a block, inside p or not
            inner = element(rng.choice(BLOCKS), generate(rng, depth + 2, misnest), rng)
            around = element(rng.choice(FORMATTING), rng.choice(LEAVES) + " " + inner, rng)
            out.append(element("p", "text " + around, rng) if rng.randrange(2) else around)
        elif roll == 8:  # a block after text inside p
            out.append(element("p", rng.choice(LEAVES) + " " +
                               element(rng.choice(BLOCKS), generate(rng, depth + 2, misnest), rng),
                               rng))
        elif roll == 9:  # a self-closed non-void element
            tag = rng.choice(["a", "span", "div", "p", "i", "td", "y-slot", "textarea"])
            out.append(f"<{tag} name='n'/>" + generate(rng, depth + 1, misnest))
        elif roll == 10:  # table parts outside a table
            tag = rng.choice(TABLE_PARTS)
            out.append(element("div", element(tag, generate(rng, depth + 2, misnest), rng), rng))
        else:  # an element in its own kind
            tag = rng.choice(["li", "dd", "dt", "option", "h1", "h3", "a", "form", "button", "nobr"])
            outer = "h2" if tag.startswith("h") else tag
            out.append(element(outer, "x " + element(tag, generate(rng, depth + 2, misnest), rng),
                               rng))
    sep = rng.choice(["", "", " ", "\n", "\n  "])
    return sep.join(out)


def templates(seed, count, misnest, lines):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        t = generate(rng, 0, misnest)
        if lines == 1:
            t = t.replace("\n", " ")
        try:
            tp.parse_template(t)
        except (SyntaxError, ValueError):
            continue
        out.append(t)
    return out


@pytest.mark.parametrize("lines", [1, 3])
@pytest.mark.parametrize("misnest", [False, True])
def test_generated_templates_keep_their_dom(misnest, lines):
    refused = accepted = 0
    for t in templates(59 + lines + 10 * misnest, 300, misnest, lines):
        if check_keeps_dom(t) is None:
            accepted += 1
        else:
            refused += 1
    # Both outcomes occur where the family misnests; ordinary templates mostly format.
    assert accepted > 0
    if misnest:
        assert refused > 0
    else:
        assert refused < accepted


def test_refusal_names_an_element_of_the_input():
    for t in templates(7, 300, True, 1):
        error = check_keeps_dom(t)
        if error is None or "browser DOM" not in str(error):
            continue
        start, end = error.range
        span = t.encode()[start:end].decode()
        name = str(error).split("<", 1)[1].split(">", 1)[0]
        assert span.startswith("<" + name), (t, span, str(error))
        assert span.endswith(">")


def test_property_corpora_keep_their_dom():
    # The other property tests' templates: every output accepted keeps the DOM (a construct
    # that the check skipped while the DOM changed would fail here).
    import test_format_template_property as prop

    rng = random.Random(591)
    corpus = list(prop.SEEDS)
    corpus += [prop.mutate(rng, rng.choice(prop.SEEDS)) for _ in range(400)]
    corpus += [prop.generate(rng) for _ in range(200)]
    corpus += [prop.minified(rng, size)[0] for size in (300, 3000) for _ in range(4)]
    for t in corpus:
        try:
            tp.parse_template(t)
        except (SyntaxError, ValueError):
            continue
        # mutations misplace fmt: directives too
        check_keeps_dom(t, (INVARIANT, "velto.format.suppression"))


# ---------------------------------------------------------------------------------------------
# Embedded formatting: the composed output keeps the DOM too.

def embedded_replies(plan, text):
    return [("formatted", plan.id, r[0], text, "p", None) for r in plan.requests]


def test_prepare_refuses_what_format_refuses():
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.prepare_embedded_format('<p>text <a href="/x"><ul><li>a</li></ul></a></p><script>f()</script>')
    assert info.value.code == INVARIANT
    assert "formatting element <a>" in str(info.value)


@pytest.mark.parametrize("template, reply, keeps", [
    ("<div><script>f()</script><p>a</p></div>", "f();", True),
    ("<div><script>f()</script><p>a</p></div>", "f()<i>y</i>", True),  # script text in HTML
    ("<div><style>p{}</style><p>a</p></div>", "p {\n}", True),
    ("<div><svg><script>f()</script></svg><p>a</p></div>", "f();", True),
    # in SVG a script's text is markup: a tag the reply brings ends the SVG content
    ("<div><svg><script>f()</script></svg><p>a</p></div>", "f()<i>y</i>", False),
])
def test_composed_output_keeps_the_dom(template, reply, keeps):
    plan = tf.prepare_embedded_format(template)
    assert plan.requests
    if keeps:
        source = tf.finish_embedded_format(plan, embedded_replies(plan, reply))[0]
        assert dom(source) == dom(template)
        return
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.finish_embedded_format(plan, embedded_replies(plan, reply))
    assert info.value.code == "velto.format.provider-invalid"
    assert str(info.value).startswith("composed embedded output failed Velto validation: formatted template "
                                      "changes the browser DOM")


# ---------------------------------------------------------------------------------------------
# Hostile input.

DEEP = 100_000
LEAD = "<section><p>x</p><p>y</p></section>"  # something to format, so that the check runs
TOO_DEEP = "template nests too deeply for the browser DOM check"


@pytest.mark.parametrize("tag, refused", [
    ("div", True), ("b", True), ("font", True), ("span/", True), ("svg", True),
    ("x-y", True),
    # each of these closes the one before, so the DOM stays flat (an a by the adoption agency)
    ("select", False), ("p", False), ("li", False), ("dd", False), ("table", False), ("tr", False),
    ("a", False),
])
def test_deep_html_inside_raw_on_a_small_stack(tag, refused):
    open_tag, close_tag = (f"<{tag[:-1]}/>", "") if tag.endswith("/") else (f"<{tag}>", f"</{tag}>")
    template = LEAD + "<y-raw>" + open_tag * DEEP + close_tag * DEEP + "</y-raw>"
    out, error = on_small_stack(lambda: format_or_refusal(template))
    if refused:
        # the range: the template's root item where the reading stopped, the y-raw
        assert (error.code, str(error), error.range) == (INVARIANT, TOO_DEEP, (len(LEAD), len(template)))
    else:
        assert error is None and out.endswith(template[len(LEAD):])


@pytest.mark.parametrize("tag", ["div", "b", "em"])
def test_deep_template_on_a_small_stack(tag):
    # The template parser bounds the template's own depth; under it the check reads what it
    # meets, formatting elements re-opened in every block included.
    template = LEAD + f"<p>x <{tag}>" * 60 + "<div>y</div>" + f"</{tag}></p>" * 60
    out, error = on_small_stack(lambda: format_or_refusal(template))
    if error is not None:
        assert error.code == INVARIANT
    else:
        assert dom(out) == dom(template)


def test_formatting_elements_that_every_paragraph_reopens():
    # Closed by the paragraph, the formatting elements are re-opened in every paragraph after
    # it: the DOM grows as (elements x paragraphs), past what the check reads.
    template = (LEAD + "<y-raw><p>" + "".join(f"<b id={i}>" for i in range(300)) + "</p>" +
                "<p>x</p>" * 5000 + "</y-raw>")
    out, error = format_or_refusal(template)
    assert (error.code, str(error)) == (INVARIANT, "template is too large for the browser DOM check")
    assert tuple(error.range) == (len(LEAD), len(template))  # the y-raw, where the elements are


def test_a_depth_refusal_names_the_element_that_passes_the_bound():
    # 341 distinct formatting elements count 1,023 (each on the stack and, twice, in the list of
    # active ones); the section makes 1,024, the p passes the bound.
    raw = "".join(f"<b id={i}>" for i in range(341))
    template = "<y-raw>" + raw + "</y-raw><section><p>x</p></section>"
    out, error = format_or_refusal(template)
    assert (error.code, str(error)) == (INVARIANT, TOO_DEEP)
    start = template.index("<p>x</p>")
    assert tuple(error.range) == (start, start + len("<p>x</p>"))


# ---------------------------------------------------------------------------------------------
# Where a template lands, and today's standard.

@pytest.mark.parametrize("template", [
    "<tr><td>{{ a }}</td><td>{{ b }}</td></tr>",
    '<tr y-for="r in rows"><td>{{ r.a }}</td><td>{{ r.b }}</td></tr>',
    "<td>{{ a }}</td><td>{{ b }}</td>",
    "<thead><tr><th>A</th><th>B</th></tr></thead>",
    "<tbody><tr><td>1</td></tr></tbody>",
    '<y-for each="r in rows"><tr><td>{{ r }}</td></tr></y-for>',
    '<option value="1">{{ a }}</option><option>{{ b }}</option>',
    # a comment that holds `</form`; only blanks at a text's edge differ
    "<div><!-- </form> --><ul><li>a<li>b</li></li></ul></div>",
    "<div><tr><td><b>x</b> y</td></tr></div>",
])
def test_templates_read_where_they_land_format(template):
    out, error = format_or_refusal(template)
    assert error is None, error
    assert dom(out) == dom(template) and dom(out, True) == dom(template, True)


@pytest.mark.parametrize("template, element", [
    # search closes the p as div does; gumbo 0.10.1 does not know it
    ('<p>Find <em><search><form action="/s"><input name="q"></form></search></em></p>', "<em>"),
    # in a no-quirks page a table closes the p
    ('<p><a href="/x"><table><table></table></table></a></p>', '<a href="/x">'),
    # with {{ v }} empty the blank after it re-opens the a one level further in
    ('<p>t <a href="/x"><div>x</div>{{ v }}<ul><li>a</li></ul></a></p>', '<a href="/x">'),
    # `<!-->` ends the comment at once
    ("<!--><p><b>--><section><div><div>a</div></div></section>", "<div><div>"),
    # text after plaintext renders as written
    ("<div><plaintext>a</plaintext>\n<div>\n<p>x</p>\n</div>\n</div>", "<plaintext>"),
    # and a MathML colgroup resets no insertion mode that would drop the plaintext
    ('<div><math><colgroup><annotation-xml encoding="text/html"><table></table></annotation-xml></colgroup>'
     "</math><plaintext>a</plaintext>\n<div>\n<p>x</p>\n</div>\n</div>", "<plaintext>"),
    # white space in content a table foster-parents re-opens the formatting elements
    ("<table><p><b>x<div><p>y</p><p>z</p></div></b></p><tr><td>a</td></tr></table>", "<b>"),
    ("<table><b><tr><div><p>x</p></div></tr></b></table>", "<b>"),
    ('<td>Name</td><td>{{ user.name }}</td><div class="note"><ul><li><a name="n"/>x</li></ul></div>',
     '<a name="n"/>'),
    # dialog is not special: the span's end tag closes it, and the a stays active
    ("<y-raw><span><dialog><a></span></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    # an end tag ends what the standard ends, whatever gumbo makes of its name: custom names,
    # stand-ins' names, across foreign content
    ("<y-raw><y-a><b><y-b></y-a></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><x><b><dialog><y></x></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><main><b><section></main></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><section><b><main></section></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><dialog><b><div></dialog></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><div><b><dialog></div></y-raw><div><p>x</p><section><em>t</em></section></div>", "<p>x</p>"),
    ("<y-raw><main><b><svg><section></main></y-raw><div><p>x</p><section><em>t</em></section></div>",
     "<p>x</p>"),
])
def test_changes_a_browser_makes_are_refused(template, element):
    out, error = format_or_refusal(template)
    assert out is None and error.code == INVARIANT, out
    start, end = error.range
    assert template.encode()[start:end].decode().startswith(element)


def reopened_after(n, char):
    """`{{ }}`, then raw markup: n/2 of `char` and 62 formatting elements that each of n/16
    paragraphs re-opens, so that the DOM takes about 1,000 bytes a byte of the template."""
    opened = "".join(f"<b id={i}>" for i in range(62))
    return ("{{ a }}<y-raw>" + char * (n // 2) + "<p>" + opened + "</p>" + "<p>x</p>" * (n // 16)
            + "</y-raw>\n<div>   <p>x</p>   </div>")


@pytest.mark.parametrize("char", [">", "<"])
def test_a_dom_past_the_budget_of_the_template_is_refused(char):
    # The budget is counted on the template's bytes, not on the page written for the tree
    # builder (where a `<` of text takes four), and the check's DOMs share it.
    assert format_or_refusal(reopened_after(4000, char))[1] is None
    out, error = format_or_refusal(reopened_after(63000, char))
    assert error.code == INVARIANT and str(error) == "template is too large for the browser DOM check", out


def test_a_page_of_self_closed_anchors_names_the_anchor():
    template = '<div><h3><a name="x"/>T</h3><pre>c</pre><p>t</p></div>' * 4000
    out, error = format_or_refusal(template)
    assert error.code == INVARIANT
    assert str(error).startswith("formatted template moves <a> in the browser DOM: it is written self-closed")
    assert tuple(error.range) == (9, 22)
