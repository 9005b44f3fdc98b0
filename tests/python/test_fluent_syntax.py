"""The Fluent syntax parser against the reference fixtures and against @fluent/syntax.

Fixtures: each `NAME.ftl` of the shared syntax corpus must give the tree of `NAME.json` after
that form's adjustments (text elements split at line breaks, with CR LF as a separate "\\n"
element; comment content split into lines; no spans or annotations).

Differential: the fixtures, the normalized cases and seeded mutations of them are parsed by
both sides. The error flag must agree; clean sources must give equal trees (text elements
merged, comment lines joined); sources with errors must agree on every message and term that
both parsed (Junk boundaries differ between the two recovery strategies).
"""

import json
import os
import random

import pytest

from fluent_support import NODE, SYNTAX_FIXTURES, parse_many, parse_ours, run_node
from repo_paths import require_data


@pytest.fixture
def fixtures_present():
    require_data(SYNTAX_FIXTURES)


# Sources on which @fluent/syntax is wrong and this parser follows the Fluent grammar and the
# reference fixtures, with the reason (checked by a predicate on the source).
ORACLE_MISTAKES = [
    (lambda s: "#\r\n" in s, "comments only: with CR LF line ends, an empty comment line restarts "
     "the comment content (the fixture crlf.json keeps all lines)"),
    (lambda s: s.rstrip(" \n").endswith("\n#") or s.strip(" \n") == "#", "a lone \"#\" at the end of "
     "the source is a comment line (its line end is the end of input), not Junk"),
]

JS_PARSE = r"""
const {FluentParser} = require("@fluent/syntax");
const parser = new FluentParser({withSpans: false});
let data = "";
process.stdin.on("data", d => data += d);
process.stdin.on("end", () => {
  const out = JSON.parse(data).map(src => JSON.parse(JSON.stringify(parser.parse(src))));
  process.stdout.write(JSON.stringify(out));
});
"""

MUTATION_CHARS = list('{}[]*.-\n $#="\\(),:') + ["\r\n", "x", "1", "    "]


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def fixture_names():
    return sorted(n[:-4] for n in os.listdir(SYNTAX_FIXTURES) if n.endswith(".ftl")) if os.path.isdir(SYNTAX_FIXTURES) else []


# Without the corpus one placeholder name stands for it, so that its absence is reported.
FIXTURE_NAMES = fixture_names() or ["corpus-missing"]


def split_text(elements, crlf):
    out = []
    for el in elements:
        if el["type"] != "TextElement":
            out.append(el)
            continue
        value, start = el["value"], 0
        for i, ch in enumerate(value):
            if ch == "\n":
                if crlf:
                    if i > start:
                        out.append({"type": "TextElement", "value": value[start:i]})
                    out.append({"type": "TextElement", "value": "\n"})
                else:
                    out.append({"type": "TextElement", "value": value[start:i + 1]})
                start = i + 1
        if start < len(value):
            out.append({"type": "TextElement", "value": value[start:]})
    return out


def adapt_reference(node, crlf):
    if isinstance(node, list):
        return [adapt_reference(n, crlf) for n in node]
    if not isinstance(node, dict):
        return node
    node = {k: adapt_reference(v, crlf) for k, v in node.items() if k not in ("span", "annotations")}
    if node.get("type") == "Pattern":
        node["elements"] = split_text(node["elements"], crlf)
    if node.get("type") in ("Comment", "GroupComment", "ResourceComment") and isinstance(node["content"], str):
        node["content"] = node["content"].split("\n")
    return node


def without_spans(node):
    if isinstance(node, list):
        return [without_spans(n) for n in node]
    if isinstance(node, dict):
        return {k: without_spans(v) for k, v in node.items() if k not in ("span", "annotations")}
    return node


@pytest.mark.parametrize("name", FIXTURE_NAMES)
def test_reference_fixture(name, fixtures_present):
    source = read(os.path.join(SYNTAX_FIXTURES, name + ".ftl"))
    ours = parse_ours(source)
    errors = ours.pop("errors")
    assert len(errors) == sum(e["type"] == "Junk" for e in ours["body"])
    expected = adapt_reference(json.loads(read(os.path.join(SYNTAX_FIXTURES, name + ".json"))), "\r\n" in source)
    assert without_spans(ours) == expected


def merged(node):
    """Our tree in @fluent/syntax's shape: text runs merged, comment lines joined."""
    if isinstance(node, list):
        return [merged(n) for n in node]
    if not isinstance(node, dict):
        return node
    node = {k: merged(v) for k, v in node.items() if k not in ("span", "annotations")}
    if node.get("type") == "Pattern":
        elements = []
        for el in node["elements"]:
            if el["type"] == "TextElement" and elements and elements[-1]["type"] == "TextElement":
                elements[-1] = {"type": "TextElement", "value": elements[-1]["value"] + el["value"]}
            else:
                elements.append(el)
        node["elements"] = elements
    if node.get("type") in ("Comment", "GroupComment", "ResourceComment") and isinstance(node["content"], list):
        node["content"] = "\n".join(node["content"])
    return node


