"""compile_template: generated source, checked by running it against stand-in runtime classes."""

import io
import tokenize

import pytest
from small_stack import run_on_small_stack

from velto_core._rust import template_parser as tp

RUNTIME_NAMES = (
    "ExprNode", "IfNode", "ForNode", "SlotNode", "FillNode", "ComponentNode",
    "ElementAttrsNode", "ElementKeyNode", "StaticHtmlAttr", "ExprHtmlAttr",
    "TemplateHtmlAttr", "FillDataBinding",
)


class Rt:
    """A recorded runtime call: the class name and its positional arguments."""

    def __init__(self, name, args):
        self.name = name
        self.args = args

    def __eq__(self, other):
        return isinstance(other, Rt) and (self.name, self.args) == (other.name, other.args)

    def __repr__(self):
        return f"{self.name}{self.args!r}"


S = object()  # what `source` is bound to when the generated function runs


def C(name, *args):
    return Rt(name, args)


def run_source(src):
    code = compile(src, "<generated>", "exec")
    namespace = {name: (lambda n: lambda *a: Rt(n, a))(name) for name in RUNTIME_NAMES}
    namespace["source"] = S
    exec(code, namespace)
    return namespace["generate_template"]()


def run(text):
    return run_source(tp.compile_template(tp.parse_template(text)))


def sp(text, part, nth=0):
    """Byte span of the nth occurrence of `part` in the ASCII `text`."""
    start = -1
    for _ in range(nth + 1):
        start = text.index(part, start + 1)
    return (start, start + len(part))


def expr_value(text, inner):
    """The parsed value text of the `{{ }}` expression holding `inner`."""
    pending = list(tp.parse_template(text).elements)
    while pending:
        item = pending.pop()._0
        if isinstance(item, tp.Expr) and item.value.content.strip() == inner:
            return item.value.content
        if isinstance(item, tp.Node.WithBody):
            pending.extend(item.body.elements)
    raise AssertionError(inner)


# ---- the function around the body -----------------------------------------------------------


def test_paragraph_exact_source():
    assert tp.compile_template(tp.parse_template("<p>hi</p>")) == (
        'def generate_template():\n    body = ["""<p>hi</p>""",]\n    return body\n'
    )


def test_empty_template_exact_source():
    assert tp.compile_template(tp.parse_template("")) == (
        "def generate_template():\n    body = []\n    return body\n"
    )


def test_expression_exact_source():
    text = "<p>{{ user.name }}</p>"
    v = expr_value(text, "user.name")
    assert tp.compile_template(tp.parse_template(text)).splitlines()[1] == (
        f'    body = ["""<p>""", ExprNode(source, (3, 18,), """{v}""", ("user",)), """</p>""",]'
    )


# ---- node lists and control flow ------------------------------------------------------------


def test_texts_and_expression():
    text = "<p>a</p>{{ x }}<p>b</p>"
    assert run(text) == [
        "<p>a</p>",
        C("ExprNode", S, sp(text, "{{ x }}"), expr_value(text, "x"), ("x",)),
        "<p>b</p>",
    ]


def test_expression_used_variables_keep_duplicates_as_written():
    text = "{{ a + a + b }}"
    assert run(text)[0].args[3] == ("a", "a", "b")


def cond(text, value, nth=0):
    written = f'cond="{value}"'
    return C("ExprHtmlAttr", S, sp(text, written, nth), "cond", value, (value,))


def test_if_chain_drops_white_space_between_branches():
    text = '<y-if cond="a">A</y-if>  <y-elif cond="b">B</y-elif>\n<y-else>C</y-else>'
    assert run(text) == [
        C("IfNode", S, (
            (sp(text, '<y-if cond="a">A</y-if>'), (cond(text, "a"),), ["A"], ()),
            (sp(text, '<y-elif cond="b">B</y-elif>'), (cond(text, "b"),), ["B"], ()),
            (sp(text, "<y-else>C</y-else>"), (), ["C"], ()),
        ), ("a", "b")),
    ]


