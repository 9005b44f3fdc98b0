import inspect
import os
import random
from html.parser import HTMLParser

import pytest

from velto_core._rust import html_transform

mark_html = html_transform.mark_html
transform_html = html_transform.transform_html


# --- registration -------------------------------------------------------------------------

def test_registered_in_order_with_signatures():
    assert html_transform.__all__[:2] == ["transform_html", "mark_html"]
    assert transform_html.__name__ == "transform_html"
    assert mark_html.__module__ == "html_transform"
    assert transform_html.__module__ == "html_transform"
    assert transform_html.__text_signature__ == (
        "(html, root_attributes, all_attributes, *, check_end_names=False, "
        "track_added_attributes_for_tags_with_this_attribute=None)"
    )
    assert mark_html.__text_signature__ == "(html, root_attributes, placeholder_attr)"
    assert list(inspect.signature(mark_html).parameters) == [
        "html", "root_attributes", "placeholder_attr",
    ]
    params = inspect.signature(transform_html).parameters
    assert params["check_end_names"].kind is inspect.Parameter.KEYWORD_ONLY
    assert params["check_end_names"].default is False


def test_docstrings_carry_their_examples():
    assert "segments[0] + placeholders[0][1] + segments[1]" in mark_html.__doc__
    assert "If the HTML is malformed or cannot be parsed" in transform_html.__doc__
    assert "{'123': ['data-root-id', 'data-v-123']}" in transform_html.__doc__


# --- mark_html ----------------------------------------------------------------------------

def test_mark_cuts_around_a_child_placeholder():
    assert mark_html(
        '<div><template y-render-id="k2"></template></div>', ["data-a"], "y-render-id"
    ) == (
        ['<div data-a="">', "</div>"],
        [("k2", '<template y-render-id="k2"></template>', [])],
    )


@pytest.mark.parametrize(
    "html, roots, segments, placeholders",
    [
        ('<template y-render-id="k"></template>', ("a", "b"), ["", ""],
         [("k", '<template y-render-id="k" a="" b=""></template>', ["a", "b"])]),
        ('<template y-render-id="x"> \n </template>', [], ["", ""],
         [("x", '<template y-render-id="x"> \n </template>', [])]),
        ("<TEMPLATE Y-RENDER-ID=x></Template >", ["r"], ["", ""],
         [("x", '<TEMPLATE Y-RENDER-ID=x r=""></Template >', ["r"])]),
        ("<template y-render-id></template>", [], ["", ""],
         [("", "<template y-render-id></template>", [])]),
        ("<p>no placeholders</p>", ["r"], ['<p r="">no placeholders</p>'], []),
        ('<template y-render-id="x">a</template><p>', ["r"],
         ['<template y-render-id="x" r="">a</template><p r="">'], []),
        ('<template y-render-id="x">a<p></p></template>', ["r"],
         ['<template y-render-id="x" r="">a<p></p></template>'], []),
        ('<template y-render-id="x"/><p>', ["r"],
         ['<template y-render-id="x" r=""/><p r="">'], []),
    ],
)
def test_mark_placeholders(html, roots, segments, placeholders):
    assert mark_html(html, roots, "y-render-id") == (segments, placeholders)


@pytest.mark.parametrize(
    "html, expected",
    [
        ('<div class="a" >', '<div class="a" data-a="" >'),
        ("<br/>", '<br data-a=""/>'),
        ("<p>one</p><p>two</p>", '<p data-a="">one</p><p data-a="">two</p>'),
        ("<p>one<p>two", '<p data-a="">one<p>two'),
        ("<img src=x><p>", '<img src=x data-a=""><p data-a="">'),
        ('<script>if (a < b) { x = "<div>"; }</script><p>',
         '<script data-a="">if (a < b) { x = "<div>"; }</script><p data-a="">'),
        ("<!-- <div> --><p>", '<!-- <div> --><p data-a="">'),
        ("<![CDATA[<div>]]>", "<![CDATA[<div>]]>"),
        ("<!DOCTYPE html>", "<!DOCTYPE html>"),
        ('<?xml version="1.0"?>', '<?xml version="1.0"?>'),
        ("a < b", "a < b"),
        ("<3", "<3"),
        ("<> < p>", "<> < p>"),
        ('<div title="a>b">', '<div title="a>b" data-a="">'),
        # A stray end tag leaves the depth at zero.
        ("</div><p>", '</div><p data-a="">'),
        # The '/' of an unquoted value is part of it, so the element stays open.
        ("<a href=x/><p>", '<a href=x/ data-a=""><p>'),
        # Unterminated markup runs to the end and never raises.
        ("<!-- open", "<!-- open"),
        ("<div title='open", "<div title='open data-a=\"\""),
        ("<style>open <p>", '<style data-a="">open <p>'),
        ("caf\u00e9 <p>\U0001f600</p>", 'caf\u00e9 <p data-a="">\U0001f600</p>'),
    ],
)
def test_mark_root_level_tags(html, expected):
    assert mark_html(html, ["data-a"], "y-render-id") == ([expected], [])


class _StartTags(HTMLParser):
    """The start tags and attributes an HTML parser reads, standing in for a browser."""

    def __init__(self, html):
        super().__init__()
        self.tags = []
        self.feed(html)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, attrs))

    handle_startendtag = handle_starttag


@pytest.mark.parametrize("html, expected", [
    # A dangling `name=` would take the spliced attribute as its value.
    ("<b x=>", '<b x="" data-a="">'),
    ("<b x= >", '<b x= "" data-a="">'),
    ("<b y x =\n>", '<b y x =\n"" data-a="">'),
    ("<b x=y>", '<b x=y data-a="">'),
])
def test_mark_closes_a_dangling_equals_sign(html, expected):
    assert mark_html(html, ["data-a"], "y-render-id") == ([expected], [])
    tag, attrs = _StartTags(expected).tags[0]
    assert attrs[-1] == ("data-a", "")
    assert attrs[:-1] == _StartTags(html).tags[0][1]


