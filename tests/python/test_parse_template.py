"""parse_template: texts, comments, tags, raw blocks, text containers, expressions,
positions, language names and failures with their diagnostics."""

import pytest
from small_stack import run_on_small_stack

from velto_core._rust import template_parser as tp

parse = tp.parse_template


def tok(t):
    return (t.content, t.start_index, t.end_index, tuple(t.line_col))


def inner(element):
    return element._0


def fails(source, kind=SyntaxError, **kwargs):
    with pytest.raises(kind) as info:
        parse(source, **kwargs)
    exc = info.value
    assert type(exc) is kind
    d = exc.diagnostic
    assert str(exc) == d.message
    assert exc.args == (d.message,)
    return exc


def text_of(exc):
    """The message of a positioned error: the last line of the rendering."""
    last = str(exc).split("\n")[-1]
    return last.split(" = ", 1)[1]


def span(exc):
    d = exc.diagnostic
    return (d.start_index, d.end_index, d.start_line, d.start_column, d.end_line, d.end_column)


# ---- empty input, languages, rules -------------------------------------------------------


@pytest.mark.parametrize("lang", [None, "python", "php", "js", "javascript", "go", "rust"])
def test_empty_template_for_every_language(lang):
    t = parse("", lang=lang, user_rules={})
    assert (t.elements, t.comments, t.used_variables, t.slots) == ([], [], [], [])


def test_same_input_gives_equal_results():
    src = '<div y-if="a">{{ b }}<y-for each="x in xs">{{ x }}</y-for></div>'
    assert parse(src) == parse(src) == parse(src, lang="python") == parse(src, user_rules={})


@pytest.mark.parametrize("lang", ["php", "js", "javascript", "go", "rust"])
def test_template_without_expressions_parses_in_every_language(lang):
    src = '<div class="a"><!-- c --><p>text</p>{# note #}<br></div>'
    assert parse(src, lang=lang) == parse(src)


@pytest.mark.parametrize(
    "lang, message",
    [
        ("php", "PHP expression parsing is not yet implemented"),
        ("js", "JavaScript/TypeScript expression parsing is not yet implemented"),
        ("javascript", "JavaScript/TypeScript expression parsing is not yet implemented"),
        (
            "go",
            "Go expression parsing is not yet implemented. Expressions use Expr or CEL-Go "
            "syntax, not raw Go code.",
        ),
        (
            "rust",
            "Rust expression parsing is not yet implemented. Expressions use CEL-Rust, "
            "fasteval, or evalexpr syntax, not raw Rust code.",
        ),
    ],
)
def test_other_languages_refuse_expressions(lang, message):
    exc = fails("ab{{ x }}", lang=lang)
    assert text_of(exc) == "Failed to parse expression: " + message
    # The span of the expression inside the braces.
    assert span(exc)[:2] == (5, 7)


@pytest.mark.parametrize(
    "lang, message",
    [
        ("php", "PHP foreach loop variable extraction is not yet implemented"),
        ("js", "JavaScript for-loop variable extraction is not yet implemented"),
        (
            "go",
            "Go for-loop variable extraction is not yet implemented. Expressions use Expr or "
            "CEL-Go syntax, not raw Go code.",
        ),
        (
            "rust",
            "Rust for-loop variable extraction is not yet implemented. Expressions use CEL-Rust, "
            "fasteval, or evalexpr syntax, not raw Rust code.",
        ),
    ],
)
def test_other_languages_refuse_loop_clauses(lang, message):
    exc = fails('<y-for each="x in xs"></y-for>', lang=lang)
    assert text_of(exc) == "Failed to parse 'each' attribute: " + message
    assert span(exc)[:2] == (13, 20)


@pytest.mark.parametrize("lang", ["php", "js", "go", "rust"])
@pytest.mark.parametrize("value", ["x in xs", "x, *y in xs", "q in qs for context in xs"])
def test_other_languages_refuse_a_loop_attribute_as_an_expression(lang, value):
    # The attribute is read as an expression first, and that back end reads none.
    exc = fails(f'<li y-for="{value}">a</li>', lang=lang)
    assert text_of(exc).startswith("Failed to parse expression: "), text_of(exc)
    assert span(exc)[:2] == (11, 11 + len(value))


def test_php_condition_fails_with_the_back_end_message():
    exc = fails('<y-if cond="x"></y-if>', lang="php")
    assert text_of(exc) == "Failed to parse expression: PHP expression parsing is not yet implemented"


@pytest.mark.parametrize("name", ["Python", "py", "", " js", "python "])
def test_unknown_language(name):
    with pytest.raises(ValueError) as info:
        parse("x", lang=name)
    assert str(info.value) == f"Unknown language: '{name}'. Supported: python, js, php, go, rust"
    assert not hasattr(info.value, "diagnostic")