def test_white_space_after_a_group_merges_with_the_next_text():
    text = '<y-if cond="a">A</y-if>\n<p>x</p>'
    values = run(text)
    assert [v.name for v in values[:1]] == ["IfNode"] and values[1:] == ["\n<p>x</p>"]
    assert len(values[0].args[1]) == 1


def test_trailing_white_space_after_a_group_is_kept():
    text = '<y-if cond="a">A</y-if>  '
    assert run(text)[1:] == ["  "]


def test_for_with_empty():
    text = '<y-for each="i in xs">{{ i }}</y-for><y-empty>none</y-empty>'
    each = C("ExprHtmlAttr", S, sp(text, 'each="i in xs"'), "each", "i in xs", ("xs",))
    assert run(text) == [
        C("ForNode", S, (
            (sp(text, '<y-for each="i in xs">{{ i }}</y-for>'), (each,),
             [C("ExprNode", S, sp(text, "{{ i }}"), expr_value(text, "i"), ("i",))], ("i",)),
            (sp(text, "<y-empty>none</y-empty>"), (), ["none"], ()),
        ), ("xs",)),
    ]


def test_expression_ends_the_look_ahead():
    text = '<y-if cond="a"></y-if>{{ y }}'
    values = run(text)
    assert [v.name for v in values] == ["IfNode", "ExprNode"]
    assert values[0].args[1][0][2] == []


def test_used_names_of_a_group_first_seen_and_unnormalised():
    text = '<y-if cond="a or ﬁ">A</y-if><y-elif cond="a or fi">B</y-elif>'
    assert run(text)[0].args[2] == ("a", "ﬁ", "fi")


@pytest.mark.parametrize("attrs", ['y-for="x in xs" y-if="ok"', 'y-if="ok" y-for="x in xs"'])
def test_if_attribute_wraps_for_attribute(attrs):
    text = f"<li {attrs}>{{{{ x }}}}</li>"
    (outer,) = run(text)
    li = sp(text, text)
    assert outer.name == "IfNode"
    ((span, branch_attrs, body, introduced),) = outer.args[1]
    assert span == li and introduced == ()
    assert branch_attrs == (C("ExprHtmlAttr", S, sp(text, 'y-if="ok"'), "cond", "ok", ("ok",)),)
    (inner,) = body
    assert inner.name == "ForNode"
    ((inner_span, inner_attrs, inner_body, inner_introduced),) = inner.args[1]
    assert inner_span == li and inner_introduced == ("x",)
    (each,) = inner_attrs
    # The structural name takes the key's place: same start, its own length.
    key_start = sp(text, "y-for")[0]
    assert each == C("ExprHtmlAttr", S, sp(text, 'y-for="x in xs"'), "each", "x in xs", ("xs",))
    assert each.args[1][0] == key_start
    assert inner_body == ["<li>", C("ExprNode", S, sp(text, "{{ x }}"), expr_value(text, "x"), ("x",)), "</li>"]
    assert inner.args[2] == ("xs",)
    assert outer.args[2] == ("xs", "ok")


def test_control_attributes_chain_across_elements():
    text = '<p y-if="a">A</p> <p y-elif="b">B</p> <p y-else>C</p>'
    (group,) = run(text)
    assert group.name == "IfNode"
    assert [b[2] for b in group.args[1]] == [["<p>A</p>"], ["<p>B</p>"], ["<p>C</p>"]]
    assert [b[1] for b in group.args[1]][2] == ()
    assert group.args[1][1][1] == (C("ExprHtmlAttr", S, sp(text, 'y-elif="b"'), "cond", "b", ("b",)),)


def calls(value):
    """The runtime calls in a compiled value, nested as they are, with the texts among them."""
    if isinstance(value, Rt):
        return (value.name, [calls(a) for a in value.args if isinstance(a, (list, tuple, Rt))])
    if isinstance(value, (list, tuple)):
        return [calls(v) for v in value if isinstance(v, (list, tuple, Rt, str))]
    return value


