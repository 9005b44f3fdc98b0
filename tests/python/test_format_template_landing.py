"""Where the bodies of fills, slots and components land, and noscript read both ways: each
formatting keeps the DOM that parse5 (the HTML standard as browsers implement it) builds where
each part of the template lands, with scripting on and off, or is refused.

The oracle's page model: a template lands where its first element says (past blank text,
comments, `{{ }}`, fills and slots; control-flow tags render as their bodies). The body of a
fill, of a slot (its fallback) and of a component renders where the component puts it: one whose
first element is a table part or an option is a page of its own, landing by the same rule, and
the page around it holds the element empty. With scripting on a noscript is raw text that never
renders: only where it ends counts, so its text is left out of the comparison; with scripting off
its content is markup, compared as any other."""

import os
import random
import re

import pytest

import html_oracle
from repo_paths import TESTDATA, require_data
from test_format_template_dom import INVARIANT, pages
from test_format_template_parse5 import as_rendered

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

# ---------------------------------------------------------------------------------------------
# The oracle: parse5's trees of a template's pages (test_format_template_dom.pages).


def page_items(text):
    """parse5 items for every reading of every page: `{{ }}` as text and as nothing, scripting
    on and, where the page holds a noscript, off."""
    items = []
    for empty in (False, True):
        for html, context, noscript in pages(text, empty):
            items += [(html, context, scripting) for scripting in ((True, False) if noscript else (True,))]
    return items


def without_noscript_text(events):
    """A browser with scripting never renders a noscript's raw text."""
    out, open_names = [], []
    for e in events:
        if e[0] == "<":
            open_names.append((e[1], e[2]))
        elif e[0] == ">":
            open_names.pop()
        elif e[0] == "t" and open_names and open_names[-1] == (html_oracle.HTML, "noscript"):
            continue
        out.append(e)
    return out


def trees(items):
    readings = html_oracle.parse5_readings(items)
    return [as_rendered(html_oracle.canonical(without_noscript_text(r.events) if item[2] else r.events,
                                              comments=False, collapse=True))
            for item, r in zip(items, readings)]


def doms_agree(pairs):
    """For each (template, layout): whether parse5 builds the same DOMs from both."""
    items, spans = [], []
    for before, after in pairs:
        a, b = page_items(before), page_items(after)
        spans.append((len(items), len(a), len(b)))
        items += a + b
    found = trees(items)
    return [n == m and found[k:k + n] == found[k + n:k + n + m] for k, n, m in spans]


def format_or_refusal(template):
    try:
        return tf.format_template(template), None
    except tf.TemplateFormatError as e:
        return None, e


# ---------------------------------------------------------------------------------------------
# Shapes that format, each checked against parse5 where it lands.

GTM = ('<noscript><iframe src="https://www.googletagmanager.com/ns.html?id=GTM-X" height="0" width="0" '
       'style="display:none;visibility:hidden"></iframe></noscript>')
ROWS = "<tr><td>a</td><td>{{ b }}</td></tr><tr><td>c</td><td>d</td></tr>"

