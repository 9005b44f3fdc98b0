"""The class protocol shared by the module's classes: names, docstrings, construction,
argument binding and conversion messages, read-only attributes, comparison and hashing."""

import gc
import traceback
import weakref

import pytest

from velto_core._rust import template_parser as tp

Token, Comment, Expr, Text = tp.Token, tp.Comment, tp.Expr, tp.Text
Node, TemplateElement, Template = tp.Node, tp.TemplateElement, tp.Template

FINAL_CLASSES = [
    tp.Token, tp.Comment, tp.Text, tp.Expr, tp.HtmlAttrKind, tp.HtmlAttr, tp.HtmlStartTag,
    tp.HtmlEndTag, tp.FillDataField, tp.FillDataPattern, tp.StaticNamedSlot, tp.Template,
    tp.Node.WithBody, tp.Node.SelfClosing, tp.TemplateElement.Node, tp.TemplateElement.Expr,
    tp.TemplateElement.Text,
]


def tok(content="a", start=0, line_col=(1, 1)):
    return Token(content, start, start + len(content.encode()), line_col)


def raises(exc, message, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message
    return info.value


def test_names_and_text_signatures():
    assert Token.__module__ == "builtins"
    assert Token.__qualname__ == "Token" and Token.__name__ == "Token"
    assert Token.__text_signature__ == "(content, start_index, end_index, line_col)"
    for cls in FINAL_CLASSES + [Node, TemplateElement]:
        assert cls.__module__ == "builtins"
        assert cls.__qualname__ == cls.__name__
    assert Node.WithBody.__name__ == "Node_WithBody"
    assert TemplateElement.Text.__name__ == "TemplateElement_Text"
    assert tp.HtmlAttr.__text_signature__ == (
        "(token, key, value, inner_value, quote_char, kind, comments, used_variables, "
        "fill_data_pattern=None)")


def test_docstrings():
    assert Token.__doc__.startswith("Represents a section in the template string.\n\n")
    assert Text.__doc__ == "Represents plain text in a template"
    assert TemplateElement.__doc__ == "Represents a single element in a template"
    assert TemplateElement.__text_signature__ is None
    assert tp.HtmlAttrKind.__doc__ == "The kind of HTML attribute, determining how it should be processed"
    # A docstring that is only a text signature leaves __doc__ None.
    for cls in (Node.WithBody, Node.SelfClosing, TemplateElement.Node, TemplateElement.Expr,
                TemplateElement.Text):
        assert cls.__doc__ is None
    assert TemplateElement.Expr.__text_signature__ == "(_0)"
    assert Node.SelfClosing.__text_signature__ == (
        "(start_tag, used_variables, introduced_variables, comments, contains_fills)")
    assert Token.content.__doc__ == "String content of the token"
    assert Node.name.__doc__ == "Get the name of the node"
    assert Node.WithBody.body.__doc__ == ""
    assert TemplateElement.Text._0.__doc__ is None


@pytest.mark.parametrize("cls", [Node, TemplateElement, tp.HtmlAttrKind])
def test_classes_without_constructor(cls):
    raises(TypeError, f"cannot create 'builtins.{cls.__name__}' instances", cls)
    with pytest.raises(TypeError):
        cls(0)


@pytest.mark.parametrize("cls", FINAL_CLASSES)
def test_final_classes(cls):
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})


def test_union_bases_accept_subclasses_that_cannot_be_built():
    class MyNode(Node):
        pass

    with pytest.raises(TypeError):
        MyNode()


