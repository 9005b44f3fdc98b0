"""CompiledCatalog's value methods from Python: formatting and strict parsing through the
catalog's format profiles, with the argument rules of the methods (integer ranges, text
arguments, sequences) and the I18nCompileError codes."""

import inspect
import json
import threading

import pytest

from velto_core._rust import i18n

CompiledCatalog = i18n.CompiledCatalog

# The value methods in the class's order, with their text signatures.
VALUE_METHODS = [
    ("format_number", "($self, locale, profile, value)"),
    ("parse_number_json", "($self, locale, profile, input)"),
    ("format_percent", "($self, locale, profile, value)"),
    ("parse_percent_json", "($self, locale, profile, input)"),
    ("format_currency", "($self, locale, profile, value, currency)"),
    ("format_date", "($self, locale, profile, year, month, day)"),
    ("parse_date_json", "($self, locale, profile, input)"),
    ("parse_date_segments_json", "($self, locale, profile, year, month, day)"),
    ("format_time", "($self, locale, profile, hour, minute, second, nanosecond)"),
    ("parse_time_json", "($self, locale, profile, input)"),
    ("parse_time_segments_json", "($self, locale, profile, hour, minute, second, day_period)"),
    ("format_datetime", "($self, locale, profile, year, month, day, hour, minute, second, nanosecond, time_zone, "
                        "offset_seconds, epoch_seconds)"),
    ("parse_datetime_json", "($self, locale, profile, input)"),
    ("parse_datetime_segments_json", "($self, locale, profile, year, month, day, hour, minute, second, day_period)"),
    ("format_relative_time", "($self, locale, profile, value, unit)"),
    ("format_list", "($self, locale, profile, values)"),
    ("format_unit", "($self, locale, profile, value, unit)"),
]

@pytest.mark.parametrize("method, text_signature", VALUE_METHODS)
def test_method_signatures(method, text_signature):
    fn = getattr(CompiledCatalog, method)
    assert fn.__text_signature__ == text_signature
    assert fn.__doc__ is None
    sig = inspect.signature(fn)
    assert list(sig.parameters) == [p.lstrip("$") for p in text_signature[1:-1].split(", ")]
    assert all(p.default is inspect.Parameter.empty for p in sig.parameters.values())
    assert {p.kind for n, p in sig.parameters.items() if n != "self"} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}


def test_value_methods_follow_resolution_in_class_order():
    names = [n for n in CompiledCatalog.__dict__ if not n.startswith("__")]
    start = names.index("resolve_rich_json") + 1
    assert names[start:start + len(VALUE_METHODS)] == [m for m, _ in VALUE_METHODS]

