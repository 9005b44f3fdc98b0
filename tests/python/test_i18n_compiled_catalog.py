"""CompiledCatalog from Python: the class surface, and the catalogs CatalogCompiler.compile
returns (artifact, getters, message resolution, rich resolution)."""

import inspect
import json
import sys
import threading

import pytest

from small_stack import run_on_small_stack
from velto_core._rust import i18n

CompiledCatalog = i18n.CompiledCatalog
I18nCompileError = i18n.I18nCompileError

# The resolution methods with their text signatures.
RESOLUTION_METHODS = [
    ("artifact_json", "($self)"),
    ("format", '($self, locale, message_id, args_json="{}", attribute=None)'),
    ("resolve_json", '($self, locale, message_id, args_json="{}", attribute=None)'),
    ("resolve_rich_json", "($self, locale, message_id, args_json, slot_names_json, attribute=None)"),
]


def test_cannot_be_constructed_from_python():
    with pytest.raises(TypeError):
        CompiledCatalog()
    assert CompiledCatalog.__doc__ == "Immutable checked project catalog and runtime."
    assert CompiledCatalog.__text_signature__ is None


@pytest.mark.parametrize("method, text_signature", RESOLUTION_METHODS)
def test_method_signatures(method, text_signature):
    fn = getattr(CompiledCatalog, method)
    assert fn.__text_signature__ == text_signature
    assert fn.__doc__ is None  # the docstring is the signature alone
    sig = inspect.signature(fn)
    assert list(sig.parameters) == [p.split("=")[0].lstrip("$") for p in text_signature[1:-1].split(", ")]
    kinds = {p.kind for name, p in sig.parameters.items() if name != "self"}
    assert kinds <= {inspect.Parameter.POSITIONAL_OR_KEYWORD}


def test_defaults_shown_in_signatures():
    params = inspect.signature(CompiledCatalog.format).parameters
    assert params["args_json"].default == "{}"
    assert params["attribute"].default is None
    assert params["locale"].default is inspect.Parameter.empty


def test_getters_have_no_docstrings():
    for name in ("schema_version", "revision", "formats_revision"):
        descriptor = CompiledCatalog.__dict__[name]
        assert descriptor.__doc__ is None


# ---- a catalog compiled from a multi-locale request -------------------------------------------


EN = """# @param {str} $name
hello = Hello, { $name }!
welcome = Welcome
    .title = Welcome, { $x }
# @param {int} $n
count = { $n ->
    [0] no items
    [one] one item
   *[other] { NUMBER($n, profile: "decimal") } items
}
# @param {Decimal} $amount
price = { NUMBER($amount, profile: "decimal") } total
# @param {Slot} $link
cta = Read { $link } now
# @param {Slot} $a
# @param {Slot} $b
pair = { $a }{ $b }
# @param {Slot} $link
# @param {str} $name
lead = { $link }, { $name }
# @param {str} $kind
kind = { $kind ->
    [a] Kind A
   *[other] Other
}
blank = { "" }
ref = See { hello }
brand = { -brand }
-brand = Velto
"""

FR = """hello = Bonjour, { $name } !
count = { $n ->
    [one] un article
   *[other] { NUMBER($n, profile: "decimal") } articles
}
cta = Lire { $link } maintenant
"""

EXPORTS = ["hello", "welcome", "count", "price", "cta", "pair", "lead", "kind", "blank", "ref", "brand"]


def catalog_spec(path, locale, source, **extra):
    return dict({"path": path, "package": "app", "layer": "base", "precedence": 0, "locale": locale,
                 "source": source}, **extra)


REQUEST = json.dumps({
    "schema_version": 1,
    "active_locales": ["en", "fr", "de"],
    "fallbacks": {"de": ["en"]},
    "packages": [{"name": "app", "source_locale": "en", "exports": EXPORTS}],
    "catalogs": [catalog_spec("app/en.ftl", "en", EN), catalog_spec("app/fr.ftl", "fr", FR)],
    "formats": {"number": {"decimal": {}}},
})


