"""Integration points and breakouts: where svg and math content holds HTML again, and the tags
that end that content. There a raw-text tag written "/>" opens its text (HTML ignores the
"/>"), elsewhere in svg and math it closes the element. transform_html, mark_html and the
formatter must read each place as a browser does (parse5, the HTML standard as browsers
implement it): end raw text, add attributes and cut placeholders where it does."""

import pytest

import html_oracle
from test_format_template_dom import INVARIANT
from test_format_template_parse5 import readings

from velto_core._rust import html_transform
from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

mark_html = html_transform.mark_html
transform_html = html_transform.transform_html

# Where the tags land: (what opens the foreign content, the element the tags land in, its end
# tag). The integration points first, then foreign elements that look like them but are not.
PLACES = [
    ("<svg>", "<foreignObject>", "</foreignObject>"),
    ("<svg>", "<FOREIGNOBJECT>", "</foreignobject>"),
    ("<SVG>", "<desc>", "</desc>"),
    ("<math>", "<mi>", "</mi>"),
    ("<math>", "<MO>", "</MO>"),
    ("<math>", "<mn>", "</mn>"),
    ("<math>", "<ms>", "</ms>"),
    ("<math>", "<mtext>", "</mtext>"),
    ("<math>", '<annotation-xml encoding="text/html">', "</annotation-xml>"),
    ("<math>", "<annotation-xml encoding='application/xhtml+xml'>", "</annotation-xml>"),
    ("<math>", "<annotation-xml ENCODING=Text/HTML>", "</annotation-xml>"),
    # An svg in a text integration point or an annotation-xml is foreign content again.
    ("<math><mi><svg>", "<desc>", "</desc>"),
    ("<math><annotation-xml><svg>", "<foreignObject>", "</foreignObject>"),
    # HTML elements in an integration point.
    ("<math><mi>", "<b>", "</b>"),
    ("<svg><foreignObject>", "<span>", "</span>"),
    # Not integration points.
    ("<svg>", "<g>", "</g>"),
    ("<math>", "<mrow>", "</mrow>"),
    ("<math>", "<desc>", "</desc>"),
    ("<svg>", "<mi>", "</mi>"),
    ("<svg>", '<annotation-xml encoding="text/html">', "</annotation-xml>"),
    ("<svg><math>", "<mi>", "</mi>"),  # a math in svg is an svg element
    ("<math>", "<annotation-xml>", "</annotation-xml>"),
    ("<math>", '<annotation-xml encoding="image/svg+xml">', "</annotation-xml>"),
    ("<math>", '<annotation-xml encoding="x" encoding="text/html">', "</annotation-xml>"),  # the first counts
    ("<math><mi>", "<mglyph>", "</mglyph>"),  # they stay MathML in a text integration point
    ("<math><mi>", "<malignmark>", "</malignmark>"),
    ("<svg><foreignObject><svg>", "<g>", "</g>"),
    ("<math><annotation-xml>", "<svg>", "</svg>"),
]

# The start tags that end svg and math content outside integration points, each written
# with its end tag (so that what follows lands where the tag does), a font with a color,
# face or size attribute, the end tags </p> and </br>, and tags that end nothing.
BREAKOUT_NAMES = [
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
    "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
    "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
    "table", "tt", "u", "ul", "var"]
VOID_BREAKOUTS = {"br", "embed", "hr", "img", "meta"}
TAGS = [f"<{n}>" if n in VOID_BREAKOUTS else f"<{n}></{n}>"
        for k, name in enumerate(BREAKOUT_NAMES) for n in [[name, name.upper(), name.capitalize()][k % 3]]] + [
    "<font color=red></font>", "<FONT Face></FONT>", "<font a=1 size='2'></font>", "</p>", "</BR >",
    "", "<font></font>", "<font class=color></font>", "<a></a>", "<image/>", "<rect/>", "<g></b></g>"]

