"""CatalogCompiler from Python: the object, its methods' signatures and arguments, clear() and
analyze_source()."""

import inspect
import json
import os
import subprocess
import sys
import threading

import pytest

from fluent_support import NODE
from repo_paths import ORACLES
from small_stack import run_on_small_stack
from velto_core._rust import i18n

CatalogCompiler = i18n.CatalogCompiler
I18nCompileError = i18n.I18nCompileError


def error_of(call, *args, **kwargs):
    with pytest.raises(I18nCompileError) as info:
        call(*args, **kwargs)
    return info.value


# ---- the class ------------------------------------------------------------------------------


def test_class_surface():
    assert CatalogCompiler.__doc__ == "Stateful parser cache for one complete project catalog graph."
    assert CatalogCompiler.__text_signature__ == "()"
    assert str(inspect.signature(CatalogCompiler)) == "()"
    # The i18n classes come after the locale functions and before the exception.
    names = i18n.__all__
    assert names.index("locale_direction") < names.index("CatalogCompiler") < names.index("CompiledCatalog")
    assert names[-1] == "I18nCompileError"


@pytest.mark.parametrize(
    "method, text_signature",
    [
        ("compile", "($self, request_json)"),
        ("compile_link_unit", "($self, request_json)"),
        ("analyze_source", "($self, path, source)"),
        ("clear", "($self)"),
    ],
)
def test_method_text_signatures(method, text_signature):
    fn = getattr(CatalogCompiler, method)
    assert fn.__text_signature__ == text_signature
    assert fn.__doc__ is None  # the docstring is the signature alone
    params = [p for p in text_signature[1:-1].split(", ")]
    assert list(inspect.signature(fn).parameters) == [p.lstrip("$") for p in params]
    assert list(inspect.signature(getattr(CatalogCompiler(), method)).parameters) == params[1:]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "CatalogCompiler.__new__() takes 0 positional arguments but 1 was given"),
        ((), {"x": 1}, "CatalogCompiler.__new__() got an unexpected keyword argument 'x'"),
    ],
)
def test_constructor_takes_no_arguments(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        CatalogCompiler(*args, **kwargs)
    assert str(info.value) == message


def test_clear_on_a_fresh_instance_returns_none():
    c = CatalogCompiler()
    assert c.clear() is None
    assert c.clear() is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.clear(1), "CatalogCompiler.clear() takes no arguments (1 given)"),
        (lambda c: c.analyze_source("p"), "CatalogCompiler.analyze_source() missing 1 required positional argument: 'source'"),
        (lambda c: c.analyze_source(), "CatalogCompiler.analyze_source() missing 2 required positional arguments: 'path' and 'source'"),
        (lambda c: c.analyze_source("p", "s", "x"), "CatalogCompiler.analyze_source() takes 2 positional arguments but 3 were given"),
        (lambda c: c.analyze_source("p", path="q", source="s"), "CatalogCompiler.analyze_source() got multiple values for argument 'path'"),
        (lambda c: c.analyze_source("p", src="s"), "CatalogCompiler.analyze_source() got an unexpected keyword argument 'src'"),
        (lambda c: c.analyze_source(1, "s"), "argument 'path': 'int' object cannot be cast as 'str'"),
        (lambda c: c.analyze_source("p", None), "argument 'source': 'NoneType' object cannot be cast as 'str'"),
        (lambda c: c.analyze_source(path=b"p", source=1), "argument 'path': 'bytes' object cannot be cast as 'str'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(CatalogCompiler())
    assert str(info.value) == message


def test_wrong_receiver_is_refused():
    with pytest.raises(TypeError):
        CatalogCompiler.clear("not a compiler")
    with pytest.raises(TypeError):
        CatalogCompiler.analyze_source(object(), "p", "s")


def test_calls_keep_no_reference_to_the_instance():
    # The borrow taken for each call is given back on every path, errors included.
    c = CatalogCompiler()
    before = sys.getrefcount(c)
    for _ in range(50):
        c.clear()
        c.analyze_source("p", "a = b\n")
        with pytest.raises(I18nCompileError):
            c.analyze_source("p", "a = b\na = c\n")
        with pytest.raises(TypeError):
            c.analyze_source("p", 1)
    assert sys.getrefcount(c) == before


def test_lone_surrogate_text_is_refused():
    with pytest.raises(UnicodeEncodeError):
        CatalogCompiler().analyze_source("p", "a = \ud800\n")


def test_instances_are_independent_and_thread_safe():
    c = CatalogCompiler()
    results = []

    def work():
        for _ in range(200):
            results.append(c.analyze_source("p", "a = { b }\nb = x\n"))
            c.clear()

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results)) == 1 and len(results) == 800


# ---- analyze_source -------------------------------------------------------------------------


def records(kind_token_ranges):
    return [{"kind": k, "token": t, "start": s, "end": e} for k, t, s, e in kind_token_ranges]


@pytest.mark.parametrize(
    "source, definitions, references",
    [
        ("", [], []),
        ("hello = Hi\n", [("message", "hello", 0, 5)], []),
        # Messages are visited in id order, but the lists come out in source order.
        ("b = x\na = y\n", [("message", "b", 0, 1), ("message", "a", 6, 7)], []),
        # A term's attributes are not definitions; its range excludes the "-".
        ("-brand = B\n    .gender = m\n", [("term", "-brand", 1, 6)], []),
        (
            "a = { b.title } { -brand } { -brand.short ->\n *[x] y\n}\n    .title = T\n",
            [("message", "a", 0, 1), ("attribute", "a.title", 60, 65)],
            [("message", "b.title", 6, 13), ("term", "-brand", 19, 24), ("term", "-brand", 30, 35)],
        ),
        # Function names, variables and literals are not references; term arguments are visited.
        (
            'm = { NUMBER($n, x: 1) } { -brand(case: "a") } { $v } { FN(g) }\n',
            [("message", "m", 0, 1)],
            [("term", "-brand", 28, 33), ("message", "g", 59, 60)],
        ),
        # Select variants and nested placeables are walked.
        (
            "m = { $n ->\n    [one] { { x } }\n   *[other] { y.attr }\n}\n",
            [("message", "m", 0, 1)],
            [("message", "x", 26, 27), ("message", "y.attr", 46, 52)],
        ),
        # Byte offsets, not characters.
        ("m = é { x }\n", [("message", "m", 0, 1)], [("message", "x", 9, 10)]),
    ],
)
def test_analyze_source_records(source, definitions, references):
    text = CatalogCompiler().analyze_source("p.ftl", source)
    assert json.loads(text) == {
        "schema_version": 1,
        "definitions": records(definitions),
        "references": records(references),
    }
    assert text == json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)


