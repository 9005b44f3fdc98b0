"""format_template keeps the DOM that a current browser builds where the template lands: parse5
(the HTML standard as browsers implement it) reads the input and the output, both with each
`{{ }}` rendering text and rendering nothing, and every formatting either keeps both DOMs or is
refused with a range."""

import random
import re

import pytest

import html_oracle
from test_format_template_dom import INVARIANT, browser_view, landing

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

# `search` is left out: the standard makes it special, parse5 7.3 does not (its closing of a p,
# where they agree, is pinned in test_format_template_dom.py).
FLOW = ["div", "p", "span", "section", "article", "dialog", "main", "nav", "header", "ul", "ol",
        "li", "dl", "dt", "dd", "h1", "h2", "pre", "blockquote", "figure", "form", "button", "label",
        "table", "noscript", "xmp", "listing", "textarea", "menuitem", "isindex", "details", "summary",
        "y-card", "my-el"]
FORMATTING = ["a", "b", "i", "em", "strong", "font", "nobr", "s", "u", "code", "small"]
LEAVES = ["text", "more words", "{{ x }}", "{{ a<b }}", "<!-- c -->", "<!--><b>-->", "<!--->",
          "<br/>", "<img src='i'/>", "<hr/>", "<input type='hidden'/>", "{# c #}", "</br>"]
ATTRS = ["", ' class="c"', ' href="/u"', ' id="{{ k }}"', ' color="red"']


def element(rng, tag, body):
    return f"<{tag}{rng.choice(ATTRS)}>{body}</{tag}>"


def body(rng, depth):
    items = []
    for _ in range(rng.randint(1, 3)):
        roll = rng.random()
        if depth >= 3 or roll < 0.3:
            items.append(rng.choice(LEAVES))
        elif roll < 0.42:
            items.append(element(rng, rng.choice(FORMATTING), body(rng, depth + 1)))
        elif roll < 0.5:
            inner = rng.choice(["<path d='M0'/>", "<g>" + body(rng, depth + 1) + "</g>",
                                "<foreignObject>" + body(rng, depth + 1) + "</foreignObject>",
                                "<desc>d</desc>"] + [f"<{t}>x</{t}>" for t in ("p", "b", "div", "span")])
            # An integration point holds only what it closes again: parse5 7.3 ends an mi or a
            # desc at its end tag where HTML elements are still open inside, which the standard
            # ignores (as parse5 8 does).
            closed = rng.choice(["x", "<b>y</b> z", "{{ x }}", "<span>s</span>"])
            items.append(f"<svg>{inner}</svg>" if rng.random() < 0.7 else f"<math><mi>{closed}</mi></math>")
        elif roll < 0.56:
            items.append(f"<a name='n'/>" if rng.random() < 0.5 else "<span/>")
        elif roll < 0.62:
            items.append(f'<y-if cond="x">{body(rng, depth + 1)}</y-if>')
        else:
            items.append(element(rng, rng.choice(FLOW), body(rng, depth + 1)))
    return rng.choice(["", " ", "\n"]).join(items)


def cells(rng):
    return "".join(f"<td>{body(rng, 1)}</td>" for _ in range(rng.randint(1, 3)))


def template(rng):
    """A template in one of the places where templates land."""
    kind = rng.choice(["body", "body", "body", "row", "rows", "cells", "section", "options", "document",
                       "quirks"])
    if kind == "row":
        return f"<tr>{cells(rng)}</tr>"
    if kind == "rows":
        return f'<y-for each="r in rows"><tr>{cells(rng)}</tr></y-for>'
    if kind == "cells":
        return cells(rng)
    if kind == "section":
        return f"<tbody><tr>{cells(rng)}</tr></tbody>"
    if kind == "options":
        return "".join(f"<option>{rng.choice(['a', '{{ x }}', 'b c'])}</option>" for _ in range(3))
    doctype = "<!DOCTYPE html>" if kind == "document" else ""
    return f"{doctype}<html><body>{body(rng, 0)}</body></html>"