def unique_entries(body):
    seen = {}
    for e in body:
        if e["type"] in ("Message", "Term"):
            key = (e["type"], e["id"]["name"])
            seen.setdefault(key, []).append({**e, "comment": None})
    return {k: v[0] for k, v in seen.items() if len(v) == 1}


def drop_comments(body):
    return [{**e, "comment": None} if e["type"] in ("Message", "Term") else e
            for e in body if e["type"] not in ("Comment", "GroupComment", "ResourceComment")]


def differential_inputs():
    sources = [(n, read(os.path.join(SYNTAX_FIXTURES, n + ".ftl"))) for n in fixture_names()]
    normalized = os.path.join(SYNTAX_FIXTURES, "normalized")
    sources += [("normalized/" + n, read(os.path.join(normalized, n))) for n in sorted(os.listdir(normalized))]
    rng = random.Random(20261215)
    mutations = []
    for name, text in sources:
        for k in range(40):
            t = text
            for _ in range(rng.randint(1, 3)):
                i, op = rng.randrange(len(t) + 1), rng.randrange(3)
                if op == 0:
                    t = t[:i] + t[i + 1:]
                elif op == 1:
                    t = t[:i] + rng.choice(MUTATION_CHARS) + t[i:]
                else:
                    t = t[:i] + rng.choice(MUTATION_CHARS) + t[i + 1:]
            mutations.append((f"{name} mutation {k}", t))
    return sources + mutations


@pytest.mark.skipif(NODE is None, reason="node is not installed: differential tests need it")
def test_agrees_with_fluent_syntax(fixtures_present):
    inputs = differential_inputs()
    references = run_node(JS_PARSE, [s for _, s in inputs])
    failures = []
    for (name, source), reference, ours in zip(inputs, references, parse_many([s for _, s in inputs])):
        known = any(pred(source) for pred, _ in ORACLE_MISTAKES)
        errors = ours.pop("errors")
        a, b = merged(ours), merged(reference)
        junk_a = any(e["type"] == "Junk" for e in a["body"])
        junk_b = any(e["type"] == "Junk" for e in b["body"])
        assert junk_a == bool(errors)
        if junk_a != junk_b:
            if not known:
                failures.append((name, source, "error flag", junk_a, junk_b))
        elif not junk_a:
            if a != b and not (known and drop_comments(a["body"]) == drop_comments(b["body"])):
                failures.append((name, source, "tree"))
        else:
            x, y = unique_entries(a["body"]), unique_entries(b["body"])
            if any(x[k] != y[k] for k in set(x) & set(y)):
                failures.append((name, source, "entries"))
    assert not failures, failures[:5]


def has_empty_pattern(node):
    if isinstance(node, list):
        return any(has_empty_pattern(n) for n in node)
    if not isinstance(node, dict):
        return False
    return node.get("type") == "Pattern" and not node["elements"] or any(has_empty_pattern(v) for v in node.values())


LONE_CR_SOURCES = ["q=\r", "q = \r \r", "-t = \r", "q = a\r", "q = \rx", "q = a\rb\r", "q = { $x }\r",
                   "q = \r\n    x\r", "q =\r\n  \r", "q = x\n  .a = \r", "q = x\n  .a = y\r", "a = \r\nb = c\r"]


@pytest.mark.skipif(NODE is None, reason="node is not installed: differential tests need it")
def test_lone_carriage_returns_against_fluent_syntax():
    # A lone CR is text, not a line end; trailing ones are trimmed like spaces. Where that
    # leaves a value blank, @fluent/syntax keeps a Pattern without elements (which the
    # grammar has no form for); here it is no value, as for a value of spaces only.
    references = run_node(JS_PARSE, LONE_CR_SOURCES)
    for source, reference, ours in zip(LONE_CR_SOURCES, references, parse_many(LONE_CR_SOURCES)):
        errors = ours.pop("errors")
        a, b = merged(ours), merged(reference)
        if has_empty_pattern(b):
            assert errors and any(e["type"] == "Junk" for e in a["body"]) and not has_empty_pattern(a), source
        elif any(e["type"] == "Junk" for e in b["body"]):
            assert errors, source
            x, y = unique_entries(a["body"]), unique_entries(b["body"])
            assert set(x) == set(y) and all(x[k] == y[k] for k in x), source
        else:
            assert not errors and a == b, source
