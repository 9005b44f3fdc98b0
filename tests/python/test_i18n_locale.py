import threading

import pytest

from velto_core._rust import i18n


@pytest.mark.parametrize(
    "value, expected",
    [
        ("en-us", "en-US"),
        ("EN-us", "en-US"),
        ("iw", "he"),
        ("art-lojban", "jbo"),
        ("no-bokmal", "nb"),
        ("zh-guoyu", "zh"),
        ("und-aaland", "und-AX"),
        ("und", "und"),
        ("zh-hant-tw", "zh-Hant-TW"),
        ("de-CH-1996-1901", "de-CH-1901-1996"),
        ("en-u-ca-gregory", "en-u-ca-gregory"),
        ("iw-x-priv", "he-x-priv"),
        ("en-x-a-lvariant-abcde", "en-x-a-lvariant-abcde"),
    ],
)
def test_canonicalize_locale(value, expected):
    assert i18n.canonicalize_locale(value) == expected


@pytest.mark.parametrize(
    "value, reason",
    [
        ("en_US", "The given language subtag is invalid"),
        ("", "The given language subtag is invalid"),
        ("root", "The given language subtag is invalid"),
        ("x-private", "The given language subtag is invalid"),
        ("i-klingon", "The given language subtag is invalid"),
        ("en--US", "Invalid subtag"),
        ("en-GB-oed", "Invalid subtag"),
        ("en-u", "Invalid extension"),
        ("en-u-ca-gregory-u-nu-latn", "Duplicated extension"),
    ],
)
def test_invalid_locales_raise_value_error(value, reason):
    for function in (i18n.canonicalize_locale, i18n.locale_direction):
        with pytest.raises(ValueError) as info:
            function(value)
        assert type(info.value) is ValueError
        assert str(info.value) == f'invalid Unicode locale identifier "{value}": {reason}'


def test_invalid_value_is_quoted():
    with pytest.raises(ValueError) as info:
        i18n.canonicalize_locale('a"b\\c\n\u200f')
    assert str(info.value) == (
        'invalid Unicode locale identifier "a\\"b\\\\c\\n\\u{200f}": The given language subtag is invalid'
    )


@pytest.mark.parametrize(
    "value, expected",
    [
        ("ar", "rtl"),
        ("en", "ltr"),
        ("iw", "rtl"),
        ("az-Arab", "rtl"),
        ("az", "ltr"),
        ("und", None),
        ("und-IL", "rtl"),
        ("en-Zyyy", None),
        ("und-Brai", None),
        ("fa-IR", "rtl"),
        # ISO variant codes of listed scripts
        ("ur-Aran", "rtl"),
        ("syr-Syrj", "rtl"),
        ("de-Latf", "ltr"),
        ("ja-Hrkt", "ltr"),
    ],
)
def test_locale_direction(value, expected):
    assert i18n.locale_direction(value) == expected


def test_argument_errors():
    for function in (i18n.canonicalize_locale, i18n.locale_direction):
        with pytest.raises(TypeError, match="argument 'value'"):
            function(5)
        with pytest.raises(TypeError, match="missing 1 required positional argument: 'value'"):
            function()
        assert function(value="en") is not None


def test_signatures_and_docstrings():
    assert i18n.canonicalize_locale.__text_signature__ == "(value)"
    assert i18n.locale_direction.__text_signature__ == "(value)"
    assert i18n.canonicalize_locale.__doc__ == (
        "Parse a strict Unicode BCP 47 locale identifier and apply CLDR aliases."
    )
    assert i18n.locale_direction.__doc__ == (
        "Return the writing direction derived from a canonical locale's likely script."
    )


def test_registration_order():
    names = [n for n in i18n.__all__ if n in ("canonicalize_locale", "locale_direction", "I18nCompileError")]
    assert names == ["canonicalize_locale", "locale_direction", "I18nCompileError"]


def test_hostile_inputs():
    with pytest.raises(ValueError):
        i18n.canonicalize_locale("-" * 100000)
    with pytest.raises(ValueError):
        i18n.locale_direction("en" + "-" * 100000)
    long_private = "en-x" + "-a" * 10000
    assert i18n.canonicalize_locale(long_private).startswith("en-x-a-a")
    with pytest.raises(ValueError):
        i18n.canonicalize_locale("\ud800")  # not encodable as UTF-8


def test_threads_agree():
    results = []

    def work():
        results.append((i18n.canonicalize_locale("iw"), i18n.locale_direction("und-IL")))

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [("he", "rtl")] * 8
