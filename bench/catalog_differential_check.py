#!/usr/bin/env python3
"""CompiledCatalog's format, resolve_json, resolve_rich_json and value-formatting methods
of two builds on the same calls: results, and for failures the exception type, text, code
and diagnostic_json, must be identical. Used after speed work on the catalog calls.

Inputs: the catalogs of the i18n tests (test_i18n_compiled_catalog, test_i18n_catalog_values)
and the benchmark catalogs of the shared Fluent corpus (adapted as
bench/catalog_compile_bench.py adapts them), every output in every locale with generated
arguments in several JSON spellings (whitespace, key order, array form, escapes, repeats,
missing and extra names, wrong tags, bad JSON), and format with each numeric argument in turn
long (LONG_VALUES); the value methods over a grid of locales, profiles and values, bad ones
included (units and relative time with values of every plural category, long ones too).

Run: /usr/bin/python3 bench/catalog_differential_check.py BUILD_A/python BUILD_B/python
"""

import itertools
import json
import os
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)

VALUES = {
    "int": ["0", "1", "2", "5", "21", "1200", "-3", "1000000", "01", "1.5", "-0"],
    "str": ["Ana", "Zo\u00eb", "\u65e5\u672c", "a\u2068b", "line\nbreak", "", "x" * 40, "q\"uote", "\U0001F600"],
    "Decimal": ["1.5", "0", "-0.25", "1e3", "007", "+2", "1.000"],
    "decimal": ["1.5", "0", "-0.25", "1e3"],
    "Slot": ["__VELTO_SLOT_x__", "bad", "__VELTO_SLOT__"],
    "datetime": ["2024-01-05T10:00:00Z", "2024", "2024-01-05T10:00:00+01:00"],
    "scalar": ["3", "Ana", "1.5"],
}
# Numbers past a double's 15-17 digits, for every numeric argument in turn (plural selection,
# NUMBER): integers and fractions, trailing and leading zeros, signs, values below a double.
LONG_VALUES = {
    "Decimal": ["0.11111111111111111", "11." + "0" * 20 + "2", "7." + "9" * 20, "0." + "0" * 323 + "2",
                "1" + "0" * 21, "-" + "1" * 40 + "." + "5" * 40, "1." + "0" * 30, "123456789012345.6",
                "0." + "0" * 1100 + "1", "21" + "0" * 60 + ".10"],
    "int": ["1" + "0" * 21, "100000000000000000001", "-" + "7" * 30, "1234567890123456", "2" * 300],
}
LONG_VALUES["decimal"] = LONG_VALUES["Decimal"]
TAGS = {"str": "str", "int": "int", "Decimal": "decimal", "Slot": "slot", "datetime": "datetime", "scalar": "str"}
LOCALES = ["en", "de", "fr", "ar-u-nu-arab", "hi", "ja", "en-US", "sr-Latn", "th-u-nu-thai", "en-u-ca-buddhist",
           "EN", "", "xx-invalid!!", "de-DE-1996", "und"]
NUMBERS = ["0", "1", "-1", "1234.5", "1234567.891", "-0", "+3", "0.000", "007", "1e3", "abc", "", "1.", ".5",
           "99999999999999999999.99999"]

# Unit names and relative-time patterns follow the plural category: locales with many
# categories, short values of each, and long ones past a double's digits.
CATEGORY_LOCALES = ["lv", "lt", "pl", "ru", "cy", "ar", "ar-u-nu-latn"]
CATEGORY_VALUES = ["2", "3", "11", "21", "1.0", "0.1", "1000000", "1" + "0" * 20 + "1", "-1" + "0" * 20 + "1",
                   "+21" + "0" * 20 + "1", "1e21", "1.5e30", "3" + "0" * 30 + "3.0", "-2." + "0" * 20 + "1",
                   "1." + "0" * 1000, "2." + "0" * 1000, "0" * 1001 + "2", "9" * 400]
UNITS = ["kilometer", "hour", "day"]


def tagged_args(contract, seed):
    """The arguments of one contract (name -> source type), each name taking one of VALUES."""
    return {n: {"type": TAGS.get(contract[n], "str"),
                "value": VALUES.get(contract[n], ["v"])[(seed + i) % len(VALUES.get(contract[n], ["v"]))]}
            for i, n in enumerate(sorted(contract))}