def test_analyze_source_empty_text_exactly():
    assert CatalogCompiler().analyze_source("p", "") == '{"schema_version":1,"definitions":[],"references":[]}'


def test_analyze_source_params():
    c = CatalogCompiler()
    # A used variable without a declaration passes: the warning belongs to compiling.
    assert json.loads(c.analyze_source("p", "m = { $n }\n"))["definitions"] == records([("message", "m", 0, 1)])
    e = error_of(c.analyze_source, "app/en.ftl", "# @param {int} $n\nm = none\n")
    assert e.code == "I18N_PARAM_UNUSED"
    assert str(e) == 'source message "m" declares unused $n'
    assert json.loads(e.diagnostic_json) == {
        "code": "I18N_PARAM_UNUSED",
        "message": 'source message "m" declares unused $n',
        "path": "app/en.ftl",
        "start": 18,
        "end": 19,
        "line": 2,
        "column": 1,
        "message_id": "m",
        "related": [],
    }
    e = error_of(c.analyze_source, "p", "# @param {float} $n\nm = { $n }\n")
    assert e.code == "I18N_PARAM_TYPE_UNSUPPORTED"


def test_analyze_source_parse_diagnostics():
    c = CatalogCompiler()
    e = error_of(c.analyze_source, "app/en.ftl", "a = x\nb = y\na = z\n")
    assert e.code == "I18N_DUPLICATE_MESSAGE"
    assert e.diagnostic_json == (
        '{"code":"I18N_DUPLICATE_MESSAGE","message":"message \\"a\\" is defined twice","path":"app/en.ftl",'
        '"start":12,"end":13,"line":3,"column":1,"message_id":"a","related":[{"message":"previous definition is here",'
        '"path":"app/en.ftl","start":0,"end":1,"line":1,"column":1}]}'
    )
    assert error_of(c.analyze_source, "p", "a = {\n").code == "I18N_FTL_SYNTAX"
    assert error_of(c.analyze_source, "p", "a = \u202ex\n").code == "I18N_BIDI_CONTROL_CATALOG"
    # A parse failure comes before any parameter check.
    assert error_of(c.analyze_source, "p", "# @param {int} $n\nm = x\nm = y\n").code == "I18N_DUPLICATE_MESSAGE"


def test_analyze_source_hostile_nesting_on_a_small_stack():
    c = CatalogCompiler()
    for source in ["a = " + "{ " * 100000, "a = " + "{ " * 5000 + "x" + " }" * 5000 + "\n",
                   "a = { $x ->\n" * 3000]:
        result = run_on_small_stack(lambda: c.analyze_source("p", source))
        assert isinstance(result, I18nCompileError), result
        assert result.code == "I18N_FTL_SYNTAX"



# ---- compile and the compile cache ----------------------------------------------------------


def spec(path, source="# empty\n", package="app", layer="base", precedence=0, locale="en", **extra):
    return dict({"path": path, "package": package, "layer": layer, "precedence": precedence, "locale": locale,
                 "source": source}, **extra)


def request(catalogs, active=("en",), packages=None, **extra):
    if packages is None:
        packages = [{"name": n, "source_locale": "en"} for n in sorted({c["package"] for c in catalogs})]
    return json.dumps(dict({"schema_version": 1, "active_locales": list(active), "packages": packages,
                            "catalogs": catalogs}, **extra))


def stats_of(compiler, req):
    s = json.loads(compiler.compile(req).artifact_json())["stats"]
    return s["parsed_catalogs"], s["reused_catalogs"], s["invalidated_catalogs"], s["evicted_catalogs"]


THREE = [spec("a.ftl"), spec("b.ftl", "# b\n"), spec("c.ftl", locale="fr")]


def test_cache_reuse_clear_and_eviction():
    c = CatalogCompiler()
    three = request(THREE, active=("en", "fr"))
    assert stats_of(c, three) == (3, 0, 0, 0)
    assert stats_of(c, three) == (0, 3, 0, 0)
    c.clear()
    assert stats_of(c, three) == (3, 0, 0, 0)  # cleared entries are no evictions
    # One source changed.
    changed = [THREE[0], spec("b.ftl", "# changed\n"), THREE[2]]
    assert stats_of(c, request(changed, active=("en", "fr"))) == (1, 2, 1, 0)
    # Only missing_param_type changed: the key is the same, so the catalog is reused.
    flagged = [THREE[0], spec("b.ftl", "# changed\n", missing_param_type="error"), THREE[2]]
    assert stats_of(c, request(flagged, active=("en", "fr"))) == (0, 3, 0, 0)
    # A new path is a new key: the old one is evicted.
    moved = [THREE[0], spec("moved.ftl", "# changed\n"), THREE[2]]
    assert stats_of(c, request(moved, active=("en", "fr"))) == (1, 2, 0, 1)
    # No catalogs: the whole cache goes.
    assert stats_of(c, request([], packages=[])) == (0, 0, 0, 3)