@pytest.fixture(scope="module")
def catalog():
    return i18n.CatalogCompiler().compile(REQUEST)


def args(**values):
    return json.dumps({name: {"type": tag, "value": value} for name, (tag, value) in values.items()})


def error_of(call, *a, **k):
    with pytest.raises(I18nCompileError) as info:
        call(*a, **k)
    e = info.value
    # Resolution diagnostics carry a code and a message only.
    assert json.loads(e.diagnostic_json) == {"code": e.code, "message": str(e), "path": None, "start": None,
                                             "end": None, "line": None, "column": None, "message_id": None,
                                             "related": []}
    return e


FSI, PDI = "\u2068", "\u2069"


def test_artifact_and_getters(catalog):
    text = catalog.artifact_json()
    doc = json.loads(text)
    assert list(doc) == ["schema_version", "compiler_version", "revision", "artifacts", "manifest", "source_maps",
                         "stats", "formats", "formats_revision", "diagnostics"]
    assert text == json.dumps(doc, separators=(",", ":"), ensure_ascii=False)
    assert catalog.schema_version == 1
    assert catalog.revision == doc["revision"] and len(catalog.revision) == 64
    assert catalog.formats_revision == doc["formats_revision"]
    assert sorted(doc["artifacts"]) == ["en", "fr"]
    assert sorted(doc["manifest"]) == ["de", "en", "fr"]
    assert doc["stats"] == {"parsed_catalogs": 2, "reused_catalogs": 0, "invalidated_catalogs": 0,
                            "evicted_catalogs": 0, "linked_outputs": 36}
    # The warning travels in the artifact; the compile does not fail.
    assert doc["diagnostics"] == [{
        "code": "velto.i18n.missing-param-type", "severity": "warning",
        "message": 'Message "welcome" uses $x without an @param type declaration.', "path": "app/en.ftl",
        "start": 90, "end": 91, "line": 4, "column": 26, "message_id": "welcome"}]
    for name in ("schema_version", "revision", "formats_revision"):
        with pytest.raises(AttributeError):
            setattr(catalog, name, 1)


def test_recompile_gives_same_revision_other_stats():
    c = i18n.CatalogCompiler()
    first, second = c.compile(REQUEST), c.compile(REQUEST)
    assert first.revision == second.revision
    assert first.artifact_json() != second.artifact_json()
    stats = json.loads(second.artifact_json())["stats"]
    assert (stats["parsed_catalogs"], stats["reused_catalogs"]) == (0, 2)