RAW_TEXT_NAMES = ["style", "script", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"]
SLASHED = ["<{}/>", "<{} />", "<{} a='/'/>", "<{}\t/>"]

PROBE = '<template ph="{}"></template>'


def with_probes(html):
    """`html` with a probe element, numbered in order, at each %."""
    parts = html.split("%")
    return "".join(part + (PROBE.format(k) if k < len(parts) - 1 else "") for k, part in enumerate(parts))


def raw_text_tag(k):
    name = RAW_TEXT_NAMES[k % len(RAW_TEXT_NAMES)]
    return SLASHED[k % len(SLASHED)].format([name, name.upper()][k % 2]), name


def cases():
    """Fragments that end with a raw-text tag written "/>" and probes before it, in its text
    (where it opens one) and after its end tag: at each place after each tag, inside the
    place and after its end tag. Nothing is closed after it, so that what stays open is
    whatever the place left open. The divs around give a stray end tag (</p>, or the raw-text
    name's where it opens nothing) an element to close, as the transform requires."""
    k = 0
    for opening, element, end in PLACES:
        for tag in TAGS:
            for closed in (False, True):
                if closed and tag in LEFT_OPEN:
                    continue  # parse5 7.3 is not the standard there: see below
                k += 1
                raw, name = raw_text_tag(k)
                tail = f"%{raw}%</{name}>%"
                yield with_probes("<div><div>" + opening + element + "%" + tag + (end if closed else "") + tail)


def probes(readings):
    """The probes each reading holds as elements (in any namespace), in order."""
    return [[dict(e[3])["ph"] for e in r.events if e[0] == "<" and any(a == "ph" for a, _ in e[3])]
            for r in readings]


def parse5_probes(htmls):
    return probes(html_oracle.parse5_readings([(h, "body") for h in htmls]))


def entry_probes(html):
    """The probes transform_html adds names to and mark_html cuts."""
    track = {"track_added_attributes_for_tags_with_this_attribute": "ph"}
    transformed = sorted(transform_html(html, ["r"], ["v"], **track)[1], key=int)
    marked = [key for key, _, _ in mark_html(html, ["r"], "ph")[1]]
    return transformed, marked


def test_both_entries_read_integration_points_and_breakouts_as_parse5():
    html_oracle.require_parse5()
    htmls = list(cases())
    assert len(htmls) > 3000
    wrong = []
    outcomes = set()
    for html, expected in zip(htmls, parse5_probes(htmls)):
        transformed, marked = entry_probes(html)
        outcomes.add(len(expected))
        if not transformed == marked == expected:
            wrong.append(f"{html!r}: parse5 {expected}, transform {transformed}, mark {marked}")
    assert not wrong, f"{len(wrong)} of {len(htmls)}:\n" + "\n".join(wrong[:10])
    # Raw text opened or not, or running to the end (plaintext): the table is not vacuous.
    assert {2, 3, 4} <= outcomes, outcomes


# An HTML element left open in an integration point: browsers ignore the integration point's
# end tag (the end tag rule of HTML content stops at it, a special element), so HTML is still
# read after it. parse5 7.3 ends an integration point there but foreignObject, whose name it
# compares in its own case (html_oracle's deviations); gumbo reads the standard's text, and
# no breakout here shows its own difference.
LEFT_OPEN = ["<rect/>"]


@pytest.mark.parametrize("place", PLACES[:15])
def test_an_integration_point_stays_open_while_html_is(place):
    opening, element, end = place
    htmls = [with_probes(f"<div><div>{opening}{element}%{tag}{end}%<{raw}/>%</{raw}>%")
             for tag in LEFT_OPEN + ["<rect/><b>x</b>", "<p>", "<span><div></span>"] for raw in ("style", "textarea")]
    expected = probes(html_oracle.gumbo_readings([(h, "body") for h in htmls]))
    assert [entry_probes(h) for h in htmls] == [(e, e) for e in expected]
    assert {len(e) for e in expected} == {3}


def test_an_element_closed_by_an_implied_end_tag_is_still_counted():
    # The first p closes at the second, which the entries do not know: they take the
    # foreignObject's end tag for ignored, and hide the text a browser reads as markup.
    html = with_probes("<svg><foreignObject><p>a<p>b</p></foreignObject>%<style/>%</style>%")
    assert probes(html_oracle.gumbo_readings([(html, "body")])) == [["0", "1", "2"]]
    assert entry_probes(html) == (["0", "2"], ["0", "2"])


# Raw text opened as HTML in an integration point is text: a breakout tag in it ends nothing.
@pytest.mark.parametrize("html", [
    "<svg><foreignObject><style><b>x</b></style></foreignObject><style/>%</style>%",
    "<math><mi><textarea></p><br></textarea></mi><xmp/>%</xmp>%",
])
def test_raw_text_in_an_integration_point_ends_nothing(html):
    html_oracle.require_parse5()
    html = with_probes(html)
    assert parse5_probes([html]) == [["0", "1"]]
    assert entry_probes(html) == (["0", "1"], ["0", "1"])


# An svg title is an integration point whose name is a raw-text name: in svg and math the
# entries copy the content of a raw-text name unseen (browsers read it as markup), so they see
# none of the probes in it, and read what follows its end tag as a browser does. A breakout tag
# in that content, which the entries do not read, makes them leave svg and math in doubt: a
# raw-text "/>" after it hides markup, and never adds names to text. (html, what the entries see)
@pytest.mark.parametrize("html, seen", [
    ("<svg><title>%<style/>%</style>%</title>%<style/>%</style>%", ["3", "4", "5"]),
    ("<svg><TITLE>%</TITLE><textarea/>%</textarea>%", ["1", "2"]),
    ("<math><mi><svg><title>%</title><xmp/>%</xmp>%", ["1", "2"]),
    ("<svg><title>%<b>x</b>%</title><textarea/>%</textarea>%", ["3"]),
])
def test_an_svg_title_is_copied_unseen(html, seen):
    html_oracle.require_parse5()
    html = with_probes(html)
    assert set(seen) <= set(parse5_probes([html])[0])
    assert entry_probes(html) == (seen, seen)


# The void names inside svg and math are foreign elements that stay open until their end tag:
# transform_html writes them as they are, so that what follows stays inside them.
VOID_NAMES = ["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
              "source", "track", "wbr"]
# br, embed, hr, img and meta end svg and math content: they are HTML's there too (and </br>
# is left out, which browsers read as <br>).
VOID_FRAGMENTS = [f"<{root}><{name}{attr}><rect/>{'' if name in VOID_BREAKOUTS else f'</{name}>'}<circle/></{root}>"
                  f"<{name}>"
                  for k, name in enumerate(VOID_NAMES) for root in ("svg", "math")
                  for attr in ["", ' a="1"', " b=x"][k % 3:k % 3 + 1]] + [
    "<svg><input><rect/></input><circle/></svg>",
    "<svg><g><input><rect/><input><circle/></input></input></g></svg><input><p>x</p>",
    "<svg><foreignObject><input><b>x</b></foreignObject><INPUT><rect/></INPUT></svg>",
    "<math><mi><col><b>x</b></mi><source><mi></mi></source></math>",
    "<svg><input/><rect/></svg>",
]


def test_void_names_in_svg_and_math_keep_their_dom():
    html_oracle.require_parse5()
    written = dict(zip(VOID_FRAGMENTS, (transform_html(html, [], [])[0] for html in VOID_FRAGMENTS)))
    assert written["<svg><input><rect/></input><circle/></svg>"] == "<svg><input><rect/></input><circle/></svg>"
    assert written["<svg><input/><rect/></svg>"] == "<svg><input/><rect/></svg>"
    # In an integration point and outside svg they are HTML's void elements.
    assert written[VOID_FRAGMENTS[-4]].endswith("<input/><p>x</p>")
    assert written[VOID_FRAGMENTS[-3]].startswith("<svg><foreignObject><input/><b>x</b>")
    items = [(h, "body") for h in VOID_FRAGMENTS + list(written.values())]
    n = len(VOID_FRAGMENTS)
    parse5 = html_oracle.parse5_trees(items)
    assert parse5[n:] == parse5[:n]
    html5lib = html_oracle.html5lib_trees(items)
    assert html5lib[n:] == html5lib[:n]
    # With names added, every element of the input carries them, and the trees stay the same.
    added = [(transform_html(html, [], ["v"])[0], "body") for html in VOID_FRAGMENTS]
    for reading, tree in zip(html_oracle.parse5_readings(added), parse5):
        elements = [e for e in reading.events if e[0] == "<"]
        assert all(e[3][-1:] == (("v", ""),) for e in elements), reading.events
        stripped = [("<", e[1], e[2], e[3][:-1]) if e[0] == "<" else e for e in reading.events]
        assert html_oracle.canonical(stripped) == tree


# The formatter: each place with a tag and a raw-text tag written "/>" after it, the text after
# which a browser reads as that element's text where HTML is read (and the formatter then
# must keep it as it is). script and style are left out: their text is code, which the check
# lets the embedded formatters rewrite.
FORMATTER_TAGS = ["", "<b>x</b>", "<br>", "<font color='red'>f</font>", "<font>f</font>", "<p>q</p>"]
FORMATTER_RAW_TEXT = ["textarea", "xmp", "title", "iframe", "noembed", "noframes"]


def formatter_templates():
    k = 0
    for opening, element, end in PLACES:
        closers = "".join(f"</{t.split('>')[0].split()[0]}>" for t in reversed(opening.split("<")[1:]))
        for tag in FORMATTER_TAGS:
            k += 1
            raw = FORMATTER_RAW_TEXT[k % len(FORMATTER_RAW_TEXT)]
            yield (f"<div>{opening}{element}{tag}<{raw}/><div>  <p>x</p>\n  <p>y   z</p></div>{end}"
                   f"{closers}\n<p>a    b</p></div>")


def test_the_formatter_keeps_what_a_browser_reads_as_raw_text():
    html_oracle.require_parse5()
    pairs, refused = [], 0
    for template in formatter_templates():
        try:
            tp.parse_template(template)
        except (SyntaxError, ValueError):
            continue  # a repeated attribute, which templates refuse
        try:
            out = tf.format_template(template)
        except tf.TemplateFormatError as e:
            assert e.code == INVARIANT and e.range is not None, (template, str(e))
            refused += 1
            continue
        assert tf.format_template(out) == out, template
        pairs.append((template, out))
    trees = readings([t for pair in pairs for t in pair])
    wrong = [(t, out) for k, (t, out) in enumerate(pairs) if trees[4 * k:4 * k + 2] != trees[4 * k + 2:4 * k + 4]]
    assert not wrong, wrong[:5]
    assert len(pairs) > 15 and refused > 100, (len(pairs), refused)
