#!/usr/bin/env python3
"""Differential check of the per-page paths: a baseline build and a candidate build must give
byte-identical results and errors for html_transform.transform_html and mark_html, and for
template_parser.analyze_component_source and analyze_browser_source.

The inputs, built the same way in each build's own process:
  - HTML: the html_transform benchmark fragments, every string constant of the
    html_transform tests, a third of the shared test data files (JavaScript, Fluent, JSON, Markdown)
    read as HTML, every truncation and one-byte deletion of a realistic fragment, and
    seeded random mutations of it; each under several option sets (root and all names,
    end-name checking, tracking);
  - scripts: the script analysis benchmark scripts, the string constants of the script
    analysis tests, the shared JavaScript files, truncations and mutations.

Run: /usr/bin/python3 bench/page_path_differential.py --baseline BASE/python [--candidate build/python]
Exit status 0 when every outcome is identical.
"""

import argparse
import ast
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

from differential_check import HERE, ROOT, read

HTML_OPTIONS = [
    # (root_attributes, all_attributes, keywords)
    (["data-y-root"], ["data-y-c1a2b3"], {"track_added_attributes_for_tags_with_this_attribute": "data-id"}),
    ([], ["data-v"], {}),
    (["r1", "r2"], [], {"check_end_names": True}),
    ([], [], {"track_added_attributes_for_tags_with_this_attribute": "id"}),
    (["a"], ["b", "c"], {"check_end_names": True,
                         "track_added_attributes_for_tags_with_this_attribute": "b"}),
]
MARK_OPTIONS = [(["data-y-root"], "y-render-id"), ([], "y-render-id"), (["a", "b"], "id")]
ALPHABET = "<>/=\"' \t\n!-?[]abcpdivtemplatescript&;é😀\r\0"


def testdata_dir():
    """The shared test data beside the checkout, or beside the folder of worktrees."""
    for up in (1, 2):
        base = ROOT
        for _ in range(up):
            base = os.path.dirname(base)
        path = os.environ.get("VELTO_TESTDATA_DIR") or os.path.join(base, "shared", "testdata")
        if os.path.isdir(path):
            return path
    return None


def files(suffixes):
    base = testdata_dir()
    if base is None:
        print("page_path_differential: no shared test data found; set VELTO_TESTDATA_DIR", file=sys.stderr)
        return []
    found = []
    for dirpath, _, names in os.walk(base):
        found += [os.path.join(dirpath, n) for n in names if n.endswith(suffixes)]
    return sorted(found)


def string_constants(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    found = {n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)}
    return sorted(found)


def variations(text, rng, count):
    out = [text[:i] for i in range(0, len(text), max(1, len(text) // 300))]
    out += [text[:i] + text[i + 1:] for i in range(0, len(text), max(1, len(text) // 300))]
    for _ in range(count):
        chars = list(text)
        for _ in range(rng.randint(1, 6)):
            i = rng.randrange(len(chars) + 1)
            op = rng.randrange(3)
            if op == 0:
                chars.insert(i, rng.choice(ALPHABET))
            elif op == 1 and i < len(chars):
                del chars[i]
            elif i < len(chars):
                chars[i] = rng.choice(ALPHABET)
        out.append("".join(chars))
    return out


def html_corpus():
    sys.path.insert(0, HERE)
    import html_transform_bench as bench

    rng = random.Random(20261216)
    texts = [html for _, html in bench.fragments()]
    texts += string_constants(os.path.join(ROOT, "tests", "python", "test_html_transform.py"))
    texts += [read(p) for p in files((".js", ".ftl", ".json", ".md"))[::3]]
    medium = bench.fragments()[1][1]
    texts += variations(medium[:3000], rng, 2000)
    texts += variations('<!DOCTYPE html><html><head><title>x < y</title><style>p>a{}</style>'
                        '</head><body><br/><img src=a/><p a=\'1\' b c= d=x>t</p><!-- c -->'
                        '<![CDATA[ x ]]><?pi ?><template y-render-id="q">  </template>'
                        '<textarea></TEXTAREA ></body></html>', rng, 2000)
    texts += ["<div>" * d + "</div>" * d for d in (1, 100, 10_000)]
    texts += ["\ufeff" + medium, medium.replace('"', "'"), medium.upper()]
    return texts


def script_corpus():
    sys.path.insert(0, HERE)
    import script_analysis_bench as bench

    rng = random.Random(1216)
    texts = [bench.component_script(n) for n in (1, 50, 200, 800)]
    texts += string_constants(os.path.join(ROOT, "tests", "python", "test_script_analysis.py"))
    texts += [read(p) for p in files((".js",))]
    texts += variations(bench.component_script(3), rng, 1500)
    return texts


def digest(value):
    return hashlib.sha256(repr(value).encode("utf-8", "surrogatepass")).hexdigest()[:24]


def outcome(fn, *args, **kwargs):
    try:
        return digest(("ok", fn(*args, **kwargs)))
    except Exception as error:  # noqa: BLE001 - the error is part of the outcome
        return digest(("error", type(error).__name__, str(error)))


def run_corpus(pythonpath, out_path):
    sys.path.insert(0, pythonpath)
    from velto_core._rust import html_transform, template_parser as tp

    with open(out_path, "w", encoding="utf-8") as out:
        def emit(key, text):
            out.write(json.dumps({"key": key, "out": text}) + "\n")

        for i, t in enumerate(html_corpus()):
            for j, (roots, alls, kw) in enumerate(HTML_OPTIONS):
                emit(f"transform h{i} o{j} {t[:40]!r}", outcome(html_transform.transform_html, t, roots, alls, **kw))
            for j, (roots, attr) in enumerate(MARK_OPTIONS):
                emit(f"mark h{i} o{j} {t[:40]!r}", outcome(html_transform.mark_html, t, roots, attr))
        for i, t in enumerate(script_corpus()):
            emit(f"component s{i} {t[:40]!r}", outcome(tp.analyze_component_source, t))
            if len(t) < 5000:
                for mode in ("expression", "statement"):
                    emit(f"browser s{i} {mode}", outcome(tp.analyze_browser_source, t, mode))


def load(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--baseline", help="python directory of the baseline build")
    ap.add_argument("--candidate", default=os.path.join(ROOT, "build", "python"))
    ap.add_argument("--corpus-worker", nargs=2, metavar=("PYTHONPATH", "OUT"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.corpus_worker:
        run_corpus(*args.corpus_worker)
        return 0
    if not args.baseline:
        ap.error("--baseline is required")
    with tempfile.TemporaryDirectory() as tmp:
        outs = {}
        for side, path in (("baseline", args.baseline), ("candidate", args.candidate)):
            path = os.path.abspath(path)
            out = os.path.join(tmp, side)
            proc = subprocess.run([sys.executable, os.path.abspath(__file__), "--corpus-worker", path, out],
                                  env=dict(os.environ, VELTO_PYTHONPATH=path))
            if proc.returncode != 0:
                print(f"{side}: the corpus run failed ({proc.returncode})")
                return 2
            outs[side] = load(out)
    a, b = outs["baseline"], outs["candidate"]
    bad = int(len(a) != len(b))
    for x, y in zip(a, b):
        if x != y:
            bad += 1
            if bad <= 10:
                print(f"differs: {x['key']}\n  baseline {x['out']}\n  candidate {y['out']}")
    print(f"{len(a)} outcomes compared, {bad} differences")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