@pytest.mark.parametrize(
    "field, value",
    [("layer", "other"), ("precedence", -5), ("locale", "fr"), ("package", "lib")],
)
def test_every_key_part_makes_a_new_key(field, value):
    c = CatalogCompiler()
    base = [spec("a.ftl")]
    packages = [{"name": "app", "source_locale": "en"}, {"name": "lib", "source_locale": "en"}]
    assert stats_of(c, request(base, active=("en", "fr"), packages=packages)) == (1, 0, 0, 0)
    changed = [spec("a.ftl", **{field: value})]
    assert stats_of(c, request(changed, active=("en", "fr"), packages=packages)) == (1, 0, 0, 1)


def test_repeated_key_in_one_request_is_refused():
    # Two catalogs under one key would share one cache entry, and a link unit would lose one.
    e = error_of(CatalogCompiler().compile, request([spec("a.ftl"), spec("a.ftl", "# other\n")]))
    assert e.code == "I18N_DUPLICATE_CATALOG"
    assert str(e) == 'catalog "a.ftl" is given more than once for package "app", layer "base", precedence 0, locale "en"'


def test_request_checks_leave_the_cache_untouched():
    c = CatalogCompiler()
    three = request(THREE, active=("en", "fr"))
    c.compile(three)
    bad = json.loads(three)
    bad["schema_version"] = 2
    assert error_of(c.compile, json.dumps(bad)).code == "I18N_SCHEMA_VERSION"
    bad["schema_version"] = 1
    bad["formats"] = {"number": {"bad name!": {}}}
    assert error_of(c.compile, json.dumps(bad)).code.startswith("I18N_FORMAT_PROFILE")
    assert error_of(c.compile, "{").code == "I18N_REQUEST_JSON"
    assert stats_of(c, three) == (0, 3, 0, 0)


def test_a_failing_intake_keeps_what_it_parsed():
    c = CatalogCompiler()
    catalogs = [spec("a.ftl"), spec("b.ftl"), spec("c.ftl", "a = {\n")]
    e = error_of(c.compile, request(catalogs))
    assert (e.code, json.loads(e.diagnostic_json)["path"]) == ("I18N_FTL_SYNTAX", "c.ftl")
    catalogs[2] = spec("c.ftl")
    assert stats_of(c, request(catalogs)) == (1, 2, 0, 0)


def test_catalogs_are_parsed_in_key_order_not_request_order():
    # The "b" package's catalog is listed first, but the "a" package's is parsed first.
    catalogs = [spec("first.ftl", "x = {\n", package="b"), spec("second.ftl", "y = {\n", package="a")]
    e = error_of(CatalogCompiler().compile, request(catalogs))
    assert json.loads(e.diagnostic_json)["path"] == "second.ftl"


@pytest.mark.parametrize(
    "req, code, message",
    [
        ("{", "I18N_REQUEST_JSON", "invalid compile request: EOF while parsing an object at line 1 column 1"),
        ('{"schema_version":1,"active_locales":["en"],"packages":[]}', "I18N_REQUEST_JSON",
         "invalid compile request: missing field `catalogs` at line 1 column 58"),
        ('{"locale":1}', "I18N_REQUEST_JSON",
         "invalid compile request: unknown field `locale`, expected one of `schema_version`, `active_locales`, "
         "`fallbacks`, `packages`, `catalogs`, `link_units`, `formats` at line 1 column 9"),
        ('{"schema_version":2,"active_locales":[],"packages":[],"catalogs":[]}', "I18N_SCHEMA_VERSION",
         "expected schema_version 1, got 2"),
        ('{"schema_version":1,"active_locales":[],"packages":[],"catalogs":[]}', "I18N_NO_ACTIVE_LOCALES",
         "active_locales must not be empty"),
        ('{"schema_version":1,"active_locales":["en","en"],"packages":[],"catalogs":[]}',
         "I18N_ACTIVE_LOCALE_DUPLICATE", 'active locale "en" is declared more than once'),
        ('{"schema_version":1,"active_locales":["en-us"],"packages":[],"catalogs":[]}', "I18N_LOCALE_NONCANONICAL",
         'active_locales must use canonical locale "en-US", got "en-us"'),
        ('{"schema_version":1,"active_locales":["en"],"fallbacks":{"zh":[],"de":[]},"packages":[],"catalogs":[]}',
         "I18N_FALLBACK_UNKNOWN_LOCALE", 'fallback graph names undeclared locale "de"'),
        ('{"schema_version":1,"active_locales":["en","de"],"fallbacks":{"en":["de","de"]},"packages":[],'
         '"catalogs":[]}', "I18N_FALLBACK_DUPLICATE", 'fallback "de" is repeated for "en"'),
        ('{"schema_version":1,"active_locales":["en"],"fallbacks":{"en":["de","de"]},"packages":[],"catalogs":[]}',
         "I18N_FALLBACK_UNKNOWN_LOCALE", 'fallback graph names undeclared locale "de"'),
        # A package's source locale is a declared locale.
        ('{"schema_version":1,"active_locales":["en"],"fallbacks":{"en":["fr"]},'
         '"packages":[{"name":"app","source_locale":"fr"}],"catalogs":[]}', None, None),
    ],
)
def test_request_and_driver_diagnostics(req, code, message):
    c = CatalogCompiler()
    if code is None:
        assert c.compile(req).schema_version == 1
        return
    e = error_of(c.compile, req)
    assert (e.code, str(e)) == (code, message)
    assert json.loads(e.diagnostic_json) == {"code": code, "message": message, "path": None, "start": None,
                                             "end": None, "line": None, "column": None, "message_id": None,
                                             "related": []}
    # The instance stays usable after a failed compile.
    assert c.compile(request([spec("a.ftl")])).schema_version == 1


