"""The HTML readings of html_oracle.py, and where gumbo 0.10.1 reads HTML otherwise than today's
standard (parse5 as its reading): one or two pinned cases of each difference class that
bench/gumbo_standard_differences.py finds.

GUMBO_DIFFERENCES is for the browser DOM check: its gumbo column is what gumbo reads without a
mapping. The check maps the classes marked so (template_formatter/gumbo_page.cpp holds the
mapping, the project's only copy); test_format_template_parse5.py formats a template of each
through the extension and compares the DOMs with parse5's.
"""

import collections

import pytest

import html_oracle as oracle

Difference = collections.namedtuple("Difference", "kind html context parse5 gumbo html5lib")


def row(kind, html, context, parse5, gumbo, html5lib="parse5"):
    """html5lib: which reading html5lib gives ("parse5" or "gumbo")."""
    return Difference(kind, html, context, parse5, gumbo, html5lib)


GUMBO_DIFFERENCES = [
    # In fragment parsing gumbo never leaves foreign content for a breakout tag.
    row("fragment breakout", "<svg><p>y", "body", 'svg:svg p("y")', 'svg:svg(svg:p("y"))'),
    row("fragment breakout", "<td><math><b>x</b></math></td>", "tr",
        'td(math:math b("x"))', 'td(math:math(math:b("x")))'),
    row("fragment breakout", '<svg><font color="red">x', "body",
        'svg:svg font[color="red"]("x")', 'svg:svg(svg:font[color="red"]("x"))'),
    # `</p>` and `</br>` in foreign content: inserted inside the svg, documents too.
    row("foreign p/br end tag", "<svg>x</p>y", "body", 'svg:svg("x") p "y"', 'svg:svg("x" p "y")',
        html5lib="gumbo"),
    row("foreign p/br end tag", "<!DOCTYPE html><svg>x</br>y", None,
        '<!DOCTYPE html> html(head body(svg:svg("x") br "y"))',
        '<!DOCTYPE html> html(head body(svg:svg("x" br "y")))', html5lib="gumbo"),
    # Unknown to gumbo: they close no p.
    row("search", "<p>a<search>x<p>y", "body", 'p("a") search("x" p("y"))', 'p("a" search("x")) p("y")',
        html5lib="gumbo"),
    row("search", "<p>x<search>y</p>z", "tbody", 'p("x") search("y" p "z")', 'p("x" search("y")) "z"',
        html5lib="gumbo"),
    row("dialog", "<p>a<dialog>x<p>y", "body", 'p("a") dialog("x" p("y"))', 'p("a" dialog("x")) p("y")',
        html5lib="gumbo"),
    # main is not special in gumbo: the li loop and the adoption agency pass it.
    row("main", "<ul><li>a<main>b<li>c", "body", 'ul(li("a" main("b" li("c"))))',
        'ul(li("a" main("b")) li("c"))', html5lib="gumbo"),
    row("main", "<b><main>x</b>y", "body", 'b main(b("x") "y")', 'b(main("x")) "y"', html5lib="gumbo"),
    # `</form>` leaves the form's text to whatever comes next.
    row("form text", "<form>x</form>y", "body", 'form("x") "y"', 'form "xy"'),
    row("form text", "<p><form>x</p>y</form>z", "body", 'p form("x" p "y") "z"', 'p form("x" p) "yz"'),
    # Inside a template gumbo ignores `</form>`.
    row("form in template", "<template><form><b>x</form>y</b>", "body",
        'template(form(b("x")) b("y"))', 'template(form(b("xy")))', html5lib="gumbo"),
    # Browsers run scripts: noscript is raw text; gumbo reads it with scripting off.
    row("noscript", "<noscript>x<p>y", "body", 'noscript("x<p>y")', 'noscript("x" p("y"))'),
    row("noscript", "<noscript><b>x</b></noscript>", None, 'html(head(noscript("<b>x</b>")) body)',
        'html(head(noscript) body(b("x")))'),
    # Rules the standard has dropped.
    row("isindex", "<isindex>x<p>y", "body", 'isindex("x" p("y"))',
        'form(hr label("This is a searchable index. Enter search keywords: " input[name="isindex"]) hr)'
        ' "x" p("y")', html5lib="gumbo"),
    row("menuitem", "<menuitem>a", "body", 'menuitem("a")', 'menuitem "a"'),
    row("menuitem", "<menuitem>a", None, 'html(head body(menuitem("a")))', 'html(head(menuitem) body("a"))'),
    # hr in select.
    row("select hr", "<select><hr><option>a<hr></select>", "body", 'select(hr option("a") hr)',
        'select(option("a"))', html5lib="gumbo"),
    row("select hr", "<hr>x", "select", 'hr "x"', '"x"', html5lib="gumbo"),
    # gumbo reads this doctype as no-quirks; the standard as quirks, where a table stays in a p.
    row("doctype mode", '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><p><table>', None,
        '<!DOCTYPE html "-//W3C//DTD HTML 4.01 Transitional//EN" ""> html(head body(p(table)))',
        '<!DOCTYPE html "-//W3C//DTD HTML 4.01 Transitional//EN" ""> html(head body(p table))'),
]

