#!/usr/bin/env python3
"""CatalogCompiler.compile and CompiledCatalog.format from Python.

Compile: the three benchmark catalogs of the shared Fluent corpus (simple, menubar,
preferences; stored as trees, written back to FTL), each one package compiled for several
locales (the source locale plus translations that are the same text without comments). The
corpus was written for plain Fluent, so it is adapted the way an author would: selector
variables get `@param {int}` (or `{str}`), `PLATFORM()` selectors become a `$platform` string
parameter, `NUMBER` calls get the registry's profile, undefined terms get a definition, and a
message the compiler still refuses is left out (the count is printed). Cold: a fresh compiler
per compile (every catalog parsed); cached: one compiler, unchanged sources (every digest
reused, everything else recompiled).

Format: calls per second of `format` for a simple, a plural and a rich (Slot) message, and of
`resolve_rich_json` for the rich one; against @fluent/bundle (tools/oracles) formatting the
same compiled text with JavaScript versions of the four custom functions, as ratios.

Usage: bench/catalog_compile_bench.py [--locales N] [--seconds S]   (after scripts/build)
"""

import argparse
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
os.environ.setdefault("VELTO_PYTHONPATH", os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.environ["VELTO_PYTHONPATH"])

from fluent_support import BENCH_CATALOGS, ORACLES, ftl_of_tree  # noqa: E402
from velto_core._rust import i18n  # noqa: E402

CATALOGS = ["simple.json", "menubar.json", "preferences.json"]
PLURAL_KEYS = {"zero", "one", "two", "few", "many", "other"}
NUMBER_PROFILE = {"number": {"decimal": {}}}


# ---- adapting the corpus ---------------------------------------------------------------------


def walk(node, visit):
    if isinstance(node, dict):
        visit(node)
        for v in node.values():
            walk(v, visit)
    elif isinstance(node, list):
        for v in node:
            walk(v, visit)


def adapt_message(entry, params):
    """Rewrites one entry in place; records the @param types its selectors need."""

    def visit(node):
        t = node.get("type")
        if t == "SelectExpression":
            sel = node["selector"]
            if sel.get("type") == "FunctionReference" and sel["id"]["name"] == "PLATFORM":
                node["selector"] = {"type": "VariableReference", "id": {"type": "Identifier", "name": "platform"}}
                params["platform"] = "str"
            elif sel.get("type") == "VariableReference":
                keys = {v["key"].get("name") for v in node["variants"] if v["key"]["type"] == "Identifier"}
                numeric = any(v["key"]["type"] == "NumberLiteral" for v in node["variants"])
                params[sel["id"]["name"]] = "int" if numeric or keys <= PLURAL_KEYS else "str"
        elif t == "FunctionReference" and node["id"]["name"] == "NUMBER":
            named = node["arguments"]["named"]
            named[:] = [a for a in named if a["name"]["name"] != "profile"]
            named.append({"type": "NamedArgument", "name": {"type": "Identifier", "name": "profile"},
                          "value": {"type": "StringLiteral", "value": "decimal"}})
            for a in node["arguments"]["positional"]:
                if a.get("type") == "VariableReference":
                    params.setdefault(a["id"]["name"], "int")

    walk(entry, visit)


def adapted_tree(tree, dropped):
    tree = copy.deepcopy(tree)
    body, defined_terms, used_terms = [], set(), set()
    for e in tree["body"]:
        if e["type"] == "Junk" or e["type"] == "Message" and e["id"]["name"] in dropped:
            continue
        if e["type"] in ("Message", "Term"):
            params = {}
            adapt_message(e, params)
            if e["type"] == "Term":
                defined_terms.add(e["id"]["name"])
            walk(e, lambda n: n.get("type") == "TermReference" and used_terms.add(n["id"]["name"]))
            if params:
                lines = [f"@param {{{t}}} ${n}" for n, t in sorted(params.items())]
                old = e["comment"]["content"] if e.get("comment") else []
                e["comment"] = {"type": "Comment", "content": lines + old}
        body.append(e)
    for name in sorted(used_terms - defined_terms):
        body.append({"type": "Term", "id": {"type": "Identifier", "name": name}, "attributes": [], "comment": None,
                     "value": {"type": "Pattern", "elements": [{"type": "TextElement", "value": name}]}})
    tree["body"] = body
    return tree