def test_catalog_diagnostics_carry_their_location():
    c = CatalogCompiler()
    source = "# @param {int} $n\nm = { $n ->\n   *[other] x\n}\nm = y\n"
    e = error_of(c.compile, request([spec("app/en.ftl", source)]))
    assert e.code == "I18N_DUPLICATE_MESSAGE"
    assert json.loads(e.diagnostic_json) == {
        "code": "I18N_DUPLICATE_MESSAGE", "message": 'message "m" is defined twice', "path": "app/en.ftl",
        "start": 46, "end": 47, "line": 5, "column": 1, "message_id": "m",
        "related": [{"message": "previous definition is here", "path": "app/en.ftl", "start": 18, "end": 19,
                     "line": 2, "column": 1}]}


def test_missing_param_type_modes():
    packages = [{"name": "app", "source_locale": "en", "exports": ["m"]}]
    source = "m = { $who }\n"
    warn = CatalogCompiler().compile(request([spec("app/en.ftl", source)], packages=packages))
    assert [d["code"] for d in json.loads(warn.artifact_json())["diagnostics"]] == ["velto.i18n.missing-param-type"]
    assert warn.format("en", "m", '{"who":{"type":"int","value":"3"}}') == "\u20683\u2069"
    ignore = CatalogCompiler().compile(request([spec("app/en.ftl", source, missing_param_type="ignore")],
                                               packages=packages))
    assert json.loads(ignore.artifact_json())["diagnostics"] == []
    e = error_of(CatalogCompiler().compile,
                 request([spec("app/en.ftl", source, missing_param_type={"error": None})], packages=packages))
    assert e.code == "I18N_PARAM_MISSING"
    assert json.loads(e.diagnostic_json)["path"] == "app/en.ftl"


def test_compile_errors_of_later_stages():
    packages = [{"name": "app", "source_locale": "en", "exports": ["m"]}]
    cases = [
        ("# @param {int} $n\nm = { $n }\n", "I18N_FORMAT_REQUIRED"),
        ("m = { missing }\n", "I18N_UNKNOWN_PUBLIC_MESSAGE"),
        ("# @param {int} $n\nm = { NUMBER($n, profile: \"nope\") }\n", "I18N_FORMAT_PROFILE_UNKNOWN"),
    ]
    for source, code in cases:
        e = error_of(CatalogCompiler().compile, request([spec("app/en.ftl", source)], packages=packages))
        assert e.code == code, str(e)


# ---- many catalogs, long fallback chains -------------------------------------------------------


def selections(req):
    """(locale, output key) -> (bundle locale, selected path, definition path) of one compile."""
    manifest = json.loads(CatalogCompiler().compile(req).artifact_json())["manifest"]
    return {(locale, key): (entry["bundle_locale"], entry["selected_path"], entry["definition_path"])
            for locale, outputs in manifest.items() for key, entry in outputs.items()}


# Two catalogs of one package that both define m, in the source locale and in fr: (precedence,
# layer) of each and which one wins. Precedence compares as a signed number (not as the text
# of the cache key), then the layer byte-wise; a message in one locale, layer and precedence
# twice is an error, so neither the path nor the list order ever decides.
WINNER_CASES = [
    ((10, "a"), (9, "z")),
    ((0, "z"), (-1, "zz")),
    ((-1, "a"), (-2, "z")),
    ((0, "b"), (0, "a")),
    ((0, "\u00e9"), (0, "z")),      # bytes above 0x7f compare unsigned
    ((0, "ab"), (0, "a")),           # a prefix sorts first
]


@pytest.mark.parametrize("w, l, top", [(w, l, "w") for w, l in WINNER_CASES] + [(l, w, "l") for w, l in WINNER_CASES])
def test_the_greatest_catalog_defines_and_translates(w, l, top):
    specs = {}
    for name, (precedence, layer) in (("w", w), ("l", l)):
        specs[name] = [spec(f"{name}/{locale}.ftl", f"m = {name} {locale}\n" + (f"    .only-{name} = {name}\n"),
                            layer=layer, precedence=precedence, locale=locale) for locale in ("en", "fr")]
    # The request lists the loser first and second: the entry order is the key order either way.
    for catalogs in (specs["w"] + specs["l"], specs["l"] + specs["w"]):
        req = request(catalogs, active=("en", "fr"), packages=[{"name": "app", "source_locale": "en", "exports": ["m"]}])
        cat = CatalogCompiler().compile(req)
        assert cat.format("en", "m") == f"{top} en"
        assert cat.format("fr", "m") == f"{top} fr"
        got = selections(req)
        # Every output of the owner's source catalogs is listed; an attribute only one catalog
        # holds comes from it whichever wins.
        assert sorted(got) == [(loc, key) for loc in ("en", "fr") for key in ("m", "m.only-l", "m.only-w")]
        assert got[("en", "m")] == ("en", f"{top}/en.ftl", f"{top}/en.ftl")
        assert got[("fr", "m")] == ("fr", f"{top}/fr.ftl", f"{top}/en.ftl")
        assert got[("fr", "m.only-l")] == ("fr", "l/fr.ftl", "l/en.ftl")


def test_owner_source_is_the_greatest_catalog():
    # The declarations of the owner's source message are those of the winning catalog: a losing
    # source-locale catalog that declares other @param values is the one refused.
    for low, high in (("a", "b"), ("b", "a")):
        catalogs = [spec(f"{low}.ftl", "# @param {str} $n\nm = { $n }\n", layer="x", precedence=-1),
                    spec(f"{high}.ftl", "# @param {int} $n\nm = { $n } top\n", layer="x", precedence=1)]
        e = error_of(CatalogCompiler().compile, request(catalogs))
        assert (e.code, json.loads(e.diagnostic_json)["path"]) == ("I18N_TRANSLATION_PARAM_DECLARATION", f"{low}.ftl")
    # A full tie of two paths is a duplicate layer output, whichever path sorts later.
    for first, second in (("a.ftl", "b.ftl"), ("b.ftl", "a.ftl")):
        e = error_of(CatalogCompiler().compile, request([spec(first, "m = 1\n"), spec(second, "m = 2\n")]))
        assert e.code == "I18N_DUPLICATE_LAYER_OUTPUT"