def test_control_attributes_nested_inside_lifted_bodies():
    # The nodes made around lifted tags are dropped as soon as their element is compiled,
    # while the walk still reads bodies that lie inside the made nodes of enclosing ones.
    block = ('<div y-if="a"><p y-for="x in xs"><b y-if="x">{{ x }}</b><i y-else>-</i></p>'
             '</div><span y-elif="b"/><em y-else>z</em>')
    branch_b = ["<b>", ("ExprNode", [[], ["x"]]), "</b>"]
    inner_if = ("IfNode", [[[[], [("ExprHtmlAttr", [[], ["x"]])], branch_b, []],
                            [[], [], ["<i>-</i>"], []]], ["x"]])
    loop = ("ForNode", [[[[], [("ExprHtmlAttr", [[], ["xs"]])], ["<p>", inner_if, "</p>"], ["x"]]],
                        ["xs"]])
    outer_if = ("IfNode", [[[[], [("ExprHtmlAttr", [[], ["a"]])], ["<div>", loop, "</div>"], []],
                            [[], [("ExprHtmlAttr", [[], ["b"]])], ["<span></span>"], []],
                            [[], [], ["<em>z</em>"], []]], ["xs", "a", "b"]])
    assert calls(run(block)) == [outer_if]
    assert calls(run(block * 40)) == [outer_if] * 40
    assert calls(run(f"<section>{block * 3}</section>")) == ["<section>", *[outer_if] * 3, "</section>"]


def test_raw_block_is_verbatim_without_its_tags():
    assert run("a<y-raw>{{ not evaluated }}</y-raw>b") == ["a{{ not evaluated }}b"]


def test_nested_bodies_compile_by_recursion():
    text = '<div><y-if cond="a"><span>{{ a }}</span></y-if></div>'
    values = run(text)
    assert values[0] == "<div>" and values[2] == "</div>"
    assert values[1].args[1][0][2] == ["<span>", C("ExprNode", S, sp(text, "{{ a }}"), expr_value(text, "a"), ("a",)), "</span>"]


# ---- plain elements ------------------------------------------------------------------------


@pytest.mark.parametrize("text, expected", [
    ("<br>", "<br/>"),
    ("<div/>", "<div></div>"),
    ('<input disabled value="">', "<input disabled value/>"),
    ("<p class='a' id=b>x</p>", "<p class='a' id=b>x</p>"),
    ('<a href="/x" disabled>go</a>', '<a href="/x" disabled>go</a>'),
    ('<p data-yevx="1">x</p>', '<p data-yevx="1">x</p>'),
    ("<p #y-ignore>x</p>", '<p data-velto-morph="ignore">x</p>'),
    ('<y-element is="div" class="a">x</y-element>', '<div class="a">x</div>'),
    ('<y-element IS="div">x</y-element>', "<div>x</div>"),
    ('<y-element is="img">  </y-element>', "<img/>"),
    ('<y-element is="img"/>', "<img/>"),
    ('<y-element is="div"/>', "<div></div>"),
    ("<!-- note --><p>{# gone #}x</p>", "<!-- note --><p>x</p>"),
])
def test_static_elements_become_one_text(text, expected):
    assert run(text) == [expected]


def test_dynamic_attribute_makes_attribute_node():
    text = '<a :y-href="url" y-title="t" class="c">go</a>'
    assert run(text) == [
        "<a",
        C("ElementAttrsNode", S, sp(text, '<a :y-href="url" y-title="t" class="c">'), (
            # A name without the "y-" prefix is static to the parser, whatever its sigil.
            C("StaticHtmlAttr", S, sp(text, ':y-href="url"'), ":y-href", "url", ()),
            C("ExprHtmlAttr", S, sp(text, 'y-title="t"'), "y-title", "t", ("t",)),
            C("StaticHtmlAttr", S, sp(text, 'class="c"'), "class", "c", ()),
        ), ("t",)),
        ">go</a>",
    ]