def test_mark_returns_fresh_lists():
    roots = ["a"]
    _, placeholders = mark_html(
        '<template id="1"></template><template id="2"></template>', roots, "id"
    )
    assert placeholders[0][2] == placeholders[1][2] == ["a"]
    assert placeholders[0][2] is not placeholders[1][2]
    assert placeholders[0][2] is not roots


def test_mark_keywords_and_argument_types():
    assert mark_html(html="<p>", root_attributes=[], placeholder_attr="x") == (["<p>"], [])
    with pytest.raises(TypeError, match="argument 'html'"):
        mark_html(b"<p>", [], "x")
    with pytest.raises(TypeError, match="argument 'root_attributes'"):
        mark_html("<p>", "data-a", "x")
    with pytest.raises(TypeError, match="argument 'root_attributes'"):
        mark_html("<p>", [1], "x")
    with pytest.raises(TypeError, match="argument 'placeholder_attr'"):
        mark_html("<p>", [], None)
    with pytest.raises(TypeError):
        mark_html("<p>", [])


@pytest.mark.parametrize("name", ["", "a b", 'a"', "a'", "a>", "a/", "a=", "a\nb", "a\x00"])
def test_mark_refuses_names_no_attribute_can_have(name):
    with pytest.raises(ValueError, match="^invalid attribute name in root_attributes: "):
        mark_html("<p>", ["ok", name], "id")


# --- transform_html -----------------------------------------------------------------------

def test_transform_docstring_example():
    assert transform_html(
        '<div data-id="123"><p>Hello</p></div>',
        ["data-root-id"],
        ["data-v-123"],
        track_added_attributes_for_tags_with_this_attribute="data-id",
    ) == (
        '<div data-id="123" data-root-id="" data-v-123=""><p data-v-123="">Hello</p></div>',
        {"123": ["data-root-id", "data-v-123"]},
    )


@pytest.mark.parametrize(
    "html, expected",
    [
        ("<br>", '<br r="" x=""/>'),
        ('<p><img src="a"></p>', '<p r="" x=""><img src="a" x=""/></p>'),
        ("<p><br></br></p>", '<p r="" x=""><br x=""/></p>'),
        ("<a><b></b></a><c></c>", '<a r="" x=""><b x=""></b></a><c r="" x=""></c>'),
        ('<div class="a" >', '<div class="a"  r="" x="">'),
        ("<div>", '<div r="" x="">'),
        ("a &amp; b & c", "a &amp; b & c"),
        ("\ufeff<p>", '<p r="" x="">'),
        ("<!doctype html>", "<!DOCTYPE html>"),
        ("<div></div >", '<div r="" x=""></div>'),
        ("<x/><y/>", '<x r="" x=""/><y r="" x=""/>'),
        # Raw-text content is not markup.
        ("<script>if(a<b)x()</script><p>", '<script r="" x="">if(a<b)x()</script><p r="" x="">'),
        ("<title><b></title>", '<title r="" x=""><b></title>'),
        # A stray end tag (here: closing the void <br> for the tokenizer) keeps depth at zero.
        ("<br></div><p>", '<br r="" x=""/></div><p r="" x="">'),
        ("<a href=x/><b>", '<a href=x/ r="" x=""><b x="">'),
        ("<> < p> <3", "<> < p> <3"),
    ],
)
def test_transform_adds_attributes(html, expected):
    assert transform_html(html, ["r"], ["x"]) == (expected, {})


@pytest.mark.parametrize("html, root, every, expected", [
    # `src=x/>` would read as the value "x/".
    ("<img src=x>", [], [], "<img src=x />"),
    ("<img src=x >", [], [], "<img src=x />"),
    ("<p><br class=a></p>", [], [], "<p><br class=a /></p>"),
    ('<img src="x">', [], [], '<img src="x"/>'),
    ("<img alt>", [], [], "<img alt/>"),
    ("<img src=x>", ["r"], [], '<img src=x r=""/>'),
    # A dangling `name=` would take what follows as its value.
    ("<img x=>", [], [], '<img x=""/>'),
    ("<img x= >", [], [], '<img x= ""/>'),
    ("<b x=>", ["r"], [], '<b x="" r="">'),
    ("<b x= >", [], ["y"], '<b x= "" y="">'),
    ("<b x=>", [], [], "<b x=>"),
])
def test_transform_output_reads_as_the_input_does(html, root, every, expected):
    out, _ = transform_html(html, root, every)
    assert out == expected
    added = [(name, "") for name in root + every]
    assert [attrs for _, attrs in _StartTags(out).tags] == [
        attrs + added for _, attrs in _StartTags(html).tags]


def _one(text):
    return [text], []