# The classes the check maps that no template of the formatter's tests shows: a template holds
# no stray end tag (the check hands gumbo the end tags of what </p> and </br> close), and the
# document mode has tests of its own (test_format_template_parse5.py, the doctype cases).
NOT_IN_A_TEMPLATE = {"foreign p/br end tag", "doctype mode"}

# Where a stand-in reads otherwise than parse5: (html, context, parse5, gumbo given the
# stand-in). dialog is no special element, and gumbo has none that closes a p and is not special.
STAND_IN_LIMITS = [
    ("<b><dialog>x</b>y</dialog>z", "<b><div>x</b>y</div>z", "body", 'b(dialog("x")) "yz"', 'b div(b("x") "y") "z"'),
]

# Where parse5 7.3 is not the standard's text: (html, context, parse5 7.3, the standard's tree).
ORACLE_DEVIATIONS = [
    # In-body "any other end tag" matches HTML elements only; svg title is special, so `</title>`
    # is ignored (gumbo reads it so, and parse5 8.1).
    ("<svg><title><b>x</title>y</b>", "body", 'svg:svg(svg:title(b("x")) "y")', 'svg:svg(svg:title(b("xy")))'),
    ("<math><mi><b>x</mi>y</b>", "body", 'math:math(math:mi(b("x")) "y")', 'math:math(math:mi(b("xy")))'),
    # search is special in the standard, not in parse5: the adoption agency stops at it.
    ("<b><search>x</b>y</search>z", "body", 'b(search("x")) "yz"', 'b search(b("x") "y") "z"'),
    # The select parser of the standard today keeps other elements in a select.
    ("<select><div>x</div></select>", "body", 'select("x")', 'select(div("x"))'),
]


@pytest.fixture(scope="module")
def parse5():
    """parse5's trees of every case of this file, read in one Node process."""
    oracle.require_parse5()
    items = sorted({(d.html, d.context) for d in GUMBO_DIFFERENCES}
                   | {(h, c) for h, _, c, _, _ in STAND_IN_LIMITS} | {(h, c) for h, c, _, _ in ORACLE_DEVIATIONS}
                   | {(h, c) for h, c, _ in READINGS} | {(h, c) for h, c in AGREEMENT},
                   key=repr)
    return dict(zip(items, oracle.parse5_trees(items)))


def test_parse5_reads_each_difference_as_pinned(parse5):
    wrong = [(d.kind, d.html, d.context, parse5[(d.html, d.context)]) for d in GUMBO_DIFFERENCES
             if parse5[(d.html, d.context)] != d.parse5]
    wrong += [(h, c, parse5[(h, c)]) for h, c, p, _ in ORACLE_DEVIATIONS if parse5[(h, c)] != p]
    wrong += [(h, c, parse5[(h, c)]) for h, _, c, p, _ in STAND_IN_LIMITS if parse5[(h, c)] != p]
    assert not wrong


def test_gumbo_reads_each_difference_otherwise():
    trees = oracle.gumbo_trees([(d.html, d.context) for d in GUMBO_DIFFERENCES])
    assert [(d.kind, d.html, t) for d, t in zip(GUMBO_DIFFERENCES, trees) if t != d.gumbo] == []
    assert all(d.gumbo != d.parse5 for d in GUMBO_DIFFERENCES)