@pytest.mark.parametrize("attr", ['data-YEV-x="1"', '@y-click="go"', '$y-x="p"'])
def test_dynamic_attribute_names(attr):
    values = run(f"<p {attr}></p>")
    assert values[1].name == "ElementAttrsNode"


def test_attribute_node_names_are_normalised_and_unique():
    text = '<p y-a="x + ﬁ" y-b="fi + x"></p>'
    assert run(text)[1].args[3] == ("x", "fi")


def test_key_on_plain_element():
    text = '<p #y-key="item.id">x</p>'
    assert run(text) == [
        "<p",
        C("ElementKeyNode", C("ExprHtmlAttr", S, sp(text, '#y-key="item.id"'), "#y-key", "item.id", ("item",))),
        ">x</p>",
    ]


# ---- attributes ---------------------------------------------------------------------------


@pytest.mark.parametrize("written, name, value", [
    ('disabled :y-t="t"', "disabled", True),
    ('alt="" :y-t="t"', "alt", True),
    ('class="a b" :y-t="t"', "class", "a b"),
    ("title='say \"hi\"' :y-t=\"t\"", "title", 'say "hi"'),
    ('title="a\\b" :y-t="t"', "title", "a\\b"),
    ('title="a\rb" :y-t="t"', "title", "a\rb"),
])
def test_attribute_values(written, name, value):
    text = f"<p {written}></p>"
    if name is None:
        with pytest.raises(SyntaxError):
            tp.parse_template(text)
        return
    attrs = run(text)[1].args[2]
    assert attrs[0].args[2] == name and attrs[0].args[3] == value


@pytest.mark.parametrize("written, value, used", [
    ('y-h="<>Hi {{ n }}</>"', "Hi {{ n }}", ("n",)),
    ('y-h="  <></>  "', "", ()),
    ('y-h="<b>{{ n }}</b>"', "<b>{{ n }}</b>", ("n",)),
])
def test_template_attributes(written, value, used):
    text = f"<y-card {written}></y-card>"
    (attr,) = run(text)[0].args[2]
    assert attr == C("TemplateHtmlAttr", S, sp(text, written), "y-h", value, used)


def test_fill_data_bindings():
    text = '<y-card><y-fill name="s" data="{ a, b as ﬁ, **more }">x</y-fill><y-fill name="t" data="ﬀ">y</y-fill></y-card>'
    fills = run(text)[0].args[3]
    data = [a for a in fills[0].args[2] if a.args[2] == "data"][0]
    assert data.args[3] == C("FillDataBinding", (("a", "a"), ("b", "fi")), "more")
    whole = [a for a in fills[1].args[2] if a.args[2] == "data"][0]
    assert whole.args[3] == "ff"
    assert fills[1].args[5] == ("ff",)


def test_fill_data_without_rest():
    text = '<y-card><y-fill name="s" data="{ a }">x</y-fill></y-card>'
    data = [a for a in run(text)[0].args[3][0].args[2] if a.args[2] == "data"][0]
    assert data.args[3] == C("FillDataBinding", (("a", "a"),), "")


# ---- slots, fills and components -----------------------------------------------------------


def test_slot_node():
    text = '<y-slot name="s">{{ d }}</y-slot>'
    assert run(text) == [C(
        "SlotNode", S, sp(text, text),
        (C("StaticHtmlAttr", S, sp(text, 'name="s"'), "name", "s", ()),),
        [C("ExprNode", S, sp(text, "{{ d }}"), expr_value(text, "d"), ("d",))], ("d",), (),
    )]


def test_component_with_fill():
    text = '<y-MyCard y-title="t"><y-fill name="body" data="row">{{ row }}</y-fill></y-MyCard>'
    (card,) = run(text)
    assert card.name == "ComponentNode" and len(card.args) == 7
    assert card.args[1] == sp(text, text)
    assert card.args[2] == (C("ExprHtmlAttr", S, sp(text, 'y-title="t"'), "y-title", "t", ("t",)),)
    assert card.args[5] == "mycard"
    (fill,) = card.args[3]
    assert fill.name == "FillNode" and fill.args[5] == ("row",)
    assert fill.args[3] == [C("ExprNode", S, sp(text, "{{ row }}"), expr_value(text, "row"), ("row",))]