def test_argument_types():
    with pytest.raises(TypeError) as info:
        parse(b"x")
    assert str(info.value).startswith("argument 'input': ")
    with pytest.raises(TypeError) as info:
        parse("x", lang=3)
    assert str(info.value).startswith("argument 'lang': ")
    with pytest.raises(TypeError) as info:
        parse("x", user_rules={"my-tag": 1})
    assert str(info.value).startswith("argument 'user_rules': ")
    with pytest.raises(TypeError) as info:
        parse("x", user_rules={1: 1})
    assert str(info.value).startswith("argument 'user_rules': ")
    # A wrongly typed user_rules is reported before an unknown language.
    with pytest.raises(TypeError) as info:
        parse("x", lang="xx", user_rules=[])
    assert str(info.value).startswith("argument 'user_rules': ")
    with pytest.raises(TypeError):
        parse()
    with pytest.raises(TypeError):
        parse("x", None, None, None)
    with pytest.raises(TypeError):
        parse("x", other=1)


def test_keywords_and_none_arguments():
    assert parse(input="{{ a }}", lang=None, user_rules=None) == parse("{{ a }}")


def test_lone_surrogate_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        parse("\ud800")


def test_docstring_and_signature():
    assert parse.__text_signature__ == "(input, lang=None, user_rules=None)"
    assert parse.__doc__.startswith("Parse a Velto template string into a Template AST.")
    assert parse.__doc__.endswith(
        "- ValueError: If an unknown language is specified or a semantic error occurs.")
    assert parse.__module__ == "template_parser"


# ---- texts, comments, positions -------------------------------------------------------------


def test_text_directive_and_processing_instruction():
    t = parse('<!DOCTYPE html><?xml version="1.0"?>plain')
    assert [tok(inner(e).token)[0] for e in t.elements] == [
        "<!DOCTYPE html>",
        '<?xml version="1.0"?>',
        "plain",
    ]
    assert all(isinstance(e, tp.TemplateElement.Text) for e in t.elements)


def test_html_comment_is_text_and_comment():
    t = parse("<!-- a -->")
    (e,) = t.elements
    assert isinstance(e, tp.TemplateElement.Text)
    assert tok(inner(e).token) == ("<!-- a -->", 0, 10, (1, 1))
    (c,) = t.comments
    assert tok(c.token) == ("<!-- a -->", 0, 10, (1, 1))
    assert tok(c.value) == (" a ", 4, 7, (1, 5))


def test_template_comments():
    t = parse("x{##}y{# a\nb #}")
    assert [tok(inner(e).token)[0] for e in t.elements] == ["x", "y"]
    first, second = t.comments
    assert tok(first.token) == ("{##}", 1, 5, (1, 2))
    assert tok(first.value) == ("", 3, 3, (1, 4))
    assert tok(second.token) == ("{# a\nb #}", 6, 15, (1, 7))
    assert tok(second.value) == (" a\nb ", 8, 13, (1, 9))


def test_comment_opening_line_break():
    t = parse("ab{#\nx#}")
    (c,) = t.comments
    assert tok(c.value) == ("\nx", 4, 6, (1, 5))


def test_comment_inside_div_body_is_lifted():
    t = parse("<div>{# a #}</div>")
    (node,) = [inner(e) for e in t.elements]
    assert node.body.elements == []
    assert [c.value.content for c in t.comments] == [" a "]


def test_comment_order_lifted_before_html_comments():
    t = parse("{{ x }}<div>{# c #}<!-- h --></div>")
    assert [c.token.content for c in t.comments] == ["{# c #}", "<!-- h -->"]


@pytest.mark.parametrize(
    "source, expected",
    [
        ("a\r\n{{ b }}", ("{{ b }}", 3, 10, (2, 1))),  # only "\n" ends a line
        ("a\r{{ b }}", ("{{ b }}", 2, 9, (1, 3))),
        ("\u00e9{{ b }}", ("{{ b }}", 2, 9, (1, 2))),  # columns count characters
        ("x\n\n  {{ b }}", ("{{ b }}", 5, 12, (3, 3))),
    ],
)
def test_token_positions(source, expected):
    (_, e) = parse(source).elements
    assert tok(inner(e).token) == expected


# ---- expressions ----------------------------------------------------------------------------


def test_expression_token_value_and_variables():
    (e,) = parse("{{ user.name }}").elements
    expr = inner(e)
    assert isinstance(e, tp.TemplateElement.Expr)
    assert tok(expr.token) == ("{{ user.name }}", 0, 15, (1, 1))
    assert tok(expr.value) == ("user.name ", 3, 13, (1, 4))
    assert [tok(v) for v in expr.used_variables] == [("user", 3, 7, (1, 4))]
    assert expr.comments == []
    assert [tok(v) for v in parse("{{ user.name }}").used_variables] == [("user", 3, 7, (1, 4))]