def test_html5lib_agrees_with_parse5_or_gumbo_as_pinned():
    trees = oracle.html5lib_trees([(d.html, d.context) for d in GUMBO_DIFFERENCES])
    expected = [d.parse5 if d.html5lib == "parse5" else d.gumbo for d in GUMBO_DIFFERENCES]
    assert [(d.kind, d.html, t) for d, t, e in zip(GUMBO_DIFFERENCES, trees, expected) if t != e] == []


def test_each_difference_the_check_maps_has_a_template_compared_with_parse5():
    from test_format_template_parse5 import EVERYDAY_DIFFERENCES

    kinds = {d.kind for d in GUMBO_DIFFERENCES}
    assert NOT_IN_A_TEMPLATE <= kinds
    assert {kind for kind, _ in EVERYDAY_DIFFERENCES} == kinds - NOT_IN_A_TEMPLATE


def test_a_stand_in_reads_otherwise_where_the_element_is_not_special():
    trees = oracle.gumbo_trees([(written, c) for _, written, c, _, _ in STAND_IN_LIMITS], comments=False)
    assert trees == [g for _, _, _, _, g in STAND_IN_LIMITS]
    assert all(g != p for _, _, _, p, g in STAND_IN_LIMITS)


def test_gumbo_reads_the_standards_text_where_parse5_does_not():
    # The end-tag cases: gumbo agrees with the standard, so they are no gumbo difference.
    trees = oracle.gumbo_trees([(h, c) for h, c, _, _ in ORACLE_DEVIATIONS[:2]])
    assert trees == [s for _, _, _, s in ORACLE_DEVIATIONS[:2]]


# ---------------------------------------------------------------------------------------------
# The readings themselves: the canonical form, contexts and modes, the same in all three.

READINGS = [
    # Namespaces, the standard's casing of svg names and attributes, attribute order and
    # namespaces, template content as children.
    ('<svg viewbox="0 0 1 1" xlink:href="#a"><foreignobject><clippath/></foreignobject></svg>', "body",
     'svg:svg[viewBox="0 0 1 1" xlink:href="#a"](svg:foreignObject(clippath))'),
    ('<math definitionurl="u"><mi>x</mi></math><b z="1" a="2">t</b>', "body",
     'math:math[definitionURL="u"](math:mi("x")) b[z="1" a="2"]("t")'),
    ("<template><tr><td>a</td></tr></template>", "body", 'template(tr(td("a")))'),
    # A doctype after the comments before it, comments kept where they are.
    ("<!--a--><!DOCTYPE html><!--b--><p>x</p><!--c-->", None,
     '<!--a--> <!DOCTYPE html> <!--b--> html(head body(p("x") <!--c-->))'),
    # Table parts where they land.
    ("<tr><td>{{ a }}</td><td>{{ b }}</td></tr>", "tbody", 'tr(td("{{ a }}") td("{{ b }}"))'),
    ("<td>a</td><th>b</th>", "tr", 'td("a") th("b")'),
    ("<col><col>", "colgroup", "col col"),
    ("<tbody><tr><td>1</td></tr></tbody>", "table", 'tbody(tr(td("1")))'),
    ("<option>a<option>b", "select", 'option("a") option("b")'),
    # As a body fragment, a root row is dropped; a custom context reads as a div.
    ("<tr><td>a</td></tr>", "body", '"a"'),
    ("<tr><td>a</td></tr>", "y-card", '"a"'),
    # Quirks: a document without doctype keeps a table in a p; a fragment is no-quirks.
    ("<p><table></table>", None, "html(head body(p(table)))"),
    ("<!DOCTYPE html><p><table></table>", None, "<!DOCTYPE html> html(head body(p table))"),
    ("<p><table></table>", "body", "p table"),
    # Names outside the plain set are quoted.
    ('<a(b x"y=1>t</a(b>', "body", '@"a(b"[@"x\\"y"="1"]("t")'),
    # Comment forms that end early.
    ("<!-->x<!--->y<!--a--!>z", "body", '<!----> "x" <!----> "y" <!--a--> "z"'),
]