# Browsers read the content of xmp, iframe, noembed and noframes as raw text, and everything
# after <plaintext> as text; noscript stays markup. Transformed with root ["r"] and all ["x"],
# marked with root ["r"] and placeholder attribute "y-render-id".
@pytest.mark.parametrize("html, transformed, marked", [
    ("<xmp><p>x</p></xmp><p>", '<xmp r="" x=""><p>x</p></xmp><p r="" x="">',
     _one('<xmp r=""><p>x</p></xmp><p r="">')),
    ("<iframe><b>no</b><br></iframe><i>", '<iframe r="" x=""><b>no</b><br></iframe><i r="" x="">',
     _one('<iframe r=""><b>no</b><br></iframe><i r="">')),
    ("<noembed><img src=a></noembed>", '<noembed r="" x=""><img src=a></noembed>',
     _one('<noembed r=""><img src=a></noembed>')),
    ("<noframes></p><!--</noframes>", '<noframes r="" x=""></p><!--</noframes>',
     _one('<noframes r=""></p><!--</noframes>')),
    # Names in any case, the end tag's too, with white space before its '>'.
    ("<XMP><p></Xmp ><p>", '<XMP r="" x=""><p></Xmp><p r="" x="">', _one('<XMP r=""><p></Xmp ><p r="">')),
    ("<NoEmbed><i></NOEMBED>", '<NoEmbed r="" x=""><i></NOEMBED>', _one('<NoEmbed r=""><i></NOEMBED>')),
    # Not ended by an end tag that only starts with the name.
    ("<xmp></xmpx><p></xmp>", '<xmp r="" x=""></xmpx><p></xmp>', _one('<xmp r=""></xmpx><p></xmp>')),
    ("<div><xmp></div></xmp></div>", '<div r="" x=""><xmp x=""></div></xmp></div>',
     _one('<div r=""><xmp></div></xmp></div>')),
    ('<xmp><template y-render-id="k"></template></xmp>',
     '<xmp r="" x=""><template y-render-id="k"></template></xmp>',
     _one('<xmp r=""><template y-render-id="k"></template></xmp>')),
    ("<iframe>open <b>", '<iframe r="" x="">open <b>', _one('<iframe r="">open <b>')),
    # "/>" does not close a raw-text element, but a longer name opens no raw text.
    ("<xmp/><p>", '<xmp r="" x=""/><p>', _one('<xmp r=""/><p>')),
    ("<xmpx><p>", '<xmpx r="" x=""><p x="">', _one('<xmpx r=""><p>')),
    # plaintext runs to the end of the input: its end tag and every later tag are text.
    ("<plaintext><p></plaintext><b>x</b></div>",
     '<plaintext r="" x=""><p></plaintext><b>x</b></div>',
     _one('<plaintext r=""><p></plaintext><b>x</b></div>')),
    ('<div><PlainText><template y-render-id="k"></template><!--',
     '<div r="" x=""><PlainText x=""><template y-render-id="k"></template><!--',
     _one('<div r=""><PlainText><template y-render-id="k"></template><!--')),
    ("<plaintext>", '<plaintext r="" x="">', _one('<plaintext r="">')),
    # noscript content is markup.
    ("<noscript><p>x</p></noscript>", '<noscript r="" x=""><p x="">x</p></noscript>',
     _one('<noscript r=""><p>x</p></noscript>')),
    ('<noscript><template y-render-id="k"></template></noscript>',
     '<noscript r="" x=""><template y-render-id="k" x=""></template></noscript>',
     (['<noscript r="">', "</noscript>"], [("k", '<template y-render-id="k"></template>', [])])),
])
def test_browser_raw_text_elements(html, transformed, marked):
    assert transform_html(html, ["r"], ["x"]) == (transformed, {})
    assert mark_html(html, ["r"], "y-render-id") == marked


@pytest.mark.parametrize("html, error", [
    ("<div><xmp></div></xmp></div>", None),
    ("<div><iframe><p></iframe></div>", None),
    ("<div><plaintext></div></plaintext>", None),
    # End names are compared byte for byte, as for script.
    ("<XMP></xmp>", "ill-formed document: expected `</XMP>`, but `</xmp>` was found"),
    ("<SCRIPT></script>", "ill-formed document: expected `</SCRIPT>`, but `</script>` was found"),
])
def test_browser_raw_text_elements_with_end_names_checked(html, error):
    if error is None:
        assert transform_html(html, [], [], check_end_names=True) == (html, {})
    else:
        with pytest.raises(ValueError) as info:
            transform_html(html, [], [], check_end_names=True)
        assert str(info.value) == error


def test_browser_raw_text_elements_hide_tracked_attributes():
    track = "track_added_attributes_for_tags_with_this_attribute"
    html = '<xmp data-id="1"><i data-id="2"></i></xmp><plaintext data-id="3"><i data-id="4">'
    assert transform_html(html, [], ["x"], **{track: "data-id"})[1] == {"1": ["x"], "3": ["x"]}


# --- where a script's content ends --------------------------------------------------------

def _raw_text_outcomes(html, name, end):
    """What mark_html and transform_html give for `html`, whose first element is the raw-text
    element `name`, when its content ends at `end`: the content copied unchanged, and the rest
    read as markup that follows a root-level element (for the transform: an open one)."""
    start = len(name) + 2
    content, rest = html[start:end], html[end:]
    marked = ([f'<{name} r="">' + content + mark_html(rest, ["r"], "y-render-id")[0][0]], [])
    try:
        transformed = transform_html("<i>" + rest, [], ["x"])
    except ValueError as error:
        return marked, str(error)
    return marked, (f'<{name} x="">' + content + transformed[0][len('<i x="">'):], {})


def _outcomes(html):
    marked = mark_html(html, ["r"], "y-render-id")
    try:
        return marked, transform_html(html, [], ["x"])
    except ValueError as error:
        return marked, str(error)