def arg_spellings(contract, seed):
    """(args_json, slot names) variants for one contract (name -> source type)."""
    names = sorted(contract)
    out = []
    for k in range(4):
        tagged = tagged_args(contract, seed + k)
        out.append(json.dumps(tagged, separators=(",", ":")))
        if k == 0:
            out.append(json.dumps(tagged, indent=2))
            out.append(json.dumps({n: {"value": v["value"], "type": v["type"]} for n, v in tagged.items()}))
            out.append(json.dumps({n: [v["type"], v["value"]] for n, v in tagged.items()}))
            out.append(json.dumps(tagged, ensure_ascii=True))
            out.append(json.dumps(dict(reversed(list(tagged.items())))))
            if names:
                n0 = names[0]
                text = json.dumps(tagged)
                out.append(text[:-1] + ", " + json.dumps(n0) + ": " + json.dumps(tagged[n0]) + "}")  # repeat
                out.append(json.dumps({n: v for n, v in tagged.items() if n != n0}))  # missing
                out.append(json.dumps({n0: {"type": "nope", "value": "1"}, **{n: v for n, v in tagged.items() if n != n0}}))
                out.append(json.dumps({n0: {"type": tagged[n0]["type"]}}))
                out.append(json.dumps({n0: {"type": tagged[n0]["type"], "value": 1}}))
                out.append(json.dumps({n0: {"type": "str", "value": "a", "extra": "b"}}))
                out.append(json.dumps({n0: {"type": "str", "type": "str", "value": "a"}}).replace(
                    '"type": "str", "value"', '"type": "str", "type": "str", "value"'))
            out.append(json.dumps({**tagged, "zz_extra": {"type": "str", "value": "x"}}))
    out += ["", "{", "[]", "null", "{} x", " {} ", "{\"a\":{\"type\":\"str\",\"value\":\"\\u00\"}}",
            "{\"a\":{\"type\":\"str\",\"value\":\"\x01\"}}", "{\"a\":{\"type\":\"str\",\"value\":\"\\ud800\"}}"]
    return out


def outcome(call):
    try:
        return ["ok", call()]
    except Exception as e:  # noqa: BLE001 - every failure is part of the comparison
        return ["error", type(e).__name__, str(e), getattr(e, "code", None), getattr(e, "diagnostic_json", None)]


def requests():
    sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
    import test_i18n_catalog_values as values_tests
    import test_i18n_compiled_catalog as catalog_tests
    import catalog_compile_bench as bench
    from catalog_compile_bench import CATALOGS, FORMAT_SOURCE, NUMBER_PROFILE, compilable_request

    # The corpus sits beside the checkout, or beside the folder of worktrees.
    for up in (os.path.dirname(ROOT), os.path.dirname(os.path.dirname(ROOT))):
        benches = os.path.join(up, "shared", "testdata", "fluent", "syntax", "benches")
        if os.path.isdir(benches):
            bench.BENCH_CATALOGS = benches

    yield "compiled_catalog tests", catalog_tests.REQUEST
    yield "catalog_values tests", json.dumps({
        "schema_version": 1, "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en",
                      "source": "hello = Hello\n"}],
        "active_locales": ["en"], "formats": values_tests.FORMATS})
    yield "format bench", json.dumps({
        "schema_version": 1, "active_locales": ["en", "de"],
        "packages": [{"name": "app", "source_locale": "en", "exports": ["hello", "count", "cta", "three"]}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en",
                      "source": FORMAT_SOURCE}], "formats": NUMBER_PROFILE})
    plural_locales = list(catalog_tests.CATEGORY_LOCALES) + ["fr", "ru", "ar", "cy", "pl", "ga"]
    yield "plural categories", json.dumps({
        "schema_version": 1, "active_locales": plural_locales, "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [{"path": f"app/{loc}.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": loc,
                      "source": catalog_tests.CATEGORY_SOURCE if loc == "en"
                      else catalog_tests.CATEGORY_SOURCE.split("\n", 1)[1]} for loc in plural_locales]})
    for name in CATALOGS:
        yield name, compilable_request(name, ["en", "fr", "de"])[0]


