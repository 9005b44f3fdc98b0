"""Where gumbo 0.10.1 builds another DOM than today's HTML standard (parse5 as its reading).

Generates fragments over every element name of the standard's element index, the obsolete
names that tree construction still names (or once named), custom names, and svg and MathML
elements; each in start-tag, end-tag, stray-end-tag, nested and misnested shapes, and in
every insertion mode that a template can meet: documents with and without a doctype, in head,
in frameset, fragments in body, table, tbody, tr, colgroup, select, caption and template
contexts, inside p, formatting elements, a, button, li, pre, cells, select and foreign
content, and in svg/math fragment contexts. Each is read by gumbo (libgumbo.so.1, the
system's) and by parse5 (tools/oracles), and every difference is printed once per element and
context, with its shortest reproduction and both trees (html5lib's too, where it reads the
context). A difference that the same shape shows with a neutral `span` belongs to the context,
not to the element, and is printed once under the context. One-off fragments cover the
tokenizer, attributes and the adoption agency's limits; a list of doctypes, the document mode.

    /usr/bin/python3 bench/gumbo_standard_differences.py [--json FILE] [--only NAME] [--comments]

Trees are compared exactly (text as written); comments are left out unless --comments. What the
DOM check maps of them (template_formatter/gumbo_page.cpp) is tested through the extension, against
parse5, by tests/python/test_format_template_parse5.py.
"""

import argparse
import collections
import json
import os
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import html_oracle  # noqa: E402

# The element index of the standard, today.
STANDARD = """
a abbr address area article aside audio b base bdi bdo blockquote body br button canvas caption
cite code col colgroup data datalist dd del details dfn dialog div dl dt em embed fieldset
figcaption figure footer form h1 h2 h3 h4 h5 h6 head header hgroup hr html i iframe img input ins
kbd label legend li link main map mark math menu meta meter nav noscript object ol optgroup
option output p picture pre progress q rp rt ruby s samp script search section select
selectedcontent slot small source span strong style sub summary sup svg table tbody td template
textarea tfoot th thead time title tr track u ul var video wbr
""".split()

# Names that tree construction names, or named once, beside the index: obsolete and
# non-conforming elements with rules of their own.
OBSOLETE = """
acronym applet basefont bgsound big blink center dir font frame frameset image isindex keygen
listing marquee menuitem multicol nextid nobr noembed noframes param plaintext rb rtc spacer
strike tt xmp
""".split()

CUSTOM = ["y-card", "x"]

# Start tags whose attributes tree construction reads.
VARIANTS = {
    "input": ['input type="hidden"'],
    "font": ['font color="red"'],
    "annotation-xml": ['annotation-xml encoding="text/html"', 'annotation-xml encoding="application/xhtml+xml"'],
}

SVG = "svg foreignObject desc title g path clipPath textPath".split()
MATH = "math mi mo mn ms mtext malignmark mglyph annotation-xml semantics mrow".split()

# (label, prefix, fragment context): where the shape lands.
CONTEXTS = [
    ("document", "", None),
    ("document, doctype", "<!DOCTYPE html>", None),
    ("in head", "<!DOCTYPE html><head>", None),
    ("in frameset", "<!DOCTYPE html><frameset>", None),
    ("after body", "<!DOCTYPE html><body></body>", None),
    ("body", "", "body"),
    ("in p", "<p>a", "body"),
    ("in b", "<b>a", "body"),
    ("in p b", "<p><b>a", "body"),
    ("in a", '<a href="/x">a', "body"),
    ("in button", "<button>a", "body"),
    ("in li", "<ul><li>a", "body"),
    ("in dd", "<dl><dd>a", "body"),
    ("in pre", "<pre>", "body"),
    ("in ruby", "<ruby>a", "body"),
    ("in td", "<table><tr><td>a", "body"),
    ("in caption", "<table><caption>a", "body"),
    ("in table", "<table>", "body"),
    ("in select", "<select>", "body"),
    ("in select optgroup", "<select><optgroup>", "body"),
    ("in template", "<template>", "body"),
    ("table", "", "table"),
    ("tbody", "", "tbody"),
    ("tr", "", "tr"),
    ("colgroup", "", "colgroup"),
    ("select", "", "select"),
    ("caption", "", "caption"),
    ("template", "", "template"),
    ("in svg", "<svg>", "body"),
    ("in svg foreignObject", "<svg><foreignObject>", "body"),
    ("in svg desc", "<svg><desc>", "body"),
    ("in math", "<math>", "body"),
    ("in math mi", "<math><mi>", "body"),
    ("in annotation-xml html", '<math><annotation-xml encoding="text/html">', "body"),
    ("in p svg", "<p><svg>", "body"),
    ("document, in svg", "<!DOCTYPE html><svg>", None),
    ("document, in svg foreignObject", "<!DOCTYPE html><svg><foreignObject>", None),
    ("document, in svg desc", "<!DOCTYPE html><svg><desc>", None),
    ("document, in math", "<!DOCTYPE html><math>", None),
    ("document, in math mi", "<!DOCTYPE html><math><mi>", None),
    ("document, in annotation-xml", "<!DOCTYPE html><math><annotation-xml>", None),
    ("document, in annotation-xml html", '<!DOCTYPE html><math><annotation-xml encoding="text/html">', None),
    ("document, in table", "<!DOCTYPE html><table>", None),
    ("document, in select", "<!DOCTYPE html><select>", None),
    ("document, in td select", "<!DOCTYPE html><table><tr><td><select>", None),
    ("svg", "", "svg"),
    ("math mi", "", "math:mi"),
]