def test_exports_take_every_source_catalog_of_the_package():
    packages = [{"name": "app", "source_locale": "en"}, {"name": "lib", "source_locale": "en", "exports": ["lib-only"]}]
    catalogs = [spec("low.ftl", "low-only = l\nboth = low\n", layer="low", precedence=-5),
                spec("high.ftl", "both = high\n", layer="high", precedence=5),
                spec("fr.ftl", "fr-only = f\n", locale="fr"),
                spec("lib.ftl", "lib-only = x\n", package="lib", locale="fr")]
    e = error_of(CatalogCompiler().compile, request(catalogs, active=("en", "fr"), packages=packages))
    assert (e.code, str(e)) == ("I18N_OWNER_SOURCE_MISSING",
                                'owner "lib" does not define exported message "lib-only" in source locale "en"')
    catalogs[3] = spec("lib.ftl", "lib-only = x\n", package="lib")
    cat = CatalogCompiler().compile(request(catalogs, active=("en", "fr"), packages=packages))
    manifest = json.loads(cat.artifact_json())["manifest"]
    # An id of a losing layer is exported too; fr-only is in no source catalog, so nobody's.
    assert {k: v["owner"] for k, v in manifest["en"].items()} == {"both": "app", "lib-only": "lib", "low-only": "app"}
    assert manifest["en"]["both"]["selected_path"] == "high.ftl"


def test_many_catalogs_of_one_message_each():
    # One file per message: every 7th also has an attribute, every 11th has attributes only; a
    # theme (a later package, so it owns nothing) overrides every 5th value in en, and fr
    # translates every 3rd value. The winners are per output, not per message.
    n = 300
    catalogs, expected = [], {}
    for i in range(n):
        app = f"app/m{i}.ftl"
        value = i % 11 != 0
        catalogs.append(spec(app, (f"m{i} = x{i}\n" if value else f"m{i} =\n    .only = o\n") +
                             (f"    .title = t{i}\n" if i % 7 == 0 else "")))
        if i % 5 == 0:
            catalogs.append(spec(f"theme/m{i}.ftl", f"m{i} = themed\n", package="theme", layer="theme", precedence=1))
        if i % 3 == 0:
            catalogs.append(spec(f"fr/m{i}.ftl", f"m{i} = fr{i}\n", locale="fr"))
        keys = ([f"m{i}"] if value else [f"m{i}.only"]) + ([f"m{i}.title"] if i % 7 == 0 else [])
        for key in keys:
            en = ("en", f"theme/m{i}.ftl" if i % 5 == 0 and key == f"m{i}" else app, app)
            expected["en", key] = en
            expected["fr", key] = ("fr", f"fr/m{i}.ftl", app) if i % 3 == 0 and key == f"m{i}" else en
    req = request(catalogs, active=("en", "fr"))
    assert selections(req) == expected
    unit = json.loads(CatalogCompiler().compile_link_unit(req))
    assert sorted(c["path"] for c in unit["catalogs"]) == sorted(c["path"] for c in catalogs)


def chain_locales(n):
    return ["en"] + [f"en-x-l{i}" for i in range(n)]


def test_long_fallback_chain_selects_the_nearest_complete_locale():
    # en <- l0 <- l1 ... <- l199. l100's b references an `a` that l100 lacks, so that candidate
    # is incomplete and the search goes on to the next locale down the chain.
    locales = chain_locales(200)
    fallbacks = {later: [earlier] for earlier, later in zip(locales, locales[1:])}
    catalogs = [spec("en.ftl", "a = A\nb = { a }\n"), spec("l50.ftl", "a = A50\n", locale="en-x-l50"),
                spec("l100.ftl", "b = { a } 100\n", locale="en-x-l100"),
                spec("l150.ftl", "a = A150\nb = { a } 150\n", locale="en-x-l150")]
    paths = {"en": "en.ftl", "en-x-l50": "l50.ftl", "en-x-l150": "l150.ftl"}
    expected = {}
    for k, locale in enumerate(locales):
        level = k - 1  # en is below l0
        a = "en-x-l150" if level >= 150 else "en-x-l50" if level >= 50 else "en"
        b = "en-x-l150" if level >= 150 else "en"
        expected[locale, "a"] = (a, paths[a], "en.ftl")
        expected[locale, "b"] = (b, paths[b], "en.ftl")
    req = request(catalogs, active=locales, fallbacks=fallbacks)
    assert selections(req) == expected
    unit = json.loads(CatalogCompiler().compile_link_unit(req))
    assert [c["locale"] for c in unit["catalogs"]] == ["en", "en-x-l100", "en-x-l150", "en-x-l50"]


# A shared fallback graph: sv's `a` needs a `b` that sv lacks (incomplete), da holds a whole `a`.
DAG_FALLBACKS = {"fr": ["it", "nl"], "it": ["sv"], "nl": ["sv", "da"], "pt": ["nl", "it"]}
DAG_SELECTED = {"fr": "da", "it": "en", "nl": "da", "pt": "da", "sv": "en", "da": "da", "en": "en"}


def test_fallback_search_through_a_shared_graph():
    catalogs = [spec("en.ftl", "a = A\nb = B\n"), spec("sv.ftl", "a = { b } sv\n", locale="sv"),
                spec("da.ftl", "a = V\n", locale="da")]
    req = request(catalogs, active=sorted(DAG_SELECTED), fallbacks=DAG_FALLBACKS)
    got = selections(req)
    assert {locale: got[locale, "a"][0] for locale in DAG_SELECTED} == DAG_SELECTED
    assert {got[locale, "b"][0] for locale in DAG_SELECTED} == {"en"}