def test_component_metadata_order_does_not_follow_the_tag():
    text = '<y-Card #y-ignore #y-key="k"></y-Card>'
    (card,) = run(text)
    assert card.args[7] == (
        "range",
        ("key", C("ExprHtmlAttr", S, sp(text, '#y-key="k"'), "#y-key", "k", ("k",))),
        ("morph", "ignore"),
    )
    assert card.args[2] == ()


@pytest.mark.parametrize("text, name, kept", [
    ('<y-component is="Panel"></y-component>', "panel", []),
    ('<y-Component is="Panel"></y-Component>', "panel", []),
    ('<y-component is="Panel" y-bind="x"></y-component>', "component", ["is", "y-bind"]),
    ('<y-component y-is="p"></y-component>', "component", ["y-is"]),
    ('<y-element y-is="p"></y-element>', "element", ["y-is"]),
])
def test_dynamic_components(text, name, kept):
    (node,) = run(text)
    assert node.name == "ComponentNode" and node.args[5] == name
    assert [a.args[2] for a in node.args[2]] == kept


def test_element_holding_fills_is_a_component():
    text = '<y-element is="div"><y-fill name="default">x</y-fill></y-element>'
    (node,) = run(text)
    assert node.name == "ComponentNode" and node.args[5:] == ("element", True)
    assert node.args[2] == (C("StaticHtmlAttr", S, sp(text, 'is="div"'), "is", "div", ()),)
    assert [v.name for v in node.args[3]] == ["FillNode"]


@pytest.mark.parametrize("text, message", [
    ('<y-element is="img">x</y-element>', "<y-element>: void element 'img' cannot have children"),
    ('<y-element is="1x"></y-element>', '<y-element>: "1x" is not a valid HTML tag name'),
    ('<y-element is="a b"></y-element>', '<y-element>: "a b" is not a valid HTML tag name'),
])
@pytest.mark.parametrize("lang", [None, "js"])
def test_dynamic_tag_syntax_errors(text, message, lang):
    with pytest.raises(SyntaxError) as info:
        tp.compile_template(tp.parse_template(text), lang)
    assert info.value.args == ("Compile error: " + message,)


@pytest.mark.parametrize("lang", [None, "python", "php", "js", "javascript", "go", "rust"])
def test_value_errors_come_before_the_back_end(lang):
    t = tp.parse_template("<y-card>" * 120 + "</y-card>" * 120)
    with pytest.raises(ValueError) as info:
        tp.compile_template(t, lang=lang)
    assert info.value.args == (
        "Compile error: template nesting is too deep: its generated Python source would nest "
        "more than 200 brackets, the most Python accepts",
    )
    assert not hasattr(info.value, "diagnostic")


# ---- the binding --------------------------------------------------------------------------


@pytest.mark.parametrize("lang, message", [
    ("php", "PHP code generation is not yet implemented"),
    ("js", "JavaScript code generation is not yet implemented"),
    ("javascript", "JavaScript code generation is not yet implemented"),
    ("go", "Go code generation is not yet implemented"),
    ("rust", "Rust code generation is not yet implemented"),
])
def test_other_languages_fail_after_compiling(lang, message):
    t = tp.parse_template("<p>hi</p>")
    with pytest.raises(ValueError) as info:
        tp.compile_template(template=t, lang=lang)
    assert info.value.args == ("Compile error: " + message,)