def test_no_dict_no_weakref_read_only():
    t = tok()
    with pytest.raises(AttributeError):
        t.content = "b"
    with pytest.raises(AttributeError):
        del t.content
    with pytest.raises(AttributeError):
        t.extra = 1
    assert not hasattr(t, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(t)
    assert not gc.is_tracked(t)


BINDING_CASES = [
    (lambda: Token(), "Token.__new__() missing 4 required positional arguments: 'content', 'start_index', 'end_index' and 'line_col'"),
    (lambda: Token("a", 0, 1), "Token.__new__() missing 1 required positional argument: 'line_col'"),
    (lambda: Token("a", 0), "Token.__new__() missing 2 required positional arguments: 'end_index' and 'line_col'"),
    (lambda: Token("a", 0, 1, (1, 1), 5), "Token.__new__() takes 4 positional arguments but 5 were given"),
    (lambda: Token("a", 0, 1, (1, 1), foo=1), "Token.__new__() got an unexpected keyword argument 'foo'"),
    (lambda: Token("a", 0, 1, (1, 1), content="b"), "Token.__new__() got multiple values for argument 'content'"),
    (lambda: Text(), "Text.__new__() missing 1 required positional argument: 'token'"),
    (lambda: Text(tok(), tok()), "Text.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: TemplateElement.Text(), "TemplateElement_Text.__new__() missing 1 required positional argument: '_0'"),
    (lambda: tp.HtmlAttr(*[None] * 10), "HtmlAttr.__new__() takes from 8 to 9 positional arguments but 10 were given"),
    (lambda: tp.HtmlAttr(tok(), tok(), None, None, None, tp.HtmlAttrKind.Static, []),
     "HtmlAttr.__new__() missing 1 required positional argument: 'used_variables'"),
]


@pytest.mark.parametrize("call, message", BINDING_CASES)
def test_binding_messages(call, message):
    raises(TypeError, message, call)


def test_keywords_and_positions_bind_alike():
    assert Token(content="a", start_index=0, end_index=1, line_col=(1, 1)) == Token("a", 0, 1, (1, 1))
    assert Token("a", 0, line_col=(1, 1), end_index=1) == Token("a", 0, 1, (1, 1))


class BadSequence:
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        if i == 0:
            return tok()
        raise IndexError(i)


class Exploding:
    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise KeyError("boom")


class IntLike:
    def __index__(self):
        return 7


CONVERSION_CASES = [
    (lambda: Token(5, 0, 1, (1, 1)), TypeError, "argument 'content': 'int' object cannot be cast as 'str'"),
    (lambda: Token("a", 0, 1, [1, 1]), TypeError, "argument 'line_col': 'list' object cannot be cast as 'tuple'"),
    (lambda: Token("a", 0, 1, (1, 1, 1)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (lambda: Token("a", 0, 1, ()), ValueError, "expected tuple of length 2, but got tuple of length 0"),
    (lambda: Token("a", 0, 1, (1, "x")), TypeError, "argument 'line_col': 'str' object cannot be interpreted as an integer"),
    (lambda: Token("a", 1.5, 1, (1, 1)), TypeError, "argument 'start_index': 'float' object cannot be interpreted as an integer"),
    (lambda: Token("a", 0, 2**64, (1, 1)), OverflowError, "int too big to convert"),
    (lambda: Comment("x", tok()), TypeError, "argument 'token': 'str' object cannot be cast as 'Token'"),
    (lambda: Expr(tok(), tok(), "x", []), TypeError, "argument 'used_variables': a str cannot be used where a list is expected"),
    (lambda: Expr(tok(), tok(), {tok()} if False else {1}, []), TypeError, "argument 'used_variables': 'set' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), (x for x in []), []), TypeError, "argument 'used_variables': 'generator' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), {}, []), TypeError, "argument 'used_variables': 'dict' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), None, []), TypeError, "argument 'used_variables': 'NoneType' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), [], [tok()]), TypeError, "argument 'comments': 'Token' object cannot be cast as 'Comment'"),
    (lambda: Expr(tok(), tok(), Exploding(), []), KeyError, "'boom'"),
    (lambda: tp.HtmlStartTag(tok(), tok(), [], 1, []), TypeError, "argument 'is_self_closing': 'int' object cannot be cast as 'bool'"),
    (lambda: tp.StaticNamedSlot(tok(), 1), TypeError, "argument 'required': 'int' object cannot be cast as 'bool'"),
]


