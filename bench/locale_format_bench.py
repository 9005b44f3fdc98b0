#!/usr/bin/env python3
"""Formatting calls per second for numbers, percents, currencies and relative times: our
locale layer against Babel and PyICU on the same values and locales, with the ratios.

Our side is timed in C++ by build/bench/locale_format_bench (the Python entry points arrive
with the compiled catalogs; until then the figures leave out the Python call overhead).
Each of our calls is the whole path of a catalog method: profile lookup, strict locale parse,
exact decimal read, cached ICU formatter, UTF-8 result. The peers get their natural fast
paths: Babel with Decimal values (decimal_quantization=False where it exists, so that every
digit is kept as ours does); PyICU with one formatter per locale made beforehand, fed
decimal strings (it keeps ICU's default rounding) and doubles for relative time.

Run: /usr/bin/python3 bench/locale_format_bench.py [--seconds S]
Peers come from Debian: python3-babel, python3-icu.
"""

import argparse
import datetime
import os
import subprocess
import sys
import time
from decimal import Decimal

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_BUILD = os.environ.get("BUILD_DIR", os.path.join(_ROOT, "build"))
if not os.path.isabs(_BUILD):
    _BUILD = os.path.join(_ROOT, _BUILD)

# The same lists as bench/locale_format_bench.cpp.
LOCALES = ["en", "de", "fr"]
VALUES = ["0", "1", "3", "-42", "0.125", "1234.5", "1234567.891", "-0.5", "99.99", "100000"]
KINDS = ["number", "percent", "currency", "relative_time"]


def ours(seconds):
    exe = os.path.join(_BUILD, "bench", "locale_format_bench")
    if not os.path.exists(exe):
        sys.exit(f"{exe} is missing: run scripts/build first")
    out = subprocess.run([exe, str(seconds)], check=True, capture_output=True, text=True).stdout
    return {kind: float(rate) for kind, rate in (line.split() for line in out.splitlines())}


def rate(seconds, call, inputs):
    calls = 0
    start = time.perf_counter()
    elapsed = 0.0
    while elapsed < seconds:
        for args in inputs:
            call(*args)
        calls += len(inputs)
        elapsed = time.perf_counter() - start
    return calls / elapsed


def babel_rates(seconds):
    try:
        from babel.dates import format_timedelta
        from babel.numbers import format_currency, format_decimal, format_percent
    except ImportError:
        return None
    decimals = [(locale, Decimal(v)) for locale in LOCALES for v in VALUES]
    days = [(locale, datetime.timedelta(days=float(v))) for locale in LOCALES for v in VALUES]
    return {
        "number": rate(seconds, lambda l, v: format_decimal(v, locale=l, decimal_quantization=False), decimals),
        "percent": rate(seconds, lambda l, v: format_percent(v, locale=l, decimal_quantization=False), decimals),
        "currency": rate(seconds, lambda l, v: format_currency(v, "EUR", locale=l), decimals),
        "relative_time": rate(
            seconds,
            lambda l, d: format_timedelta(d, granularity="day", threshold=1e9, add_direction=True, locale=l),
            days,
        ),
    }


def pyicu_rates(seconds):
    try:
        import icu
    except ImportError:
        return None
    base = {l: icu.NumberFormatter.withLocale(icu.Locale(l)) for l in LOCALES}
    percent = {l: f.unit(icu.NoUnit.percent()) for l, f in base.items()}
    currency = {l: f.unit(icu.CurrencyUnit("EUR")) for l, f in base.items()}
    relative = {l: icu.RelativeDateTimeFormatter(icu.Locale(l)) for l in LOCALES}
    texts = [(l, v.encode()) for l in LOCALES for v in VALUES]
    # Percent takes the percentage itself, as ours does after scaling the ratio.
    percents = [(l, str(Decimal(v) * 100).encode()) for l in LOCALES for v in VALUES]
    doubles = [(l, float(v)) for l in LOCALES for v in VALUES]
    day = icu.URelativeDateTimeUnit.DAY
    return {
        "number": rate(seconds, lambda l, v: base[l].formatDecimal(v), texts),
        "percent": rate(seconds, lambda l, v: percent[l].formatDecimal(v), percents),
        "currency": rate(seconds, lambda l, v: currency[l].formatDecimal(v), texts),
        "relative_time": rate(seconds, lambda l, v: relative[l].formatNumeric(v, day), doubles),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=1.0, help="timing per kind and peer")
    args = parser.parse_args()
    mine = ours(args.seconds)
    peers = {"Babel": babel_rates(args.seconds), "PyICU": pyicu_rates(args.seconds)}
    print("locale formatting, calls per second (ours: the C++ layer, no Python call overhead yet)")
    header = f"{'kind':<14}{'ours':>12}"
    for name, rates in peers.items():
        header += f"{name:>12}{'ours/' + name:>14}" if rates else f"{name + ' (missing)':>26}"
    print(header)
    for kind in KINDS:
        line = f"{kind:<14}{mine[kind]:>12,.0f}"
        for rates in peers.values():
            line += f"{rates[kind]:>12,.0f}{mine[kind] / rates[kind]:>13.1f}x" if rates else " " * 26
        print(line)


if __name__ == "__main__":
    main()