# Cases all three read alike, compared in the DOM check's collapsed form.
AGREEMENT = [
    ("<div>\n  <p>a  b</p>\n  <!-- c -->\n  <pre>\n x  y</pre><textarea> t </textarea></div>", "body"),
    ("<ul>\n<li>a\n<li>b\n</ul>\n", "body"),
    ("<table>\n<tr><td> a </td></tr>\n</table>", "body"),
    ("<div><plaintext>a  </plaintext>\n<b>", "body"),
]


def test_the_three_read_the_canonical_form_alike(parse5):
    items = [(h, c) for h, c, _ in READINGS]
    expected = [t for _, _, t in READINGS]
    assert [parse5[i] for i in items] == expected
    assert oracle.gumbo_trees(items) == expected
    # html5lib: HTML contexts only, and it has no rules for template contents.
    html_items = [(h, c) for h, c, t in READINGS
                  if "math" not in t and "svg" not in t and c != "y-card" and "template" not in h]
    assert oracle.html5lib_trees(html_items) == [parse5[i] for i in html_items]
    assert oracle.html5lib_trees([("<template><tr><td>a</td></tr></template>", "body")]) == ['template("a")']


def test_collapsed_form_keeps_pre_and_plaintext_text_exact(parse5):
    collapsed = oracle.parse5_trees(AGREEMENT, collapse=True)
    assert collapsed[0] == 'div(p("a b") pre(" x  y") textarea(" t "))'
    assert collapsed[3] == 'div(plaintext("a  </plaintext>\\n<b>"))'
    assert oracle.gumbo_trees(AGREEMENT, collapse=True) == collapsed
    assert oracle.html5lib_trees(AGREEMENT, collapse=True) == collapsed
    # Exact trees keep every blank and the comment.
    assert oracle.gumbo_trees(AGREEMENT[:1]) == [parse5[AGREEMENT[0]]]
    assert "<!-- c -->" in parse5[AGREEMENT[0]]


def test_gumbo_fragments_are_no_quirks_every_time():
    # gumbo leaves the fragment's quirks mode to the allocator's memory; the oracle zeroes it.
    items = [("<p><table></table>", "body")] * 200
    readings = oracle.gumbo_readings(items)
    assert {oracle.canonical(r.events) for r in readings} == {"p table"}
    assert {r.mode for r in readings} == {"no-quirks"}


def test_document_modes_gumbo_misses_the_public_id_prefixes(parse5):
    # gumbo decides the name and the exact public and system ids as the standard does, but never
    # matches a public-id prefix: legacy doctypes read as no-quirks.
    items = [("<p>x", None), ("<!DOCTYPE html><p>x", None), ("<!DOCTYPE x><p>x", None),
             ('<!DOCTYPE html PUBLIC "HTML"><p>x', None),
             ('<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 3.2 Final//EN"><p>x', None),
             ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "x"><p>x', None)]
    standard = ["quirks", "no-quirks", "quirks", "quirks", "quirks", "limited-quirks"]
    assert [r.mode for r in oracle.parse5_readings(items)] == standard
    assert [r.mode for r in oracle.html5lib_readings(items)] == standard
    assert [r.mode for r in oracle.gumbo_readings(items)] == standard[:4] + ["no-quirks", "no-quirks"]


def test_deep_nesting_reads_without_recursion(parse5):
    html = "<div>" * 20000 + "x"
    expected = "div(" * 20000 + '"x"' + ")" * 20000
    assert oracle.gumbo_trees([(html, "body")]) == [expected]
    assert oracle.parse5_trees([(html, "body")]) == [expected]
    shallow = "<span>" * 2000 + "x"
    assert oracle.html5lib_trees([(shallow, "body")]) == ["span(" * 2000 + '"x"' + ")" * 2000]


def test_html5lib_takes_html_contexts_only():
    with pytest.raises(ValueError, match="HTML contexts only"):
        oracle.html5lib_trees([("<p>", "svg")])


def test_a_missing_node_skips_and_fails_under_ci(monkeypatch):
    monkeypatch.setattr(oracle.shutil, "which", lambda name: None)
    monkeypatch.delenv("CI", raising=False)
    with pytest.raises(pytest.skip.Exception, match="node is not installed"):
        oracle.require_parse5()
    monkeypatch.setenv("CI", "true")
    with pytest.raises(pytest.fail.Exception, match="node is not installed"):
        oracle.require_parse5()