@pytest.mark.parametrize(
    "locale, message_id, arguments, attribute, text",
    [
        ("en", "hello", args(name=("str", "Ana")), None, f"Hello, {FSI}Ana{PDI}!"),
        ("fr", "hello", args(name=("str", "Ana")), None, f"Bonjour, {FSI}Ana{PDI} !"),
        ("de", "hello", args(name=("str", "Ana")), None, f"Hello, {FSI}Ana{PDI}!"),
        ("en", "welcome", "{}", None, "Welcome"),
        ("fr", "welcome", "{}", None, "Welcome"),
        ("en", "welcome", args(x=("str", "Bo")), "title", f"Welcome, {FSI}Bo{PDI}"),
        ("en", "welcome", args(x=("int", "-12")), "title", f"Welcome, {FSI}-12{PDI}"),
        ("en", "welcome", args(x=("decimal", "1.50")), "title", f"Welcome, {FSI}1.50{PDI}"),
        ("en", "count", args(n=("int", "0")), None, "no items"),
        ("en", "count", args(n=("int", "1")), None, "one item"),
        ("en", "count", args(n=("int", "1200")), None, f"{FSI}1,200{PDI} items"),
        ("fr", "count", args(n=("int", "1")), None, "un article"),
        ("fr", "count", args(n=("int", "0")), None, "un article"),
        ("fr", "count", args(n=("int", "5")), None, f"{FSI}5{PDI} articles"),
        ("en", "price", args(amount=("decimal", "-0")), None, f"{FSI}-0{PDI} total"),
        ("en", "price", args(amount=("decimal", "1.50")), None, f"{FSI}1.50{PDI} total"),
        ("en", "cta", args(link=("slot", "__VELTO_SLOT_a__")), None, "Read __VELTO_SLOT_a__ now"),
        ("en", "kind", args(kind=("str", "a")), None, "Kind A"),
        ("en", "kind", args(kind=("str", "b")), None, "Other"),
        ("en", "blank", "{}", None, ""),
        ("en", "ref", args(name=("str", "A")), None, f"See Hello, {FSI}A{PDI}!"),
        ("de", "brand", "{}", None, "Velto"),
        # Array form of a tagged argument, and a repeated name keeping the later value.
        ("en", "hello", '{"name":["str","Al"]}', None, f"Hello, {FSI}Al{PDI}!"),
        ("en", "hello", '{"name":["str","x"],"name":{"type":"str","value":"Cy"}}', None, f"Hello, {FSI}Cy{PDI}!"),
        # U+2028 and TAB are no paragraph boundaries.
        ("en", "hello", args(name=("str", "a\u2028\tb")), None, f"Hello, {FSI}a\u2028\tb{PDI}!"),
    ],
)
def test_format_and_resolve_json(catalog, locale, message_id, arguments, attribute, text):
    assert catalog.format(locale, message_id, arguments, attribute) == text
    resolved = catalog.resolve_json(locale, message_id, arguments, attribute)
    selected = "fr" if locale == "fr" and message_id in ("hello", "count") else "en"
    assert resolved == json.dumps({
        "text": text, "requested_locale": locale, "selected_locale": selected, "owner": "app",
        "owner_source_locale": "en", "selected_layer": "base", "selected_path": f"app/{selected}.ftl",
        "used_fallback": locale != selected}, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize("size", [0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 40])
def test_format_writes_values_of_every_size(catalog, size):
    # The texts are copied in pieces chosen by size; each boundary keeps every byte in place.
    value = "".join(chr(ord("a") + i % 26) for i in range(size))
    assert catalog.format("en", "hello", args(name=("str", value))) == f"Hello, {FSI}{value}{PDI}!"
    slot = "__VELTO_SLOT_" + value + "__"
    assert catalog.format("en", "cta", args(link=("slot", slot))) == f"Read {slot} now"


def test_keywords_and_defaults(catalog):
    assert catalog.format("en", "welcome") == "Welcome"
    assert catalog.format(locale="en", message_id="welcome", args_json="{}", attribute=None) == "Welcome"
    assert catalog.format(message_id="welcome", locale="en") == "Welcome"
    assert catalog.resolve_json("en", "welcome") == catalog.resolve_json("en", "welcome", "{}", None)
    assert catalog.format("en", "welcome", attribute="title", args_json=args(x=("str", "Z"))) == f"Welcome, {FSI}Z{PDI}"


@pytest.mark.parametrize(
    "locale, message_id, arguments, attribute, code, message",
    [
        ("en", "welcome", args(x=("str", "a")), None, "I18N_ARGUMENT_SET",
         'message "welcome" expected args {}, got {"x"}'),
        ("en", "lead", args(name=("str", "a")), None, "I18N_ARGUMENT_SET",
         'message "lead" expected args {"link", "name"}, got {"name"}'),
        ("en_US", "hello", "{}", None, "I18N_OUTPUT_MISSING", 'no compiled output "hello" for "en_US"'),
        ("EN", "hello", "{}", None, "I18N_OUTPUT_MISSING", 'no compiled output "hello" for "EN"'),
        ("en", "hello", "{}", "title", "I18N_OUTPUT_MISSING", 'no compiled output "hello.title" for "en"'),
        ("en", "welcome", "{}", "", "I18N_OUTPUT_MISSING", 'no compiled output "welcome." for "en"'),
        ("en", "missing\n", "{}", None, "I18N_OUTPUT_MISSING", 'no compiled output "missing\\n" for "en"'),
        # The manifest entry is looked up before the arguments are read.
        ("xx", "hello", "[", None, "I18N_OUTPUT_MISSING", 'no compiled output "hello" for "xx"'),
        ("en", "price", args(amount=("Decimal", "1.5")), None, "I18N_ARGUMENT_TAG",
         '$amount expects wire type "decimal", got "Decimal"'),
        ("en", "count", args(n=("int", "-0")), None, "I18N_ARGUMENT_VALUE", "$n has an invalid int wire value"),
        ("en", "count", args(n=("int", "007")), None, "I18N_ARGUMENT_VALUE", "$n has an invalid int wire value"),
        ("en", "count", args(n=("decimal", "1")), None, "I18N_ARGUMENT_TAG",
         '$n expects wire type "int", got "decimal"'),
        ("en", "price", args(amount=("decimal", "1.")), None, "I18N_ARGUMENT_VALUE",
         "$amount has an invalid Decimal wire value"),
        ("en", "price", args(amount=("decimal", ".5")), None, "I18N_ARGUMENT_VALUE",
         "$amount has an invalid Decimal wire value"),
        ("en", "welcome", args(x=("datetime", "2024-05-01T10:00:00Z")), "title", "I18N_ARGUMENT_TAG",
         '$x expects a safe scalar wire type, got "datetime"'),
        ("en", "welcome", args(x=("int", "1.5")), "title", "I18N_ARGUMENT_VALUE",
         "$x has an invalid scalar wire value"),
        ("en", "hello", args(name=("str", "a\nb")), None, "I18N_ARGUMENT_PARAGRAPH",
         "$name contains a paragraph boundary"),
        ("en", "hello", args(name=("str", "a\u2029")), None, "I18N_ARGUMENT_PARAGRAPH",
         "$name contains a paragraph boundary"),
        ("en", "hello", args(name=("str", "\u202e")), None, "I18N_ARGUMENT_BIDI",
         "$name contains a prohibited bidi-control character"),
        ("en", "hello", args(name=("str", "\n\u2066")), None, "I18N_ARGUMENT_BIDI",
         "$name contains a prohibited bidi-control character"),
        # Several bad arguments: the first name in byte order is reported.
        ("en", "lead", args(name=("int", "1"), link=("slot", "x")), None, "I18N_ARGUMENT_VALUE",
         "$link has an invalid Slot wire value"),
        ("en", "cta", args(link=("slot", "__VELTO_SLOT_a")), None, "I18N_ARGUMENT_VALUE",
         "$link has an invalid Slot wire value"),
        ("en", "cta", args(link=("str", "__VELTO_SLOT_a__")), None, "I18N_ARGUMENT_TAG",
         '$link expects wire type "slot", got "str"'),
        ("en", "hello", '{"name":{"type":5,"value":"a"}}', None, "I18N_ARGUMENT_JSON",
         "invalid message args: invalid type: integer `5`, expected a string at line 1 column 17"),
        ("en", "hello", '{"name":{"type":"str","value":"a","kind":1}}', None, "I18N_ARGUMENT_JSON", None),
        ("en", "hello", '{"name":5}', None, "I18N_ARGUMENT_JSON", None),
        ("en", "hello", "[]", None, "I18N_ARGUMENT_JSON", None),
        ("en", "hello", "", None, "I18N_ARGUMENT_JSON",
         "invalid message args: EOF while parsing a value at line 1 column 0"),
        ("en", "hello", "[" * 100000, None, "I18N_ARGUMENT_JSON", None),
    ],
)
def test_resolution_errors(catalog, locale, message_id, arguments, attribute, code, message):
    for method in (catalog.format, catalog.resolve_json):
        e = error_of(method, locale, message_id, arguments, attribute)
        assert e.code == code
        if message is not None:
            assert str(e) == message


def test_hostile_arguments_on_a_small_stack(catalog):
    e = run_on_small_stack(lambda: catalog.format("en", "hello", '{"name":' + "[" * 50000))
    assert isinstance(e, I18nCompileError) and e.code == "I18N_ARGUMENT_JSON"
    long_name = "x" * 1_000_000
    assert catalog.format("en", "hello", args(name=("str", long_name))) == f"Hello, {FSI}{long_name}{PDI}!"


# ---- rich resolution ----------------------------------------------------------------------------


def rich(segments, locale="en", selected="en"):
    return json.dumps({
        "segments": [{"type": "text", "value": s} if isinstance(s, str) else {"type": "slot", "name": s[0]}
                     for s in segments],
        "requested_locale": locale, "selected_locale": selected, "owner": "app", "owner_source_locale": "en",
        "selected_layer": "base", "selected_path": f"app/{selected}.ftl", "used_fallback": locale != selected,
    }, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    "locale, message_id, arguments, slots, attribute, segments, selected",
    [
        ("en", "cta", "{}", '["link"]', None, ["Read ", ("link",), " now"], "en"),
        ("fr", "cta", "{}", '["link"]', None, ["Lire ", ("link",), " maintenant"], "fr"),
        ("de", "cta", "{}", '["link", "link"]', None, ["Read ", ("link",), " now"], "en"),
        # A leading Slot makes no empty text segment; adjacent Slots give two slot segments.
        ("en", "pair", "{}", '["b", "a"]', None, [("a",), ("b",)], "en"),
        ("en", "lead", args(name=("str", "Ana")), '["link"]', None, [("link",), f", {FSI}Ana{PDI}"], "en"),
        ("en", "welcome", "{}", "[]", None, ["Welcome"], "en"),
        ("en", "blank", "{}", "[]", None, [], "en"),
        ("en", "welcome", args(x=("str", "Q")), "[]", "title", [f"Welcome, {FSI}Q{PDI}"], "en"),
    ],
)
def test_rich_resolution(catalog, locale, message_id, arguments, slots, attribute, segments, selected):
    first = catalog.resolve_rich_json(locale, message_id, arguments, slots, attribute)
    assert first == rich(segments, locale, selected)
    # The markers differ on every call; the result does not.
    assert catalog.resolve_rich_json(locale, message_id, arguments, slots, attribute) == first


@pytest.mark.parametrize(
    "locale, message_id, arguments, slots, code, message",
    [
        ("en", "cta", "{}", "[]", "I18N_SLOT_SET", 'message "cta" expected Slots {"link"}, got {}'),
        ("en", "welcome", "{}", '["x"]', "I18N_SLOT_SET", 'message "welcome" expected Slots {}, got {"x"}'),
        ("en", "cta", args(link=("str", "x")), '["link"]', "I18N_SLOT_ARGUMENT_COLLISION",
         "Slot names must not also appear in scalar message arguments"),
        ("en", "cta", "{}", "{}", "I18N_SLOT_NAMES_JSON", None),
        ("en", "cta", "{}", "[1]", "I18N_SLOT_NAMES_JSON", None),
        ("en", "cta", "{}", "[", "I18N_SLOT_NAMES_JSON", None),
        # Order of checks: manifest, Slot names, Slot set, arguments.
        ("en", "nope", "[", "[1]", "I18N_OUTPUT_MISSING", 'no compiled output "nope" for "en"'),
        ("en", "cta", "[", "[1]", "I18N_SLOT_NAMES_JSON", None),
        ("en", "cta", "[", '["x"]', "I18N_SLOT_SET", 'message "cta" expected Slots {"link"}, got {"x"}'),
        ("en", "cta", "[", '["link"]', "I18N_ARGUMENT_JSON", None),
        # The plain resolution's checks follow.
        ("en", "lead", args(name=("int", "1")), '["link"]', "I18N_ARGUMENT_TAG",
         '$name expects wire type "str", got "int"'),
        ("en", "lead", "{}", '["link"]', "I18N_ARGUMENT_SET",
         'message "lead" expected args {"link", "name"}, got {"link"}'),
    ],
)
def test_rich_resolution_errors(catalog, locale, message_id, arguments, slots, code, message):
    e = error_of(catalog.resolve_rich_json, locale, message_id, arguments, slots)
    assert e.code == code
    if message is not None:
        assert str(e) == message


# ---- the method entries: arguments, receivers, borrows --------------------------------------------


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.format("en"), TypeError,
         "CompiledCatalog.format() missing 1 required positional argument: 'message_id'"),
        (lambda c: c.format("en", "hello", "{}", None, 1), TypeError,
         "CompiledCatalog.format() takes from 2 to 4 positional arguments but 5 were given"),
        (lambda c: c.resolve_json("en", "hello", locale="en"), TypeError,
         "CompiledCatalog.resolve_json() got multiple values for argument 'locale'"),
        (lambda c: c.resolve_json("en", "hello", args="{}"), TypeError,
         "CompiledCatalog.resolve_json() got an unexpected keyword argument 'args'"),
        (lambda c: c.resolve_rich_json("en", "cta", "{}"), TypeError,
         "CompiledCatalog.resolve_rich_json() missing 1 required positional argument: 'slot_names_json'"),
        (lambda c: c.artifact_json(1), TypeError, "CompiledCatalog.artifact_json() takes no arguments (1 given)"),
        (lambda c: c.format(1, "hello"), TypeError, "argument 'locale': 'int' object cannot be cast as 'str'"),
        (lambda c: c.format("en", None), TypeError,
         "argument 'message_id': 'NoneType' object cannot be cast as 'str'"),
        (lambda c: c.format("en", "hello", None), TypeError,
         "argument 'args_json': 'NoneType' object cannot be cast as 'str'"),
        (lambda c: c.format("en", "hello", "{}", b"t"), TypeError,
         "argument 'attribute': 'bytes' object cannot be cast as 'str'"),
        # Conversion stops at the first failing argument, in declaration order.
        (lambda c: c.resolve_rich_json(1, 2, 3, 4, 5), TypeError,
         "argument 'locale': 'int' object cannot be cast as 'str'"),
        (lambda c: c.resolve_rich_json("en", "cta", "{}", ["link"]), TypeError,
         "argument 'slot_names_json': 'list' object cannot be cast as 'str'"),
        (lambda c: c.format("en", "\ud800"), UnicodeEncodeError, None),
    ],
)
def test_argument_errors(catalog, call, error, message):
    with pytest.raises(error) as info:
        call(catalog)
    if message is not None:
        assert str(info.value) == message


