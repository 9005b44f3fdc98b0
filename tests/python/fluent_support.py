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