def as_rendered(tree):
    """The oracle's collapsed tree, its texts also without blanks at their ends (as they render;
    where a blank stands is the layout contract's to check)."""
    return re.sub(r'"((?:[^"\\]|\\.)*)"', lambda m: '"' + m.group(1).strip(" ") + '"', tree)


def readings(templates):
    items = []
    for t in templates:
        context = landing(tp.parse_template(t).elements)
        items += [(browser_view(t, empty), context) for empty in (False, True)]
    trees = html_oracle.parse5_trees(items, comments=False, collapse=True)
    return [as_rendered(tree) for tree in trees]


def test_generated_templates_keep_the_dom_a_browser_builds():
    html_oracle.require_parse5()
    rng = random.Random(66)
    pairs = []
    refused = 0
    for _ in range(1500):
        t = template(rng)
        try:
            tp.parse_template(t)
        except (SyntaxError, ValueError):
            continue
        try:
            out = tf.format_template(t)
        except tf.TemplateFormatError as e:
            assert e.code in (INVARIANT, "velto.format.suppression"), (t, e)
            assert e.code != INVARIANT or e.range is not None, (t, str(e))
            refused += 1
            continue
        assert tf.format_template(out) == out, t
        if out != t:
            pairs.append((t, out))
    trees = readings([t for pair in pairs for t in pair])
    for k, (t, out) in enumerate(pairs):
        before, after = trees[4 * k:4 * k + 2], trees[4 * k + 2:4 * k + 4]
        assert before == after, (t, out)
    # Both outcomes occur: the test is not vacuous.
    assert len(pairs) > 300 and refused > 20, (len(pairs), refused)


# Legacy doctypes: the mode decides whether a table closes an open p, and with it whether new
# white space re-opens the a: a no-quirks page is refused, a quirks one formats.
DOCTYPES = [
    ("<!DOCTYPE html>", False),
    ("", True),
    ('<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">', True),
    ('<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">',
     False),  # limited quirks
    ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">', True),
    ('<!DOCTYPE html PUBLIC "-//IETF//DTD HTML 2.0//EN">', True),
    ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">',
     False),
    ("<!DOCTYPE html SYSTEM 'about:legacy-compat'>", False),
    ("<!DOCTYPE svg>", True),
    ("<!DOCTYPE>", True),
]


@pytest.mark.parametrize("doctype, quirks", DOCTYPES)
def test_the_doctype_sets_the_mode(doctype, quirks):
    html_oracle.require_parse5()
    t = doctype + '<html><body><p><a href="/x"><table><table></table></table></a></p></body></html>'
    mode = html_oracle.parse5_readings([(t, None)])[0].mode
    assert (mode == "quirks") == quirks, mode
    try:
        out = tf.format_template(t)
    except tf.TemplateFormatError as e:
        assert not quirks and e.code == INVARIANT, str(e)
        return
    assert quirks
    trees = readings([t, out])
    assert trees[0:2] == trees[2:4]


# One template for each way the tree builder the check uses (gumbo 0.10.1) reads HTML otherwise
# than the standard (tests/python/test_html_oracle.py pins each, by these kinds): the check maps
# it, so that each either formats with parse5's DOM kept or is refused.
EVERYDAY_DIFFERENCES = [
    ("search", '<div><p>Find <search><input name="q"></search></p></div>'),  # search closes the p
    ("dialog", '<div><p>Open <dialog open><b>x</b> y</dialog></p></div>'),   # dialog closes the p
    ("main", "<ul><li>a<main><ul><li>b</li></ul></main></li></ul>"),         # main is special
    ("noscript", "<div><noscript><p>x</p>\n<p>y</p></noscript></div>"),      # noscript is raw text
    ("fragment breakout", "<div><p><svg><circle r='1'/></svg><b>x</b> y</p></div>"),  # svg ends at a breakout
    ("fragment breakout", "<div><svg><g>x</g></svg><p>y</p></div>"),
    ("fragment breakout", "<tr><td><svg><rect/></svg><b>x</b> <i>y</i></td></tr>"),  # in a row fragment too
    ("form text", "<div><form><b>x</b> y</form> z</div>"),                    # the text that ends a form
    ("form in template", "<template><form><b>x</b></form> <p>y</p></template>"),  # a form in a template
    ("select hr", "<select><option>a</option><hr><option>b</option></select>"),  # hr in a select
    ("isindex", "<div><isindex><p>x</p></isindex></div>"),                    # isindex is an ordinary element
    ("menuitem", "<div><menuitem>a</menuitem><p>b</p></div>"),                # menuitem is not void
]