def test_argument_matching_comes_before_conversion(catalog):
    # A surplus argument is reported even when an earlier one has the wrong type.
    with pytest.raises(TypeError, match="takes from 2 to 4 positional arguments"):
        catalog.format(1, 2, 3, 4, 5)


def test_wrong_receiver_is_refused():
    for name, extra in [("format", ("en", "x")), ("artifact_json", ())]:
        with pytest.raises(TypeError):
            getattr(CompiledCatalog, name)(i18n.CatalogCompiler(), *extra)
    with pytest.raises(TypeError):
        CompiledCatalog.revision.__get__(object())


def test_calls_keep_no_reference_to_the_catalog(catalog):
    before = sys.getrefcount(catalog)
    for _ in range(50):
        catalog.format("en", "hello", args(name=("str", "a")))
        catalog.resolve_rich_json("en", "cta", "{}", '["link"]')
        catalog.artifact_json()
        catalog.revision
        with pytest.raises(I18nCompileError):
            catalog.format("en", "nope")
        with pytest.raises(TypeError):
            catalog.format("en", 1)
    assert sys.getrefcount(catalog) == before


def test_one_catalog_serves_many_threads(catalog):
    expected = catalog.format("fr", "count", args(n=("int", "7")))
    results = []

    def work():
        for i in range(300):
            results.append(catalog.format("fr", "count", args(n=("int", "7"))))
            catalog.resolve_rich_json("en", "pair", "{}", '["a","b"]')

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 1200