@pytest.mark.parametrize(
    "active, fallbacks, message",
    [
        # The owner's source locale comes last; its diagnostic is the one returned.
        (["de"], {}, 'locale "en" layer "theme" is missing private term -t'),
        # The chain holds the source locale, so its last locale comes last.
        (["de", "fr"], {"de": ["en", "fr"]}, 'locale "fr" is missing "b"'),
        (chain_locales(200)[1:] + ["fr"],
         dict({f"en-x-l{i}": [f"en-x-l{i + 1}"] for i in range(199)}, **{"en-x-l199": ["en", "fr"]}),
         'locale "fr" is missing "b"'),
    ],
)
def test_every_candidate_incomplete_gives_the_last_diagnostic(active, fallbacks, message):
    # The theme's override of b in en lacks the private term it references.
    catalogs = [spec("en.ftl", "b = B\n"), spec("theme.ftl", "b = { -t }\n", package="theme", layer="theme",
                                                  precedence=1)]
    for method in ("compile", "compile_link_unit"):
        e = error_of(getattr(CatalogCompiler(), method), request(catalogs, active=active, fallbacks=fallbacks))
        assert (e.code, str(e)) == ("I18N_CANDIDATE_INCOMPLETE", message)


def test_long_fallback_chain_on_a_small_stack():
    # l0 -> l1 -> ... -> l4999 -> en: the first locale compiled has the longest chain.
    chain = chain_locales(5000)[1:] + ["en"]
    fallbacks = {earlier: [later] for earlier, later in zip(chain, chain[1:])}
    c = CatalogCompiler()
    compiled = run_on_small_stack(lambda: c.compile(request([spec("en.ftl", "a = A\n")], active=chain,
                                                            fallbacks=fallbacks)))
    manifest = json.loads(compiled.artifact_json())["manifest"]
    assert {entry["a"]["bundle_locale"] for entry in manifest.values()} == {"en"} and len(manifest) == 5001
    # Every candidate incomplete: the chain is listed to find its last locale.
    catalogs = [spec("en.ftl", "a = A\n"), spec("theme.ftl", "a = { -t }\n", package="theme", layer="theme",
                                                  precedence=1)]
    e = run_on_small_stack(lambda: c.compile(request(catalogs, active=chain[:-1], fallbacks=fallbacks)))
    assert (e.code, str(e)) == ("I18N_CANDIDATE_INCOMPLETE", 'locale "en" layer "theme" is missing private term -t')


# ---- compile_link_unit -----------------------------------------------------------------------


LINK_SOURCE = '# @param {str} $name\nhi = Hi { $name }\n'


def link_request(catalogs=None, **extra):
    catalogs = catalogs or [spec("lib/en.ftl", LINK_SOURCE, package="lib")]
    return request(catalogs, packages=[{"name": "lib", "source_locale": "en", "exports": ["hi"]}], **extra)


def test_link_unit_shape_and_determinism():
    c = CatalogCompiler()
    text = c.compile_link_unit(link_request())
    unit = json.loads(text)
    assert list(unit) == ["schema_version", "compiler_version", "revision", "packages", "catalogs"]
    assert (unit["schema_version"], unit["compiler_version"], len(unit["revision"])) == (1, "0.1.0", 64)
    assert unit["packages"] == [{"name": "lib", "source_locale": "en", "exports": ["hi"]}]
    [cat] = unit["catalogs"]
    assert list(cat) == ["path", "package", "locale", "source_digest", "diagnostic_layout", "missing_param_type",
                         "parsed"]
    assert len(cat["diagnostic_layout"]) == len(LINK_SOURCE)
    assert text == json.dumps(unit, separators=(",", ":"), ensure_ascii=False)
    assert CatalogCompiler().compile_link_unit(link_request()) == text
    assert c.compile_link_unit(link_request()) == text
    # The cache now holds exactly the request's catalogs.
    assert stats_of(c, link_request()) == (0, 1, 0, 0)


def test_link_unit_catalog_order_is_key_order():
    packages = [{"name": n, "source_locale": "en"} for n in ("alpha", "zeta")]
    catalogs = [spec("z.ftl", package="zeta"), spec("a.ftl", package="alpha"),
                spec("p9.ftl", package="alpha", layer="l", precedence=9),
                spec("p10.ftl", package="alpha", layer="l", precedence=10),
                spec("m0.ftl", package="alpha", layer="m", precedence=0),
                spec("m-1.ftl", package="alpha", layer="m", precedence=-1)]
    unit = json.loads(CatalogCompiler().compile_link_unit(request(catalogs, packages=packages)))
    # Precedence orders as text inside the key: "10" before "9", "-1" before "0".
    assert [c["path"] for c in unit["catalogs"]] == ["a.ftl", "p10.ftl", "p9.ftl", "m-1.ftl", "m0.ftl", "z.ftl"]


def test_nested_link_units_are_refused_before_the_cache_is_touched():
    c = CatalogCompiler()
    unit = c.compile_link_unit(link_request())
    c.clear()
    nested = link_request(link_units=[{"artifact_json": unit, "layer": "vendor", "precedence": 0}])
    e = error_of(c.compile_link_unit, nested)
    assert (e.code, str(e)) == ("I18N_LINK_UNIT_NESTED",
                                "a package link unit must be compiled directly from authored catalogs")
    assert stats_of(c, link_request()) == (1, 0, 0, 0)


def test_link_unit_round_trip():
    unit = CatalogCompiler().compile_link_unit(link_request())
    app = [spec("app/en.ftl", "hello = { hi }!\n")]
    packages = [{"name": "app", "source_locale": "en", "exports": ["hello"]}]
    req = request(app, packages=packages, link_units=[{"artifact_json": unit, "layer": "vendor", "precedence": 0}])
    c = CatalogCompiler()
    cat = c.compile(req)
    assert cat.format("en", "hi", '{"name":{"type":"str","value":"Lu"}}') == "Hi \u2068Lu\u2069"
    assert cat.format("en", "hello", '{"name":{"type":"str","value":"Lu"}}') == "Hi \u2068Lu\u2069!"
    # Link units never enter the cache: only the authored catalog is counted.
    assert stats_of(c, req) == (0, 1, 0, 0)
    tampered = unit.replace('"revision":"', '"revision":"0', 1)
    bad = request(app, packages=packages, link_units=[{"artifact_json": tampered, "layer": "v", "precedence": 0}])
    assert error_of(c.compile, bad).code.startswith("I18N_LINK_UNIT")