@pytest.mark.parametrize("template", [t for _, t in EVERYDAY_DIFFERENCES])
def test_everyday_shapes_of_each_difference_keep_the_dom(template):
    formats_keeping_both_doms(template)


def formats_keeping_both_doms(template):
    """The template formats to a fixed point with both of parse5's DOMs kept, or is refused
    with a range; the output, or None."""
    html_oracle.require_parse5()
    try:
        out = tf.format_template(template)
    except tf.TemplateFormatError as e:
        assert e.code == INVARIANT and e.range is not None, str(e)
        return None
    assert tf.format_template(out) == out
    trees = readings([template, out])
    assert trees[0:2] == trees[2:4], (template, out)
    return out


# For each way the tree builder the check uses (gumbo 0.10.1) reads HTML otherwise than the
# standard (tests/python/test_html_oracle.py pins each), templates whose outcome rests on the
# check mapping it. Read as gumbo reads it unmapped, the layout's new white space would change a
# DOM that a browser keeps ("formats": the output differs and parse5 reads the input's DOM from
# it), or keep one that a browser changes ("refused": the layout the check stops is pinned, and
# parse5 reads another DOM from it).
MAPPED_DIFFERENCES = [
    # search and dialog close the p, and the b in it: white space in the outer one re-opens the b
    ("search", "<div><p><b>x<search><search>y</search><search>z</search></search></b></p></div>", "refused",
     "<div>\n  <p><b>x<search>\n    <search>y</search>\n    <search>z</search>\n  </search></b></p>\n</div>"),
    ("dialog", "<div><p><b>x<dialog><dialog>y</dialog><dialog>z</dialog></dialog></b></p></div>", "refused",
     "<div>\n  <p><b>x<dialog>\n    <dialog>y</dialog>\n    <dialog>z</dialog>\n  </dialog></b></p>\n</div>"),
    # main is special: the inner li stays in it (unmapped, it closes the outer li and the b, which
    # the white space then re-opens)
    ("main", "<ul><li><b>a<main><li>b</li></main></b></li></ul>", "formats", None),
    # (noscript is read both with scripting on and off: test_format_template_landing.py pins both
    # readings)
    # svg content ends at a breakout start tag, in a fragment too: the div closes the p and the b
    ("svg breakout", "<div><p><b><svg><div><div>x</div></div></svg></b></p></div>", "refused",
     "<div>\n  <p><b><svg><div>\n    <div>x</div>\n  </div></svg></b></p>\n</div>"),
    ("svg breakout in a row", "<tr><td><p><b><svg><div><div>x</div></div></svg></b></p></td></tr>", "refused",
     "<tr>\n  <td>\n    <p><b><svg><div>\n      <div>x</div>\n    </div></svg></b></p>\n  </td>\n</tr>"),
    # the text that ends a form stays in it (unmapped, it joins the text after the form, and the
    # white space splits them)
    ("form text", "<div><form><form>x</form></form>x</div>", "formats", None),
    # a form in a template is special where list items close: the inner li stays in it
    ("form in a template, in a list item",
     "<template><li><form><b><li><div>x</div><div>y</div></li></b></form></li></template>", "formats", None),
    # a form in a template ends at its end tag, and the b re-opened in it with it: the white space
    # in the ul re-opens the b again
    ("form in a template", "<template><p><b><form>x</form><ul><li>y</li></ul></b></p></template>", "refused",
     "<template><p><b><form>x</form><ul>\n  <li>y</li>\n</ul></b></p></template>"),
    # isindex is an ordinary element: the section in it closes the p, and the b
    ("isindex", "<div><p><isindex><b>x<section><div>y</div></section></b></isindex></p></div>", "refused",
     "<div>\n  <p><isindex><b>x<section>\n    <div>y</div>\n  </section></b></isindex></p>\n</div>"),
    # menuitem is not void: it re-opens the b that the div closed, and holds the section
    ("menuitem", "<div><p><b>x<div></div><menuitem><section><div>y</div></section></menuitem></b></p></div>",
     "formats", None),
    # hr in a select: white space in a select renders as no text, so no layout's outcome depends on it
    ("hr in a select", "<select><option>a</option><hr><option>b</option></select>", "formats", None),
]