def test_threads_with_their_own_arguments_get_their_own_texts():
    # Each thread formats its own values (short and past a short-string buffer, texts and
    # numbers) at once: the resolver's reused working storage stays per thread.
    source = ("# @param {str} $a\n# @param {str} $b\n# @param {int} $n\n"
              "three = { $a } and { $b }: { $n ->\n    [one] { NUMBER($n, profile: \"n\") } item\n"
              "   *[other] { NUMBER($n, profile: \"n\") } items\n}\n")
    cat = i18n.CatalogCompiler().compile(json.dumps({
        "schema_version": 1, "active_locales": ["en"],
        "packages": [{"name": "app", "source_locale": "en", "exports": ["three"]}],
        "catalogs": [catalog_spec("app/en.ftl", "en", source)],
        "formats": {"number": {"n": {}}},
    }))

    def text(k, i):
        a, b = f"t{k}-{i}", f"thread {k} value {i} " + "x" * (k * 7)
        return (cat.format("en", "three", args(a=("str", a), b=("str", b), n=("int", str(k * 1000 + i)))),
                f"\u2068{a}\u2069 and \u2068{b}\u2069: \u2068{k * 1000 + i:,}\u2069 item" + ("" if k * 1000 + i == 1 else "s"))

    failures = []

    def work(k):
        for i in range(300):
            got, want = text(k, i)
            if got != want:
                failures.append((got, want))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert text(0, 1)[0] == text(0, 1)[1]