@pytest.mark.parametrize("call, exc, message", CONVERSION_CASES)
def test_conversion_messages(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    assert str(info.value) == message


class OwnTypeError(TypeError):
    pass


class IndexRaising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


def test_conversion_errors_keep_cause_and_traceback():
    # The binding layer fetches the pending error and sets it again (two code paths: before
    # and after Python 3.12); what the caller sees must not depend on the interpreter.
    def raise_from_index(error):
        with pytest.raises(TypeError) as info:
            Token("a", IndexRaising(error), 1, (1, 1))
        return info.value

    own = OwnTypeError("own")
    err = raise_from_index(own)
    assert err is own
    assert "__index__" in [f.name for f in traceback.extract_tb(err.__traceback__)]

    cause = KeyError("k")
    plain = TypeError("plain")
    plain.__cause__ = cause
    err = raise_from_index(plain)
    assert type(err) is TypeError and str(err) == "argument 'start_index': plain"
    assert err.__cause__ is cause
    assert err.__traceback__ is not None


# Positions are machine words, not limited to what the parser produces: each value past 32
# bits alone, several, all, none, and the largest that fit in 32 bits.
POSITIONS = [
    (2**40, 2**64 - 1, (2**33, 1)),
    (0, 0, (0, 0)),
    (2**32 - 1, 2**32 - 1, (2**32 - 1, 2**32 - 2)),
    (2**32, 3, (1, 1)),
    (2, 2**32, (1, 1)),
    (2, 3, (2**32, 1)),
    (2, 3, (1, 2**32)),
    (2, 3, (1, 2**32 - 1)),
    (2**64 - 1, 2**64 - 1, (2**64 - 1, 2**64 - 1)),
]


def test_conversions_accept():
    for start, end, line_col in POSITIONS:
        big = Token("a", start, end, line_col)
        assert (big.start_index, big.end_index, big.line_col) == (start, end, line_col)
        assert repr(big) == f"Token(content='a', start_index={start}, end_index={end}, line_col={line_col})"
        assert big == Token("a", start, end, line_col) and big != Token("b", start, end, line_col)
        assert [Token("a", *p) == big for p in POSITIONS].count(True) == 1
        # Held and read back by the records that contain tokens.
        c = Comment(big, tok())
        assert c.token == big and c.token.line_col == line_col
        assert f"start_index: {start}, end_index: {end}, line_col: ({line_col[0]}, {line_col[1]})" in repr(c)
        assert Expr(tok(), big, [big, tok(), big], []).used_variables == [big, tok(), big]
    assert Token("a", True, IntLike(), (False, 1)) == Token("a", 1, 7, (0, 1))
    with pytest.raises(OverflowError):
        Token("a", -1, 1, (1, 1))
    with pytest.raises(UnicodeEncodeError):
        Token("\ud800", 0, 1, (1, 1))

    class S(str):
        pass

    assert Token(S("a"), 0, 1, (1, 1)).content == "a"
    assert type(Token(S("a"), 0, 1, (1, 1)).content) is str

    class T(tuple):
        pass

    assert Token("a", 0, 1, T((1, 2))).line_col == (1, 2)
    # A sequence whose length cannot be read is still iterated.
    e = Expr(tok(), tok(), BadSequence(), ())
    assert e.used_variables == [tok()]


def test_numpy_style_boolean():
    class bool_:
        __module__ = "numpy"

        def __init__(self, v):
            self.v = v

        def __bool__(self):
            return self.v

    st = tp.HtmlStartTag(tok(), tok(), [], bool_(True), [])
    assert st.is_self_closing is True
    assert tp.StaticNamedSlot(tok(), bool_(False)).required is False

    class Bare:
        __module__ = "numpy"

    Bare.__name__ = Bare.__qualname__ = "bool_"
    raises(TypeError, "argument 'is_self_closing': object of type 'bool_' does not define a '__bool__' conversion",
           tp.HtmlStartTag, tok(), tok(), [], Bare(), [])


def test_comparison_and_hashing():
    t = tok()
    assert t == tok() and not (t != tok())
    assert t != tok(line_col=(1, 2))
    assert (t == "a") is False and (t != "a") is True
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"t {op} t")
    with pytest.raises(TypeError):
        hash(t)
    with pytest.raises(TypeError):
        {t}
    # != goes through the interpreter's full ==, so a reflected == of the other side counts.
    class AlwaysEqual:
        def __eq__(self, other):
            return True

    assert (t != AlwaysEqual()) is False

    # Unions compare and hash by identity.
    e = TemplateElement.Text(Text(t))
    assert e == e and e != TemplateElement.Text(Text(t))
    assert hash(e) == hash(e)


def test_getters_copy():
    e = Expr(tok(), tok(), [tok()], [])
    assert e.token is not e.token and e.token == e.token
    e.used_variables.append(tok("b"))
    assert e.used_variables == [tok()]


