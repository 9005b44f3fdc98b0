"""The Fluent resolver against the reference YAML cases and against @fluent/bundle.

YAML cases: every suite of the shared resolver corpus runs in one driver process; each
assert checks the resolved value, whether the message is missing, and the errors (kind, and
the description where the case gives one). Cases marked `skip` in the corpus and the ones
listed in NOT_APPLICABLE are left out, with the reason.

Differential: messages of the corpus and of the benchmark catalogs are resolved by both
sides, @fluent/bundle with `useIsolating: false`, and the texts must agree whenever neither
side reports an error. Only resources that parse cleanly take part: the parsers recover from
syntax errors differently.
"""

import json
import os

import pytest
import yaml

from fluent_support import NODE, RESOLVER_FIXTURES, ResolveScript, run_node
from repo_paths import require_data

HAVE_FIXTURES = os.path.isdir(RESOLVER_FIXTURES)


@pytest.fixture(autouse=True)
def fixtures_present():
    require_data(RESOLVER_FIXTURES)


# (file, test name) -> why the case does not apply to this resolver.
NOT_APPLICABLE = {
    ("functions.yaml", "falls back when arguments don't match the arity"):
        "a function that returns the error value is an error here (resolution fails, written "
        "\"{IDENTITY()}\"); the reference writes \"IDENTITY()\" and reports nothing",
    **{("transform.yaml", name): "text transforms (a bundle hook that rewrites text elements) are not a "
       "feature of this resolver; no caller uses them"
       for name in ("transforms TextElements", "does not transform StringLiterls",
                    "does not transform VariantKeys", "does not transform Variables")},
}

ERROR_KINDS = {0: "Reference", 1: "Reference", 2: "Reference", 3: "Reference", 4: "Reference", 5: "NoValue",
               6: "Cyclic", 7: "Function", 8: "TooManyPlaceables", 9: "TooDeep"}


def load(name):
    with open(os.path.join(RESOLVER_FIXTURES, name), encoding="utf-8") as f:
        return yaml.safe_load(f)


DEFAULTS = load("defaults.yaml")["bundle"] if HAVE_FIXTURES else {}


def collect_cases():
    cases = []

    def walk(file, suite, resources, bundles):
        resources = resources + suite.get("resources", [])
        bundles = suite.get("bundles", bundles)
        for test in suite.get("tests", []):
            cases.append((file, test, resources + test.get("resources", []), test.get("bundles", bundles)))
        for sub in suite.get("suites", []):
            walk(file, sub, resources, bundles)

    for file in sorted(os.listdir(RESOLVER_FIXTURES)):
        if file.endswith(".yaml") and file != "defaults.yaml":
            for suite in load(file).get("suites", []):
                walk(file, suite, [], [])
    return cases


def run_case(test, resources, bundles):
    bundle = {**DEFAULTS, **(bundles[0] if bundles else {})}
    script = ResolveScript()
    script.bundle(bundle.get("locales", ["en-US"])[0], bundle.get("useIsolating", False))
    functions = [script.function(name) for name in bundle.get("functions", [])]
    added = [script.resource(r["source"]) for r in resources]
    asserts = [(a, script.format(a["id"], a.get("attribute"), a.get("args"))) for a in test["asserts"]]
    out = script.run()
    problems = []
    for r, index in zip(resources, added):
        if out[index]["parse_errors"] != len(r.get("errors", [])):
            problems.append(("parse errors", out[index]["parse_errors"], r.get("errors")))
    bundle_errors = [e for i in added + functions for e in out[i]["errors"]]
    if len(bundle_errors) != len(bundle.get("errors", [])):
        problems.append(("bundle errors", bundle_errors, bundle.get("errors")))
    for a, index in asserts:
        got = out[index]
        if "missing" in a:
            if got["missing"] != a["missing"]:
                problems.append((a["id"], "missing", got))
            continue
        if got.get("value") != str(a["value"]):
            problems.append((a["id"], "value", got.get("value"), a["value"]))
        expected = a.get("errors", [])
        errors = got.get("errors", [])
        if [ERROR_KINDS[e["kind"]] for e in errors] != [e["type"] for e in expected]:
            problems.append((a["id"], "errors", errors, expected))
        for e, x in zip(errors, expected):
            if "desc" in x and e["desc"] != x["desc"]:
                problems.append((a["id"], "error text", e["desc"], x["desc"]))
    return problems


# Without the corpus one placeholder case stands for it, so that its absence is reported.
CASES = collect_cases() if HAVE_FIXTURES else [(None, {"name": "corpus-missing"}, None, None)]