def test_expression_positions_move_onto_the_template():
    t = parse("\n\n      {{ a + b }}")
    (_, e) = t.elements
    assert [tok(v) for v in inner(e).used_variables] == [("a", 11, 12, (3, 10)), ("b", 15, 16, (3, 14))]
    t = parse("\n\n      {{ a +\n  b }}")
    (_, e) = t.elements
    assert [tok(v) for v in inner(e).used_variables] == [("a", 11, 12, (3, 10)), ("b", 17, 18, (4, 3))]


def test_expression_comment_and_walrus():
    (e,) = parse("{{ x  # note\n}}").elements
    (c,) = inner(e).comments
    assert tok(c.token) == ("# note", 6, 12, (1, 7))
    assert tok(c.value) == (" note", 7, 12, (1, 8))
    assert [v.content for v in parse("{{ (x := 1) }}").used_variables] == []
    assert [v.content for v in parse("{{ (x := 1) + y }}").used_variables] == ["y"]


def test_repeated_variables_are_kept():
    t = parse("{{ a }}{{ a }}")
    assert [tok(v) for v in t.used_variables] == [("a", 3, 4, (1, 4)), ("a", 10, 11, (1, 11))]


@pytest.mark.parametrize(
    "source, prefix",
    [
        ("{{ foo( }}", "Failed to parse expression: Parse error: "),
        ("{{ 1 + }}", "Failed to parse expression: Parse error: "),
        ("{{ await x }}", "Failed to parse expression: Validation Error: "),
    ],
)
def test_rejected_expressions_are_syntax_errors(source, prefix):
    exc = fails(source)
    assert exc.diagnostic.code == "velto.parse.syntax"
    assert text_of(exc).startswith(prefix)
    assert exc.diagnostic.start_index == 3


def _exponent_templates(n):
    exponents = "x**" * (n - 1) + "x"
    return ["{{ " + exponents + " }}", '<y-if cond="' + exponents + '">a</y-if>',
            '<y-for each="i in ' + exponents + '">{{ i }}</y-for>',
            '<y-for each="i in y if ' + exponents + '">{{ i }}</y-for>']


@pytest.mark.parametrize("source", _exponent_templates(2000))
def test_long_exponent_chains_parse_on_a_small_stack(source):
    result = run_on_small_stack(lambda: parse(source))
    assert isinstance(result, tp.Template), result
    assert [v.content for v in result.used_variables][:2] in (["x", "x"], ["y", "x"])


@pytest.mark.parametrize("source", _exponent_templates(3500))
def test_exponent_chains_deeper_than_python_compiles_are_refused_on_a_small_stack(source):
    # Every operator is one level of the rewritten text (see test_safe_eval.py).
    result = run_on_small_stack(lambda: parse(source))
    assert isinstance(result, SyntaxError), result
    assert text_of(result).endswith(
        "SyntaxError: maximum recursion depth exceeded during compilation")


# ---- tags -------------------------------------------------------------------------------------


def test_nested_elements_and_end_tag_case():
    t = parse("<div><p>a</p></DIV>")
    (div,) = [inner(e) for e in t.elements]
    assert isinstance(div, tp.Node.WithBody)
    assert tok(div.start_tag.token) == ("<div>", 0, 5, (1, 1))
    assert tok(div.start_tag.name) == ("div", 1, 4, (1, 2))
    assert tok(div.end_tag.token) == ("</DIV>", 13, 19, (1, 14))
    (p,) = [inner(e) for e in div.body.elements]
    assert tok(p.end_tag.name) == ("p", 11, 12, (1, 12))


def test_void_elements():
    t = parse('<br><img src="a"><BR><br/>')
    nodes = [inner(e) for e in t.elements]
    assert all(isinstance(n, tp.Node.SelfClosing) for n in nodes)
    assert [n.start_tag.is_self_closing for n in nodes] == [False, False, False, True]


