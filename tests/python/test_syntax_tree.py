"""The syntax-tree classes of template_parser: construction, attributes, equality, printed
forms (with the debug text of nested records) and pattern matching."""

import sys

import pytest

from velto_core._rust import template_parser as tp

Token, Comment, Expr, Text = tp.Token, tp.Comment, tp.Expr, tp.Text
HtmlAttr, HtmlAttrKind = tp.HtmlAttr, tp.HtmlAttrKind
HtmlStartTag, HtmlEndTag = tp.HtmlStartTag, tp.HtmlEndTag
FillDataField, FillDataPattern = tp.FillDataField, tp.FillDataPattern
Node, TemplateElement, Template, StaticNamedSlot = tp.Node, tp.TemplateElement, tp.Template, tp.StaticNamedSlot


def tok(content="a", start=0, line_col=(1, 1)):
    return Token(content, start, start + len(content.encode()), line_col)


def dbg(t):
    """The debug form of a token."""
    return (f'Token {{ content: "{t.content}", start_index: {t.start_index}, '
            f'end_index: {t.end_index}, line_col: {t.line_col} }}')


def attr(**kw):
    args = dict(token=tok("disabled", 5, (1, 6)), key=tok("disabled", 5, (1, 6)), value=None,
                inner_value=None, quote_char=None, kind=HtmlAttrKind.Static, comments=[],
                used_variables=[])
    args.update(kw)
    return HtmlAttr(**args)


def start_tag(name="div", attrs=(), self_closing=False):
    return HtmlStartTag(tok(f"<{name}>"), tok(name, 1, (1, 2)), list(attrs), self_closing, [])


def end_tag(name="div"):
    return HtmlEndTag(tok(f"</{name}>", 10), tok(name, 12, (1, 13)), [])


def text_el(content="hi", start=0):
    return TemplateElement.Text(Text(tok(content, start)))


def with_body(body, fills=False):
    return Node.WithBody(start_tag(), end_tag(), body, [], [], [], fills)


# ---- Token, Comment, Expr -------------------------------------------------------------

def test_token():
    t = Token("it's", 0, 4, (1, 1))
    assert repr(t) == str(t) == "Token(content='it's', start_index=0, end_index=4, line_col=(1, 1))"
    odd = Token("a\n\\", 5, 2, (0, 0))
    assert repr(odd) == "Token(content='a\n\\', start_index=5, end_index=2, line_col=(0, 0))"
    assert (odd.content, odd.start_index, odd.end_index, odd.line_col) == ("a\n\\", 5, 2, (0, 0))
    assert type(odd.line_col) is tuple


def test_comment_and_expr_print_nested_debug_text():
    c = Comment(Token("{# hi #}", 0, 8, (1, 1)), Token(" hi ", 2, 6, (1, 3)))
    assert repr(c) == (
        'Comment(token=Token { content: "{# hi #}", start_index: 0, end_index: 8, line_col: (1, 1) }, '
        'value=Token { content: " hi ", start_index: 2, end_index: 6, line_col: (1, 3) })')
    e = Expr(Token("{{ x }}", 0, 7, (1, 1)), Token("x ", 3, 5, (1, 4)), [Token("x", 3, 4, (1, 4))], [])
    assert repr(e) == (
        'Expr(token=Token { content: "{{ x }}", start_index: 0, end_index: 7, line_col: (1, 1) }, '
        'value=Token { content: "x ", start_index: 3, end_index: 5, line_col: (1, 4) }, '
        'used_variables=[Token { content: "x", start_index: 3, end_index: 4, line_col: (1, 4) }], comments=[])')
    assert Expr(tok(), tok(), (), ()).used_variables == []
    assert e.comments == [] and e.used_variables == [Token("x", 3, 4, (1, 4))]
    assert Comment(tok(), tok()) == Comment(tok(), tok())
    assert Comment(tok(), tok()) != tok()
    with pytest.raises(TypeError):
        Comment(tok(), tok()) < Comment(tok(), tok())


