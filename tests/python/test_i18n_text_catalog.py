"""TextCatalog: plain-text FTL messages of one locale, checked once at construction."""

import inspect
import threading

import pytest

from small_stack import run_on_small_stack
from velto_core._rust import i18n

TextCatalog = i18n.TextCatalog


def make(source, locale="en", origin="app/en.ftl"):
    return TextCatalog(locale, source, origin)


def test_registered_in_order_with_docs():
    names = i18n.__all__
    assert names.index("locale_direction") < names.index("TextCatalog") < names.index("I18nCompileError")
    assert TextCatalog.__doc__ == "A checked expression-free source unit kept for compatibility."
    assert TextCatalog.__text_signature__ == "(locale, source, origin)"
    assert TextCatalog.format.__text_signature__ == "($self, message_id, attribute=None)"
    assert TextCatalog.entries.__text_signature__ == "($self)"
    catalog = make("m = x\n")
    assert str(inspect.signature(catalog.format)) == "(message_id, attribute=None)"
    assert str(inspect.signature(catalog.entries)) == "()"
    assert TextCatalog.origin.__doc__ is None


def test_plain_message_and_entries():
    catalog = make("# comment\n\n## group\nhello = Hello, world!\n")
    assert catalog.format("hello") == "Hello, world!"
    assert catalog.format(message_id="hello", attribute=None) == "Hello, world!"
    assert catalog.entries() == [("hello", True, [])]
    assert catalog.origin == "app/en.ftl"
    with pytest.raises(AttributeError):
        catalog.origin = "x"


def test_attributes_sorted_and_formatted():
    catalog = make("b = B\n    .title = The title\n    .label = The label\na = A\n")
    assert catalog.entries() == [("a", True, []), ("b", True, ["label", "title"])]
    assert catalog.format("b", "title") == "The title"
    assert catalog.format("b", attribute="label") == "The label"


def test_multiline_value_is_dedented():
    catalog = make("long =\n    first line\n      second line\n\n    third\n")
    assert catalog.format("long") == "first line\n  second line\n\nthird"


def test_missing_parts():
    catalog = make("menu =\n    .title = Menu\n")
    assert catalog.entries() == [("menu", False, ["title"])]
    assert catalog.format("menu", "title") == "Menu"
    cases = [
        (("menu",), 'message "menu" has no main value'),
        (("menu", "label"), 'message "menu" has no attribute "label"'),
        (("menu", ""), 'message "menu" has no attribute ""'),
        (("nope",), 'unknown Fluent message ID "nope"'),
        (("nope", "title"), 'unknown Fluent message ID "nope"'),
        (("a\nb",), 'unknown Fluent message ID "a\\nb"'),
    ]
    for args, message in cases:
        with pytest.raises(ValueError) as info:
            catalog.format(*args)
        assert str(info.value) == message
        assert type(info.value) is ValueError


EXPRESSION = "unsupported Fluent expression in app/en.ftl, message {}; TextCatalog accepts only text values and attributes"