def linked_catalog(unit, formats=None):
    extra = {"formats": formats} if formats else {}
    return CatalogCompiler().compile(request([], packages=[{"name": "app", "source_locale": "en"}],
                                             link_units=[{"artifact_json": unit, "layer": "v", "precedence": 0}],
                                             **extra))


@pytest.mark.parametrize("source, message_id", [
    # A lone CR is a character of a string literal, of text and of a comment.
    ('a = {"\r"}\n', "a"),
    ('a = {"x\ry"} z\n', "a"),
    ('-t = { NUMBER($n, profile: "p\r") }\na = b\n', "a"),
    ("a = x\ry\n", "a"),
    ("# c\r\na = v\n", "a"),
    ("a = x\r", "a"),
    ("a = x\r\n    y\r\n", "a"),
    # Other controls, separators and non-characters go through the JSON as they are.
    ('a = {"\x01\x1f\x7f\u0085\u2028\u2029\ufeff\U0001f600"}\n', "a"),
    ("a = \x01\x1f\x7f\u0085\u2028\u2029\ufeff \u0301\n", "a"),
])
def test_every_link_unit_links_and_resolves_as_compiled(source, message_id):
    formats = {"number": {"p": {}}}
    catalogs = [spec("lib/en.ftl", source, package="lib")]
    packages = [{"name": "lib", "source_locale": "en"}]
    direct = CatalogCompiler().compile(request(catalogs, packages=packages, formats=formats))
    unit = CatalogCompiler().compile_link_unit(request(catalogs, packages=packages, formats=formats))
    linked = linked_catalog(unit, formats)
    assert linked.format("en", message_id) == direct.format("en", message_id)


BROWSER_FORMAT = r"""
const {FluentBundle, FluentResource} = require('@fluent/bundle');
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const artifact = JSON.parse(input.artifact);
const entry = artifact.messages[input.key];
const functions = {VELTO_TEXT: ([v]) => v, VELTO_PLURAL: () => 'other'};
const bundle = new FluentBundle(entry.bundle_locale, {useIsolating: false, functions});
bundle.addResource(new FluentResource(artifact.bundles[entry.bundle_locale]));
const errors = [];
const value = bundle.formatPattern(bundle.getMessage(entry.internal_id).value, input.args, errors);
console.log(JSON.stringify(errors.length ? 'errors: ' + errors.map(String).join('; ') : value));
"""


def browser_format(artifact, key, args):
    """`key` of a browser artifact resolved by @fluent/bundle."""
    env = dict(os.environ, NODE_PATH=os.path.join(ORACLES, "node_modules"))
    out = subprocess.run([NODE, "-e", BROWSER_FORMAT], capture_output=True, env=env, check=True,
                         input=json.dumps({"artifact": artifact, "key": key, "args": args}).encode())
    return json.loads(out.stdout)


def chain_source(kind, n):
    """A chain whose public head m0 reaches its end through n references."""
    if kind == "messages":
        return "".join(f"m{i} = {{ m{i + 1} }}\n" for i in range(n)) + f"m{n} = e\n"
    if kind == "terms":
        return "m0 = { -t0 }\n" + "".join(f"-t{i} = {{ -t{i + 1} }}\n" for i in range(n - 1)) + f"-t{n - 1} = e\n"
    if kind == "mixed":  # m0 -> -t1 -> m2 -> -t3 ...
        node = lambda j: f"m{j}" if j % 2 == 0 else f"-t{j}"
        return "".join(f"{node(i)} = {{ {node(i + 1)} }}\n" for i in range(n)) + f"{node(n)} = e\n"
    if kind == "attributes":
        return "m0 = { m1.a }\n" + "".join(f"m{i} = x\n    .a = {{ m{i + 1}.a }}\n" for i in range(1, n)) + \
            f"m{n} = x\n    .a = e\n"
    if kind in ("selects", "nested"):  # each level a select, its reference nested in 1 or 9 placeables
        wrap = 1 if kind == "selects" else 9
        return "".join(f"# @param {{int}} $k\nm{i} = {{ $k ->\n   *[other] {'{ ' * wrap}m{i + 1}{' }' * wrap}\n}}\n"
                       for i in range(n)) + f"m{n} = e\n"
    raise AssertionError(kind)


TOO_DEEP = 'reference graph is nested too deeply at "m0"'
TOO_MANY = 'reference graph resolves more than 100 placeables at "m0"'
# The longest chain each kind may have: the resolver's nesting limit (480) over the levels one
# step takes (a reference weighs 4, each expression 1: 5 for a plain reference, 1 + 1 + 4 for
# a select level, 1 + 9 + 4 with 9 placeables), and never more than 100 placeables in one
# resolution (the browser runtime's only bound as well as the server's; a select level has 2).
CHAIN_LIMITS = [("messages", 96, TOO_DEEP), ("terms", 96, TOO_DEEP), ("mixed", 96, TOO_DEEP),
                ("attributes", 96, TOO_DEEP), ("selects", 50, TOO_MANY), ("nested", 34, TOO_DEEP)]