def test_expr_equality_is_field_by_field():
    base = dict(token=tok(), value=tok(), used_variables=[tok("x")], comments=[Comment(tok("#"), tok(""))])
    assert Expr(**base) == Expr(**base)
    for field, other in [("token", tok("b")), ("value", tok(start=1)), ("used_variables", []),
                         ("comments", [])]:
        changed = dict(base, **{field: other})
        assert Expr(**base) != Expr(**changed), field


# ---- HtmlAttrKind, HtmlAttr -------------------------------------------------------------

def test_html_attr_kind():
    members = [("Static", 0), ("Expression", 1), ("Template", 2), ("Meta", 3)]
    for name, number in members:
        kind = getattr(HtmlAttrKind, name)
        assert int(kind) == number
        assert repr(kind) == str(kind) == f"HtmlAttrKind::{name}"
        assert bool(kind) is True
        assert kind is getattr(HtmlAttrKind, name)
    assert HtmlAttrKind.Template != 2 and not (HtmlAttrKind.Template == 2)
    assert HtmlAttrKind.Static != HtmlAttrKind.Meta
    with pytest.raises(TypeError):
        hash(HtmlAttrKind.Static)
    with pytest.raises(TypeError):
        [1, 2][HtmlAttrKind.Expression]
    a = attr(kind=HtmlAttrKind.Expression)
    assert a.kind == HtmlAttrKind.Expression and a.kind is not HtmlAttrKind.Expression


def test_html_attr():
    a = attr()
    assert repr(a) == (
        'HtmlAttr(token=Token { content: "disabled", start_index: 5, end_index: 13, line_col: (1, 6) }, '
        'key=Token { content: "disabled", start_index: 5, end_index: 13, line_col: (1, 6) }, '
        'value=None, inner_value=None, quote_char=None, kind=Static, comments=[], used_variables=[], '
        'fill_data_pattern=None)')
    assert (a.value, a.inner_value, a.quote_char, a.fill_data_pattern) == (None, None, None, None)
    assert "quote_char=Some('\\''), kind=Expression" in repr(attr(quote_char="'", kind=HtmlAttrKind.Expression))
    assert "quote_char=Some('\"')" in repr(attr(quote_char='"'))
    assert attr(quote_char="é").quote_char == "é"
    assert attr() == attr() and attr() != attr(quote_char='"')
    assert attr(inner_value=tok()) != attr(inner_value=tok(start=1))
    t = tok()
    shared = attr(token=t, key=t)
    assert shared.token == shared.key and shared.token is not shared.key
    p = FillDataPattern(tok("data"), tok("data"), [], None)
    assert attr(fill_data_pattern=p).fill_data_pattern == p
    assert "fill_data_pattern=Some(FillDataPattern { token: Token {" in repr(attr(fill_data_pattern=p))
    assert HtmlAttr(tok(), tok(), None, None, None, HtmlAttrKind.Meta, [], []).fill_data_pattern is None
    with pytest.raises(TypeError):
        sorted([attr(), attr()])


@pytest.mark.parametrize("kw, exc, message", [
    (dict(quote_char=""), ValueError, "expected a string of length 1"),
    (dict(quote_char="ab"), ValueError, "expected a string of length 1"),
    (dict(quote_char="e\u0301"), ValueError, "expected a string of length 1"),
    (dict(quote_char=1), TypeError, "argument 'quote_char': 'int' object cannot be cast as 'str'"),
    (dict(kind=0), TypeError, "argument 'kind': 'int' object cannot be cast as 'HtmlAttrKind'"),
    (dict(comments="abc"), TypeError, "argument 'comments': a str cannot be used where a list is expected"),
    (dict(used_variables=[Comment(tok(), tok())]), TypeError,
     "argument 'used_variables': 'Comment' object cannot be cast as 'Token'"),
    (dict(fill_data_pattern=tok()), TypeError,
     "argument 'fill_data_pattern': 'Token' object cannot be cast as 'FillDataPattern'"),
    (dict(value="x"), TypeError, "argument 'value': 'str' object cannot be cast as 'Token'"),
])
def test_html_attr_errors(kw, exc, message):
    with pytest.raises(exc) as info:
        attr(**kw)
    assert str(info.value) == message
    with pytest.raises(UnicodeEncodeError):
        attr(quote_char="\ud800")