# (script content, the end tag that closes it). Browsers read "<!--" in a script as the start
# of escaped content, in which "<script" opens a double escape that "</script" only ends;
# "-->" ends either and goes back to plain script content.
_SCRIPTS = [
    ('document.write("<!--<script>"); var s = "</script>"; var t = "<div>";', "</script>"),
    ('<!-- document.write("<script src=x></script>"); -->', "</script>"),
    # Plain and merely escaped content ends at the first end tag.
    ("a<b", "</script>"),
    ("<!-- a ", "</SCRIPT >"),
    ("<!--<scripts>", "</script>"),
    ("<!--<script1>", "</script>"),
    ("<!--<script", "</script>"),
    ("<!-<script>", "</script>"),
    ("<!<script>", "</script>"),
    ("<!--></script ", "</script>"),
    # The double escape opens with the name in any case, then white space, '/' or '>'.
    ("<!--<SCRIPT>--</script><p>", "</script>"),
    ("<!--<Script\t></script>x", "</script/>"),
    ("<!--<script/></script>x", "</script>"),
    ("<!--<!--<script></script>", "</script>"),
    ("<!--x<script\n></script>", "</script>"),
    # Its end needs the full name, then white space, '/' or '>'.
    ("<!--<script></scripts></script >x", "</script>"),
    ("<!--<script></SCRIPT/>x", "</script>"),
    # "-->" ends the escape, double or not.
    ("<!--<script>-->", "</script>"),
    ("<!--<script>--->", "</script>"),
    ("<!--<script>- -></script>-->", "</script>"),
    ("<!--<script>--<-->", "</script>"),
    ("<!---->", "</script>"),
    ("<!-->", "</script>"),
    ("<!--->", "</script>"),
    ("<!--<script></script>-->", "</script>"),
    ("<!--<script></script>-- >", "</script>"),
]

# Scripts whose content runs to the end of the input: no "-->" leaves their escape.
_OPEN_SCRIPTS = [
    "<script><!--<script></script><p>y</p>",
    "<script><!--<script><p>y</p></script><i>",
    "<script><!--<script>-- ></script><b>",
    '<script>document.write("<!--<script>")</script><div>',
]


def _script_cases():
    for content, end_tag in _SCRIPTS:
        html = f"<script>{content}{end_tag}<p>y</p>"
        yield html, 8 + len(content)
    for html in _OPEN_SCRIPTS:
        yield html, len(html)


@pytest.mark.parametrize("html, end", list(_script_cases()))
def test_script_content_ends_as_in_browsers(html, end):
    assert _outcomes(html) == _raw_text_outcomes(html, "script", end)
    # Raw text is decided by the name alone, also inside svg and math.
    for outer in ("div", "svg", "math"):
        assert transform_html(f"<{outer}>{html}</{outer}>", [], ["x"]) == (
            f'<{outer} x="">' + transform_html(html, [], ["x"])[0] + f"</{outer}>", {})


@pytest.mark.parametrize("html, check, result", [
    # Without its end tag a script runs to the end of the input; an input that stops inside
    # the end tag is refused.
    ("<script>a", False, '<script x="">a'),
    ("<script><!--a", False, '<script x=""><!--a'),
    ("<script>a</script", False, "syntax error: tag not closed: `>` not found before end of input"),
    ("<script><!--a</script", False,
     "syntax error: tag not closed: `>` not found before end of input"),
    ("<script><!--<script></script></script", False,
     "syntax error: tag not closed: `>` not found before end of input"),
    # An end tag inside the double escape is content, so it no longer pops an open element.
    ("<script><!--<script></script>", False, '<script x=""><!--<script></script>'),
    ("<div><script><!--<script></script></div>", True,
     '<div x=""><script x=""><!--<script></script></div>'),
    ("<script><!--<script></script>--></script></script>", False,
     "ill-formed document: close tag `</script>` does not match any open tag"),
    ("<SCRIPT><!--<script></script>--></script>", True,
     "ill-formed document: expected `</SCRIPT>`, but `</script>` was found"),
    ("<SCRIPT><!--<script></script>--></SCRIPT>", True,
     '<SCRIPT x=""><!--<script></script>--></SCRIPT>'),
])
def test_transform_unended_and_double_escaped_scripts(html, check, result):
    if result.startswith("<"):
        assert transform_html(html, [], ["x"], check_end_names=check) == (result, {})
    else:
        with pytest.raises(ValueError) as info:
            transform_html(html, [], ["x"], check_end_names=check)
        assert str(info.value) == result
    # The marking copies a script unchanged to its end, or to the end of the input.
    assert mark_html(html, ["r"], "y-render-id") == ([html.replace(">", ' r="">', 1)], [])


def test_other_raw_text_elements_end_at_their_first_end_tag():
    for name in ("style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"):
        html = f"<div><{name}><!--<{name}></{name}><p>--></{name}></div>"
        assert transform_html(html, [], ["x"]) == (
            f'<div x=""><{name} x=""><!--<{name}></{name}><p x="">--></{name}></div>', {})


def _html5lib():
    try:
        import html5lib
    except ImportError:
        message = "html5lib is not installed (Debian: python3-html5lib)"
        # CI installs it, so there a missing reference is a failure, not a skip.
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    return html5lib


def _browser_content_end(html5lib, html, name):
    """Where html5lib ends the content of the raw-text element `name` that `html` opens with."""
    element = html5lib.parseFragment(html, treebuilder="etree", namespaceHTMLElements=False)[0]
    assert element.tag == name
    start = len(name) + 2
    text = element.text or ""
    assert html.startswith(text, start)
    end = start + len(text)
    assert end == len(html) or html[end:end + len(name) + 2].lower() == f"</{name}"
    return end


# Pieces of generated raw-text content, {} standing for the element's name. Those that open
# and end escapes come up more often, and half of the contents begin with "<!--".
_PIECES = ["<!--", "-->", "<{}>", "<{} ", "--", "-"] * 4 + ["</{}>", "</{} "] * 2 + [
    "<!-", "<!", "<", ">", "/", "!", "=", "<{}", "</{}", "</{} >", "<{}/", "</{}/", "<{}s",
    "</{}s>", "<{}1", "{}", "<!-->", "</", "<s", "<p>", "</p>", "<div>", "a", "x y", '"', "'",
    " ", "\t", "\n", "\f", "\u00e9"]