def test_arguments():
    t = tp.parse_template("<p>{{ x }}</p>")
    assert tp.compile_template(t, lang=None) == tp.compile_template(t) == tp.compile_template(t, "python")
    with pytest.raises(TypeError, match="^argument 'template': "):
        tp.compile_template("text")
    with pytest.raises(TypeError):
        tp.compile_template()
    with pytest.raises(TypeError, match="^argument 'lang': "):
        tp.compile_template(t, 3)
    with pytest.raises(TypeError):
        tp.compile_template(t, "python", 1)
    with pytest.raises(TypeError):
        tp.compile_template(t, language="python")
    with pytest.raises(ValueError) as info:
        tp.compile_template(t, lang="Python")
    assert info.value.args == ("Unknown language: 'Python'. Supported: python, js, php, go, rust",)


def test_compiling_leaves_the_template_unchanged():
    text = '<li y-for="x in xs" y-if="ok">{{ x }}</li><y-element is="img"> </y-element>'
    t = tp.parse_template(text)
    before = repr(t)
    first = tp.compile_template(t)
    assert tp.compile_template(t) == first
    assert repr(t) == before and t == tp.parse_template(text)



def test_compiling_a_shared_body_after_its_template_is_gone():
    # The compiler reads the tree in place; bodies shared between templates (a node's body
    # read out of a parsed template) must compile alike whoever else holds them.
    text = ('<y-Card y-if="show"><div y-for="x in xs">{{ x }}<y-element is="b">{{ y }}'
            '</y-element></div></y-Card>')
    t = tp.parse_template(text)
    body = t.elements[0]._0.body
    expected = tp.compile_template(body)
    whole = tp.compile_template(t)
    del t
    assert tp.compile_template(body) == expected
    assert tp.compile_template(tp.parse_template(text)) == whole
    rebuilt = tp.Template(body.elements, body.comments, body.used_variables, body.slots)
    assert tp.compile_template(rebuilt) == expected == tp.compile_template(body)


def test_one_template_compiled_from_several_threads():
    import threading

    text = '<ul><li y-for="x in xs" y-if="ok">{{ x.name }}</li><y-Row y-if="ok"/></ul>' * 50
    t = tp.parse_template(text)
    expected = tp.compile_template(t)
    results = []

    def work():
        results.extend(tp.compile_template(t) for _ in range(20))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert results == [expected] * 80
    assert t == tp.parse_template(text)


def test_sources_of_any_text_in_any_order_are_whole_strs():
    # The str is built straight from the written bytes when they are all ASCII, and the
    # bytes are written into a buffer kept from the call before: a source holding other
    # characters, or one compiled after such a source, a failure or a much longer source,
    # must still be the same valid str, its characters as written.
    texts = [
        "<p>plain</p>",
        "<p>caf\u00e9 \u2028 \U0001f600</p>",
        "<p>plain again</p>" * 300,
        '<y-element is="1x"></y-element>',
        "<p title='\u00fc'>{{ x }}</p>" * 200,
        "<p>back to ASCII</p>",
        "<p>x</p>" * 400_000,  # a source too long to keep for the next call
        "<p>plain</p>",
    ]
    first = {}
    for _ in range(2):
        for text in texts:
            try:
                out = tp.compile_template(tp.parse_template(text))
            except SyntaxError as e:
                out = str(e)
            assert first.setdefault(text, out) == out
            assert out.isascii() == all(ord(c) < 128 for c in out)
            assert out.encode("utf-8").decode("utf-8") == out
    assert first[texts[1]].isascii() is False
    assert "caf\u00e9 \u2028 \U0001f600" in first[texts[1]]
    assert first[texts[2]].isascii() is True
    assert first[texts[0]] == 'def generate_template():\n    body = ["""<p>plain</p>""",]\n    return body\n'


def test_docstring_and_signature():
    assert tp.compile_template.__text_signature__ == "(template, lang=None)"
    doc = tp.compile_template.__doc__
    assert doc.startswith("Compile a parsed Template AST into host-language source code.\n\n")
    assert doc.endswith("- ValueError: If compilation fails or an unknown language is specified.")
    assert '- lang (str, optional): Target language. One of "python" (default),\n  "js", "php", "go", "rust".' in doc
    assert tp.__all__.index("compile_template") == tp.__all__.index("parse_template") + 1