# (template, where each page lands: the template's, then each body's of its own)
FORMATS = [
    # noscript: its content is markup where it shows, raw text where it does not
    ("<noscript><div><p>Please enable JavaScript.</p></div></noscript>", ["body"]),
    (GTM, ["body"]),
    ('<!DOCTYPE html><html><head><title>t</title></head><body>' + GTM
     + '<div class="page"><p>x</p></div></body></html>', [None]),
    ('<!DOCTYPE html><html><head><meta charset="utf-8"><noscript><link rel="stylesheet" href="/no-js.css">'
     '<style>.js { display: none }</style></noscript></head><body><p>x</p></body></html>', [None]),
    ('<div><p>Scripts <noscript><b>are off</b> <i>here</i></noscript> or on.</p></div>', ["body"]),
    ('<table><tr><td><noscript><a href="/plain">plain</a></noscript></td></tr></table>', ["body"]),
    # rows, headers and cells in fills
    ('<y-data-table y-rows="users"><y-fill name="row" data="{ row }"><tr><td>{{ row["name"] }}</td>'
     '<td>{{ row["email"] }}</td></tr></y-fill></y-data-table>', ["body", "tbody"]),
    ('<y-data-table><y-fill name="header"><tr><th>Name</th><th>Email</th></tr></y-fill></y-data-table>',
     ["body", "tbody"]),
    ('<y-row><y-fill name="cells" data="{ row }"><td>{{ row.a }}</td><td>{{ row.b }}</td></y-fill></y-row>',
     ["body", "tr"]),
    ('<y-table><y-fill name="head"><thead><tr><th>a</th><th>b</th></tr></thead></y-fill></y-table>',
     ["body", "table"]),
    ('<y-table><y-fill name="cols"><col span="2"><col class="c"></y-fill></y-table>', ["body", "colgroup"]),
    ('<y-table><y-fill name="rows"><y-for each="r in rows"><tr><td>{{ r.a }}</td><td>{{ r.b }}</td></tr>'
     "</y-for><y-empty><tr><td>none</td><td>-</td></tr></y-empty></y-fill></y-table>", ["body", "tbody"]),
    ('<y-table><y-fill name="rows"><y-if cond="rows"><tr><td>a</td><td>b</td></tr></y-if></y-fill></y-table>',
     ["body", "tbody"]),
    # rows as a component's body, as a slot's fallback, in or out of a table
    ("<y-table-body>" + ROWS + "</y-table-body>", ["body", "tbody"]),
    ('<y-slot name="rows">' + ROWS + "</y-slot>", ["body", "tbody"]),
    ('<table><y-slot name="rows">' + ROWS + "</y-slot></table>", ["body", "tbody"]),
    ('<tr><y-slot name="cells"><td>a</td><td>b</td></y-slot></tr>', ["tbody", "tr"]),
    # options
    ('<y-select name="s"><y-fill name="options"><option value="a">A</option><option value="b">B</option>'
     "</y-fill></y-select>", ["body", "select"]),
    ('<y-slot name="options"><option>a</option><optgroup label="g"><option>b</option></optgroup></y-slot>',
     ["body", "select"]),
    ("<y-listbox><y-for each=\"o in opts\"><option>{{ o }}</option></y-for></y-listbox>", ["body", "select"]),
    # the first element past {{ }}, blank text, comments, fills and slots
    ("{{ csrf_input }}<tr><td>a</td><td>b</td></tr>", ["tbody"]),
    ('<y-slot name="before"></y-slot><tr><td>a</td><td>b</td></tr>', ["tbody"]),
    ('<y-slot name="before"/><td>a</td><td>b</td>', ["tr"]),
    ("<!-- rows -->\n  <tr><td>a</td><td>b</td></tr>", ["tbody"]),
    ("{# rows #}<tr><td>a</td><td>b</td></tr>", ["tbody"]),
    ('<y-table><y-fill name="row">{{ csrf_input }}<!-- c --> {# d #}<tr><td>a</td><td>b</td></tr>'
     "</y-fill></y-table>", ["body", "tbody"]),
    # fills inside fills: each body is a page of its own
    ('<y-table><y-fill name="body"><tr><td>c</td><td>d</td></tr><y-rows><y-fill name="row"><tr><td>a</td>'
     "<td>b</td></tr></y-fill></y-rows></y-fill></y-table>", ["body", "tbody", "tbody"]),
    ('<y-grid><y-fill name="row"><tr><y-cells><y-fill name="cell"><td>a</td><td>b</td></y-fill></y-cells>'
     "</tr></y-fill></y-grid>", ["body", "tbody", "tr"]),
]


@pytest.mark.parametrize("template, contexts", FORMATS)
def test_formats_and_keeps_the_dom_where_it_lands(template, contexts):
    html_oracle.require_parse5()
    assert [context for _, context, _ in pages(template)] == contexts
    out, error = format_or_refusal(template)
    assert error is None, str(error)
    assert tf.format_template(out) == out
    assert doms_agree([(template, out)]) == [True], out


def test_wagtail_skeleton_formats_and_keeps_the_dom():
    # The base layout of Wagtail's admin, with its noscript notice. Its body's class value holds
    # a `"` inside `{% %}`, which ends the value for the template parser: the value is left out.
    html_oracle.require_parse5()
    pages_dir = require_data(os.path.join(TESTDATA, "html-pages", "wagtail"))
    with open(os.path.join(pages_dir, "wagtail", "admin", "templates", "wagtailadmin", "skeleton.html"),
              encoding="utf-8") as f:
        template = re.sub(r' class="\{% classnames[^%]*%\}"', "", f.read())
    assert "<noscript" in template and "classnames" not in template
    out, error = format_or_refusal(template)
    assert error is None, str(error)
    assert out != template and doms_agree([(template, out)]) == [True]


# ---------------------------------------------------------------------------------------------
# Shapes that stay read where they are written, or whose DOM the layout changes: refused.