# Shapes over one element: T is the start tag (with its attributes), N the name.
SHAPES = [
    "<T>x</N>y",
    "<T>x<T>y",
    "x</N>y",
    "<T><T>x</N></N>y",
    "<b><T>x</b>y</N>z",
    "<T><b>x</N>y</b>",
    "<T><p>x</N>y",
    "<T>x<p>y",
    "<T>x<div>y</div>z",
    "<T>x<li>y",
    "<T>x<td>y",
    "<T>x<option>y",
    "<p>x<T>y</p>z",
]


def start_tags():
    """(key, start tag text, name) of every element variant."""
    out = []
    for name in STANDARD + OBSOLETE + CUSTOM:
        out.append((name, name, name))
        out += [(v, v, name) for v in VARIANTS.get(name, [])]
    for prefix, names in (("svg", SVG), ("math", MATH)):
        for name in names:
            if name in ("svg", "math"):
                continue  # in the standard index already
            # Foreign names only mean themselves in foreign content: give them a root.
            for tag in [name] + VARIANTS.get(name, []):
                out.append((prefix + ":" + tag, tag, name))
    return out


def cases():
    """(key, context label, html, fragment context)."""
    out = []
    for key, tag, name in start_tags() + [("(span)", "span", "span")]:
        root = ""
        if ":" in key:
            root = "<" + key.split(":")[0] + ">"
        for shape in SHAPES:
            body = root + shape.replace("<T>", "<" + tag + ">").replace("</N>", "</" + name + ">")
            for label, prefix, context in CONTEXTS:
                out.append((key, label, prefix + body, context))
    return out