@pytest.mark.parametrize(
    "source, message, where",
    [
        ("<div><span></div>", "Mismatched tags: expected closing tag '</span>', found '</div>'",
         (11, 17)),
        ("</p>", "Unexpected closing tag '</p>': no matching opening tag", (0, 4)),
        ("<br></br>", "Unexpected closing tag '</br>': no matching opening tag", (4, 9)),
        ("<div><span>", "Unclosed tag <span>: expected </span> before end of template", (5, 11)),
        # Only ASCII letters fold: Ä and ä differ.
        ("<a\u00c4></a\u00e4>",
         "Mismatched tags: expected closing tag '</a\u00c4>', found '</a\u00e4>'", (5, 11)),
        ("<y-raw/>", "Tag name 'y-raw' is reserved and cannot be used as a regular HTML tag. "
         "Use the special syntax instead.", (1, 6)),
        ("</y-raw>", "Tag name 'y-raw' is reserved and cannot be used as a regular HTML tag. "
         "Use the special syntax instead.", (2, 7)),
        ("<y-raw>x", "Tag name 'y-raw' is reserved and cannot be used as a regular HTML tag. "
         "Use the special syntax instead.", (1, 6)),
        ('<div></div class="x">', "html_end_tag must not contain any attributes", (11, 20)),
        ('<y-raw>x</y-raw a>', "html_raw_end_tag must not contain any attributes", (16, 17)),
        ('<title>x</title a="1">', "html_title_end_tag must not contain any attributes",
         (16, 21)),
    ],
)
def test_tag_errors(source, message, where):
    exc = fails(source)
    assert text_of(exc) == message
    assert span(exc)[:2] == where


def test_rendered_message_of_a_positioned_error():
    exc = fails("</p>")
    assert str(exc) == (
        "Parse error:  --> 1:1\n"
        "  |\n"
        "1 | </p>\n"
        "  | ^--^\n"
        "  |\n"
        "  = Unexpected closing tag '</p>': no matching opening tag"
    )
    assert span(exc) == (0, 4, 1, 1, 1, 5)


def test_upper_case_raw_name_is_an_ordinary_tag():
    # Not the reserved-name error: the tag is refused later, for its upper-case prefix.
    exc = fails("<Y-Raw/>")
    assert str(exc).endswith(
        "= Velto component tag prefixes are lowercase. Write '<y-Raw>' instead of '<Y-Raw>'."
    )


def test_comments_inside_tags():
    t = parse('<div {# note #} class="a"></div {# end #}>')
    (div,) = [inner(e) for e in t.elements]
    assert [a.key.content for a in div.start_tag.attrs] == ["class"]
    assert [c.value.content for c in div.start_tag.comments] == [" note "]
    assert [c.value.content for c in div.end_tag.comments] == [" end "]
    # The node lists body, end-tag and start-tag comments; the template holds them all.
    assert [c.value.content for c in div.comments] == [" end ", " note "]
    assert [c.value.content for c in t.comments] == [" end ", " note "]


def body_lists(t, path="root"):
    """(path, comment values, slot names) of the template and of every body in it, in order."""
    out = [(path, [c.value.content for c in t.comments], [s.token.content for s in t.slots])]
    for e in t.elements:
        n = inner(e)
        if isinstance(n, tp.Node.WithBody):
            out += body_lists(n.body, path + "/" + n.start_tag.name.content)
    return out


# Each body lists the comments and slots of every depth: a closed body's stay in order in
# every enclosing list, after what came before them and before what follows.
@pytest.mark.parametrize(
    "source, expected",
    [
        pytest.param(
            '<a {# s1 #}><!--h1--><b y-x="v # e1"><!--h2-->{{ w # e2 }}</b {# t1 #}>'
            "<textarea {# s2 #}>{{ q # e3 }}{# c3 #}</textarea {# t2 #}><!--h3--></a {# t3 #}>"
            "<!--h4-->",
            [
                ("root", ["h1", "h2", " e2 ", " t1 ", " e1", " e3 ", " c3 ", " t2 ", " s2 ", "h3",
                          " t3 ", " s1 ", "h4"], []),
                ("root/a", ["h1", "h2", " e2 ", " t1 ", " e1", " e3 ", " c3 ", " t2 ", " s2 ",
                            "h3"], []),
                ("root/a/b", ["h2", " e2 "], []),
                ("root/a/textarea", [" e3 ", " c3 "], []),
            ],
            id="comments-of-bodies-tags-and-text-containers",
        ),
        pytest.param(
            "<div><y-raw {# r1 #}>x</y-raw {# r2 #}><p><span {# s #}/><br {# v #}>{{ a # e }}</p>"
            "</div>",
            [
                ("root", [" r2 ", " r1 ", " s ", " v ", " e "], []),
                ("root/div", [" r2 ", " r1 ", " s ", " v ", " e "], []),
                ("root/div/y-raw", [], []),
                ("root/div/p", [" s ", " v ", " e "], []),
            ],
            id="comments-of-raw-self-closing-and-void-tags",
        ),
        pytest.param(
            '<div><y-slot name="x"><y-slot name="y"/></y-slot>'
            '<p y-c="<><y-slot name=\'z\'/></>"><y-slot name="w"/></p></div><y-slot name="v"/>',
            [
                ("root", [], ["x", "y", "z", "w", "v"]),
                ("root/div", [], ["x", "y", "z", "w"]),
                ("root/div/y-slot", [], ["y"]),
                ("root/div/p", [], ["w"]),
            ],
            id="a-node-slots-come-before-its-body-slots",
        ),
        pytest.param(
            '<y-slot name="o"><i><y-slot name="m"/></i><y-slot name="n"/></y-slot>',
            [
                ("root", [], ["o", "m", "n"]),
                ("root/y-slot", [], ["m", "n"]),
                ("root/y-slot/i", [], ["m"]),
            ],
            id="slots-three-deep",
        ),
    ],
)
def test_bodies_list_the_comments_and_slots_of_every_depth(source, expected):
    assert body_lists(parse(source)) == expected