def _generated_contents(rng, name, count):
    spellings = [name, name.upper(), name.capitalize()]
    for _ in range(count):
        parts = [rng.choice(_PIECES) for _ in range(rng.randint(0, 14))]
        if rng.random() < 0.5:
            parts.insert(0, "<!--")
        yield "".join(part.replace("{}", rng.choice(spellings)) for part in parts)


@pytest.mark.parametrize("name, count", [("script", 4000), ("style", 300), ("title", 300),
                                         ("xmp", 300), ("iframe", 300), ("noembed", 300),
                                         ("noframes", 300)])
def test_raw_text_ends_where_html5lib_ends_it(name, count):
    html5lib = _html5lib()
    rng = random.Random(f"raw text {name}")
    cases = [f"<{name}>{content}</{name}><p>y</p>" for content in _generated_contents(rng, name, count)]
    if name == "script":
        cases += [html for html, _ in _script_cases()]
    for html in cases:
        end = _browser_content_end(html5lib, html, name)
        assert _outcomes(html) == _raw_text_outcomes(html, name, end), html


# Raw-text start tags written with "/" after the name or "/>" at the end: browsers end the name
# at the '/', ignore the "/>" and read the content as raw text all the same.
@pytest.mark.parametrize("html, transformed, marked", [
    ("<script/><b></script>", '<script data-v=""/><b></script>', '<script r=""/><b></script>'),
    ("<script/a>var s = '<p>';</script><i>y</i>",
     '<script/a data-v="">var s = \'<p>\';</script><i data-v="">y</i>',
     '<script/a r="">var s = \'<p>\';</script><i r="">y</i>'),
    ("<style/a=1>p{}</style><b>", '<style/a=1 data-v="">p{}</style><b data-v="">',
     '<style/a=1 r="">p{}</style><b r="">'),
    ('<p><title lang="x" /><i></title><i>',
     '<p data-v=""><title lang="x"  data-v=""/><i></title><i data-v="">',
     '<p r=""><title lang="x" /><i></title><i>'),
    ("<TEXTAREA/ /><b></textarea>", '<TEXTAREA/  data-v=""/><b></textarea>',
     '<TEXTAREA r=""/ /><b></textarea>'),
    ("<script/><!--<script></script><b>--></script><i>",
     '<script data-v=""/><!--<script></script><b>--></script><i data-v="">',
     '<script r=""/><!--<script></script><b>--></script><i r="">'),
    ("<plaintext/><b></plaintext>", '<plaintext data-v=""/><b></plaintext>',
     '<plaintext r=""/><b></plaintext>'),
    # Inside svg and math "/>" closes any element; it holds again once they are closed.
    ("<svg><style/><g></g></svg><style/><g>",
     '<svg data-v=""><style data-v=""/><g data-v=""></g></svg><style data-v=""/><g>',
     '<svg r=""><style/><g></g></svg><style r=""/><g>'),
    ("<math><script/><mi></mi></math><script/><mi>",
     '<math data-v=""><script data-v=""/><mi data-v=""></mi></math><script data-v=""/><mi>',
     '<math r=""><script/><mi></mi></math><script r=""/><mi>'),
    # Raw text is decided by the name, inside svg too.
    ("<svg><title><g></title></svg>", '<svg data-v=""><title data-v=""><g></title></svg>',
     '<svg r=""><title><g></title></svg>'),
    # A name ends at '/' in end tags too: </br/> closes nothing.
    ("<div></br/><p>", '<div data-v=""><p data-v="">', '<div r=""></br/><p>'),
])
def test_self_closed_raw_text_elements_hold_their_content(html, transformed, marked):
    assert transform_html(html, [], ["data-v"]) == (transformed, {})
    assert mark_html(html, ["r"], "y-render-id") == ([marked], [])


_RAW_TEXT_NAMES = ["script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes",
                   "plaintext"]

# Start tags of a raw-text element {} with a '/' after the name or "/>" at the end, and whether
# browsers read them as self-closing (which only svg and math honour).
_SLASHED_TAGS = [
    ("<{}/>", True), ("<{} />", True), ("<{}\t/>", True), ("<{}//>", True), ("<{}/ />", True),
    ("<{} a/>", True), ('<{} a="/"/>', True), ("<{} a=''/>", True), ("<{}/a/>", True),
    ("<{}/a>", False), ("<{}/a=1>", False), ("<{}/ >", False), ("<{} a=1/>", False),
    ("<{}/\n>", False), ('<{}/"a"=b>', False), ("<{}>", False),
]

# Where the element stands: @ for its start tag, content and end tag, and % for a probe element
# that both entries and html5lib must see or miss alike. Those marked True hold it inside svg
# or math, where only a self-closing tag is read alike (raw text is decided by the name there).
_RAW_TEXT_PLACES = [
    ("%@%", False), ("<div>%<q a=1>@%</q>%</div>%", False), ("<svg>%</svg>@%", False),
    ("<svg/>@%<math></math>@%", False), ("<svg>%@%</svg>%", True),
    ("<math>%<mrow>@%</mrow></math>%", True), ("<div><svg><g>@%</g></svg>@%</div>%", True),
]


def _raw_text_element(name, tag, k, foreign):
    """The raw-text element `name` written with the start tag `tag`, its spelling and content
    picked by `k`: inside svg or math the tag alone (closed there: what follows is markup),
    elsewhere with a content and an end tag."""
    spellings = [name, name.upper(), name.capitalize()]
    spelled = spellings[k % 3]
    if foreign:
        return tag.format(spelled)
    contents = ["", "<b>%</b>", "</p>%<br>"]
    if name == "script":
        contents += ["<!--<script>%</script>%-->%", "<!--<script/>%-->"]
    end = "" if name == "plaintext" else f"</{spellings[(k + 1) % 3]}>"
    return tag.format(spelled) + contents[k % len(contents)] + end


