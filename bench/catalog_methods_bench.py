#!/usr/bin/env python3
"""Calls per second of CompiledCatalog's format_number, format_currency, format_date,
parse_number_json and parse_date_json: the C++ methods (build/bench/catalog_methods_bench),
the Python methods when the extension offers them, and Babel and PyICU on the same values
and locales, with the ratios ours/peer.

The peers get their natural fast paths: Babel with Decimal values and date objects
(parse_decimal strict; parse_date on the short format, the only one it reads); PyICU with one formatter per
locale made beforehand (NumberFormatter fed decimal strings, DateFormat.createDateInstance
with a GMT zone, its parse for dates, NumberFormat.parse for numbers).

Run: /usr/bin/python3 bench/catalog_methods_bench.py [--seconds S]
Peers come from Debian: python3-babel, python3-icu.
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
from decimal import Decimal

# The build directory and the timing loop are those of the locale formatting benchmark.
from locale_format_bench import _BUILD, rate

# The same lists as bench/catalog_methods_bench.cpp.
LOCALES = ["en", "de", "fr"]
VALUES = ["0", "1", "3", "-42", "0.125", "1234.5", "1234567.891", "-0.5", "99.99", "100000"]
DATES = [(1987, 11, 23), (2024, 2, 29), (2000, 1, 1), (1999, 12, 31), (2026, 7, 4)]
METHODS = ["format_number", "format_currency", "format_date", "parse_number", "parse_date"]


def cpp_rates(seconds):
    exe = os.path.join(_BUILD, "bench", "catalog_methods_bench")
    if not os.path.exists(exe):
        sys.exit(f"{exe} is missing: run scripts/build first")
    out = subprocess.run([exe, str(seconds)], check=True, capture_output=True, text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}


REQUEST = {
    "schema_version": 1,
    "packages": [{"name": "app", "source_locale": "en"}],
    "catalogs": [
        {"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0, "locale": "en",
         "source": "hello = Hello\n"}
    ],
    "active_locales": ["en"],
    "formats": {
        "number": {"default": {}},
        "currency": {"default": {}},
        "date": {"medium": {"length": "medium", "input": {"mode": "strict_text"}}},
    },
}


def python_rates(seconds):
    sys.path.insert(0, os.path.join(_BUILD, "python"))
    try:
        from velto_core._rust import i18n
    except ImportError:
        return None
    compiler = getattr(i18n, "CatalogCompiler", None)
    if compiler is None or not hasattr(getattr(i18n, "CompiledCatalog", None), "format_number"):
        return None  # the Python methods are not in this build
    compiled = compiler().compile(json.dumps(REQUEST))
    values = [(l, v) for l in LOCALES for v in VALUES]
    dates = [(l, *d) for l in LOCALES for d in DATES]
    numbers = [(l, compiled.format_number(l, "default", v)) for l, v in values]
    texts = [(l, compiled.format_date(l, "medium", *d)) for l, *d in dates]
    return {
        "format_number": rate(seconds, lambda l, v: compiled.format_number(l, "default", v), values),
        "format_currency": rate(seconds, lambda l, v: compiled.format_currency(l, "default", v, "EUR"), values),
        "format_date": rate(seconds, lambda l, y, m, d: compiled.format_date(l, "medium", y, m, d), dates),
        "parse_number": rate(seconds, lambda l, t: compiled.parse_number_json(l, "default", t), numbers),
        "parse_date": rate(seconds, lambda l, t: compiled.parse_date_json(l, "medium", t), texts),
    }


def babel_rates(seconds):
    try:
        from babel.dates import format_date, parse_date
        from babel.numbers import format_currency, format_decimal, parse_decimal
    except ImportError:
        return None
    decimals = [(l, Decimal(v)) for l in LOCALES for v in VALUES]
    dates = [(l, datetime.date(*d)) for l in LOCALES for d in DATES]
    numbers = [(l, format_decimal(v, locale=l, decimal_quantization=False)) for l, v in decimals]
    # Babel reads numeric dates only, so it parses the short form.
    texts = [(l, format_date(d, format="short", locale=l)) for l, d in dates]
    return {
        "format_number": rate(seconds, lambda l, v: format_decimal(v, locale=l, decimal_quantization=False), decimals),
        "format_currency": rate(seconds, lambda l, v: format_currency(v, "EUR", locale=l), decimals),
        "format_date": rate(seconds, lambda l, d: format_date(d, format="medium", locale=l), dates),
        "parse_number": rate(seconds, lambda l, t: parse_decimal(t, locale=l, strict=True), numbers),
        "parse_date": rate(seconds, lambda l, t: parse_date(t, locale=l, format="short"), texts),
    }


def pyicu_rates(seconds):
    try:
        import icu
    except ImportError:
        return None
    base = {l: icu.NumberFormatter.withLocale(icu.Locale(l)) for l in LOCALES}
    currency = {l: f.unit(icu.CurrencyUnit("EUR")) for l, f in base.items()}
    parsers = {l: icu.NumberFormat.createInstance(icu.Locale(l)) for l in LOCALES}
    gmt = icu.TimeZone.getGMT()
    date_formats = {}
    for l in LOCALES:
        f = icu.DateFormat.createDateInstance(icu.DateFormat.MEDIUM, icu.Locale(l))
        f.setTimeZone(gmt)
        f.setLenient(False)
        date_formats[l] = f
    values = [(l, v.encode()) for l in LOCALES for v in VALUES]
    instants = [
        (l, datetime.datetime(*d, tzinfo=datetime.timezone.utc).timestamp()) for l in LOCALES for d in DATES
    ]
    numbers = [(l, str(base[l].formatDecimal(v))) for l, v in values]
    texts = [(l, date_formats[l].format(t)) for l, t in instants]
    return {
        "format_number": rate(seconds, lambda l, v: base[l].formatDecimal(v), values),
        "format_currency": rate(seconds, lambda l, v: currency[l].formatDecimal(v), values),
        "format_date": rate(seconds, lambda l, t: date_formats[l].format(t), instants),
        "parse_number": rate(seconds, lambda l, t: parsers[l].parse(t), numbers),
        "parse_date": rate(seconds, lambda l, t: date_formats[l].parse(t), texts),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=1.0, help="timing per method and side")
    args = parser.parse_args()
    sides = {"C++": cpp_rates(args.seconds), "Python": python_rates(args.seconds)}
    peers = {"Babel": babel_rates(args.seconds), "PyICU": pyicu_rates(args.seconds)}
    print("CompiledCatalog methods, calls per second; ratios are ours/peer")
    header = f"{'method':<17}"
    for name, rates in sides.items():
        header += f"{name:>12}" if rates else f"{name + ' (n/a)':>14}"
    for name, rates in peers.items():
        header += f"{name:>12}" if rates else f"{name + ' (missing)':>18}"
    for side, rates in sides.items():
        if rates:
            for name, peer in peers.items():
                if peer:
                    header += f"{side + '/' + name:>14}"
    print(header)
    for method in METHODS:
        line = f"{method:<17}"
        for rates in sides.values():
            line += f"{rates[method]:>12,.0f}" if rates else " " * 14
        for rates in peers.values():
            line += f"{rates[method]:>12,.0f}" if rates else " " * 18
        for rates in sides.values():
            if rates:
                for peer in peers.values():
                    if peer:
                        line += f"{rates[method] / peer[method]:>13.1f}x"
        print(line)


if __name__ == "__main__":
    main()