def test_catalog_outlives_its_compiler():
    c = i18n.CatalogCompiler()
    cat = c.compile(REQUEST)
    del c
    assert cat.format("de", "brand") == "Velto"


PLURAL_SOURCE = """# @param {Decimal} $q
amount = { $q ->
    [0] none
    [one] one { NUMBER($q, profile: "decimal") }
   *[other] many { NUMBER($q, profile: "decimal") }
}
"""
# Fraction digits 0-12, and past a double's digits (the rules' conditions, read once per rules
# object, on the threads' first long value): the plural operands take the digits as written
# ("1.0" is "other" in English, "1.5" is "one" in French).
PLURAL_VALUES = ["0", "1", "2", "1.0", "1.5", "0.5", "21", "1.00000001", "1.000000000000", "-1", "1000000",
                 "1.00000000000000000001", "2" + "0" * 30 + "1"]


def plural_catalog():
    return i18n.CatalogCompiler().compile(json.dumps({
        "schema_version": 1, "active_locales": ["en", "fr", "ru"],
        "packages": [{"name": "app", "source_locale": "en", "exports": ["amount"]}],
        "catalogs": [catalog_spec(f"app/{loc}.ftl", loc, PLURAL_SOURCE if loc == "en" else PLURAL_SOURCE.split("\n", 1)[1])
                     for loc in ("en", "fr", "ru")],
        "formats": {"number": {"decimal": {}}},
    }))