def _with_probes(html):
    """`html` with a probe element, numbered in order, at each %."""
    parts = html.split("%")
    return "".join(part + (f'<template ph="{k}"></template>' if k < len(parts) - 1 else "")
                   for k, part in enumerate(parts))


def _slashed_raw_text_cases():
    for name in _RAW_TEXT_NAMES:
        for i, (tag, self_closing) in enumerate(_SLASHED_TAGS):
            for j, (place, foreign) in enumerate(_RAW_TEXT_PLACES):
                if foreign and not self_closing:
                    continue
                yield _with_probes(place.replace("@", _raw_text_element(name, tag, i + j, foreign)))


def _html5lib_probes(html5lib, html):
    """The probe elements html5lib reads in `html`, in order, with whether each is root-level."""
    fragment = html5lib.parseFragment(html, treebuilder="etree", namespaceHTMLElements=False)
    found = []

    def walk(element, root):
        for child in element:
            if not isinstance(child.tag, str):
                continue
            if child.get("ph") is not None:
                found.append((child.get("ph"), root))
            walk(child, False)

    walk(fragment, True)
    return found


def test_slashed_raw_text_tags_read_as_html5lib_reads_them():
    html5lib = _html5lib()
    cases = list(_slashed_raw_text_cases())
    assert len(cases) > 500
    wrong = []
    for html in cases:
        expected = _html5lib_probes(html5lib, html)
        track = {"track_added_attributes_for_tags_with_this_attribute": "ph"}
        try:
            captured = transform_html(html, ["r"], [], **track)[1]
            transformed = [(key, names == ["r"]) for key, names in captured.items()]
        except ValueError as error:
            transformed = str(error)
        marked = [(key, added == ["r"]) for key, _, added in mark_html(html, ["r"], "ph")[1]]
        if not transformed == marked == expected:
            wrong.append(f"{html!r}: html5lib {expected}, transform {transformed}, mark {marked}")
    assert not wrong, "\n".join(wrong[:10])


# The HTML tags that end svg and math content: the "/>" of a raw-text tag after them opens its
# text, as elsewhere. Transformed with all ["data-v"], marked with root ["r"].
@pytest.mark.parametrize("html, transformed, marked", [
    ("<svg><br><style/><b>x</b></style></svg>",
     '<svg data-v=""><br data-v=""/><style data-v=""/><b>x</b></style></svg>',
     '<svg r=""><br><style/><b>x</b></style></svg>'),
    ("<svg><br><style/></svg><b>x</b></style>",
     '<svg data-v=""><br data-v=""/><style data-v=""/></svg><b>x</b></style>',
     '<svg r=""><br><style/></svg><b>x</b></style>'),
    ("<svg></p><style/></svg><b>x</b></style>",
     '<svg data-v=""></p><style data-v=""/></svg><b>x</b></style>',
     '<svg r=""></p><style r=""/></svg><b>x</b></style>'),
])
def test_breakout_tags_open_raw_text_again(html, transformed, marked):
    assert transform_html(html, [], ["data-v"]) == (transformed, {})
    assert mark_html(html, ["r"], "y-render-id") == ([marked], [])


# Whether the probe % after a raw-text tag written "/>" is markup: svg or math still open.
@pytest.mark.parametrize("html, markup", [
    ("<svg><style/>%</style>", True),
    ("<svg><g><IMG src=a><title/>%</title></g></svg>", False),
    ("<svg><hr/><script/>%</script>", False),
    ("<math><br><textarea/>%</textarea>", False),
    ("<svg><math><svg><p><style/>%</style>", False),  # every svg and math ends at once
    ("<svg><g></BR ><style/>%</style>", False),
    ("<svg><font color=red><style/>%</style>", False),
    ("<svg><FONT Size><style/>%</style>", False),
    ("<svg><font class=color><style/>%", True),
    ("<svg><g></b><style/>%", True),  # only </p> and </br> among end tags
    ("<br><svg><style/>%</svg>", True),  # before svg a breakout ends nothing
    ("<svg><br><svg><style/>%</svg>", True),  # a later svg opens foreign content again
    # Inside svg browsers read the content of a raw-text name as markup.
    ("<svg><style><br></style><style/>%</style>", False),
    ("<svg><style><g a='<br>'></style><style/>%", True),
    # A tag in a comment counts, which browsers would not: in doubt raw text is hidden.
    ("<svg><style><!--<br>--></style><style/>%</style>", False),
    ("<style><br></style><svg><style/>%", True),
])
def test_breakout_tags_end_foreign_content(html, markup):
    html = html.replace("%", '<template y-render-id="k"></template>')
    track = {"track_added_attributes_for_tags_with_this_attribute": "y-render-id"}
    assert list(transform_html(html, [], ["data-v"], **track)[1]) == (["k"] if markup else [])
    assert [key for key, _, _ in mark_html(html, [], "y-render-id")[1]] == (["k"] if markup else [])


_BREAKOUT_NAMES = [
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
    "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
    "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
    "table", "tt", "u", "ul", "var"]