# ---- FillDataField, FillDataPattern -------------------------------------------------------

def test_fill_data_classes():
    t = Token("data", 0, 4, (1, 1))
    assert repr(FillDataPattern(t, t, [], None)) == (
        'FillDataPattern(token=Token { content: "data", start_index: 0, end_index: 4, line_col: (1, 1) }, '
        'whole=Some(Token { content: "data", start_index: 0, end_index: 4, line_col: (1, 1) }), fields=[], rest=None)')
    a, b = tok("a"), tok("b", 2)
    f = FillDataField(a, b)
    assert repr(f) == f"FillDataField(source={dbg(a)}, target={dbg(b)})"
    assert (f.source, f.target) == (a, b)
    p = FillDataPattern(t, None, [f, FillDataField(b, a)], b)
    assert "fields=[FillDataField { source: Token {" in repr(p)
    assert p.fields[0] == p.fields[0] and p.fields[0] is not p.fields[0]
    assert p != FillDataPattern(t, None, [FillDataField(b, a), f], b)
    assert p != FillDataPattern(t, None, [f, FillDataField(b, a)], None)
    assert FillDataPattern(t, None, (), None).fields == []
    assert FillDataField(a, a).source == FillDataField(a, a).target
    assert FillDataField(a, b) != (a, b)
    with pytest.raises(TypeError):
        hash(f)
    for call in (lambda: FillDataPattern(t), lambda: FillDataPattern(t, None, [])):
        with pytest.raises(TypeError, match="FillDataPattern.__new__\\(\\) missing"):
            call()
    with pytest.raises(TypeError) as info:
        FillDataPattern(t, None, [(a, b)], None)
    assert str(info.value) == "argument 'fields': 'tuple' object cannot be cast as 'FillDataField'"
    with pytest.raises(TypeError, match="^argument 'fields': "):
        FillDataPattern(t, None, "ab", None)


# ---- HtmlStartTag, HtmlEndTag -------------------------------------------------------------

def test_tags():
    st = HtmlStartTag(tok("<img/>"), tok("img", 1, (1, 2)), [attr()], True, [])
    assert repr(st).startswith("HtmlStartTag(token=Token {")
    assert "is_self_closing=true, comments=[])" in repr(st)
    assert st.attrs == st.attrs and st.attrs[0] is not st.attrs[0]
    assert st.is_self_closing is True
    et = HtmlEndTag(tok("</a>"), tok("a", 2), [])
    assert repr(et) == f"HtmlEndTag(token={dbg(tok('</a>'))}, name={dbg(tok('a', 2))}, comments=[])"
    two = [attr(), attr(kind=HtmlAttrKind.Meta)]
    assert start_tag(attrs=two) != start_tag(attrs=two[::-1])
    assert start_tag() != end_tag()
    for call, name in [(lambda: HtmlStartTag(tok(), tok(), [], False, None), "comments"),
                       (lambda: HtmlEndTag(tok(), tok(), None), "comments"),
                       (lambda: HtmlStartTag(tok(), tok(), "a=1", False, []), "attrs"),
                       (lambda: HtmlStartTag(tok(), tok(), [], 1, []), "is_self_closing")]:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            call()


# ---- Text, TemplateElement, Node ----------------------------------------------------------