# Single fragments for the tokenizer and for attributes: comment and doctype forms, raw text,
# character references, foreign attributes. Each in body, and as a document.
TOKENIZER = [
    "<!-->x", "<!--->x", "<!---->x", "<!--a--!>x", "<!--a--!-->x", "<!--a<!--b-->x", "<!--a-- -->x",
    "<!x>y", "<?x>y", "</ x>y", "</>y", "<a/b>y", "<a b/c>y", "<a =b>y", "<a b='c'd>y", '<a b="c"d>y',
    "<a b=c=d>y", "<a b c>y", "<a b=1 b=2>y", "<a\tb\n=\fc>y", "<a b=&amp;c>y", "<a href=?a=1&copy=2>y",
    "<a href=?a=1&copy;=2>y", "<a title=&notin>y", "a&notin;b&noti;c&amp", "&AMP; &ampx &#0; &#x80; &#xD800; &#x110000; &#128512;",
    "&#x9F; &#150; &#65; &Aacute &aacute; &nbsp", "a\rb\r\nc", "a\0b", "<b\0>x", "<textarea>\nx</textarea>",
    "<textarea></textarea\n>x", "<textarea>a</textareax>b</textarea>", "<title>&amp;<b></title>x",
    "<style></style/>x", "<style>a</style x>b", "<script><!--<script></script>--></script>x",
    "<script><!--<script>a</script>b--></script>x", "<script>a<!--b</script>c", "<xmp><b></xmp>x",
    "<iframe><b></iframe>x", "<noembed><b></noembed>x", "<noframes><b></noframes>x",
    "<plaintext></plaintext><b>", "<listing>\n\nx</listing>", "<pre>\r\nx</pre>",
    "<svg><![CDATA[a<b]]>x</svg>", "<math><![CDATA[a]]></math>", "<div><![CDATA[a]]>x</div>",
    "<svg><![CDATA[a]]", "<svg><!DOCTYPE html><b>", "<!DOCTYPE html>x", "<p>a<!DOCTYPE html>b",
    "<svg viewbox=1 definitionurl=2 xlink:href=3 xml:lang=4 xmlns=5 xmlns:xlink=6 XLINK:HREF=7>",
    "<math definitionurl=1 xlink:href=2 xml:space=3 viewbox=4>", "<div xlink:href=1 xml:lang=2 viewbox=3>",
    "<svg><clippath clippathunits=a><lineargradient gradientunits=b/><feblend/><altglyph/><fedropshadow/>",
    "<svg><textpath startoffset=1 lengthadjust=2 /><animatemotion keypoints=3 /><glyphref/>",
    "<svg><fespotlight limitingconeangle=1 pointsatx=2 /><feturbulence basefrequency=1 numoctaves=2 />",
    "<svg><filter filterres=1 primitiveunits=2 /><svg contentscripttype=1 zoomandpan=2 />",
    "<math><annotation-xml encoding=TEXT/HTML><div>x</div></annotation-xml></math>",
    "<math><annotation-xml encoding=' text/html'><div>x", "<math><ms><mglyph/><malignmark/><b>x",
    "<math><mi><svg><foreignObject><div>x", "<table><td>x</td><col><tr><th>",
    "<table><colgroup><col><template><col></template></colgroup>", "<table><caption><table></table>",
    "<table><tr><td><table></table><td>", "<table><tbody><td>x<tfoot><tr>", "<table>\n<tr> <td>",
    "<table>a<tr>b<td>c", "<table><style>x</style><script>y</script><template>z</template>",
    "<a><table><a>x", "<a>1<div>2<a>3</div>4", "<b><b><b><b>x</b></b></b></b>",
    "<b>1<b>2<b>3<b>4<p>5</b>6", "<nobr>a<nobr>b", "<a>x<a>y", "<button>a<button>b", "<p><button><p>x",
    "<li>a<ul><li>b</ul>c<li>d", "<dd>a<dt>b<dd>c", "<h1>a<h2>b</h1>c", "<h1>a</h2>b",
    "<frameset><frame></frameset>x", "<body><frameset>", "<div><frameset>", "<image src=x>",
    "<input><input type=hidden>", "<select><option>a<select>b", "<select><optgroup><option><optgroup>",
    "<select><option><hr><optgroup><hr>", "<select><keygen>", "<select><textarea>", "<select><script>x</script>",
    "<select><template><option>a</template>", "<table><tr><td><select><td>", "<table><select><tr>",
    "<template><tr><td>x</template>", "<template><col>", "<template><frame>", "<template><template>",
    "<template><html>", "<head><template></template></head>", "<html a=1><html b=2>", "<body a=1><body b=2>",
    "<p>a</p></p>b", "</br>x", "<br/>x", "<br></br>", "<p><hr>x", "<math><mi></mi></math></p>",
    "<object><p>x</object>y", "<applet><b>x</applet>y", "<marquee><p>x</marquee>y",
    "<rtc>a<rb>b", "<ruby>a<rp>b<rt>c</ruby>", "<ruby><rtc><rb>a", "<keygen>a</keygen>b",
    "<summary>a<details>b", "<details><summary>a</details>b", "<dialog><p>a</dialog>b",
    # The adoption agency's loop limits and the three-of-a-kind rule of the formatting list.
    "<a><b><i><u><s><em><div>x</a>y", "<b><i><u><s><em><strong><div><p>x</b>y",
    "<a>1<div>2<div>3<div>4<div>5<div>6<div>7<div>8<div>9<div>10</a>z",
    "<b>1<p>2<b>3<p>4<b>5<p>6<b>7<p>8<b>9<p>10</b>z",
    "<font color=red><font color=blue><font color=red><font color=red><font color=red>x<p>y",
    "<table><a>1<tr>2<td>3</a>4", "<form><form>x</form>y</form>z", "<table><form><tr><td><form>x",
]