@pytest.mark.parametrize(
    "source, message",
    [
        ("m = Hi { $name }\n", EXPRESSION.format('"m"')),
        ('m = { "literal" }\n', EXPRESSION.format('"m"')),
        ("m = { 5 }\n", EXPRESSION.format('"m"')),
        ("m = { other }\nother = x\n", EXPRESSION.format('"m"')),
        ("m = { NUMBER(1) }\n", EXPRESSION.format('"m"')),
        ("m = { $n ->\n   *[other] x\n}\n", EXPRESSION.format('"m"')),
        ("m = ok\n    .title = { $x }\n", EXPRESSION.format('"m".title')),
        ("-brand = Velto\n", 'unsupported Fluent term "brand" in app/en.ftl; use CatalogCompiler for linked terms'),
        ("m = a\nm = a\n", 'duplicate Fluent message ID "m" in app/en.ftl'),
        ("m = a\n    .t = x\n    .t = y\n", 'duplicate Fluent attribute "t" on message "m" in app/en.ftl'),
        ("m = a\u200fb\n", 'authored bidi-control character in app/en.ftl, message "m"'),
        ("m = a\n    .t = \u2066x\u2069\n", 'authored bidi-control character in app/en.ftl, message "m".t'),
        # A text element before a placeable is checked first.
        ("m = \u2068 { $x }\n", 'authored bidi-control character in app/en.ftl, message "m"'),
        ("m = { $x } \u2068\n", EXPRESSION.format('"m"')),
        # Entries are checked in source order.
        ("a = { $x }\n-t = y\n", EXPRESSION.format('"a"')),
        ("-t = y\na = { $x }\n", 'unsupported Fluent term "t" in app/en.ftl; use CatalogCompiler for linked terms'),
    ],
)
def test_refused_sources(source, message):
    with pytest.raises(ValueError) as info:
        make(source)
    assert str(info.value) == message
    assert type(info.value) is ValueError


def test_line_separator_is_text():
    assert make("m = a\u2028b\n").format("m") == "a\u2028b"


def test_syntax_errors():
    with pytest.raises(ValueError) as info:
        make("m = {\nok = fine\n", origin="pkg/fr.ftl")
    assert str(info.value).startswith("invalid Fluent source in pkg/fr.ftl: [")


@pytest.mark.parametrize(
    "locale, reason",
    [
        ("en_US", "The given language subtag is invalid"),
        ("", "The given language subtag is invalid"),
        ("en-", "Invalid subtag"),
    ],
)
def test_invalid_locale_before_source(locale, reason):
    with pytest.raises(ValueError) as info:
        make("m = {\n", locale=locale)
    assert str(info.value) == f'invalid Fluent locale "{locale}": {reason}'


@pytest.mark.parametrize("locale", ["en-US-u-ca-buddhist-nu-thai", "iw", "ar-EG", "sr-Latn-RS", "und"])
def test_accepted_locales(locale):
    assert make("m = x\n", locale=locale).format("m") == "x"


def test_empty_source():
    assert make("").entries() == []
    assert make("# only a comment\n").entries() == []


def test_argument_errors():
    with pytest.raises(TypeError, match=r"TextCatalog\.__new__\(\) missing 1 required positional argument: 'origin'"):
        TextCatalog("en", "m = x")
    with pytest.raises(TypeError, match=r"^argument 'source': "):
        TextCatalog("en", None, "o")
    catalog = TextCatalog(origin="o", source="m = x\n", locale="en")
    with pytest.raises(TypeError, match=r"^argument 'attribute': "):
        catalog.format("m", 5)
    with pytest.raises(TypeError, match=r"TextCatalog\.format\(\)"):
        catalog.format("m", None, None)
    # The interpreter's descriptors test `self` before our own class test runs.
    for call in (lambda: TextCatalog.format("not a catalog", "m"), lambda: TextCatalog.entries(42),
                 lambda: TextCatalog.origin.__get__(42)):
        with pytest.raises(TypeError):
            call()


def test_shared_between_threads():
    catalog = make("".join(f"m{i} = text {i}\n" for i in range(50)))
    failures = []

    def work():
        for i in range(50):
            if catalog.format(f"m{i}") != f"text {i}":
                failures.append(i)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_hostile_sources():
    deep = "m = " + "{ " * 5000 + "x" + " }" * 5000 + "\n"
    result = run_on_small_stack(lambda: make(deep))
    assert isinstance(result, ValueError)
    assert str(result).startswith("invalid Fluent source in app/en.ftl: [")
    many = make("".join(f"m{i} = x\n    .a{i} = y\n" for i in range(2000)))
    assert len(many.entries()) == 2000
    assert make("m = \ud7ff\ue000\U0010ffff\n").format("m") == "\ud7ff\ue000\U0010ffff"