def test_text_and_elements():
    t = Text(Token("hi", 0, 2, (1, 1)))
    assert repr(t) == 'Text(token=Token { content: "hi", start_index: 0, end_index: 2, line_col: (1, 1) })'
    e = TemplateElement.Text(t)
    assert repr(e) == ('TemplateElement::Text(Text { token: Token { content: "hi", start_index: 0, '
                       'end_index: 2, line_col: (1, 1) } })')
    assert list(k for k in TemplateElement.__dict__ if k in ("Node", "Expr", "Text")) == ["Node", "Expr", "Text"]
    for variant in (TemplateElement.Node, TemplateElement.Expr, TemplateElement.Text):
        assert variant.__base__ is TemplateElement
    assert TemplateElement.Node.__name__ == "TemplateElement_Node"
    assert TemplateElement.Text is not Text and isinstance(e, TemplateElement)
    assert e._0 == t and e._0 is not e._0
    assert len(e) == 1 and e[0] == t and e[False] == t and e.__match_args__ == ("_0",)
    for idx in (1, 5, True):
        with pytest.raises(IndexError, match="^tuple index out of range$"):
            e[idx]
    with pytest.raises(OverflowError):
        e[-1]
    with pytest.raises(TypeError, match="^argument 'idx': "):
        e["0"]
    assert Text(tok()) == Text(tok()) and Text(tok()) != Text(tok(line_col=(2, 1)))
    assert Text(tok()) != "a"
    with pytest.raises(TypeError):
        hash(Text(tok()))
    with pytest.raises(TypeError) as info:
        TemplateElement.Text(e)
    assert str(info.value) == "argument '_0': 'TemplateElement_Text' object cannot be cast as 'Text'"
    expr = Expr(tok(), tok(), [], [])
    for variant, value, expected in [(TemplateElement.Text, expr, "Text"), (TemplateElement.Node, t, "Node"),
                                     (TemplateElement.Expr, t, "Expr")]:
        with pytest.raises(TypeError, match=f"^argument '_0': '.*' object cannot be cast as '{expected}'$"):
            variant(value)
    assert "TemplateElement::Expr(Expr { token: Token {" in repr(TemplateElement.Expr(expr))
    assert TemplateElement.Expr(expr)._0 == expr


def test_nodes():
    assert Node.WithBody is Node.__dict__["WithBody"] and Node.SelfClosing.__name__ == "Node_SelfClosing"
    body = Template([text_el()], [Comment(tok("{##}"), tok(""))], [], [])
    n = with_body(body, fills=True)
    assert isinstance(n, Node) and n.name == "div"
    assert n.body == body and n.body is not n.body and n.body == n.body
    assert n.contains_fills is True and n.end_tag == end_tag()
    r = repr(n)
    assert r.startswith("Node::WithBody(start_tag=HtmlStartTag { token: Token {")
    assert "body=Template { elements: [" in r and "comments: [Comment {" in r
    assert "contains_fills" not in r
    sc = Node.SelfClosing(start_tag("y-MyComp"), [tok("x")], [], [], False)
    assert sc.name == "y-MyComp"
    assert repr(sc).startswith("Node::SelfClosing(start_tag=") and "end_tag" not in repr(sc)
    assert "body" not in repr(sc)
    assert Node.WithBody.__match_args__ == ("start_tag", "end_tag", "body", "used_variables",
                                            "introduced_variables", "comments", "contains_fills")
    assert Node.SelfClosing.__match_args__ == ("start_tag", "used_variables", "introduced_variables",
                                               "comments", "contains_fills")
    # Unions compare by identity; a Template holding them compares records.
    a, b = with_body(body), with_body(body)
    assert a != b
    assert Template([TemplateElement.Node(a)], [], [], []) == Template([TemplateElement.Node(b)], [], [], [])
    assert Template([TemplateElement.Node(a)], [], [], []) != Template([TemplateElement.Node(with_body(body, True))], [], [], [])
    self_closing_like = Node.SelfClosing(start_tag(), [], [], [], False)
    assert (Template([TemplateElement.Node(self_closing_like)], [], [], [])
            != Template([TemplateElement.Node(with_body(Template([], [], [], [])))], [], [], []))
    assert "contains_fills: true" in repr(TemplateElement.Node(with_body(body, True)))

    match TemplateElement.Node(n):
        case TemplateElement.Node(Node.WithBody(st, et, inner)):
            assert (st, et, inner) == (start_tag(), end_tag(), body)
        case _:
            pytest.fail("no match")
    match Node.SelfClosing(start_tag(), [], [], [], True):
        case Node.SelfClosing(contains_fills=True):
            pass
        case _:
            pytest.fail("no match")