def test_raw_block():
    t = parse("<y-raw>{{ x }}<b></y-raw>")
    (raw,) = [inner(e) for e in t.elements]
    assert isinstance(raw, tp.Node.WithBody)
    assert raw.start_tag.name.content == "y-raw"
    (body,) = [inner(e) for e in raw.body.elements]
    assert tok(body.token) == ("{{ x }}<b>", 7, 17, (1, 8))
    assert t.used_variables == []


def test_raw_block_tag_comments_reach_the_template():
    t = parse("<div><y-raw {# a #}>x</y-raw {# b #}></div>")
    assert sorted(c.value.content for c in t.comments) == [" a ", " b "]
    assert sorted(c.value.content for c in parse("<y-raw {# a #}>x</y-raw>").comments) == [" a "]


def test_text_containers():
    t = parse("<script>if (a < b) { {{ x }} }{# c #}</script><title>T {{ y }}</TITLE>")
    script, title = [inner(e) for e in t.elements]
    assert [type(e).__name__ for e in script.body.elements] == [
        "TemplateElement_Text", "TemplateElement_Expr", "TemplateElement_Text"]
    assert inner(script.body.elements[0]).token.content == "if (a < b) { "
    assert [c.value.content for c in t.comments] == [" c "]
    assert [v.content for v in t.used_variables] == ["x", "y"]
    assert title.end_tag.name.content == "TITLE"


def test_nested_template_positions_are_absolute():
    src = "\n\n<y-Card  y-header='<>Hi {{ name }}\n  {{ other }}</>'/>"
    card = inner(parse(src).elements[-1])
    (attr,) = card.start_tag.attrs
    assert int(attr.kind) == 2
    # The fragment body starts at byte 23, line 3, column 22.
    assert [tok(v) for v in attr.used_variables] == [
        ("name", 29, 33, (3, 28)),
        ("other", 42, 47, (4, 6)),
    ]
    exc = fails("\n\n<y-Card  y-header='<>Hi {{ name( }}</>'/>")
    assert span(exc)[:4] == (29, 35, 3, 28)


def test_deep_nesting_is_a_positioned_error():
    src = "<div>" * 100000
    exc = fails(src)
    assert exc.diagnostic.code == "velto.parse.syntax"
    assert exc.diagnostic.start_index == 500 * 5
    # Just below the limit is fine, and every pass over the tree copes with it.
    ok = "<div>" * 499 + "{{ x }}" + "</div>" * 499
    t = parse(ok)
    assert [v.content for v in t.used_variables] == ["x"]


# ---- diagnostics ------------------------------------------------------------------------------


def test_grammar_failure_diagnostic():
    exc = fails("<div")
    d = exc.diagnostic
    assert d.code == "velto.parse.syntax"
    assert d.start_index == d.end_index
    assert (d.start_line, d.start_column) == (d.end_line, d.end_column)
    assert str(exc).startswith("Parse error: ")
    assert "Failed to parse template: " in str(exc)


def test_crlf_counts_as_one_line_break_in_diagnostics():
    exc = fails("a\r\n</p>")
    assert span(exc) == (3, 7, 2, 1, 2, 5)
    exc = fails("a\r</p>")
    assert span(exc)[2:4] == (1, 3)
    exc = fails("\u00e9</p>")
    assert span(exc)[:4] == (2, 6, 1, 2)


def test_diagnostic_class():
    d = fails("</p>").diagnostic
    assert repr(d) == (
        'ParseDiagnostic(code="velto.parse.syntax", start_index=Some(0), end_index=Some(4), '
        "start_line=Some(1), start_column=Some(1), end_line=Some(1), end_column=Some(5))"
    )
    assert type(d) is tp.ParseDiagnostic
    with pytest.raises(AttributeError):
        d.code = "x"
    with pytest.raises(TypeError):
        tp.ParseDiagnostic()
    assert tp.ParseDiagnostic.__doc__.startswith(
        "Machine-readable details for one template parse failure.\n\n"
        "Indices are half-open UTF-8 byte offsets in the complete template source.\n")
    assert tp.ParseDiagnostic.code.__doc__ == "Stable identifier for the broad failure category."
    assert [n for n in ("code", "message", "start_index", "end_index", "start_line",
                        "start_column", "end_line", "end_column") if hasattr(d, n)] == [
        "code", "message", "start_index", "end_index", "start_line", "start_column",
        "end_line", "end_column"]