# Tags that end svg and math content or must not: (as written, as html5lib is given it,
# whether it ends them). The end tags </p> and </br> end them as start tags do; html5lib
# predates that rule, so it reads them as what the standard makes of them there, <p></p> and
# <br>. The <g> before an end tag gives it an element to close, as the transform requires; a
# table is closed at once, since html5lib loses the probe elements inside one.
_BREAKOUT_TAGS = [(tag, tag, True)
                  for k, name in enumerate(_BREAKOUT_NAMES)
                  for spelled in [[name, name.upper(), name.capitalize()][k % 3]]
                  for tag in [f"<{spelled}></{spelled}>" if name == "table" else f"<{spelled}>"]] + [
    ("<font color=red>", "<font color=red>", True), ("<FONT Face>", "<FONT Face>", True),
    ("<font a=1 size='2'/>", "<font a=1 size='2'/>", True), ("<br/>", "<br/>", True),
    ("<P/>", "<P/>", True), ("<g></p>", "<g><p></p>", True), ("<g></BR >", "<g><br>", True),
    ("<font>", "<font>", False), ("<font class=color>", "<font class=color>", False),
    ("<font/>", "<font/>", False), ("<a>", "<a>", False), ("<image>", "<image>", False),
    ("<brx>", "<brx>", False), ("<g></b>", "<g></b>", False), ("<g></span>", "<g></span>", False),
]

# Places as in _RAW_TEXT_PLACES, with ^ for the tag of _BREAKOUT_TAGS: inside svg or math
# before the raw-text element, after it, in the content of a raw-text name there (which
# browsers read as markup), and outside them. With whether the element stands in svg or math
# when the tag ends them, and when it does not.
_BREAKOUT_PLACES = [
    ("<svg>%^@%</svg>%", False, True), ("<svg><g>^%</g>@%</svg>%", False, True),
    ("<math>%<mrow>^@%</mrow></math>%", False, True), ("<svg><svg>^</svg>@%</svg>%", False, True),
    ("<svg><math>^@%</math></svg>%", False, True), ("<div><svg><g>^@%</g></svg>@%</div>%", False, True),
    ("<svg>@^%@%</svg>%", True, True), ("^<svg>@%</svg>%", True, True), ("<svg>%</svg>^@%", False, False),
    ("<svg><style>^</style>@%</svg>%", False, True),
    ("<math><mrow><textarea>^</textarea></mrow>@%</math>%", False, True),
]


def _breakout_cases():
    """(html, the html html5lib is given) for each tag of _BREAKOUT_TAGS in each place, with
    a raw-text element written "/>", and one written without where that opens raw text."""
    closing = [tag for tag, self_closing in _SLASHED_TAGS if self_closing]
    opening = [tag for tag, self_closing in _SLASHED_TAGS if not self_closing]
    k = 0
    for written, read, breaks_out in _BREAKOUT_TAGS:
        for place, foreign_after, foreign_else in _BREAKOUT_PLACES:
            foreign = foreign_after if breaks_out else foreign_else
            for tags in (closing, opening):
                if foreign and tags is opening:
                    continue
                k += 1
                name = _RAW_TEXT_NAMES[k % len(_RAW_TEXT_NAMES)]
                element = _raw_text_element(name, tags[k % len(tags)], k, foreign)
                html = _with_probes(place.replace("@", element))
                yield html.replace("^", written), html.replace("^", read)


def test_breakout_tags_end_foreign_content_as_html5lib_reads_it():
    # Which probes each reads as elements; whether they are root-level is the entries' own
    # count of open tags, which no breakout changes.
    html5lib = _html5lib()
    cases = list(_breakout_cases())
    assert len(cases) > 1000
    wrong = []
    for html, read in cases:
        expected = sorted(key for key, _ in _html5lib_probes(html5lib, read))
        track = {"track_added_attributes_for_tags_with_this_attribute": "ph"}
        try:
            transformed = sorted(transform_html(html, ["r"], [], **track)[1])
        except ValueError as error:
            transformed = str(error)
        marked = sorted(key for key, _, _ in mark_html(html, ["r"], "ph")[1])
        if not transformed == marked == expected:
            wrong.append(f"{html!r}: html5lib {expected}, transform {transformed}, mark {marked}")
    assert not wrong, f"{len(wrong)} of {len(cases)}:\n" + "\n".join(wrong[:10])


def test_transform_tracking():
    track = "track_added_attributes_for_tags_with_this_attribute"
    assert transform_html('<div data-id="1"></div>', [], [], **{track: "data-id"}) == (
        '<div data-id="1"></div>', {"1": []},
    )
    html, captured = transform_html(
        '<i data-id="a"></i><b data-id=\'b\'></b><p><i data-id="a"></i></p>',
        ("r",), ("x",), **{track: "data-id"},
    )
    assert captured == {"a": ["x"], "b": ["r", "x"]}
    assert list(captured) == ["a", "b"]
    assert transform_html('<i data-id=v data-id="w">', [], [], **{track: "data-id"})[1] == {}
    assert transform_html('<i data-id="a&amp;b">', [], [], **{track: "data-id"})[1] == {
        "a&amp;b": [],
    }
    assert transform_html('<i data-id="1">', [], [], **{track: None}) == ('<i data-id="1">', {})


def test_transform_tracked_lists_are_fresh():
    track = "track_added_attributes_for_tags_with_this_attribute"
    roots, alls = ["r"], ["x"]
    _, captured = transform_html(
        '<i id="a"></i><i id="caf\u00e9"></i><i id="a"></i>', roots, alls, **{track: "id"})
    assert captured == {"a": ["r", "x"], "caf\u00e9": ["r", "x"]}
    assert captured["a"] is not captured["caf\u00e9"]
    captured["a"].append("y")
    assert captured["caf\u00e9"] == ["r", "x"] and roots == ["r"] and alls == ["x"]


