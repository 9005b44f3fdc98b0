#!/usr/bin/env python3
"""Growth of catalog compile cost with the number of records, for inputs that once cost
quadratic time (positions scanned from the start of the source per record, attributes
searched per output).

Each case is timed at n, 4n and 16n with a fresh CatalogCompiler (nothing cached); a linear
one takes about 4x and 16x the time of the first size (the last column prints
t(16n) / (16 t(n)), near 1 when linear).
- one message with n attributes (compile, and compile_link_unit);
- n messages;
- n terms, each referenced by a message of its own;
- n messages referencing one message;
- n catalogs (files) of one message each (compile, and compile_link_unit);
- n locales, each falling back to the one before, over one catalog (compile, and
  compile_link_unit).

Run: PYTHONPATH=build/python /usr/bin/python3 bench/catalog_scaling_bench.py [--scale S]
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from scaling_bench import print_growth  # noqa: E402
from velto_core._rust import i18n  # noqa: E402


def catalog(path, source, locale="en"):
    return {"path": path, "package": "lib", "layer": "base", "precedence": 0, "locale": locale, "source": source}


def request(source):
    return compile_request([catalog("en.ftl", source)])


def compile_request(catalogs, active_locales=("en",), fallbacks=None):
    return json.dumps({
        "schema_version": 1, "active_locales": list(active_locales),
        "packages": [{"name": "lib", "source_locale": "en"}], "catalogs": catalogs, "fallbacks": fallbacks or {},
    })


def files_request(n):
    return compile_request([catalog(f"m{i}.ftl", f"m{i} = x\n") for i in range(n)])


def fallback_chain_request(n):
    locales = ["en"] + [f"en-x-l{i}" for i in range(n)]
    return compile_request([catalog("en.ftl", "a = A\n")], locales,
                           {later: [earlier] for earlier, later in zip(locales, locales[1:])})


def attributes_source(n):
    return "m = v\n" + "".join(f"    .a{i} = x\n" for i in range(n))


def messages_source(n):
    return "".join(f"m{i} = x\n" for i in range(n))


def terms_source(n):
    return "".join(f"-t{i} = x\nm{i} = {{ -t{i} }}\n" for i in range(n))


def references_source(n):
    return "t = x\n" + "".join(f"m{i} = {{ t }}\n" for i in range(n))


def compiling_request(request_of, method="compile"):
    def make(n):
        text = request_of(n)
        return lambda: getattr(i18n.CatalogCompiler(), method)(text)

    return make


def compiling(source_of, method="compile"):
    return compiling_request(lambda n: request(source_of(n)), method)


CASES = [
    ("attributes of one message", compiling(attributes_source), 1000),
    ("attributes, compile_link_unit", compiling(attributes_source, "compile_link_unit"), 1000),
    ("messages", compiling(messages_source), 1000),
    ("terms", compiling(terms_source), 1000),
    ("references to one message", compiling(references_source), 1000),
    ("files of one message each", compiling_request(files_request), 250),
    ("files, compile_link_unit", compiling_request(files_request, "compile_link_unit"), 250),
    ("fallback chain of n locales", compiling_request(fallback_chain_request), 100),
    ("fallback chain, compile_link_unit", compiling_request(fallback_chain_request, "compile_link_unit"), 100),
]


def main():
    print_growth(CASES, width=32)


if __name__ == "__main__":
    main()