@pytest.mark.parametrize(
    "source",
    [
        "{{ " + "(" * 100000 + "x" + ")" * 100000 + " }}",
        "{{ " + "[" * 100000 + " }}",
        "{{ " + "{" * 100000 + " }}",
        "<p y-x='" + "(" * 100000 + "'></p>",
        '<y-for each="x in ' + "(" * 100000 + '"></y-for>',
    ],
)
def test_deep_expressions_are_errors_not_crashes(source):
    with pytest.raises(SyntaxError) as info:
        parse(source)
    assert info.value.diagnostic.code == "velto.parse.syntax"


def test_templates_nested_in_attribute_values():
    src = "<y-A y-x='<y-B y-y=\"<b>{{ v }}</b>\"/>'/>"
    t = parse(src)
    (outer,) = t.elements[0]._0.start_tag.attrs
    assert [(v.content, v.start_index) for v in outer.used_variables] == [("v", src.index("v }}"))]
    assert [v.content for v in t.used_variables] == ["v"]


_PIECES = [
    "<div>", "</div>", '<y-for each="x in xs">', "</y-for>", "{{ x }}", "{{ ", " }}", "{#", "#}",
    "<!--", "-->", "<y-raw>", "</y-raw>", "<script>", "</script>", '<y-fill data="{ a, **r }">',
    "</y-fill>", "<y-Card>", "</y-Card>", ' y-if="a"', "<p y-x='<b>{{ q }}</b>'>", "</p>", "<br>",
    "<img/>", '"', "'", "<", ">", "/", "=", "\u00e9", "\r\n", "\n", '<y-slot name="s"/>',
    '#y-key="k"', "<>", "</>", 'y-b="<>{{ z }}</>"', "<title>", "</title>", "{{ (a := 1) }}",
    "\x00", "\ufb01", '<y-if cond="c">', "</y-if>", " ", "text",
]


def test_random_inputs_parse_or_fail_with_positions_inside_the_text():
    import random

    rng = random.Random(20261215)
    for _ in range(3000):
        src = "".join(rng.choice(_PIECES) for _ in range(rng.randint(0, 25)))
        try:
            t = parse(src)
        except (SyntaxError, ValueError) as exc:
            d = exc.diagnostic
            assert str(exc) == d.message
            if isinstance(exc, SyntaxError):
                assert d.start_index <= d.end_index <= len(src.encode()), (src, d)
            else:
                assert d.start_index is None
        else:
            for e in t.elements:
                tok = e._0.token if not isinstance(e, tp.TemplateElement.Node) else e._0.start_tag.token
                assert src.encode()[tok.start_index:tok.end_index] == tok.content.encode()


# ---- loop variables are the binders of the runtime's comprehension -----------------------

_RESERVED = ["context", "source", "variable", "call", "attribute", "subscript", "slice",
             "assign", "format", "template", "interpolation"]


def _binder_message(name):
    if name == "__debug__":
        return f"Validation Error: Built-in constant cannot be bound: '{name}'"
    return f"Validation Error: Reserved name cannot be bound: '{name}'"


@pytest.mark.parametrize("source, written, name", [
    ('<ul><li y-for="format in formats">{{ format.upper() }}</li></ul>', "format", "format"),
    ('<y-for each="format in formats">x</y-for>', "format", "format"),
    ('<y-for each="x in xs for format in x">x</y-for>', "format", "format"),
    ('<p y-for="(x, source) in pairs">x</p>', "source", "source"),
    ('<y-for each="(a, source) in pairs">x</y-for>', "source", "source"),
    ('<y-for each="a, (b, call) in pairs">x</y-for>', "call", "call"),
    ('<y-for each="k, template in d.items() if template">x</y-for>', "template", "template"),
    ('<y-for each="\uff46ormat in xs">x</y-for>', "\uff46ormat", "format"),
    ('<y-for each="x in xs if x for \uff53lice in x">x</y-for>', "\uff53lice", "slice"),
    ('<y-for each="__debug__ in xs">x</y-for>', "__debug__", "__debug__"),
    ('<p y-for="__debug__ in xs">x</p>', "__debug__", "__debug__"),
    # The walk reports the last refused target.
    ('<y-for each="context, variable in xs">x</y-for>', "variable", "variable"),
    ('<y-for each="x in y">\n  <y-for each="subscript in x">{{ subscript }}</y-for>\n</y-for>',
     "subscript", "subscript"),
] + [(f'<y-for each="{n} in xs">x</y-for>', n, n) for n in _RESERVED])
def test_loop_variables_with_reserved_names_are_refused_at_the_variable(source, written, name):
    exc = fails(source)
    message = "Failed to parse 'each' attribute: " + _binder_message(name)
    assert text_of(exc) == message
    d = exc.diagnostic
    encoded = source.encode()
    assert encoded[d.start_index:d.end_index].decode() == written
    # As the runtime would find it, but at parse time and with a place.
    with pytest.raises(SyntaxError) as info:
        from velto_core._rust import safe_eval
        safe_eval.safe_eval(f"[({name},) for {name} in xs]")
    assert info.value.args == (_binder_message(name),)