def plural_texts(cat):
    return [cat.format(loc, "amount", args(q=("decimal", v))) for loc in ("en", "fr", "ru") for v in PLURAL_VALUES]


def test_plural_selection_across_locales_threads_and_catalog_lifetimes():
    first = plural_catalog()
    expected = plural_texts(first)
    shown = [t.replace("\u2068", "").replace("\u2069", "") for t in expected]
    assert shown[:5] == ["none", "one 1", "many 2", "many 1.0", "many 1.5"]
    assert shown[len(PLURAL_VALUES) + 4] == "one 1,5"
    failures = []

    def work(cat):
        for _ in range(40):
            if plural_texts(cat) != expected:
                failures.append(cat)

    second = plural_catalog()
    threads = [threading.Thread(target=work, args=(c,)) for c in (first, second, first, second)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    del first  # what the freed catalog built must not be what the other one uses
    assert plural_texts(second) == expected


CATEGORY_SOURCE = """# @param {Decimal} $q
category = { $q ->
    [zero] zero
    [one] one
    [two] two
    [few] few
    [many] many
   *[other] other
}
"""
CATEGORY_LOCALES = ("en", "lv", "lt", "hr", "da")
# Long fractions: integer part, leading fraction digits, trailing ones, zeros between, and the
# categories in CATEGORY_LOCALES. The operands are those of the digits as written, at any
# length: a fraction stays a fraction however small (-2.00...021 is no integer in lt), and f
# ends as written (0.500...01 has f % 10 = 1).
LONG_FRACTIONS = [
    ("0", "", "1", ["other", "one", "many", "one", "one"]),
    ("1", "", "1", ["other", "one", "many", "one", "one"]),
    ("-2", "", "21", ["other", "one", "many", "one", "other"]),
    ("0", "", "12", ["other", "other", "many", "other", "one"]),
    ("0", "5", "1", ["other", "one", "many", "one", "one"]),
    ("0", "", "", ["other", "zero", "other", "other", "other"]),
]


def category_catalog(locales=CATEGORY_LOCALES):
    return i18n.CatalogCompiler().compile(json.dumps({
        "schema_version": 1, "active_locales": list(locales),
        "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [catalog_spec(f"{loc}.ftl", loc, CATEGORY_SOURCE if loc == "en" else CATEGORY_SOURCE.split("\n", 1)[1])
                     for loc in locales],
    }))