# ---- text that would break the generated source ---------------------------------------------


@pytest.mark.parametrize("text", [
    'say """hi""" and "',
    "back\\slash\\",
    'end quote"',
    "carriage\rreturn\r\nand line\nfeed",
    "nul\x00byte",
    "tab\tand\x0cform feed \u2028 \U0001f600",
    "''' single '''",
])
def test_texts_survive_the_round_trip(text):
    assert run(f"<p>{text}</p>") == [f"<p>{text}</p>"]


def test_attribute_values_survive_the_round_trip():
    value = 'a\\"""b\rc\x00'
    text = f"<p title='{value}' :y-x=\"x\"></p>"
    assert run(text)[1].args[2][0].args[3] == value


def test_expression_text_survives_the_round_trip():
    text = '{{ "\\"\\"\\"" + \'\\\\\' }}'
    (node,) = run(text)
    assert node.args[2] == expr_value(text, '"\\"\\"\\"" + \'\\\\\'')


# ---- nesting ------------------------------------------------------------------------------


def bracket_depth(src):
    depth = deepest = 0
    for tok in tokenize.generate_tokens(io.StringIO(src).readline):
        if tok.type == tokenize.OP and tok.string in "([{":
            depth += 1
            deepest = max(deepest, depth)
        elif tok.type == tokenize.OP and tok.string in ")]}":
            depth -= 1
    return deepest


def test_python_bracket_limit_is_two_hundred():
    compile("(" * 200 + ")" * 200, "<limit>", "eval")
    with pytest.raises(SyntaxError):
        compile("(" * 201 + ")" * 201, "<limit>", "eval")


@pytest.mark.parametrize("open_tag, close_tag", [
    ('<y-if cond="a">', "</y-if>"),
    ('<y-for each="x{} in xs">', "</y-for>"),
    ("<y-card>", "</y-card>"),
    ('<y-slot name="s{}">', "</y-slot>"),
    ('<p y-if="a" y-for="x{} in xs">', "</p>"),
])
def test_deep_nesting_compiles_or_is_refused(open_tag, close_tag):
    accepted = []
    refused = None
    for n in range(1, 120):
        text = "".join(open_tag.format(i) for i in range(n)) + "x" + close_tag * n
        try:
            src = tp.compile_template(tp.parse_template(text))
        except ValueError as e:
            assert str(e).startswith("Compile error: template nesting is too deep: ")
            assert "more than 200 brackets" in str(e)
            refused = n
            break
        compile(src, "<generated>", "exec")
        accepted.append(bracket_depth(src))
    assert refused is not None
    # The bound is CPython's own: the last accepted template sits just below it.
    step = accepted[-1] - accepted[-2]
    assert accepted[-1] <= 200 < accepted[-1] + step


def test_deep_plain_elements_compile_to_one_text():
    n = 490
    text = "<div>" * n + "x" + "</div>" * n
    assert run(text) == [text]


@pytest.mark.parametrize("text", [
    "<div>" * 490 + "x" + "</div>" * 490,
    "<y-card>" * 99 + "x" + "</y-card>" * 99,
    "<y-card>" * 150 + "x" + "</y-card>" * 150,
    '<y-if cond="a">' * 60 + "x" + "</y-if>" * 60,
])
def test_deep_nesting_on_a_small_thread_stack(text):
    t = tp.parse_template(text)

    def work():
        try:
            return tp.compile_template(t)
        except ValueError as e:
            return str(e)

    assert run_on_small_stack(work, kib=128) == work()


def test_spans_of_hand_built_trees_keep_machine_word_offsets():
    big = 2**40
    var = tp.Token("x", big + 3, big + 4, (1, 4))
    expr = tp.Expr(tp.Token("{{ x }}", big, big + 7, (1, 1)), var, [var], [])
    source = tp.compile_template(tp.Template([tp.TemplateElement.Expr(expr)], [], [var], []))
    assert f"({big}, {big + 7},)" in source