def value_calls(cat, formats):
    for loc in LOCALES:
        for profile in list(formats.get("number", {})) + ["missing"]:
            for v in NUMBERS:
                yield ("format_number", loc, profile, v), lambda: cat.format_number(loc, profile, v)
        for profile in list(formats.get("percent", {}))[:1]:
            for v in NUMBERS[:8]:
                yield ("format_percent", loc, profile, v), lambda: cat.format_percent(loc, profile, v)
        for profile in list(formats.get("currency", {}))[:1]:
            for v, c in itertools.product(NUMBERS[:6], ["EUR", "JPY", "eur"]):
                yield ("format_currency", loc, profile, v, c), lambda: cat.format_currency(loc, profile, v, c)
        for profile in list(formats.get("date", {})) + ["missing"]:
            for d in [(2024, 1, 5), (1987, 11, 23), (2024, 2, 29), (2023, 2, 29), (-44, 3, 15), (1582, 10, 10),
                      (9999, 12, 31), (10000, 1, 1), (2024, 13, 1)]:
                yield ("format_date", loc, profile, *d), lambda: cat.format_date(loc, profile, *d)
        for profile in list(formats.get("time", {})) + ["missing"]:
            for t in [(0, 0, 0, 0), (13, 47, 59, 5), (23, 59, 60, 999999999), (24, 0, 0, 0), (12, 0, 0, 10**9)]:
                yield ("format_time", loc, profile, *t), lambda: cat.format_time(loc, profile, *t)
        for profile in list(formats.get("datetime", {})):
            for z, off in [("Europe/Paris", 3600), ("UTC", 0), ("Nowhere/Zone", 0), ("America/New_York", 99999)]:
                a = (2024, 1, 5, 10, 30, 0, 0, z, off, 1704447000)
                yield ("format_datetime", loc, profile, *a), lambda: cat.format_datetime(loc, profile, *a)
    for loc in LOCALES + CATEGORY_LOCALES:
        values = NUMBERS + CATEGORY_VALUES + LONG_VALUES["Decimal"]
        for profile in list(formats.get("unit", {})) + ["missing"]:
            for v, u in itertools.product(values, UNITS):
                yield ("format_unit", loc, profile, v, u), lambda: cat.format_unit(loc, profile, v, u)
        for profile in list(formats.get("relative_time", {})) + ["missing"]:
            for v in values:
                yield ("format_relative_time", loc, profile, v), lambda: cat.format_relative_time(loc, profile, v, "day")


def long_number_args(contract, seed):
    """args_json with each numeric argument in turn taking each of LONG_VALUES."""
    base = tagged_args(contract, seed)
    out = []
    for n in sorted(contract):
        for value in LONG_VALUES.get(contract[n], []):
            out.append(json.dumps({**base, n: {"type": base[n]["type"], "value": value}}, separators=(",", ":")))
    return out


def run_worker(pythonpath):
    sys.path.insert(0, pythonpath)
    sys.path.insert(0, BENCH)
    from velto_core._rust import i18n
    results = []
    for label, request in requests():
        cat = i18n.CatalogCompiler().compile(request)
        artifact = json.loads(cat.artifact_json())
        for loc, entries in sorted(artifact["manifest"].items()):
            for seed, (key, entry) in enumerate(sorted(entries.items())):
                mid, _, attr = key.partition(".")
                attribute = attr if "." in key else None
                contract = entry["contract"]
                for locale in (loc, "zz"):
                    for args_json in arg_spellings(contract, seed):
                        k = (label, "format", locale, mid, args_json, attribute)
                        results.append([k, outcome(lambda: cat.format(locale, mid, args_json, attribute))])
                        k = (label, "resolve_json", locale, mid, args_json, attribute)
                        results.append([k, outcome(lambda: cat.resolve_json(locale, mid, args_json, attribute))])
                        slots = json.dumps(sorted(n for n, t in contract.items() if t == "Slot"))
                        if slots != "[]":
                            plain = json.dumps({n: v for n, v in json.loads(args_json).items()
                                                if contract.get(n) != "Slot"}) if args_json.startswith("{") and \
                                args_json.strip().endswith("}") and _loads(args_json) else args_json
                            k = (label, "resolve_rich_json", locale, mid, plain, slots, attribute)
                            results.append([k, outcome(lambda: cat.resolve_rich_json(locale, mid, plain, slots,
                                                                                     attribute))])
                for args_json in long_number_args(contract, seed):
                    k = (label, "format long", loc, mid, args_json, attribute)
                    results.append([k, outcome(lambda: cat.format(loc, mid, args_json, attribute))])
        formats = artifact.get("formats", {})
        for k, call in value_calls(cat, formats):
            results.append([(label,) + k, outcome(call)])
    json.dump(results, sys.stdout)


def _loads(text):
    try:
        return isinstance(json.loads(text), dict)
    except ValueError:
        return False


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        return run_worker(sys.argv[2])
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    runs = []
    for build in sys.argv[1:]:
        out = subprocess.run([sys.executable, __file__, "--worker", build], capture_output=True, text=True)
        if out.returncode:
            sys.exit(out.stderr)
        runs.append(json.loads(out.stdout))
    a, b = runs
    if [k for k, _ in a] != [k for k, _ in b]:
        sys.exit("the two builds made different calls")
    differences = [(k, x, y) for (k, x), (_, y) in zip(a, b) if x != y]
    for k, x, y in differences[:20]:
        print("DIFFERENT", k, "\n  ", x, "\n  ", y)
    kinds = {}
    for k, _, _ in differences:
        kinds[k[1]] = kinds.get(k[1], 0) + 1
    if differences:
        print("differences by call:", ", ".join(f"{kind} {count}" for kind, count in sorted(kinds.items())))
    errors = sum(1 for _, x in a if x[0] == "error")
    print(f"{len(a)} calls compared ({errors} failing ones), {len(differences)} differences")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