@pytest.mark.parametrize("template, outcome, unchecked", [row[1:] for row in MAPPED_DIFFERENCES],
                         ids=[row[0] for row in MAPPED_DIFFERENCES])
def test_each_mapped_difference_keeps_the_dom(template, outcome, unchecked):
    html_oracle.require_parse5()
    if outcome == "formats":
        out = tf.format_template(template)
        assert out != template
        assert tf.format_template(out) == out
        trees = readings([template, out])
        assert trees[0:2] == trees[2:4], (template, out)
        return
    with pytest.raises(tf.TemplateFormatError) as refusal:
        tf.format_template(template)
    assert refusal.value.code == INVARIANT and refusal.value.range is not None, str(refusal.value)
    # The pinned layout is the template's own tokens with white space added.
    assert re.sub(r"\s+", "", unchecked) == re.sub(r"\s+", "", template)
    trees = readings([template, unchecked])
    assert trees[0:2] != trees[2:4], (template, unchecked)


# Pages that the check reads with fewer parses: what follows the body in the html (the output
# is not parsed), and `{{ }}` whose empty reading builds the elements of the reading as text
# (that reading is not parsed) beside a table that moves text (the output is parsed). Each
# formats, with both of parse5's DOMs kept.
@pytest.mark.parametrize("template", [
    '<!DOCTYPE html>\n<html><head><title>t</title></head><body><div><p>x</p></div></body>'
    '<script src="a.js"></script></html>',
    '<html><body><main><p>x</p></main></body>\n<script>f()</script>\n<div><p>y</p></div></html>',
    '<html><body><section><p>x</p></section></body></html>',
    '<div><table>{{ t }}<tr><td>{{ a }}</td><td><b>{{ b }}</b> c</td></tr></table>'
    '<p>Hi {{ name }}!</p><ul><li>{{ i }}</li></ul></div>',
    '<div><table>x<tr><td>{{ a }}</td></tr></table><p><b>{{ b }}<div>{{ c }}</div></b></p></div>',
])
def test_pages_read_with_fewer_parses_keep_the_dom(template):
    assert formats_keeping_both_doms(template) not in (None, template)


# End tags that the standard ignores (an SVG title is special; an object bounds an applet's
# scope) and gumbo 0.10.1 would not, and white space in content a table foster-parents where no
# formatting element is to re-open: each formats, with parse5's DOM kept.
@pytest.mark.parametrize("template", [
    "<div><y-raw><span><svg><title><b></span></y-raw><section><p>t</p></section></div>",
    "<y-raw><applet><b><object></applet></y-raw><div><p>x</p><section><em>t</em></section></div>",
    "<table><div>\n<p>x</p>\n</div><tr><td>a</td></tr></table>",
])
def test_what_gumbo_reads_otherwise_formats(template):
    html_oracle.require_parse5()
    out = tf.format_template(template)
    assert out != template
    trees = readings([template, out])
    assert trees[0:2] == trees[2:4], (template, out)