def without_comments(ftl):
    return "".join(line for line in ftl.splitlines(keepends=True) if not line.startswith("#"))


def request_for(name, tree, locales):
    ftl = ftl_of_tree(tree)
    ids = [e["id"]["name"] for e in tree["body"] if e["type"] == "Message"]
    catalogs = [{"path": f"{name}/{loc}.ftl", "package": name, "layer": "base", "precedence": 0, "locale": loc,
                 "source": ftl if i == 0 else without_comments(ftl), "missing_param_type": "ignore"}
                for i, loc in enumerate(locales)]
    return json.dumps({"schema_version": 1, "active_locales": locales,
                       "packages": [{"name": name, "source_locale": locales[0], "exports": ids}],
                       "catalogs": catalogs, "formats": NUMBER_PROFILE})


def compilable_request(name, locales):
    """The adapted request, leaving out the messages the compiler refuses, one at a time."""
    with open(os.path.join(BENCH_CATALOGS, name), encoding="utf-8") as fh:
        original = json.load(fh)
    total = sum(1 for e in original["body"] if e["type"] == "Message")
    dropped = set()
    while True:
        tree = adapted_tree(original, dropped)
        req = request_for(name.removesuffix(".json"), tree, locales)
        try:
            i18n.CatalogCompiler().compile(req)
            return req, total, len(dropped)
        except i18n.I18nCompileError as e:
            mid = json.loads(e.diagnostic_json)["message_id"]
            if mid is None or mid in dropped:
                ids = re.findall(r'"([a-z][\w-]*)"', str(e))
                mid = next((i for i in ids if i not in dropped), None)
            if mid is None:
                raise
            dropped.add(mid)


def timed(fn, seconds):
    fn()
    n, start = 0, time.perf_counter()
    while True:
        fn()
        n += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / n


# ---- format calls per second -------------------------------------------------------------------

FORMAT_SOURCE = """hello = Hello, world!
# @param {int} $n
count = { $n ->
    [0] no items
    [one] one item
   *[other] { NUMBER($n, profile: "decimal") } items
}
# @param {Slot} $link
# @param {str} $name
cta = { $name }, read { $link } now
# @param {str} $a
# @param {str} $b
# @param {str} $c
three = { $a }, { $b } and { $c }
"""

FORMAT_CASES = [
    ("simple", "hello", "{}", None),
    ("plural", "count", '{"n":{"type":"int","value":"1200"}}', None),
    ("three placeables", "three", '{"a":{"type":"str","value":"Ana"},"b":{"type":"str","value":"Bo"},'
                                  '"c":{"type":"str","value":"Cy"}}', None),
    ("rich", "cta", '{"name":{"type":"str","value":"Ana"},"link":{"type":"slot","value":"__VELTO_SLOT_l__"}}', None),
    ("rich (resolve_rich_json)", "cta", '{"name":{"type":"str","value":"Ana"}}', '["link"]'),
]