@pytest.mark.parametrize("kind, limit, refusal", CHAIN_LIMITS)
def test_reference_depth_at_and_past_the_limit(kind, limit, refusal):
    args = '{"k":{"type":"int","value":"1"}}' if kind in ("selects", "nested") else "{}"
    catalog = CatalogCompiler().compile(request([spec("en.ftl", chain_source(kind, limit))]))
    text = run_on_small_stack(lambda: catalog.format("en", "m0", args))
    assert text == "e"
    if NODE is not None:
        assert browser_format(catalog.browser_artifact_json("en", '{"messages":["m0"]}'), "m0", {"k": 1}) == "e"
    for method in ("compile", "compile_link_unit"):
        e = error_of(getattr(CatalogCompiler(), method), request([spec("en.ftl", chain_source(kind, limit + 1))]))
        assert (e.code, str(e)) == ("I18N_REFERENCE_DEPTH", refusal)


def doubling(levels, extra=0):
    """m over a chain x1 ... whose every level references the next twice: 2^(levels + 1) - 2
    placeables in one resolution, and `extra` string literals of m's own."""
    return ("m = { x1 }{ x1 }" + '{ "y" }' * extra + "\n" +
            "".join(f"x{i} = {{ x{i + 1} }}{{ x{i + 1} }}\n" for i in range(1, levels)) + f"x{levels} = z\n")


def select_source(one, other):
    return ("# @param {int} $k\nm = { $k ->\n    [one] " + '{ "a" }' * one + "\n   *[other] " + '{ "b" }' * other +
            "\n}\n")


X = "# @param {str} $x\n"
# Messages that resolve 100 placeables (compiled and formatted) and their counterparts past the
# resolver's budget, as it counts: every placeable of each pattern a resolution writes, through
# references; a select costs its costliest variant; compiled text counts what the compiler adds.
PLACEABLE_BUDGET = [
    ("literals", 'm = ' + '{ "a" }' * 100, 'm = ' + '{ "a" }' * 101, "a" * 100),
    ("variables", X + "m = " + "{ $x }" * 100, X + "m = " + "{ $x }" * 101, "v" * 100),
    ("terms", "-t = T\nm = " + "{ -t }" * 100, "-t = T\nm = " + "{ -t }" * 101, "T" * 100),
    ("fan-out", "a = A\nb = " + "{ a }" * 9 + "\nm = " + "{ b }" * 10,
     "a = A\nb = " + "{ a }" * 10 + "\nm = " + "{ b }" * 11, "A" * 90),
    ("doubling", doubling(5, 38), doubling(7), "z" * 32 + "y" * 38),
    ("costliest variant", select_source(99, 98), select_source(100, 98), "b" * 98),
    ("costliest default", select_source(98, 99), select_source(98, 100), "b" * 99),
    ("attributes", "b = x\n    .t = " + '{ "a" }' * 49 + "\nm = { b.t }{ b.t }",
     "b = x\n    .t = " + '{ "a" }' * 50 + "\nm = { b.t }{ b.t }", "a" * 98),
    # A block-form line that starts with "[" gets it as a string literal.
    ("added literal", "m = [" + '{ "a" }' * 99 + "\n    y", "m = [" + '{ "a" }' * 100 + "\n    y",
     "[" + "a" * 99 + "\ny"),
]
BUDGET_ARGS = {"x": {"type": "str", "value": "v"}, "k": {"type": "int", "value": "5"}}


@pytest.mark.parametrize("what, fits, past, text", PLACEABLE_BUDGET, ids=[c[0] for c in PLACEABLE_BUDGET])
def test_what_compiles_resolves_within_the_placeable_budget(what, fits, past, text):
    def call_args(source):
        return json.dumps({k: v for k, v in BUDGET_ARGS.items() if f"${k}" in source})

    fitting = request([spec("en.ftl", fits + "\n")])
    catalog = CatalogCompiler().compile(fitting)
    assert catalog.format("en", "m", call_args(fits)).replace("\u2068", "").replace("\u2069", "") == text
    unit = CatalogCompiler().compile_link_unit(request([spec("lib/en.ftl", fits + "\n", package="lib")]))
    linked = linked_catalog(unit)
    assert linked.format("en", "m", call_args(fits)) == catalog.format("en", "m", call_args(fits))
    if NODE is not None:
        artifact = catalog.browser_artifact_json("en", '{"messages":["m"]}')
        assert browser_format(artifact, "m", {"x": "v", "k": 5}) == text
    for method in ("compile", "compile_link_unit"):
        e = error_of(getattr(CatalogCompiler(), method), request([spec("en.ftl", past + "\n")]))
        assert (e.code, str(e)) == ("I18N_REFERENCE_DEPTH", 'reference graph resolves more than 100 placeables at "m"')


@pytest.mark.parametrize("method", ["compile", "compile_link_unit"])
def test_request_argument_errors(method):
    fn = getattr(CatalogCompiler(), method)
    with pytest.raises(TypeError) as info:
        fn(123)
    assert str(info.value) == "argument 'request_json': 'int' object cannot be cast as 'str'"
    with pytest.raises(TypeError) as info:
        fn()
    assert str(info.value) == f"CatalogCompiler.{method}() missing 1 required positional argument: 'request_json'"
    assert error_of(fn, request_json="{").code == "I18N_REQUEST_JSON"
    with pytest.raises(UnicodeEncodeError):
        fn("\udc80")


def test_hostile_requests_on_a_small_stack():
    c = CatalogCompiler()
    deep = '{"schema_version":1,"active_locales":' + "[" * 100000
    e = run_on_small_stack(lambda: c.compile(deep))
    assert isinstance(e, I18nCompileError) and e.code == "I18N_REQUEST_JSON"
    nested_ftl = request([spec("a.ftl", "a = " + "{ " * 100000)])
    e = run_on_small_stack(lambda: c.compile(nested_ftl))
    assert isinstance(e, I18nCompileError) and e.code == "I18N_FTL_SYNTAX"
    e = run_on_small_stack(lambda: c.compile_link_unit(nested_ftl))
    assert isinstance(e, I18nCompileError) and e.code == "I18N_FTL_SYNTAX"
