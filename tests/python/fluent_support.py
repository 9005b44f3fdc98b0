"""Shared helpers of the Fluent tests: the driver, the fixtures and the reference tools."""

import json
import os
import shutil
import subprocess

from repo_paths import ORACLES, ROOT, build_dir

TESTDATA = os.path.join(os.path.dirname(ROOT), "shared", "testdata", "fluent")
SYNTAX_FIXTURES = os.path.join(TESTDATA, "syntax")
RESOLVER_FIXTURES = os.path.join(TESTDATA, "resolver")
TOOL = os.path.join(build_dir(), "tests", "cpp", "fluent", "fluent_tool")
NODE = shutil.which("node")


def run_tool(mode, data):
    out = subprocess.run([TOOL, mode], input=data.encode("utf-8") if isinstance(data, str) else data,
                         capture_output=True, check=True)
    return out.stdout.decode("utf-8")


def parse_ours(source):
    return json.loads(run_tool("parse", source))


def parse_many(sources):
    return [json.loads(line) for line in run_tool("parse", "\0".join(sources)).split("\n") if line]


def run_node(script, payload):
    env = dict(os.environ, NODE_PATH=os.path.join(ORACLES, "node_modules"))
    out = subprocess.run([NODE, "-e", script], input=json.dumps(payload).encode("utf-8"),
                         capture_output=True, check=True, env=env)
    return json.loads(out.stdout.decode("utf-8"))


def _field(value):
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


class ResolveScript:
    """Commands for the driver's resolve mode; run() gives one result per command."""

    def __init__(self):
        self.lines = []

    def add(self, *fields):
        self.lines.append("\t".join(_field(f) for f in fields))
        return len(self.lines) - 1

    def bundle(self, locale="en-US", isolating=False):
        return self.add("bundle", locale, "1" if isolating else "0")

    def function(self, name):
        return self.add("function", name)

    def resource(self, source):
        return self.add("resource", source)

    def format(self, message_id, attribute=None, args=None):
        fields = ["format", message_id, attribute or "", "0" if attribute is None else "1"]
        for name, value in (args or {}).items():
            is_number = isinstance(value, (int, float)) and not isinstance(value, bool)
            fields += [name, "n" if is_number else "s", value]
        return self.add(*fields)

    def run(self):
        out = run_tool("resolve", "\n".join(self.lines) + "\n")
        return [json.loads(line) for line in out.split("\n") if line]


BENCH_CATALOGS = os.path.join(SYNTAX_FIXTURES, "benches")


def _inline_ftl(e):
    t = e["type"]
    if t == "StringLiteral":
        return '"' + e["value"] + '"'
    if t == "NumberLiteral":
        return e["value"]
    if t == "VariableReference":
        return "$" + e["id"]["name"]
    if t == "Placeable":
        return "{ " + _expression_ftl(e["expression"]) + " }"
    attr = "." + e["attribute"]["name"] if e.get("attribute") else ""
    if t == "MessageReference":
        return e["id"]["name"] + attr
    args = e.get("arguments")
    call = ""
    if args is not None:
        parts = [_inline_ftl(a) for a in args["positional"]]
        parts += [a["name"]["name"] + ": " + _inline_ftl(a["value"]) for a in args["named"]]
        call = "(" + ", ".join(parts) + ")"
    if t == "TermReference":
        return "-" + e["id"]["name"] + attr + call
    return e["id"]["name"] + call  # FunctionReference


def _expression_ftl(e):
    if "selector" not in e:
        return _inline_ftl(e)
    lines = [_inline_ftl(e["selector"]) + " ->"]
    for v in e["variants"]:
        key = v["key"].get("name", v["key"].get("value"))
        lines.append(("  *[" if v["default"] else "   [") + key + "] " + _pattern_ftl(v["value"]).replace("\n", "\n    "))
    return "\n".join(lines) + "\n"


def _pattern_ftl(p):
    return "".join(el["value"] if el["type"] == "TextElement" else "{ " + _expression_ftl(el["expression"]) + "}"
                   if "selector" in el["expression"] else "{ " + _expression_ftl(el["expression"]) + " }"
                   for el in p["elements"])


def _value_ftl(p, indent):
    text = _pattern_ftl(p)
    if "\n" in text:
        return " =\n" + indent + text.replace("\n", "\n" + indent)
    return " = " + text


def ftl_of_tree(tree):
    """FTL text for a syntax tree in the stored JSON form (texts as plain strings)."""
    out = []
    for e in tree["body"]:
        t = e["type"]
        if t in ("Comment", "GroupComment", "ResourceComment"):
            sigil = {"Comment": "#", "GroupComment": "##", "ResourceComment": "###"}[t]
            out.append("\n".join(sigil + (" " + line if line else "") for line in e["content"]) + "\n\n")
            continue
        text = ""
        if e.get("comment"):
            text += "\n".join("#" + (" " + line if line else "") for line in e["comment"]["content"]) + "\n"
        text += ("-" if t == "Term" else "") + e["id"]["name"]
        text += _value_ftl(e["value"], "    ") if e["value"] else " ="
        for a in e["attributes"]:
            text += "\n    ." + a["id"]["name"] + _value_ftl(a["value"], "        ")
        out.append(text + "\n\n")
    return "".join(out)


def bench_catalogs():
    """(name, FTL source) of the benchmark catalogs, written from their stored trees."""
    found = []
    for folder, _, files in sorted(os.walk(BENCH_CATALOGS)):
        for f in sorted(files):
            if f.endswith(".json"):
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8") as fh:
                    found.append((os.path.relpath(path, BENCH_CATALOGS), ftl_of_tree(json.load(fh))))
    return found
