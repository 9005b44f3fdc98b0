"""pytest plugin of bench/differential_check.py: records every call of the template and
expression functions the test suite makes, with a canonical dump of its result or error.

Loaded with `-p differential_record` (bench/ on PYTHONPATH); writes one JSON line per call
to the file named by $DIFFERENTIAL_RECORD.
"""

import json
import os
import threading

import pytest

from differential_dump import dump_call
from velto_core._rust import safe_eval, template_formatter, template_parser

_OUT = open(os.environ["DIFFERENTIAL_RECORD"], "w", encoding="utf-8")  # noqa: SIM115
_CURRENT = {"test": "", "index": 0}
# Per thread: a test that calls from several threads has each call recorded.
_LOCAL = threading.local()

_TARGETS = [
    (template_parser, "parse_template"),
    (template_parser, "compile_template"),
    (safe_eval, "safe_eval"),
    (template_formatter, "format_template"),
]


def _wrap(name, fn):
    def wrapper(*args, **kwargs):
        if getattr(_LOCAL, "busy", False):
            return fn(*args, **kwargs)
        _LOCAL.busy = True  # the dump reads results, which may call back in
        try:
            text = dump_call(name, fn, args, kwargs)
        finally:
            _LOCAL.busy = False
        _CURRENT["index"] += 1
        _OUT.write(json.dumps({"test": _CURRENT["test"], "i": _CURRENT["index"], "call": text}) + "\n")
        return fn(*args, **kwargs)

    wrapper.__wrapped__ = fn
    wrapper.__name__ = fn.__name__
    wrapper.__qualname__ = fn.__qualname__
    wrapper.__doc__ = fn.__doc__
    try:
        wrapper.__signature__ = __import__("inspect").signature(fn)
    except (TypeError, ValueError):
        pass
    return wrapper


for _module, _name in _TARGETS:
    setattr(_module, _name, _wrap(_name, getattr(_module, _name)))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    _CURRENT["test"] = item.nodeid
    _CURRENT["index"] = 0
    yield
    _OUT.flush()