# ---- sequences whose length is the caller's word -------------------------------------------


class LyingLength:
    """A sequence whose `__len__` claims `length` items while indexing gives `items`."""

    def __init__(self, length, items):
        self.length, self.items = length, list(items)

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        return self.items[i]


class LyingLengthIterable(LyingLength):
    """The same, iterated through its own `__iter__`."""

    def __iter__(self):
        return iter(self.items)


def _catalog():
    import json

    from velto_core._rust import i18n
    from test_i18n_catalog_values import FORMATS

    request = {
        "schema_version": 1,
        "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0,
                      "locale": "en", "source": "hello = Hello\n"}],
        "active_locales": ["en"],
        "formats": FORMATS,
    }
    return i18n.CatalogCompiler().compile(json.dumps(request))


def _embedded():
    from velto_core._rust import template_formatter as tf

    plan = tf.prepare_embedded_format("<style>a{b:c}</style>")
    reply = ("formatted", plan.id, "style-body-0", "a {\n  b: c;\n}\n", "prettier@3", None)
    return lambda seq: tf.finish_embedded_format(plan, seq([reply]))


def _html(name):
    from velto_core._rust import html_transform as ht

    if name == "transform_html":
        return lambda seq: ht.transform_html("<a><b></b></a>", seq(["x"]), seq(["y"]))
    return lambda seq: ht.mark_html("<a><b></b></a>", seq(["x"]), "p")


def _start_tag(seq):
    return tp.HtmlStartTag(tok("<a>"), tok("a", 1), seq([]), False, seq([Comment(tok(), tok())]))


def _tag_rules_fields(seq):
    r = tp.TagRules(seq([seq(["a", "b"])]), seq([seq(["c"])]), seq(["d"]), seq(["e"]), {"s": seq(["f"])})
    return (r.allowed_attrs, r.required_attrs, r.allowed_slots, r.required_slots, r.slot_data_fields)


# Every entry that takes a sequence, called with `seq(items)` in each sequence position.
SEQUENCE_ENTRIES = {
    "Expr": lambda seq: Expr(tok(), tok(), seq([tok(), tok("b")]), seq([Comment(tok(), tok())])),
    "HtmlAttr": lambda seq: tp.HtmlAttr(tok(), tok(), None, None, None, tp.HtmlAttrKind.Meta,
                                        seq([Comment(tok(), tok())]), seq([tok()])),
    "HtmlStartTag": _start_tag,
    "HtmlEndTag": lambda seq: tp.HtmlEndTag(tok("</a>"), tok("a", 2), seq([Comment(tok(), tok())])),
    "FillDataPattern": lambda seq: tp.FillDataPattern(tok(), None, seq([tp.FillDataField(tok(), tok())]), None),
    "Template": lambda seq: Template(seq([TemplateElement.Text(Text(tok()))]), seq([]), seq([tok()]),
                                     seq([tp.StaticNamedSlot(tok(), True)])),
    "Node.WithBody": lambda seq: repr(Node.WithBody(_start_tag(list), tp.HtmlEndTag(tok("</a>"), tok("a"), []),
                                                    Template([], [], [], []), seq([tok()]), seq([tok("b")]),
                                                    seq([]), False)),
    "Node.SelfClosing": lambda seq: repr(Node.SelfClosing(_start_tag(list), seq([tok()]), seq([tok("b")]),
                                                          seq([]), False)),
    "TagRules": _tag_rules_fields,
    "transform_html": _html("transform_html"),
    "mark_html": _html("mark_html"),
    "CompiledCatalog.format_list": lambda seq: _catalog().format_list("en", "and", seq(["a", "b", "c"])),
    "finish_embedded_format": lambda seq: _embedded()(seq),
}


@pytest.mark.parametrize("length", [2**62, 2**40, 0])
@pytest.mark.parametrize("kind", [LyingLength, LyingLengthIterable])
@pytest.mark.parametrize("entry", SEQUENCE_ENTRIES)
def test_sequence_length_is_only_a_hint(entry, kind, length):
    # Room is reserved for what the length claims only up to a modest bound: the items the
    # sequence gives are what counts, and no claim ends in MemoryError or an internal error.
    call = SEQUENCE_ENTRIES[entry]
    assert call(lambda items: kind(length, items)) == call(list)
