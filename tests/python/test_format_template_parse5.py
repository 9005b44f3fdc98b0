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
# than the standard (tests/python/test_html_oracle.py pins each): the check maps it, so that
# each either formats with parse5's DOM kept or is refused.
@pytest.mark.parametrize("template", [
    '<div><p>Find <search><input name="q"></search></p></div>',      # search closes the p
    '<div><p>Open <dialog open><b>x</b> y</dialog></p></div>',       # dialog closes the p
    "<ul><li>a<main><ul><li>b</li></ul></main></li></ul>",           # main is special
    "<div><noscript><p>x</p>\n<p>y</p></noscript></div>",            # noscript is raw text
    "<div><p><svg><circle r='1'/></svg><b>x</b> y</p></div>",        # svg ends at a breakout
    "<div><svg><g>x</g></svg><p>y</p></div>",
    "<tr><td><svg><rect/></svg><b>x</b> <i>y</i></td></tr>",        # in a row fragment too
    "<div><form><b>x</b> y</form> z</div>",                          # the text that ends a form
    "<template><form><b>x</b></form> <p>y</p></template>",           # a form in a template
    "<select><option>a</option><hr><option>b</option></select>",     # hr in a select
    "<div><isindex><p>x</p></isindex></div>",                        # isindex is an ordinary element
    "<div><menuitem>a</menuitem><p>b</p></div>",                     # menuitem is not void
])
def test_each_mapped_difference_keeps_the_dom(template):
    html_oracle.require_parse5()
    try:
        out = tf.format_template(template)
    except tf.TemplateFormatError as e:
        assert e.code == INVARIANT and e.range is not None, str(e)
        return
    assert tf.format_template(out) == out
    trees = readings([template, out])
    assert trees[0:2] == trees[2:4], (template, out)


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