@pytest.mark.parametrize("field, value, message", [
    ("comments", None, "argument 'comments': 'NoneType' object cannot be cast as 'Sequence'"),
    ("used_variables", None, "argument 'used_variables': 'NoneType' object cannot be cast as 'Sequence'"),
    ("introduced_variables", None, "argument 'introduced_variables': 'NoneType' object cannot be cast as 'Sequence'"),
    ("contains_fills", 1, "argument 'contains_fills': 'int' object cannot be cast as 'bool'"),
    ("start_tag", Template([], [], [], []), "argument 'start_tag': 'Template' object cannot be cast as 'HtmlStartTag'"),
    ("body", start_tag(), "argument 'body': 'HtmlStartTag' object cannot be cast as 'Template'"),
])
def test_node_errors(field, value, message):
    args = dict(start_tag=start_tag(), end_tag=end_tag(), body=Template([], [], [], []),
                used_variables=[], introduced_variables=[], comments=[], contains_fills=False)
    args[field] = value
    with pytest.raises(TypeError) as info:
        Node.WithBody(**args)
    assert str(info.value) == message


def test_contains_fills_has_no_default():
    with pytest.raises(TypeError) as info:
        Node.SelfClosing(start_tag(), [], [], [])
    assert str(info.value) == "Node_SelfClosing.__new__() missing 1 required positional argument: 'contains_fills'"


# ---- StaticNamedSlot, Template -----------------------------------------------------------

def test_static_named_slot():
    t = tok("foo")
    assert StaticNamedSlot(t, None).required is None
    assert repr(StaticNamedSlot(t, None)) == f"StaticNamedSlot(token={dbg(t)}, required=None)"
    assert repr(StaticNamedSlot(t, True)).endswith("required=Some(true))")
    assert repr(StaticNamedSlot(t, False)).endswith("required=Some(false))")
    assert StaticNamedSlot(t, None) != StaticNamedSlot(t, False)
    assert StaticNamedSlot(t, True) != StaticNamedSlot(tok("foo", 3), True)
    assert StaticNamedSlot.required.__doc__.startswith("Whether this slot is required\n- `None`: unknown")


def test_template():
    t = Template([], None, [], None)
    assert (t.elements, t.comments, t.used_variables, t.slots) == ([], [], [], [])
    assert repr(t) == "Template(elements=[], used_variables=[], slots=[])"
    one = Template([text_el()], [Comment(tok(), tok())], [], [StaticNamedSlot(tok(), True)])
    assert repr(Template([text_el()], [Comment(tok(), tok())], [], [])) == (
        'Template(elements=[Text(Text { token: Token { content: "hi", start_index: 0, '
        'end_index: 2, line_col: (1, 1) } })], used_variables=[], slots=[])')
    assert repr(one).endswith("required: Some(true) }])")
    assert one.slots == one.slots and one.slots is not one.slots and one.slots[0] is not one.slots[0]
    assert one.elements != one.elements  # new variant objects compare by identity
    assert Template((text_el(),), (), (), ()) == Template([text_el()], [], [], [])
    assert Template([text_el()], [], [], []) != Template([text_el(start=1)], [], [], [])
    assert [type(e) for e in Template([text_el(), TemplateElement.Expr(Expr(tok(), tok(), [], []))], [], [], []).elements] == [
        TemplateElement.Text, TemplateElement.Expr]
    with pytest.raises(TypeError):
        hash(t)
    with pytest.raises(TypeError):
        t < t
    with pytest.raises(AttributeError):
        t.elements = []