def test_names_beside_the_reserved_ones_stay_loop_variables():
    for name in ("formats", "formatter", "Format", "source_", "_call", "template2", "debug",
                 "__debug", "contexts", "variables"):
        template = parse(f'<y-for each="{name} in xs">{{{{ {name} }}}}</y-for>')
        assert [v.content for v in template.used_variables] == ["xs"]


def _generated_headers(count, seed):
    """Loop headers: targets among ordinary and reserved names (also in other NFKC
    spellings, or with a letter that CPython 3.10 does not read), tuples with a starred name or
    two, several clauses, filters, comments at the ends of clauses, and iterables and filters
    that hold assignment expressions."""
    import random
    r = random.Random(seed)
    ordinary = ["x", "y", "k", "v", "row", "item", "formats", "sources", "i", "j", "n", "m"]
    unusual = _RESERVED + ["__debug__", "\uff46ormat", "\uff53ource", "\uff56ariable",
                           "a\u0870"]
    iterables = ["xs", "d.items()", "f(a)", "row.kids", "(w := xs)", "[q for q in qs]",
                 "[q for q in (w := qs)]", "range(3)", "(lambda: (w := 1))()", "f'{a}'",
                 "[(w := q) for q in qs]"]
    conditions = ["x", "v > 0", "(w := x)", "(x := 1)", "(item := 0)", "not k", "f(v)"]
    headers = []
    for _ in range(count):
        used = []
        clauses = []
        for i in range(r.randint(1, 3)):
            width = r.choice([1, 1, 1, 2, 3])
            targets = [r.choice([n for n in r.choice([ordinary, ordinary, ordinary, unusual])
                                 if n not in used])]
            while len(targets) < width:
                name = r.choice(ordinary)
                if name not in used and name not in targets:
                    targets.append(name)
            used += targets
            written = list(targets)
            roll = r.random()
            for _ in range(2 if roll < 0.05 else 1 if roll < 0.3 else 0):  # two are refused
                k = r.randrange(width)
                written[k] = "*" + written[k].lstrip("*")
            target = ", ".join(written)
            if (width > 1 and r.random() < 0.4) or (width == 1 and written[0][0] == "*"
                                                    and r.random() < 0.5):
                target = "(" + target + ("," if width == 1 else "") + ")"
            clause = f"{target} in {r.choice(iterables)}"
            if r.random() < 0.3:
                clause += " if " + r.choice(conditions)
            if r.random() < 0.2:
                clause += "  # note"
            clauses.append(clause)
        header = clauses[0]
        for clause in clauses[1:]:
            header += ("\nfor " if "#" in header.rsplit("\n", 1)[-1] else " for ") + clause
        headers.append((header, used))
    return headers


def test_every_loop_header_the_parser_accepts_runs_as_the_runtime_runs_it():
    from velto_core._rust import safe_eval
    accepted = refused = 0
    for header, targets in _generated_headers(3000, 60):
        for source in (f'<y-for each="{header}">x</y-for>', f'<p y-for="{header}">x</p>'):
            if " if " in header and source.startswith("<p"):
                continue  # the attribute form takes no filter
            # The README's renderer: the clause inside a list of target tuples, the bracket on
            # a line of its own.
            runtime = f"[({', '.join(targets)},) for {header}\n]"
            try:
                parse(source)
            except SyntaxError as exc:
                refused += 1
                message = text_of(exc).removeprefix("Failed to parse 'each' attribute: ")
                # What the sandbox refuses in the clause, the runtime's comprehension refuses
                # too (the parser also refuses shadowing and names bound twice).
                if message.startswith(("Validation Error: ", "SyntaxError: ")):
                    with pytest.raises(SyntaxError):
                        safe_eval.safe_eval(runtime)
                continue
            accepted += 1
            compile(safe_eval.safe_eval(runtime), "<each>", "eval")
    assert accepted > 1000 and refused > 1000, (accepted, refused)