PEER = r"""
const {FluentBundle, FluentResource} = require("@fluent/bundle");
const {text, cases, seconds} = JSON.parse(require("fs").readFileSync(0, "utf8"));
const FSI = "\u2068", PDI = "\u2069";
const number = new Intl.NumberFormat("en");
const plural = new Intl.PluralRules("en");
const bundle = new FluentBundle("en", {useIsolating: false, functions: {
  VELTO_TEXT: ([v]) => FSI + v + PDI,
  SLOT: ([v]) => v,
  NUMBER: ([v]) => FSI + number.format(Number(v)) + PDI,
  VELTO_PLURAL: ([v], {exact}) => {
    for (const pair of (exact || "").split(",").filter(Boolean)) {
      const [value, key] = pair.split(":");
      if (Number(value) === Number(v)) return key;
    }
    return plural.select(Number(v));
  },
}});
bundle.addResource(new FluentResource(text));
const out = {};
for (const [label, id, args] of cases) {
  const pattern = bundle.getMessage(id).value;
  const run = () => bundle.formatPattern(pattern, args, []);
  for (let i = 0; i < 1000; i++) run();
  let n = 0; const t0 = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < seconds) { for (let i = 0; i < 1000; i++) run(); n += 1000; elapsed = Number(process.hrtime.bigint() - t0) / 1e9; }
  out[label] = {rate: n / elapsed, text: run(), constant: typeof pattern === "string"};
}
console.log(JSON.stringify(out));
"""


def peer_rates(cat, seconds):
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(ORACLES, "node_modules", "@fluent", "bundle")):
        return None
    manifest = json.loads(cat.artifact_json())["manifest"]["en"]
    cases = []
    for label, mid, args_json, slots in FORMAT_CASES:
        if slots is not None:
            continue
        args = {k: v["value"] for k, v in json.loads(args_json).items()}
        cases.append([label, manifest[mid]["internal_id"], args])
    payload = json.dumps({"text": json.loads(cat.artifact_json())["artifacts"]["en"], "cases": cases,
                          "seconds": seconds})
    env = dict(os.environ, NODE_PATH=os.path.join(ORACLES, "node_modules"))
    out = subprocess.run([node, "-e", PEER], input=payload.encode(), capture_output=True, check=True, env=env)
    return json.loads(out.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--locales", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=1.0)
    opts = ap.parse_args()
    locales = ["en", "fr", "de", "it", "es", "pt", "nl", "sv"][:max(1, opts.locales)]

    print(f"full compile ({len(locales)} locales per catalog; cold = new CatalogCompiler, cached = sources unchanged)")
    for name in CATALOGS:
        req, total, dropped = compilable_request(name, locales)
        cached_compiler = i18n.CatalogCompiler()
        cold = timed(lambda: i18n.CatalogCompiler().compile(req), opts.seconds)
        cached = timed(lambda: cached_compiler.compile(req), opts.seconds)
        kb = len(json.loads(req)["catalogs"][0]["source"].encode()) / 1e3
        print(f"  {name:18} {total - dropped:4}/{total:<4} messages {kb:6.1f} kB   cold {cold * 1e3:8.2f} ms"
              f"   cached {cached * 1e3:8.2f} ms   ({cold / cached:4.2f}x)")

    req = json.dumps({"schema_version": 1, "active_locales": ["en"],
                      "packages": [{"name": "app", "source_locale": "en", "exports": ["hello", "count", "cta", "three"]}],
                      "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "base", "precedence": 0,
                                    "locale": "en", "source": FORMAT_SOURCE}],
                      "formats": NUMBER_PROFILE})
    cat = i18n.CatalogCompiler().compile(req)
    theirs = peer_rates(cat, opts.seconds)
    print("format calls per second" + ("" if theirs else "   (@fluent/bundle missing: ours only)"))
    for label, mid, args_json, slots in FORMAT_CASES:
        if slots is None:
            call = lambda: cat.format("en", mid, args_json)  # noqa: E731
        else:
            call = lambda: cat.resolve_rich_json("en", mid, args_json, slots)  # noqa: E731

        def batch():
            for _ in range(1000):
                call()

        rate = 1000 / timed(batch, opts.seconds)
        line = f"  {label:26} ours {rate:11,.0f}/s"
        if theirs and label in theirs:
            if theirs[label]["text"] != cat.format("en", mid, args_json):
                line += "   (texts differ!)"
            line += f"   @fluent/bundle {theirs[label]['rate']:11,.0f}/s   ratio {rate / theirs[label]['rate']:5.2f}x"
            if theirs[label]["constant"]:
                line += "   (a text-only pattern is a stored string there: no resolution to time)"
        print(line)


if __name__ == "__main__":
    main()