REFUSED = [
    # text before the first element makes body content, where rows are dropped
    ("x<tr><td>a</td><td>b</td></tr>", "x"),
    # only fills, slots and components: a div's body, a dynamic element's, stay in place
    ("<div><tr><td>a</td><td>b</td></tr></div>", "<div>"),
    ('<y-element is="tag"><tr><td>a</td><td>b</td></tr></y-element>', "<y-element"),
    # a body whose first element is body content stays in place
    ("<y-card><p>x</p><tr><td>a</td><td>b</td></tr></y-card>", "<p>"),
    # with scripting off a noscript's content is markup, whose DOM the layout must keep
    ("<noscript><p><b>Intro <div><p>y</p></div></b></p></noscript>", "<b>"),
    # other raw text is compared as text
    ("<div><noframes><div><p>x</p></div></noframes></div>", "<noframes>"),
    ("<div><iframe><div><p>x</p></div></iframe></div>", "<iframe>"),
    # a page that something renders before is no document: without a doctype a document would
    # be in quirks mode, where the table keeps the p open
    ('{{ x }}<html><body><p><a href="/x"><table><table></table></table></a></p></body></html>', '<a href="/x">'),
    ('<y-slot name="s"/><html><body><p><a href="/x"><table><table></table></table></a></p></body></html>',
     '<a href="/x">'),
]


@pytest.mark.parametrize("template, element", REFUSED)
def test_refused_where_the_dom_changes(template, element):
    out, error = format_or_refusal(template)
    assert out is None and error.code == INVARIANT, out
    start, end = error.range
    assert template.encode()[start:end].decode().startswith(element), str(error)


def test_a_noscript_whose_raw_text_ends_early_is_compared_by_what_follows():
    # With scripting on the raw text ends inside the attribute, and what follows is markup of
    # the body; the layout keeps it.
    html_oracle.require_parse5()
    template = '<div><noscript><div title="</noscript>"><p><b>a</b> <i>b</i></p><p>c</p></div></noscript></div>'
    out, error = format_or_refusal(template)
    assert error is None, str(error)
    assert out != template and doms_agree([(template, out)]) == [True]


# ---------------------------------------------------------------------------------------------
# Generated families: every accepted output keeps parse5's DOM where it lands, and no template
# whose layout parse5 finds the same is refused.

INLINE = ["text", "two words", "{{ x }}", '{{ row["a"] }}', "<b>bold</b>", '<a href="/u">link</a>',
          "<!-- c -->", "{# c #}", "<br/>", '<input type="checkbox"/>', "<span>s</span> t", "<em>e</em>"]
BLOCKS = ["<div>d</div>", "<p>para</p>", "<ul><li>a</li><li>b</li></ul>", "<pre> p  q </pre>"]
# Where new white space changes the DOM: a block closes the p and the b, which is re-opened.
MISNESTED = ["<p><b>Intro <div><p>y</p></div></b></p>"]
NOSCRIPT = INLINE + BLOCKS + MISNESTED + ['<iframe src="/x" height="0" width="0"></iframe>',
                                         '<img src="/p.gif" alt=""/>', '<a href="/x"><div>block</div></a>']


def cell_content(rng):
    pool = INLINE + BLOCKS + MISNESTED if rng.random() < 0.3 else INLINE
    items = [rng.choice(pool) for _ in range(rng.randint(1, 3))]
    return rng.choice(["", " ", "\n"]).join(items)


def cells(rng, tag="td"):
    return "".join(f"<{tag}>{cell_content(rng)}</{tag}>" for _ in range(rng.randint(1, 3)))


def rows(rng):
    return "".join(f"<tr>{cells(rng, rng.choice(['td', 'th']))}</tr>" for _ in range(rng.randint(1, 3)))


def options(rng):
    one = lambda: f"<option>{rng.choice(['a', '{{ o }}', 'b c', '{{ o.label }} x'])}</option>"
    items = [one() if rng.random() < 0.8 else f'<optgroup label="g">{one()}{one()}</optgroup>'
             for _ in range(rng.randint(1, 4))]
    return "".join(items)


def lead(rng):
    """What may come before a body's first element."""
    return rng.choice(["", "", " ", "\n  ", "{{ csrf_input }}", "<!-- c -->", "{# c #}", '<y-slot name="s"/>'])