@pytest.mark.parametrize("count", [1, 3000, 1, 150_000, 0, 2])
def test_results_of_any_size_one_call_after_another(count):
    # The output storage is kept between calls and given back past a few MiB: results of
    # growing and shrinking sizes, ASCII or not, stay whole.
    for text in ("t", "\u00e9"):
        html = f'<p id="k">{text}</p>' * count
        out, captured = transform_html(html, ["r"], ["x"])
        assert out == f'<p id="k" r="" x="">{text}</p>' * count and captured == {}
        segments, placeholders = mark_html(html + '<template ph="1"></template>', ["r"], "ph")
        assert segments == [f'<p id="k" r="">{text}</p>' * count, ""]
        assert placeholders == [("1", '<template ph="1" r=""></template>', ["r"])]


def _names(letter, count, length):
    return [letter * length + str(i) for i in range(count)]


def _added(names):
    return "".join(f' {name}=""' for name in names)


def test_output_storage_is_sized_from_what_is_written():
    # Every '<' here could start a tag that takes a long list of names, and almost none does:
    # a storage sized for all of them would be some 100 GB for a 4 MB result.
    names = _names("a", 100, 1000)
    html = "x<y " * 10**6  # one start tag <y whose attributes run to the end
    assert mark_html(html, names, "y") == ([html[:-1] + _added(names) + " "], [])
    html = "x < y " * 10**6
    assert transform_html(html, names, _names("b", 100, 1000)) == (html, {})
    html = "<script>" + "a<b;" * 10**6 + "</script>"
    out, _ = transform_html(html, names, [])
    assert out == "<script" + _added(names) + html[7:]


@pytest.mark.parametrize("tags, spaced, text, length", [(4, 50000, "t", 5000),
                                                      (8, 20000, "\u00e9", 2500)])
def test_output_storage_grows_past_its_first_size(tags, spaced, text, length):
    # Tags whose names outweigh twice the text, among many '<' that start none: the names
    # times the '<'s pass 4 * 10**10 bytes, and the text outgrows the storage it started with.
    names = _names("n", 100, length)
    html = ("<br>" + f"{text} < " * spaced) * tags
    expected = ("<br" + _added(names) + ">" + f"{text} < " * spaced) * tags
    assert mark_html(html, names, "y") == ([expected], [])
    out, _ = transform_html(html, [], names)
    assert out == expected.replace(">", "/>")


# The nested call's names outgrow the storage it starts with, or not.
@pytest.mark.parametrize("nested_names", [["q"], _names("q", 20, 500)])
def test_calls_made_by_a_collection_while_the_result_is_built(nested_names):
    # A collection (and whatever its callbacks run) can start at any object the call makes;
    # a call made from there must not disturb the one under way.
    import gc

    html = "".join(f'<p>{i}</p><template ph="{i}"></template>' for i in range(20))
    expected = mark_html(html, ["r"], "ph")
    nested_html = "<i>" + "x" * len(html) + "</i>"
    nested_expected = mark_html(nested_html, nested_names, "ph")
    nested = []

    def callback(phase, info):
        if phase == "start" and len(nested) < 200:
            nested.append(mark_html(nested_html, nested_names, "ph"))

    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1)
    try:
        got = mark_html(html, ["r"], "ph")
    finally:
        gc.callbacks.remove(callback)
        gc.set_threshold(*threshold)
    assert nested and got == expected
    assert all(result == nested_expected for result in nested)


@pytest.mark.parametrize(
    "html, check, message",
    [
        ("<p></p></p>", False,
         "ill-formed document: close tag `</p>` does not match any open tag"),
        ("<div></span>", True,
         "ill-formed document: expected `</div>`, but `</span>` was found"),
        ("<div><br></div>", True,
         "ill-formed document: expected `</br>`, but `</div>` was found"),
        ('<div attr="a', False,
         "syntax error: tag not closed: `>` not found before end of input"),
        ("<!x>", False, "syntax error: unknown or missed symbol in markup"),
        ("<?pi", False,
         "syntax error: processing instruction or xml declaration not closed: "
         "`?>` not found before end of input"),
        ("<!-- a", False, "syntax error: comment not closed: `-->` not found before end of input"),
        ("<!DOCTYPE html", False,
         "syntax error: DOCTYPE not closed: `>` not found before end of input"),
        ("<![CDATA[x", False,
         "syntax error: CDATA not closed: `]]>` not found before end of input"),
        ("<!DOCTYPE>", False,
         "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"),
    ],
)
def test_transform_malformed_raises(html, check, message):
    with pytest.raises(ValueError) as info:
        transform_html(html, ["r"], ["x"], check_end_names=check)
    assert str(info.value) == message


def test_transform_end_names_unchecked_by_default():
    assert transform_html("<div></span>", [], [])[0] == "<div></span>"
    assert transform_html("<div><br></div>", [], [], check_end_names=None)[0] == (
        "<div><br/></div>"
    )


def test_transform_refuses_names_no_attribute_can_have():
    with pytest.raises(ValueError, match="^invalid attribute name in all_attributes: "):
        transform_html("<p>", [], ['a="" onclick="x'])
    with pytest.raises(ValueError, match="^invalid attribute name in root_attributes: "):
        transform_html("<p>", ["a>"], [])


def test_transform_argument_types():
    with pytest.raises(TypeError, match="argument 'html'"):
        transform_html(None, [], [])
    with pytest.raises(TypeError, match="argument 'root_attributes'"):
        transform_html("<p>", "r", [])
    with pytest.raises(TypeError, match="argument 'all_attributes'"):
        transform_html("<p>", [], "x")
    with pytest.raises(TypeError, match="argument 'check_end_names'"):
        transform_html("<p>", [], [], check_end_names="yes")
    with pytest.raises(
        TypeError, match="argument 'track_added_attributes_for_tags_with_this_attribute'"
    ):
        transform_html("<p>", [], [], track_added_attributes_for_tags_with_this_attribute=1)
    with pytest.raises(TypeError):
        transform_html("<p>", [], [], True)