@pytest.mark.parametrize("args, message", [
    ((None, [], [], []), "argument 'elements': 'NoneType' object cannot be cast as 'Sequence'"),
    (([], [], None, []), "argument 'used_variables': 'NoneType' object cannot be cast as 'Sequence'"),
    (("abc", [], [], []), "argument 'elements': a str cannot be used where a list is expected"),
    (({1}, [], [], []), "argument 'elements': 'set' object cannot be cast as 'Sequence'"),
    (([Expr(tok(), tok(), [], [])], [], [], []), "argument 'elements': 'Expr' object cannot be cast as 'TemplateElement'"),
    (([Text(tok())], [], [], []), "argument 'elements': 'Text' object cannot be cast as 'TemplateElement'"),
    (([], [], [], [tok()]), "argument 'slots': 'Token' object cannot be cast as 'StaticNamedSlot'"),
])
def test_template_errors(args, message):
    with pytest.raises(TypeError) as info:
        Template(*args)
    assert str(info.value) == message


# ---- debug text ------------------------------------------------------------------------

@pytest.mark.parametrize("content, shown", [
    ("", '""'),
    ('a"b\\c\td\ne\'f', '"a\\"b\\\\c\\td\\ne\'f"'),
    ("\r\0", '"\\r\\0"'),
    ("é", '"é"'),
    ("e\u0301", '"e\\u{301}"'),
    ("\u00a0", '"\\u{a0}"'),
    ("\x7f", '"\\u{7f}"'),
    ("\u200d", '"\\u{200d}"'),
    ("\U0001F600", '"\U0001F600"'),
])
def test_debug_text_escapes(content, shown):
    assert repr(Text(Token(content, 0, 0, (1, 1)))) == (
        f"Text(token=Token {{ content: {shown}, start_index: 0, end_index: 0, line_col: (1, 1) }})")


def test_self_closing_element_debug_text():
    st = HtmlStartTag(Token("<img/>", 0, 6, (1, 1)), Token("img", 1, 4, (1, 2)), [], True, [])
    e = TemplateElement.Node(Node.SelfClosing(st, [], [], [], False))
    assert repr(Template([e], [], [], [])) == (
        'Template(elements=[Node(SelfClosing { start_tag: HtmlStartTag { token: Token { content: "<img/>", '
        'start_index: 0, end_index: 6, line_col: (1, 1) }, name: Token { content: "img", start_index: 1, '
        'end_index: 4, line_col: (1, 2) }, attrs: [], is_self_closing: true, comments: [] }, used_variables: [], '
        'introduced_variables: [], comments: [], contains_fills: false })], used_variables=[], slots=[])')


# ---- deep trees ------------------------------------------------------------------------

def test_deep_tree_needs_no_recursion():
    # Nested bodies are shared between the objects, so building 20,000 levels is quick; the
    # native walks are tested 100,000 levels deep in the C++ tests.
    depth = max(20000, sys.getrecursionlimit() + 500)
    body = Template([text_el("leaf")], [], [], [])
    for _ in range(depth):
        body = Template([TemplateElement.Node(with_body(body))], [], [], [])
    copy = with_body(body).body
    assert copy == body
    r = repr(body)
    assert r.count("WithBody {") == depth and "leaf" in r
    inner = copy
    for _ in range(depth):
        inner = inner.elements[0]._0.body
    assert inner.elements[0]._0.token.content == "leaf"
    del body, copy, inner


def test_shared_bodies_keep_value_semantics():
    # The compiler rewrites the bodies it is given; the objects that share them must not
    # see it, and trees built from the same parts compare equal.
    text = '<y-for each="x in xs"><y-if cond="x"><b>{{ x }}</b></y-if></y-for><y-element is="p">a</y-element>'
    tree = tp.parse_template(text)
    shown = repr(tree)
    node = tree.elements[0]._0
    assert tp.compile_template(tree) == tp.compile_template(tp.parse_template(text))
    assert repr(tree) == shown and tree == tp.parse_template(text)
    rebuilt = Template([TemplateElement.Node(node), tree.elements[1]], tree.comments,
                       tree.used_variables, tree.slots)
    assert rebuilt == tree and repr(rebuilt) == shown
    assert tp.compile_template(rebuilt) == tp.compile_template(tree)
    assert repr(node) == repr(tree.elements[0]._0)
