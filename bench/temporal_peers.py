"""Peer timings for build/bench/temporal_bench: Babel and PyICU on the values that the C++
side formats and parses. Prints one line "name calls_per_second" per operation, "nan" when
a peer is missing."""
import datetime
import sys
import time

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 0.3
VALUE = datetime.datetime(1987, 11, 23, 13, 47, 59)
LOCALES = [("en-US", "en_US"), ("de-DE", "de_DE"), ("fa-IR", "fa_IR")]


def rate(call):
    n, t0 = 0, time.perf_counter()
    while True:
        for _ in range(50):
            call()
        n += 50
        elapsed = time.perf_counter() - t0
        if elapsed >= SECONDS:
            return n / elapsed


def report(name, make):
    try:
        print(name, rate(make()))
    except Exception:  # a missing peer or locale
        print(name, "nan")


def babel_ops():
    from babel import dates
    for tag, loc in LOCALES:
        report(f"babel.format_datetime.{tag}", lambda loc=loc: lambda: dates.format_datetime(VALUE, "medium", locale=loc))
    text = dates.format_date(VALUE, "short", locale="en_US")
    report("babel.parse_date.en-US", lambda: lambda: dates.parse_date(text, locale="en_US", format="short"))


def icu_ops():
    import icu
    for tag, loc in LOCALES:
        def make(loc=loc):
            fmt = icu.DateFormat.createDateTimeInstance(icu.DateFormat.kMedium, icu.DateFormat.kMedium, icu.Locale(loc))
            fmt.setTimeZone(icu.TimeZone.getGMT())
            stamp = VALUE.replace(tzinfo=datetime.timezone.utc).timestamp()
            return lambda: fmt.format(stamp)
        report(f"icu.format_datetime.{tag}", make)

    def make_parse():
        fmt = icu.DateFormat.createDateInstance(icu.DateFormat.kShort, icu.Locale("en_US"))
        fmt.setLenient(False)
        text = fmt.format(VALUE.replace(tzinfo=datetime.timezone.utc).timestamp())
        return lambda: fmt.parse(text)
    report("icu.parse_date.en-US", make_parse)


for ops in (babel_ops, icu_ops):
    try:
        ops()
    except ImportError:
        pass