@pytest.mark.parametrize("file,test,resources,bundles", CASES,
                         ids=[f"{c[0]}::{c[1]['name']}" for c in CASES])
def test_reference_case(file, test, resources, bundles):
    if test.get("skip"):
        pytest.skip("skipped by the corpus")
    if (file, test["name"]) in NOT_APPLICABLE:
        pytest.skip(NOT_APPLICABLE[(file, test["name"])])
    assert run_case(test, resources, bundles) == []


TEST_FUNCTIONS = ["IDENTITY", "CONCAT", "SUM", "NUMBER", "PLATFORM"]

JS_FORMAT = r"""
const {FluentBundle, FluentResource, FluentNumber} = require("@fluent/bundle");
const num = v => typeof v === "object" && v !== null ? v.valueOf() : Number(v);
const functions = {
  IDENTITY: args => { if (!args.length) throw new Error("no argument"); return args[0]; },
  CONCAT: args => args.map(a => String(a.valueOf())).join(""),
  SUM: args => new FluentNumber(args.reduce((s, a) => s + num(a), 0)),
  NUMBER: args => { const n = num(args[0]); if (Number.isNaN(n)) throw new Error("NaN"); return new FluentNumber(n); },
  PLATFORM: () => "linux",
};
let data = "";
process.stdin.on("data", d => data += d);
process.stdin.on("end", () => {
  const out = JSON.parse(data).map(item => {
    const bundle = new FluentBundle("en-US", {useIsolating: false, functions});
    bundle.addResource(new FluentResource(item.source));
    return item.calls.map(c => {
      const m = bundle.getMessage(c.id);
      if (!m) return null;
      const pattern = c.attribute === null ? m.value : m.attributes[c.attribute];
      if (!pattern) return null;
      const errors = [];
      const args = {};
      for (const [k, v] of Object.entries(c.args)) args[k] = typeof v === "number" ? new FluentNumber(v) : v;
      const value = bundle.formatPattern(pattern, args, errors);
      return {value, errors: errors.length};
    });
  });
  process.stdout.write(JSON.stringify(out));
});
"""


def message_calls(tree):
    """Every message value and attribute of a parsed resource, with args for all variables."""
    names = set()

    def walk(node):
        if isinstance(node, dict):
            if node.get("type") == "VariableReference":
                names.add(node["id"]["name"])
            for v in node.values():
                walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)

    walk(tree)
    targets = []
    for e in tree["body"]:
        if e["type"] == "Message":
            if e["value"]:
                targets.append((e["id"]["name"], None))
            targets += [(e["id"]["name"], a["id"]["name"]) for a in e["attributes"]]
    arg_sets = [{n: "Var" for n in names}, {n: 1 for n in names}, {n: 3 for n in names}]
    return [(i, a, args) for i, a in targets for args in arg_sets]


def differential_resources():
    from fluent_support import bench_catalogs
    sources = {r["source"] for _, test, resources, _ in CASES if not test.get("skip") for r in resources}
    return sorted(sources) + [s for _, s in bench_catalogs()]


@pytest.mark.skipif(NODE is None, reason="node is not installed: differential tests need it")
def test_agrees_with_fluent_bundle():
    from fluent_support import parse_many
    sources = differential_resources()
    items = []
    script = ResolveScript()
    for source, tree in zip(sources, parse_many(sources)):
        if tree["errors"]:
            continue  # the two parsers recover from errors differently (see test_fluent_syntax)
        calls = message_calls(tree)
        script.bundle()
        for f in TEST_FUNCTIONS:
            script.function(f)
        script.resource(source)
        indices = [script.format(i, a, args) for i, a, args in calls]
        items.append((source, calls, indices))
    ours = script.run()
    theirs = run_node(JS_FORMAT, [{"source": s, "calls": [{"id": i, "attribute": a, "args": args} for i, a, args in calls]}
                                  for s, calls, _ in items])
    compared, failures = 0, []
    for (source, calls, indices), reference in zip(items, theirs):
        for call, index, ref in zip(calls, indices, reference):
            got = ours[index]
            if ref is None or got.get("value") is None:
                if (ref is None) != (got.get("value") is None):
                    failures.append((call, got, ref))
                continue
            if got["errors"] or ref["errors"]:
                continue
            compared += 1
            if got["value"] != ref["value"]:
                failures.append((call, got["value"], ref["value"]))
    assert compared > 1000
    assert not failures, failures[:5]
