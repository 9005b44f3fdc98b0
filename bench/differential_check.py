#!/usr/bin/env python3
"""Differential check of the template path: a baseline build and a candidate build must give
byte-identical results and errors for parse_template, compile_template, safe_eval and
format_template.

Two sources of calls, each run once per build in its own process:
  - a corpus: the benchmark templates at several sizes, every truncation and one-byte
    deletion of a realistic block, every parse in each expression language, the shared test
    data (JavaScript and Fluent files) read as templates, and expressions (from the
    templates, and every line of the shared JavaScript files);
  - the Python test suite of the template path, run with the recording plugin
    (bench/differential_record.py), which logs every call it makes and its outcome.

Run: /usr/bin/python3 bench/differential_check.py --baseline BASE/python [--candidate build/python]
The baseline is a build of an older commit, e.g. made with
  git archive COMMIT | tar -x -C DIR && (cd DIR && scripts/build)
Exit status 0 when every outcome is identical.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TESTDATA = os.path.join(os.path.dirname(ROOT), "shared", "testdata")
LANGS = [None, "python", "js", "php", "go", "rust"]
TEST_FILES = [
    "test_parse_template.py",
    "test_parse_template_attributes.py",
    "test_parse_template_rules.py",
    "test_compile_template.py",
    "test_syntax_tree.py",
    "test_syntax_tree_sharing.py",
    "test_tag_rules.py",
    "test_safe_eval.py",
    "test_safe_eval_sandbox.py",
    "test_format_template.py",
    "test_format_template_property.py",
]


def testdata_files(*parts, suffix=""):
    base = os.path.join(TESTDATA, *parts)
    found = []
    for dirpath, _, names in os.walk(base):
        for n in names:
            if n.endswith(suffix):
                found.append(os.path.join(dirpath, n))
    return sorted(found)


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def corpus(quick):
    """(templates, expressions) of the corpus."""
    sys.path.insert(0, HERE)
    import parse_template_bench as bench

    block = bench.VELTO_BLOCK
    templates = [bench.build(block, n) for n in (2_000, 8_000, 32_000, 128_000)]
    templates += [block[:i] for i in range(len(block))]
    templates += [block[:i] + block[i + 1:] for i in range(len(block))]
    templates += ["<div>" * d + "{{ x }}" + "</div>" * d for d in (1, 10, 100, 499, 500, 501)]
    templates += ['<a y-x="<>' * d + "{{ y }}" + '</>">' * d for d in (1, 10, 100)]
    templates += ["\r\n".join(block.splitlines()), block.replace("\n", "\r"), "é€😀\n" + block]
    files = testdata_files("fluent", suffix=".ftl")
    files += testdata_files("test262-parser-tests", suffix=".js")
    if quick:
        files = files[::10]
    texts = [read(p) for p in files]
    templates += texts
    expressions = set()
    for t in templates[:4]:
        for piece in t.split("{{")[1:]:
            expressions.add(piece.split("}}")[0])
        for piece in t.split('="')[1:]:
            expressions.add(piece.split('"')[0])
    for text in texts:
        for line in text.splitlines():
            expressions.add(line.strip())
            expressions.add(line)
    exprs = sorted(expressions)
    longer = ["x" * 100_000, "a + " * 20_000 + "b", "[" * 300 + "]" * 300,
              "f'{a!r:>{w}}' + t'{b=}'", "lambda a, *b, c=1, **d: (e := a) + b[1:2:3]"]
    exprs += longer
    for e in longer[3:]:
        exprs += [e[:i] for i in range(len(e))]
    return templates, exprs


def run_corpus(pythonpath, out_path, quick):
    sys.path.insert(0, pythonpath)
    sys.path.insert(0, HERE)
    from differential_dump import digest, outcome

    from velto_core._rust import safe_eval, template_formatter, template_parser

    templates, exprs = corpus(quick)
    with open(out_path, "w", encoding="utf-8") as out:
        def emit(key, text):
            out.write(json.dumps({"key": key, "out": digest(text)}) + "\n")

        for i, t in enumerate(templates):
            for lang in LANGS if len(t) < 10_000 or lang_all(i) else [None]:
                tpl, text = outcome(template_parser.parse_template, t, lang)
                emit(f"parse t{i} {lang}", text)
                if tpl is not None:
                    _, text = outcome(template_parser.compile_template, tpl, lang)
                    emit(f"compile t{i} {lang}", text)
            _, text = outcome(template_formatter.format_template, t)
            emit(f"format t{i}", text)
        for i, e in enumerate(exprs):
            _, text = outcome(safe_eval.safe_eval, e)
            emit(f"safe_eval e{i} {e[:60]!r}", text)


def lang_all(i):
    return i < 4  # the benchmark templates, whatever their size


def run_tests(pythonpath, out_path):
    env = dict(os.environ)
    env["VELTO_PYTHONPATH"] = pythonpath
    env["DIFFERENTIAL_RECORD"] = out_path
    env["PYTHONPATH"] = os.pathsep.join([HERE, pythonpath])
    files = [os.path.join(ROOT, "tests", "python", f) for f in TEST_FILES]
    proc = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p",
         "differential_record", "-W", "ignore", *files],
        env=env, cwd=ROOT, capture_output=True, text=True)
    # Tests that look at the wrapped functions themselves may fail under the plugin; they do
    # so in both builds. The summary line is part of the comparison.
    lines = proc.stdout.strip().splitlines()
    return lines[-1] if lines else proc.stderr


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def by_test(records):
    """Per test, its calls in a fixed order: a test that calls from several threads records
    them interleaved as the threads ran."""
    tests = {}
    for r in records:
        tests.setdefault(r["test"], []).append(r["call"])
    return [{"test": t, "calls": sorted(calls)} for t, calls in sorted(tests.items())]


def compare(name, a, b):
    bad = 0
    if len(a) != len(b):
        print(f"{name}: {len(a)} outcomes in the baseline, {len(b)} in the candidate")
        bad += 1
    for x, y in zip(a, b):
        if x != y:
            bad += 1
            if bad <= 10:
                print(f"{name}: differs\n  baseline:  {json.dumps(x)[:600]}\n  candidate: {json.dumps(y)[:600]}")
    print(f"{name}: {len(a)} outcomes compared, {bad} differences")
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--baseline", required=False, help="python directory of the baseline build")
    ap.add_argument("--candidate", default=os.path.join(ROOT, "build", "python"))
    ap.add_argument("--quick", action="store_true", help="a tenth of the shared test data")
    ap.add_argument("--no-tests", action="store_true", help="the corpus only")
    ap.add_argument("--corpus-worker", nargs=2, metavar=("PYTHONPATH", "OUT"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.corpus_worker:
        run_corpus(*args.corpus_worker, args.quick)
        return 0
    if not args.baseline:
        ap.error("--baseline is required")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        outs = {}
        for side, path in (("baseline", args.baseline), ("candidate", args.candidate)):
            path = os.path.abspath(path)
            out = os.path.join(tmp, side + ".corpus")
            cmd = [sys.executable, os.path.abspath(__file__), "--corpus-worker", path, out]
            if args.quick:
                cmd.append("--quick")
            proc = subprocess.run(cmd, env=dict(os.environ, VELTO_PYTHONPATH=path))
            if proc.returncode != 0:
                print(f"{side}: the corpus run failed ({proc.returncode})")
                return 2
            summary = None
            if not args.no_tests:
                summary = run_tests(path, os.path.join(tmp, side + ".tests"))
                print(f"{side} test run: {summary}")
            outs[side] = summary
        failures += compare("corpus", load(os.path.join(tmp, "baseline.corpus")),
                            load(os.path.join(tmp, "candidate.corpus")))
        if not args.no_tests:
            failures += compare("test calls", by_test(load(os.path.join(tmp, "baseline.tests"))),
                                by_test(load(os.path.join(tmp, "candidate.tests"))))
            if outs["baseline"].split(" in ")[0] != outs["candidate"].split(" in ")[0]:
                print("the test runs end differently")
                failures += 1
    print("differential check:", "clean" if failures == 0 else f"{failures} differences")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