@pytest.mark.parametrize("integer, head, tail, categories", LONG_FRACTIONS)
def test_plural_operands_of_long_fractions_are_taken_as_written(integer, head, tail, categories):
    cat = category_catalog()
    for digits in (998, 999, 1000, 5000):
        value = f"{integer}.{head}{'0' * (digits - len(head) - len(tail))}{tail}"
        shown = [cat.format(loc, "category", args(q=("decimal", value))) for loc in CATEGORY_LOCALES]
        assert shown == categories, digits


# Past 15 significant digits a double no longer holds the operands (f % 10 of 17 ones, n % 10
# of 11.000...2, whether 7.999... has a fraction, 10^-324 itself); the rules read the digits.
LONG_DECIMALS = [
    ("lv", "0.11111111111111111", "one"),                       # v = 17, f % 10 = 1
    ("lv", "11." + "0" * 20 + "2", "other"),                    # n % 10 is no integer
    ("lt", "7." + "9" * 20, "many"),                            # f != 0
    ("lv", "0." + "0" * 323 + "2", "other"),                    # below the smallest double
    ("lv", "0." + "1" * 1199, "one"),
    ("lv", "-" + "1" * 600 + "." + "0" * 599, "zero"),          # n is whole, n % 100 = 11
    ("lv", "1" + "0" * 20 + "1", "one"),                        # n % 10 = 1, n % 100 = 1
    ("en", "1" + "0" * 20 + "1", "other"),
    ("fr", "1" + "0" * 21, "many"),                             # i % 1000000 = 0, i != 0
    ("fr", "1" + "0" * 21 + ".0", "other"),                     # v != 0
    ("lt", "2" + "0" * 30 + "1." + "0" * 40, "one"),            # f = 0: n is whole
    ("lt", "2" + "0" * 30 + "1." + "0" * 40 + "5", "many"),
    ("hr", "0." + "0" * 30 + "21", "one"),                      # f % 10 = 1, f % 100 != 11
    ("hr", "0." + "0" * 30 + "11", "other"),
    ("da", "0." + "0" * 30 + "1", "one"),                       # t != 0, i = 0
    ("da", "1" + "0" * 30 + ".5", "other"),
]


@pytest.mark.parametrize("locale, value, category", LONG_DECIMALS)
def test_plural_operands_of_long_decimals_are_taken_as_written(locale, value, category):
    cat = category_catalog(CATEGORY_LOCALES + ("fr",))
    assert cat.format(locale, "category", args(q=("decimal", value))) == category


def test_plural_operands_of_long_integers_are_taken_as_written():
    cat = category_catalog(("en", "lv", "fr", "ru"))
    cases = [("lv", 10**20 + 1, "one"), ("lv", 10**20 + 11, "zero"), ("fr", 10**21, "many"), ("fr", 10**21 + 1, "other"),
             ("ru", 10**40 + 2, "few"), ("ru", -(10**40) - 5, "many"), ("ru", 10**40 + 1, "one")]
    shown = [(loc, n, cat.format(loc, "category", json.dumps({"q": {"type": "decimal", "value": str(n)}})))
             for loc, n, _ in cases]
    assert shown == [(loc, n, category) for loc, n, category in cases]