FORMATS = {
    "number": {"decimal": {}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
    "percent": {"required": {"input": {"affix": "required"}}, "omit": {"input": {"affix": "omit"}}},
    "currency": {"default": {}},
    "date": {
        "short": {"length": "short", "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
        "medium": {"length": "medium", "input": {"mode": "strict_text"}},
        "long": {"length": "long", "input": {"mode": "strict_text"}},
        "segments": {"length": "medium", "input": {"mode": "segments"}},
    },
    "time": {
        "short": {"length": "short", "input": {"mode": "strict_text"}},
        "medium": {"length": "medium", "input": {"mode": "strict_text"}},
        "segments": {"length": "medium", "input": {"mode": "segments"}},
    },
    "datetime": {
        "text": {"length": "short", "time_zone_name": "none",
                 "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
        "segments": {"length": "medium", "time_zone_name": "none", "input": {"mode": "segments"}},
        "zoned": {"length": "short", "time_zone_name": "short"},
    },
    "relative_time": {"days": {"unit": "day"}},
    "list": {"and": {"kind": "and", "length": "wide"}, "or": {"kind": "or", "length": "wide"}},
    "unit": {"long": {"width": "long"}, "short": {"width": "short"}},
}


@pytest.fixture(scope="module")
def catalog():
    request = {
        "schema_version": 1,
        "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [
            {"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en",
             "source": "hello = Hello\n"}
        ],
        "active_locales": ["en"],
        "formats": FORMATS,
    }
    return i18n.CatalogCompiler().compile(json.dumps(request))


def plain(text):
    """CLDR moved between U+202F, U+00A0 and plain spaces: compare with plain spaces."""
    return text.replace("\u202f", " ").replace("\u00a0", " ")


def error(call):
    with pytest.raises(i18n.I18nCompileError) as info:
        call()
    diagnostic = json.loads(info.value.diagnostic_json)
    assert diagnostic["code"] == info.value.code
    assert diagnostic["message"] == str(info.value)
    assert [diagnostic[k] for k in ("path", "start", "end", "line", "column", "message_id")] == [None] * 6
    assert diagnostic["related"] == []
    return info.value.code, str(info.value)


@pytest.mark.parametrize(
    "method, args, expected",
    [
        ("format_number", ("en", "decimal", "1234.50"), "1,234.50"),
        ("format_number", ("fr", "decimal", "-1234.5"), "-1 234,5"),
        ("format_number", ("ar-u-nu-arab", "decimal", "50"), "\u0665\u0660"),
        ("format_percent", ("en", "required", "0.5"), "50%"),
        ("format_percent", ("en", "required", "0"), "0%"),
        ("format_percent", ("en", "required", "0.125"), "12.5%"),
        ("format_currency", ("en", "default", "12", "USD"), "$12.00"),
        ("format_currency", ("en", "default", "12.5", "JPY"), "¥13"),
        ("format_currency", ("en", "default", "-0.004", "USD"), "-$0.00"),
        ("format_currency", ("en", "default", "1234.5", "HUF"), "HUF 1,235"),
        ("format_date", ("en", "short", 1987, 11, 23), "11/23/87"),
        ("format_date", ("en", "medium", 1987, 11, 23), "Nov 23, 1987"),
        ("format_date", ("en", "long", 2024, 1, 5), "January 5, 2024"),
        ("format_date", ("en-u-ca-buddhist", "long", 1987, 11, 23), "November 23, 2530 BE"),
        ("format_time", ("en", "short", 13, 47, 59, 0), "1:47 PM"),
        ("format_time", ("en", "medium", 23, 59, 60, 0), "11:59:60 PM"),
        ("format_datetime", ("en", "text", 1987, 11, 23, 13, 47, 59, 0, "Mars/Olympus", 0, 0), "11/23/87, 1:47 PM"),
        ("format_relative_time", ("en", "days", "0", "day"), "in 0 days"),
        ("format_relative_time", ("en", "days", "-0", "day"), "in 0 days"),
        ("format_relative_time", ("en", "days", "-1", "day"), "1 day ago"),
        ("format_relative_time", ("fr", "days", "2", "day"), "dans 2 jours"),
        ("format_list", ("en", "and", ["a", "b", "c"]), "a, b, and c"),
        ("format_list", ("en", "or", ("a", "b", "c")), "a, b, or c"),
        ("format_list", ("en", "and", []), ""),
        ("format_list", ("en", "and", ["a, b"]), "a, b"),
        ("format_unit", ("en", "long", "1", "meter"), "1 meter"),
        ("format_unit", ("en", "short", "5", "meter"), "5 m"),
    ],
)
def test_formatting(catalog, method, args, expected):
    assert plain(getattr(catalog, method)(*args)) == expected


LONG = "1" + "0" * 20 + "1"  # 22 digits: a double's plural operands would make it 1,000,000,000,000,000,000,000


@pytest.mark.parametrize(
    "method, args, expected",
    [
        # The unit name and relative-time pattern are those of the digits' plural category.
        ("format_unit", ("en", "long", LONG, "kilometer"), "1,000,000,000,000,000,000,001 kilometers"),
        ("format_unit", ("en", "long", "+" + LONG, "kilometer"), "+1,000,000,000,000,000,000,001 kilometers"),
        ("format_unit", ("en", "short", LONG, "day"), "1,000,000,000,000,000,000,001 days"),
        ("format_relative_time", ("en", "days", LONG, "day"), "in 1,000,000,000,000,000,000,001 days"),
        ("format_relative_time", ("en", "days", "-" + LONG, "day"), "1,000,000,000,000,000,000,001 days ago"),
        # French "many": millions.
        ("format_unit", ("fr", "long", "1" + "0" * 21, "kilometer"), "1 000 000 000 000 000 000 000 kilomètres"),
        ("format_relative_time", ("fr", "days", "1" + "0" * 21, "day"), "dans 1 000 000 000 000 000 000 000 jours"),
        # Latvian "zero" (exponent form) and "one".
        ("format_unit", ("lv", "long", "1e25", "kilometer"), "10 000 000 000 000 000 000 000 000 kilometru"),
        ("format_unit", ("lv", "long", "21" + LONG[1:], "kilometer"), "21 000 000 000 000 000 000 001 kilometrs"),
        ("format_relative_time", ("lv", "days", "21" + LONG[1:], "day"), "pēc 21 000 000 000 000 000 000 001 dienas"),
        # Lithuanian "one", negative; 17 digits already are past a double.
        ("format_unit", ("lt", "long", "-" + LONG, "kilometer"), "\u22121 000 000 000 000 000 000 001 kilometras"),
        ("format_relative_time", ("lt", "days", "-" + LONG, "day"), "prieš 1 000 000 000 000 000 000 001 dieną"),
        ("format_unit", ("lt", "long", "11" + "0" * 14 + "1", "kilometer"), "11 000 000 000 000 001 kilometras"),
        # Arabic: a long decimal that is not 1 ("other", not the number-less "one"), "few".
        ("format_relative_time", ("ar", "days", "1.0000000000000000001", "day"), "خلال ١٫٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠١ يوم"),
        ("format_unit", ("ar", "long", "1.0000000000000000001", "hour"), "١٫٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠٠١ ساعة"),
        ("format_relative_time", ("ar", "days", "2" + "0" * 19 + "3", "day"), "خلال ٢٠٠٬٠٠٠٬٠٠٠٬٠٠٠٬٠٠٠٬٠٠٠٬٠٠٣ أيام"),
        # Number-less patterns ("two hours") for values with more digits than ICU writes.
        ("format_unit", ("ar", "long", "2." + "0" * 1000, "hour"), "ساعتان"),
        ("format_unit", ("ar", "long", "0" * 1001 + "2", "hour"), "ساعتان"),
    ],
)
def test_long_values_take_the_plural_form_of_their_digits(catalog, method, args, expected):
    assert plain(getattr(catalog, method)(*args)) == expected


def test_longest_values_take_the_plural_form_of_their_digits(catalog):
    nines = "9" * 32767
    assert plain(catalog.format_unit("en", "long", nines, "kilometer")).endswith("999 kilometers")
    assert plain(catalog.format_unit("lv", "long", "1" + "0" * 32766, "kilometer")).endswith("000 kilometru")
    assert plain(catalog.format_relative_time("en", "days", "-" + "1" * 32767, "day")).endswith("111 days ago")
    assert catalog.format_unit("ar", "long", "1." + "0" * 32768, "hour") == "ساعة"


@pytest.mark.parametrize(
    "call, code, message",
    [
        (lambda c: c.format_number("en!", "Decimal", "x"), "I18N_FORMAT_PROFILE_UNKNOWN",
         'unknown number format profile "Decimal"'),
        (lambda c: c.format_number("en!", "decimal", "x"), "I18N_FORMAT_LOCALE",
         'invalid format locale "en!": The given language subtag is invalid'),
        (lambda c: c.format_number("en", "decimal", "1,000"), "I18N_FORMAT_NUMBER_VALUE",
         'invalid exact decimal "1,000": Failed to parse the input string'),
        (lambda c: c.format_percent("en", "required", "9" * 32767), "I18N_PERCENT_VALUE",
         "percent ratio is too large to multiply by 100"),
        (lambda c: c.format_currency("en!", "default", "x", "usd"), "I18N_CURRENCY_CODE",
         'currency code must be exactly three uppercase ASCII letters; got "usd"'),
        (lambda c: c.format_date("en", "short", 2023, 2, 29), "I18N_DATE_VALUE",
         "The day = 29 argument is out of range 1..=28"),
        (lambda c: c.format_date("en", "short", 2024, 13, 0), "I18N_DATE_VALUE",
         "The month = 13 argument is out of range 1..=12"),
        (lambda c: c.format_time("en", "short", 0, 0, 61, 0), "I18N_TIME_VALUE",
         "The Second = 61 argument is out of range 0..=60"),
        (lambda c: c.format_datetime("en", "zoned", 1987, 11, 23, 1, 2, 3, 0, "Mars/Olympus", 0, 0),
         "I18N_TIME_ZONE_DATA", 'ICU does not recognize IANA time-zone ID "Mars/Olympus"'),
        (lambda c: c.format_unit("en!", "long", "x", "Meter"), "I18N_UNIT_ID",
         "unit ID \"Meter\" must use lowercase ASCII letters, digits, and '-'"),
        (lambda c: c.format_unit("en", "long", "1", "furlong-per-fortnight"), "I18N_FORMAT_DATA",
         'could not construct unit profile "long": U_MISSING_RESOURCE_ERROR'),
        (lambda c: c.format_relative_time("en", "days", "1", "days"), "I18N_RELATIVE_TIME_UNIT",
         "relative-time profile \"days\" requires unit 'day'; got \"days\""),
        (lambda c: c.parse_date_json("en", "segments", "x"), "I18N_DATE_INPUT_MODE",
         'date format profile "segments" does not declare strict_text input'),
        (lambda c: c.parse_date_json("ja-u-ca-japanese", "long", "x"), "I18N_DATE_INPUT_CALENDAR",
         'date profile "long" needs explicit era or leap-month fields for calendar Japanese'),
        (lambda c: c.parse_time_json("en", "segments", "x"), "I18N_TEMPORAL_INPUT_MODE",
         'time format profile "segments" does not declare strict_text input'),
    ],
)
def test_failures(catalog, call, code, message):
    assert error(lambda: call(catalog)) == (code, message)


def result(text):
    parsed = json.loads(text)
    assert list(parsed) == ["state", "value", "error"]
    return parsed["state"], parsed["value"], parsed["error"]


@pytest.mark.parametrize(
    "method, args, expected",
    [
        ("parse_number_json", ("en", "decimal", "1,234.50"), ("valid", "1234.50", None)),
        ("parse_number_json", ("en", "sci", "1.5e3"), ("valid", "1500", None)),
        ("parse_number_json", ("en", "sci", "0e2"), ("valid", "000", None)),
        ("parse_number_json", ("en", "sci", "1e5e2"), ("invalid", None, "multiple_exponents")),
        ("parse_number_json", ("en", "sci", "1e-"), ("incomplete", None, "missing_exponent_digits")),
        ("parse_percent_json", ("en", "required", "12.5%"), ("valid", "0.125", None)),
        ("parse_percent_json", ("en", "required", "12.5"), ("incomplete", None, "missing_percent_affix")),
        ("parse_percent_json", ("en", "omit", "12.5"), ("valid", "0.125", None)),
        ("parse_date_json", ("en", "short", "11/23/87"), ("valid", {"year": 1987, "month": 11, "day": 23}, None)),
        ("parse_date_json", ("en-u-ca-buddhist", "long", "November 23, 2530 BE"),
         ("valid", {"year": 1987, "month": 11, "day": 23}, None)),
        ("parse_date_segments_json", ("en", "segments", "1987", "Nov", "23"),
         ("valid", {"year": 1987, "month": 11, "day": 23}, None)),
        ("parse_time_json", ("en", "short", "1:47\u202fPM"),
         ("valid", {"hour": 13, "minute": 47, "second": 0, "nanosecond": 0}, None)),
        ("parse_time_segments_json", ("en", "segments", "1", "47", None, "PM"),
         ("incomplete", None, "missing_second")),
        ("parse_time_segments_json", ("en", "segments", "1", "47", "59", "PM"),
         ("valid", {"hour": 13, "minute": 47, "second": 59, "nanosecond": 0}, None)),
        ("parse_datetime_json", ("en", "text", "2/30/87, 13:47\u202fPM"), ("invalid", None, "invalid_date")),
        ("parse_datetime_segments_json", ("en", "segments", "1987", "Nov", "23", "1", "47", "59", "PM"),
         ("valid", {"year": 1987, "month": 11, "day": 23, "hour": 13, "minute": 47, "second": 59,
                    "nanosecond": 0}, None)),
    ],
)
def test_parsing(catalog, method, args, expected):
    assert result(getattr(catalog, method)(*args)) == expected


@pytest.mark.parametrize("locale", ["en", "fr", "ar-u-nu-arab", "en-u-ca-buddhist", "fa"])
def test_format_parse_round_trips(catalog, locale):
    for value in ["0", "-42", "1234567.891", "0.50"]:
        assert result(catalog.parse_number_json(locale, "decimal", catalog.format_number(locale, "decimal", value))) \
            == ("valid", value, None)
    assert result(catalog.parse_percent_json(locale, "required", catalog.format_percent(locale, "required", "0.125")))[
        1] == "0.125"
    text = catalog.format_date(locale, "long", 2024, 2, 29)
    assert result(catalog.parse_date_json(locale, "long", text))[1] == {"year": 2024, "month": 2, "day": 29}
    text = catalog.format_time(locale, "medium", 13, 47, 59, 0)
    assert result(catalog.parse_time_json(locale, "medium", text))[1] == {
        "hour": 13, "minute": 47, "second": 59, "nanosecond": 0}
    text = catalog.format_datetime(locale, "text", 1999, 12, 31, 23, 5, 0, 0, "UTC", 0, 0)
    assert result(catalog.parse_datetime_json(locale, "text", text))[1] == {
        "year": 1999, "month": 12, "day": 31, "hour": 23, "minute": 5, "second": 0, "nanosecond": 0}


def test_keywords_and_surplus_arguments(catalog):
    assert catalog.format_number(locale="en", profile="decimal", value="1") == "1"
    with pytest.raises(TypeError):
        catalog.format_number("en", "decimal", "1", "extra")


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda c: c.format_date("en", "short", 2024, 256, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "short", 2024, -1, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "short", 2 ** 31, 1, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_time("en", "short", 1, 2, 3, 2 ** 32), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "short", 2024.0, 1, 1), TypeError, "argument 'year': "),
        (lambda c: c.format_date("en", "short", "2024", 1, 1), TypeError, "argument 'year': "),
        (lambda c: c.format_datetime("en", "text", 2024, 1, 1, 0, 0, 0, 0, None, 0, 0), TypeError,
         "argument 'time_zone': "),
        (lambda c: c.format_datetime("en", "text", 2024, 256, 1, 0, 0, 0, 0, None, 0, 0), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_list("nope", "nope", "abc"), TypeError, "argument 'values': "),
        (lambda c: c.format_list("en", "and", {"a"}), TypeError, "argument 'values': "),
        (lambda c: c.format_list("en", "and", ["a", 1]), TypeError, "argument 'values': "),
        (lambda c: c.parse_time_segments_json("en", "segments", "1", "2", 3, None), TypeError, "argument 'second': "),
    ],
)
def test_argument_conversions(catalog, call, exception, message):
    with pytest.raises(exception) as info:
        call(catalog)
    assert str(info.value).startswith(message)


