"""CompiledCatalog.browser_artifact_json and browser_parser_artifact_json from Python.

The byte-exact artifacts, the closure and the revisions are tested on the C++ side
(tests/cpp/i18n/catalog); these tests cover the entry points: arguments, errors raised as
I18nCompileError, and the documents of a catalog compiled by CatalogCompiler.
"""

import hashlib
import inspect
import json

import pytest

from velto_core._rust import i18n


def catalog_spec(path, locale, source):
    return {"path": path, "package": "app", "layer": "base", "precedence": 0, "locale": locale, "source": source}


REQUEST = {
    "schema_version": 1,
    "active_locales": ["en", "fr"],
    "fallbacks": {"fr": ["en"]},
    "packages": [{"name": "app", "source_locale": "en"}],
    "catalogs": [
        catalog_spec("app/en.ftl", "en",
                     "brand = Velto\n# @param {str} $name\nhello = Hello, { $name }, from { brand }!\n"
                     "    .title = Greeting\nhelloworld = Hi\nabout = About\n"),
        catalog_spec("app/fr.ftl", "fr", "hello = Bonjour, { $name } !\n    .title = Salut\n"),
    ],
    "formats": {"number": {"decimal": {}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
                "percent": {"share": {"input": {"affix": "required"}}}},
}


CATALOG = i18n.CatalogCompiler().compile(json.dumps(REQUEST))


def raises_code(code, call):
    with pytest.raises(i18n.I18nCompileError) as info:
        call()
    assert info.value.code == code
    return str(info.value)


def test_signatures():
    cls = i18n.CompiledCatalog
    assert cls.browser_artifact_json.__text_signature__ == "($self, locale, request_json)"
    assert cls.browser_parser_artifact_json.__text_signature__ == "($self, locale)"
    assert str(inspect.signature(CATALOG.browser_artifact_json)) == "(locale, request_json)"


def test_browser_artifact_document():
    text = CATALOG.browser_artifact_json("fr", json.dumps({"messages": ["hello", "about"]}))
    doc = json.loads(text)
    assert list(doc) == ["schema_version", "runtime", "catalog_revision", "formats_revision", "requested_locale",
                         "messages", "bundles", "revision"]
    assert doc["runtime"] == "@fluent/bundle@0.19.1"
    assert doc["catalog_revision"] == CATALOG.revision
    assert doc["formats_revision"] == CATALOG.formats_revision
    assert sorted(doc["messages"]) == ["about", "hello", "hello.title"]
    assert doc["messages"]["about"]["bundle_locale"] == "en"
    assert doc["messages"]["hello"]["bundle_locale"] == "fr"
    assert doc["messages"]["hello"]["contract"] == {"name": "str"}
    assert sorted(doc["bundles"]) == ["en", "fr"]
    content = json.dumps([1, doc["runtime"], doc["catalog_revision"], doc["formats_revision"], "fr", doc["messages"],
                          doc["bundles"]], separators=(",", ":"), ensure_ascii=False)
    assert doc["revision"] == hashlib.sha256(content.encode()).hexdigest()
    # Keywords, and the same artifact for the same selection in another order.
    again = CATALOG.browser_artifact_json(request_json=json.dumps([["about"], ["hello"]]), locale="fr")
    assert again == text
    # The English bundle of "hello" carries its referenced "brand" message too.
    en = json.loads(CATALOG.browser_artifact_json("en", '{"outputs":["hello"]}'))
    brand = json.loads(CATALOG.browser_artifact_json("en", '{"outputs":["brand"]}'))
    assert brand["bundles"]["en"] in en["bundles"]["en"]


@pytest.mark.parametrize(
    "locale, request_json, code, message",
    [
        ("en", '{"extra":[]}', "I18N_BROWSER_REQUEST_JSON",
         "invalid browser artifact request: unknown field `extra`, expected `outputs` or `messages` at line 1 column 8"),
        ("EN", "{}", "I18N_BROWSER_LOCALE", 'browser artifact locale "EN" is not compiled'),
        ("en", '{"outputs":["hello","hello"]}', "I18N_BROWSER_OUTPUT", 'browser output "hello" is empty or repeated'),
        ("en", '{"messages":["hell"]}', "I18N_BROWSER_MESSAGE", 'unknown browser message "hell" for locale "en"'),
        ("en", '{"outputs":["nope"]}', "I18N_BROWSER_OUTPUT", 'unknown browser output "nope" for locale "en"'),
    ],
)
def test_browser_artifact_errors(locale, request_json, code, message):
    assert raises_code(code, lambda: CATALOG.browser_artifact_json(locale, request_json)) == message


def test_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'locale': "):
        CATALOG.browser_artifact_json(None, "{}")
    with pytest.raises(TypeError, match=r"^argument 'request_json': "):
        CATALOG.browser_artifact_json("en", b"{}")
    with pytest.raises(TypeError, match=r"^argument 'locale': "):
        CATALOG.browser_parser_artifact_json(1)
    with pytest.raises(TypeError):
        CATALOG.browser_parser_artifact_json("en", "extra")


def test_browser_parser_artifact():
    text = CATALOG.browser_parser_artifact_json(locale="en")
    doc = json.loads(text)
    assert list(doc) == ["formats_revision", "locale", "number", "percent", "revision", "schema_version"]
    assert doc["number"]["sci"]["notation"] == "decimal_or_scientific"
    assert doc["percent"]["share"]["numbers"]["notation"] == "decimal"
    content = json.dumps([1, "en", doc["formats_revision"], doc["number"], doc["percent"]], separators=(",", ":"),
                         ensure_ascii=False)
    assert doc["revision"] == hashlib.sha256(content.encode()).hexdigest()
    assert CATALOG.browser_parser_artifact_json("en") == text
    assert json.loads(CATALOG.browser_parser_artifact_json("EN"))["locale"] == "EN"
    assert raises_code("I18N_FORMAT_LOCALE", lambda: CATALOG.browser_parser_artifact_json("en_US")) == \
        'invalid format locale "en_US": The given language subtag is invalid'