def body_family(rng):
    kind = rng.choice(["rows", "rows", "cells", "options", "section"])
    inner = {"rows": rows, "cells": cells, "options": options}.get(kind, lambda r: f"<tbody>{rows(r)}</tbody>")(rng)
    if rng.random() < 0.3:
        inner = f'<y-for each="r in rs">{inner}</y-for>'
    inner = lead(rng) + inner
    holder = rng.choice(["fill", "slot", "component"])
    if holder == "fill":
        data = ' data="{ row }"' if rng.random() < 0.5 else ""
        return f'<y-comp><y-fill name="f"{data}>{inner}</y-fill></y-comp>'
    if holder == "slot":
        return f'<y-slot name="s">{inner}</y-slot>'
    return f"<y-body>{inner}</y-body>"


def noscript_family(rng):
    content = rng.choice(["", " ", "\n"]).join(rng.choice(NOSCRIPT) for _ in range(rng.randint(1, 3)))
    snippet = f"<noscript>{content}</noscript>"
    place = rng.choice(["body", "div", "p", "head", "document"])
    if place == "div":
        return f'<div class="w">{snippet}<p>after</p></div>'
    if place == "p":
        return f"<div><p>before {snippet} after</p></div>"
    if place == "head":
        return f"<!DOCTYPE html><html><head><title>t</title>{snippet}</head><body><p>x</p></body></html>"
    if place == "document":
        return f"<!DOCTYPE html><html><head></head><body>{snippet}<div><p>x</p></div></body></html>"
    return snippet


# A table part's page is read inside a template, where gumbo keeps no form, reads a select's
# options by its own rules and drops a form in a table's modes; a browser reads the page as a
# fragment. Cells of forms (nested too), selects with groups, scripts and templates, foreign
# rows and noscripts.
FORM_FAMILY = ["form", "form", "div", "p", "span", "dd", "li", "noscript", "template", "b"]
FORM_LEAVES = ["x", "{{ x }}", "<svg><tr><desc>d</desc></tr></svg>", "<input type='hidden'/>", "<br/>",
               "<svg><tr/></svg>", "<math><mi>m</mi></math>"]
OPTIONS = ["<option>o</option>", "<optgroup><option>p</option></optgroup>", "<script>f()</script>",
           "<template><b>t</b></template>", "<optgroup><option>q</option><template></template></optgroup>"]


def form_body(rng, depth):
    items = []
    for _ in range(rng.randint(1, 3)):
        roll = rng.random()
        if depth >= 3 or roll < 0.25:
            items.append(rng.choice(FORM_LEAVES))
        elif roll < 0.4:
            items.append("<select>" + "".join(rng.choice(OPTIONS) for _ in range(rng.randint(1, 3))) + "</select>")
        else:
            tag = rng.choice(FORM_FAMILY)
            items.append(f"<{tag}>{form_body(rng, depth + 1)}</{tag}>")
    return rng.choice(["", " ", "\n"]).join(items)


def form_page(rng):
    kinds = [rng.choice(["td", "th"]) for _ in range(rng.randint(1, 2))]
    row = "".join(f"<{c}>{form_body(rng, 1)}</{c}>" for c in kinds)
    return rng.choice([row, f"<tr>{row}</tr>", f"<tbody><tr>{row}</tr></tbody>",
                       f'<y-for each="r in rows"><tr>{row}</tr></y-for>'])


@pytest.mark.parametrize("family, make, seed", [("bodies", body_family, 69), ("noscript", noscript_family, 70),
                                               ("table part forms", form_page, 70)])
def test_generated_families(family, make, seed):
    html_oracle.require_parse5()
    rng = random.Random(seed)
    accepted, refused = [], []
    for _ in range(500):
        t = make(rng)
        try:
            tp.parse_template(t)
        except (SyntaxError, ValueError):
            continue
        out, error = format_or_refusal(t)
        if error is not None:
            assert error.code == INVARIANT and error.range is not None, (t, str(error))
            refused.append(t)
            continue
        assert tf.format_template(out) == out, t
        if out != t:
            accepted.append((t, out))
    for (t, out), same in zip(accepted, doms_agree(accepted)):
        assert same, (t, out)
    assert len(accepted) > 250, (family, len(accepted), len(refused))
    # The refusals are the shapes whose DOM the layout changes, in a body's page or in a
    # noscript's markup. The cells of forms and selects keep theirs (6,000 were all kept): none
    # is refused, a noscript that opens a template's content included.
    assert all(any(m in t for m in MISNESTED) for t in refused), refused
    assert bool(refused) == (family != "table part forms"), (family, refused)