def test_integer_conversions_accept_index_objects(catalog):
    class Index:
        def __index__(self):
            return 11

    assert catalog.format_date("en", "short", 1987, Index(), True) == "11/1/87"
    with pytest.raises(OverflowError):  # the interpreter's own message for a negative unsigned value
        catalog.format_time("en", "short", 1, 2, 3, -1)
    with pytest.raises(OverflowError):
        catalog.format_datetime("en", "text", 2024, 1, 1, 0, 0, 0, 0, "UTC", 0, 2 ** 63)
    assert plain(catalog.format_datetime("en", "text", 2024, 1, 1, 0, 0, 0, 0, "UTC", 2 ** 31 - 1, -2 ** 63)) \
        == "1/1/24, 12:00 AM"


def test_hostile_inputs_are_results(catalog):
    for text in ["9" * 100000, "\u202e12%", "\x00", "1" * 70000 + "e1", "," * 100000]:
        for method, profile in [("parse_number_json", "sci"), ("parse_percent_json", "required"),
                                ("parse_date_json", "medium"), ("parse_time_json", "short"),
                                ("parse_datetime_json", "text")]:
            assert result(getattr(catalog, method)("en", profile, text))[0] != "valid"


def test_many_threads_format_as_one(catalog):
    # Formatters and parsed locales are remembered per thread and dates share one working
    # calendar per formatter: threads mixing locales and shapes (more than a thread
    # remembers) must get the single-threaded texts and errors.
    locales = ["en", "de", "fr", "ar-u-nu-arab", "hi", "ja", "th-u-nu-thai", "sr-Latn", "en-GB", "es"]
    calls = []
    for i, locale in enumerate(locales):
        calls += [
            lambda l=locale, i=i: catalog.format_number(l, "decimal", f"{1234 + i}.{'5' * (i % 4)}"),
            lambda l=locale, i=i: catalog.format_date(l, ["short", "medium", "long"][i % 3], 2000 + i, 1 + i, 5),
            lambda l=locale, i=i: catalog.format_time(l, "medium", i, 30, 60 if i % 2 else 0, 0),
            lambda l=locale: catalog.format_datetime(l, "zoned", 2024, 1, 5, 10, 0, 0, 0, "Europe/Paris", 3600,
                                                     1704445200),
            lambda l=locale: catalog.format_date(l, "medium", 2024, 2, 30),  # an error
            lambda l=locale, i=i: catalog.format_unit(l, "long", "2" + "0" * (20 + i) + "1", "hour"),
            lambda l=locale, i=i: catalog.format_relative_time(l, "days", "-1" + "0" * (20 + i) + "1", "day"),
        ]

    def outcome(call):
        try:
            return call()
        except i18n.I18nCompileError as e:
            return ("error", e.code, str(e))

    expected = [outcome(c) for c in calls]
    results = {}

    def work(t):
        order = calls[t % len(calls):] + calls[:t % len(calls)]
        got = [[outcome(c) for c in order] for _ in range(20)]
        results[t] = [g[len(calls) - t % len(calls):] + g[:len(calls) - t % len(calls)] for g in got]

    threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for t in range(6):
        assert results[t] == [expected] * 20