class _Record:
    """An ordinary object of the context, whose data the README's sandbox reads."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


_RENDER_CONTEXT = {
    "rows": [(1, 2, 3), (4, 5, 6)], "pairs": [("a", (1, 2)), ("b", (3, 4, 5))],
    "words": ["ada", "al"], "data": _Record(rows=[(7, 8, 9)]), "len": len, "sorted": sorted,
    "zip": zip,
}

# Iterables over the context, and target shapes their items unpack into ("{}" per name).
_ROW_SOURCES = [
    (["rows", "data.rows", "rows[::-1]", "sorted(rows)", "[r for r in rows if r]"],
     ["{}", "{}, {}, {}", "({}, {}, {})", "{}, *{}", "*{}, {}", "{}, *{}, {}", "({}, *{})",
      "(*{},)"]),
    (["pairs", "zip(words, rows)"], ["{}, ({}, *{})", "{}, {}", "{}, *{}", "*{}, ({}, {})"]),
    (["words", "sorted(words)"], ["{}", "{}, *{}", "*{}, {}"]),
]


def _renderable_headers(count, seed):
    """Loop headers over _RENDER_CONTEXT that run: targets of every shape that unpacks (names,
    tuples, one starred name per tuple), later clauses over earlier starred names, filters and
    comments. Now and then a target that the parser refuses: a reserved name, two stars, or a
    letter that CPython 3.10 does not read."""
    import random
    r = random.Random(seed)
    headers = []
    for _ in range(count):
        targets, lists, clauses = [], [], []
        for i in range(r.randint(1, 3)):
            if lists and r.random() < 0.4:
                iterable, shape = r.choice(lists), "{}"
            else:
                iterables, shapes = r.choice(_ROW_SOURCES)
                if iterables[0] == "pairs":
                    shapes = shapes[:3]  # the pairs' second items differ in length
                iterable, shape = r.choice(iterables), r.choice(shapes)
            names = [f"{letter}{i}" for letter in "abcd"[:shape.count("{}")]]
            if r.random() < 0.05:
                names[-1] = r.choice(["format", "source", "a\u0870", "__debug__"])
            target = shape.format(*names)
            if r.random() < 0.04:
                target = "*" + target.replace("*", "") + ", *z" + str(i)
                names.append("z" + str(i))
            lists += [n for n in names if "*" + n in target]
            targets += names
            clause = f"{target} in {iterable}"
            filtered = r.random() < 0.3
            if filtered:
                clause += f" if {r.choice(names)} != 4"
            if r.random() < 0.3:
                clause += "  # note"
            clauses.append((clause, filtered))
        header = clauses[0][0]
        for clause, _ in clauses[1:]:
            header += ("\n  for " if "#" in header.rsplit("\n", 1)[-1] else " for ") + clause
        headers.append((header, targets, clauses[0][1]))
    return headers


def test_every_loop_header_the_parser_accepts_renders_through_the_readme():
    import html

    from test_readme import readme_namespace, render_with_readme
    from velto_core._rust import safe_eval
    _, readme = readme_namespace("render")
    rendered = refused = 0
    for header, targets, first_filtered in _renderable_headers(600, 64):
        body = "[" + "|".join("{{ %s }}" % t for t in targets) + "]"
        runtime = f"[({', '.join(targets)},) for {header}\n]"
        forms = [(f'<y-for each="{header}">{body}</y-for>', "{}")]
        if not first_filtered:  # the attribute form takes no filter on its first clause
            forms.append((f'<p y-for="{header}">{body}</p>', "<p>{}</p>"))
        for source, wrap in forms:
            try:
                parse(source)
            except SyntaxError as exc:
                refused += 1
                assert text_of(exc).startswith("Failed to parse 'each' attribute: "), source
                with pytest.raises(SyntaxError):
                    safe_eval.safe_eval(runtime)
                continue
            rows = eval(runtime, {"__builtins__": {}, **_RENDER_CONTEXT})
            expected = "".join(wrap.format("[" + "|".join(html.escape(str(v)) for v in row) + "]")
                               for row in rows)
            assert render_with_readme(readme, source, dict(_RENDER_CONTEXT)) == expected, source
            rendered += 1
    assert rendered > 600 and refused > 20, (rendered, refused)


@pytest.mark.parametrize("steps", [190, 197, 198, 199])
def test_output_nesting_is_checked_on_a_small_stack(steps):
    # Prefix operators make the tree taller than the output is deep. The runtime's
    # comprehension around a loop clause is one level more.
    expression = "-" * 150 + "a" + ".b" * steps
    for source, most in (("{{ " + expression + " }}", 198),
                         (f'<y-for each="x in {expression}">x</y-for>', 197)):
        result = run_on_small_stack(lambda: parse(source))
        if steps > most:
            assert isinstance(result, SyntaxError), result
            assert text_of(result).endswith("SyntaxError: too many nested parentheses")
        else:
            assert isinstance(result, tp.Template), result