# Doctypes whose document mode the two parsers decide.
DOCTYPES = [
    "<!DOCTYPE html>", "<!doctype HTML>", "<!DOCTYPE>", "<!DOCTYPE x>", "<!DOCTYPE html SYSTEM>",
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Frameset//EN">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "x">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">',
    '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">', '<!DOCTYPE html PUBLIC "HTML">',
    '<!DOCTYPE html PUBLIC "-//W3O//DTD W3 HTML Strict 3.0//EN//">',
    '<!DOCTYPE html SYSTEM "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd">',
    '<!DOCTYPE html SYSTEM "about:legacy-compat">', "<!DOCTYPE html PUBLIC>", "<!DOCTYPE html x>",
    '<!DOCTYPE html PUBLIC "-//IETF//DTD HTML 2.0//EN">', '<!DOCTYPE html PUBLIC "-//w3c//dtd html 4.0 transitional//en">',
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", help="also write the differences to this file as JSON")
    parser.add_argument("--only", help="only element keys that contain this text")
    parser.add_argument("--comments", action="store_true", help="compare comments too")
    args = parser.parse_args()
    missing = html_oracle.parse5_missing()
    if missing:
        sys.exit(missing)

    all_cases = cases()
    all_cases += [("(tokenizer)", label, html, context) for html in TOKENIZER
                  for label, context in (("body", "body"), ("document, doctype", None))
                  for html in ([html] if context else ["<!DOCTYPE html>" + html])]
    if args.only:
        all_cases = [c for c in all_cases if args.only in c[0] or c[0] == "(span)"]
    items = [(html, context) for _, _, html, context in all_cases]
    started = time.perf_counter()
    standard = html_oracle.parse5_trees(items, comments=args.comments)
    gumbo = html_oracle.gumbo_trees(items, comments=args.comments)
    seconds = time.perf_counter() - started

    # The neutral element's differences belong to the shape and context.
    neutral = {}
    for (key, label, html, context), s, g in zip(all_cases, standard, gumbo):
        if key == "(span)":
            neutral[(html.replace("span", "N"), label)] = s != g

    found = collections.OrderedDict()  # (key, label) -> (html, context, parse5, gumbo)
    for (key, label, html, context), s, g in zip(all_cases, standard, gumbo):
        if s == g:
            continue
        tag = key.split(":")[-1]
        name = tag.split()[0]
        neutral_key = (html.replace("<" + tag + ">", "<span>").replace("</" + name + ">", "</span>")
                       .replace("span", "N"), label)
        owner = key if key in ("(span)", "(tokenizer)") or not neutral.get(neutral_key) else "(context)"
        pair = (owner, label, html) if owner == "(tokenizer)" else (owner, label)
        if pair not in found or len(html) < len(found[pair][0]):
            found[pair] = (html, context, s, g)

    rows = [pair[:2] + found[pair] for pair in found]
    html5lib = _html5lib_column(rows)
    by_key = collections.OrderedDict()
    for row, h5 in zip(rows, html5lib):
        by_key.setdefault(row[0], []).append(row + (h5,))
    print(f"{len(items)} fragments read by both in {seconds:.1f} s; "
          f"{sum(s != g for s, g in zip(standard, gumbo))} differ; "
          f"{len(rows)} element/context pairs, {len(by_key)} elements")
    modes = _document_modes()
    for doctype, s, g in modes:
        print(f"document mode differs: {doctype!r}: parse5 {s}, gumbo {g}")
    for key, entries in by_key.items():
        print(f"\n== {key}: differs in {len(entries)} contexts: {', '.join(e[1] for e in entries)}")
        for _, label, html, context, s, g, h5 in entries:
            print(f"  [{label}] {html!r} (context {context})")
            print(f"    parse5:   {s}")
            print(f"    gumbo:    {g}")
            if h5 is not None:
                print(f"    html5lib: {h5}" + ("  (= parse5)" if h5 == s else "  (= gumbo)" if h5 == g else ""))
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{"element": r[0], "context_label": r[1], "html": r[2], "context": r[3],
                        "parse5": r[4], "gumbo": r[5], "html5lib": h}
                       for r, h in zip(rows, html5lib)], f, indent=1, ensure_ascii=False)


def _document_modes():
    """(doctype, parse5 mode, gumbo mode) where the two decide another document mode."""
    items = [(d + "<p>x", None) for d in DOCTYPES] + [("<p>x", None), ("<!-- c --><p>x", None)]
    return [(html, s.mode, g.mode) for (html, _), s, g in
            zip(items, html_oracle.parse5_readings(items), html_oracle.gumbo_readings(items)) if s.mode != g.mode]


def _html5lib_column(rows):
    """html5lib's tree of each reproduction, where it reads the context (HTML ones)."""
    out = []
    for row in rows:
        context = row[3]
        if context is not None and html_oracle.split_context(context)[0] != html_oracle.HTML:
            out.append(None)
            continue
        try:
            out.append(html_oracle.html5lib_trees([(row[2], context)])[0])
        except Exception as e:  # html5lib's own faults: say so, go on
            out.append(f"(html5lib fails: {type(e).__name__})")
    return out


if __name__ == "__main__":
    main()
