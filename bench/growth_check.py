#!/usr/bin/env python3
"""Growth check: every input that once cost quadratic time, timed at n and 16n in one run.

Linear work takes about 16 times as long at 16n, quadratic work about 256 times; a row fails
only when the ratio passes 64, so the check guards growth, never absolute speed. Each row has
its own n, small enough that 16n stays within the caches; the call is repeated until the small
run takes at least 20 ms, and the large run makes as many calls. Exits 1 when any row fails.

A busy machine can slow the large run alone: a row whose ratio passes the limit is measured
again, twice, each time with its runs interleaved (n, 16n, n, 16n), so that a load that comes
and goes falls on both sizes alike. The row fails only when every one of its three
measurements passes the limit; a quadratic row (about 256) still fails all three.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/growth_check.py [--only TEXT] [--limit R]
(VELTO_PYTHONPATH, when set, names the folder that holds the built package.)
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from catalog_scaling_bench import (  # noqa: E402
    attributes_source,
    compiling,
    compiling_request,
    fallback_chain_request,
    files_request,
    messages_source,
    references_source,
    terms_source,
)
from scaling_bench import hand_built_tree, read_first_element  # noqa: E402
from velto_core._rust import (  # noqa: E402
    html_transform as ht,
    safe_eval as se,
    template_formatter as tf,
    template_parser as tp,
)

MIN_SECONDS = 0.020
FACTOR = 16


def _names(prefix, n, sep=", "):
    return sep.join(f"{prefix}{i}" for i in range(n))


# --- templates and expressions ------------------------------------------------------------

def comprehension(n):
    return "[1" + "".join(f" for a{i} in b" for i in range(n)) + "]"


def safe(text_of):
    return lambda n: (lambda text: lambda: se.safe_eval(text))(text_of(n))


def refused(text_of):
    """safe_eval of a text it refuses: the walk that finds the fault runs to its end."""
    def call(text):
        try:
            se.safe_eval(text)
        except SyntaxError:
            return
        raise AssertionError("accepted: " + text[:60])
    return lambda n: (lambda text: lambda: call(text))(text_of(n))


def parse(text_of):
    return lambda n: (lambda text: lambda: tp.parse_template(text))(text_of(n))


def fmt(text_of):
    return lambda n: (lambda text: lambda: tf.format_template(text))(text_of(n))


DOM_LEAD = "<section><p>x</p><p>y</p></section>"  # something to format, so that the check runs


def fmt_or_refusal(text_of):
    """format_template where the browser DOM check may refuse: its bounds are what is timed."""
    def call(text):
        try:
            tf.format_template(text)
        except tf.TemplateFormatError:
            pass
    return lambda n: (lambda text: lambda: call(text))(text_of(n))


def fmt_growing(text_of, limit=1.5):
    """As fmt, and the row raises when the output grows more than `limit` times as much as
    the input from n to 2n: a layout that writes a copy of the indentation per item costs
    linear time, so only the sizes show it."""
    def make(n):
        small, large = text_of(n), text_of(2 * n)
        grown = len(tf.format_template(large)) - len(tf.format_template(small))
        if grown > limit * (len(large) - len(small)):
            raise ValueError(f"the output grew {grown / (len(large) - len(small)):.1f} times as much as the input")
        return lambda: tf.format_template(small)

    return make


def compile_parsed(text_of):
    def make(n):
        tree = tp.parse_template(text_of(n))
        return lambda: tp.compile_template(tree)

    return make


# --- script analysis ------------------------------------------------------------------------

JS_PARAMS = {
    "arrow": lambda n: f"({_names('p', n)}) => p0",
    "function": lambda n: f"function f({_names('p', n)}) {{}}",
    "object pattern": lambda n: f"({{{_names('p', n)}}}) => p0",
    "array pattern": lambda n: f"([{_names('p', n)}]) => p0",
}


def browser(text_of, mode):
    return lambda n: (lambda text: lambda: tp.analyze_browser_source(text, mode))(text_of(n))


def component(call, text_of):
    def make(n):
        text = "$component(" + text_of(n) + ")"
        return lambda: call(text)

    return make


ROWS = [
    # name, builder of a callable at size n, n
    ("safe_eval: comprehension with n for clauses", safe(comprehension), 2000),
    # Chains longer than the rewritten text may nest (2,500 terms) are refused.
    ("safe_eval: sum of n terms", safe(lambda n: " + ".join(["x"] * n)), 150),
    ("safe_eval: power chain of n terms", safe(lambda n: "**".join(["x"] * n)), 150),
    ("safe_eval: sum of n terms past the depth limit", refused(lambda n: " + ".join(["x"] * n)), 8000),
    ("safe_eval: power chain of n terms past the depth limit",
     refused(lambda n: "**".join(["x"] * n)), 4000),
    ("safe_eval: lambda with n parameters", safe(lambda n: f"lambda {_names('p', n)}: p0"), 4000),
    ("{{ }}: comprehension with n for clauses", parse(lambda n: "{{ " + comprehension(n) + " }}"), 2000),
    ("cond: comprehension with n for clauses",
     parse(lambda n: f'<y-if cond="{comprehension(n)}">x</y-if>'), 2000),
    ("each: comprehension with n for clauses",
     parse(lambda n: f'<y-for each="x in {comprehension(n)}">x</y-for>'), 2000),
    ("parse: y-for with n targets", parse(lambda n: f'<y-for each="{_names("a", n)} in z">x</y-for>'), 2000),
    ("parse: y-fill with n fields",
     parse(lambda n: f'<y-C><y-fill name="s" data="{{{_names("a", n)}}}">x</y-fill></y-C>'), 2000),
    ("parse: n sibling elements", parse(lambda n: "<div>" + "<p>x</p>" * n + "</div>"), 2000),
    ("compile: n sibling elements", compile_parsed(lambda n: "<div>" + "<p>{{ x }}</p>" * n + "</div>"), 2000),
    ("tree: hand-built depth n", hand_built_tree, 300),
    ("tree: elements[0] of n nodes", read_first_element, 1000),
    ("format: n empty divs on one line", fmt(lambda n: "<div></div>" * n), 250),
    ("format: n inline elements in a paragraph", fmt(lambda n: "<p>" + "a <b>b</b> " * n + "</p>"), 250),
    ("format: n template comments on one line", fmt(lambda n: "<div>{# c #}</div>" * n), 250),
    ("format: n HTML comments on one line", fmt(lambda n: "<div><!-- c --></div>" * n), 250),
    ("format: n fmt: off regions on one line",
     fmt(lambda n: "<div>{# fmt: off #}<p>x</p>{# fmt: on #}</div>" * n), 250),
    ("format: n fmt: skip elements on one line", fmt(lambda n: "<div>{# fmt: skip #}<p>x</p></div>" * n), 250),
    # The browser DOM check's bound on the tree builder's work: markup it must count as the
    # builder nests it (each shape once nested deeper than the bound allowed), and attributes.
    ("format: DOM check, n cells in svg content",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw><svg>" + "<td>" * n + "</div>" * n + "</y-raw>"), 500),
    ("format: DOM check, n optgroups in the body",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw>" + "<optgroup>" * n + "</p>" * n + "</y-raw>"), 1000),
    ("format: DOM check, n blocks after comments that end at once",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw><!-->" + "<div>" * n + "</p>" * n + "</y-raw>"), 1000),
    ("format: DOM check, n blocks after a quote that follows a stray =",
     fmt_or_refusal(lambda n: DOM_LEAD + '<y-raw><p = "x>' + "<div>" * n + "</y-raw>"), 1000),
    # A text `<` before an end tag the reader leaves out must stay text for the builder.
    ("format: DOM check, n text < before a body end tag",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw>" + "<</body>div>" * n + "</y-raw>"), 2000),
    # A block inside a formatting element that its end tag does not close (the adoption
    # agency copies the element): each block stays open and counts.
    ("format: DOM check, n blocks in formatting elements they outlive",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw>" + "<b><div></b>" * n + "</y-raw>"), 1000),
    # gumbo ends an element of a name it does not know at the end tag of any such name: each
    # `</x>` here once left an element open, and each `</p>` scanned them all.
    ("format: DOM check, n end tags of custom names across others",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw>" + "<x><y></x>" * n + "</p>" * n + "</y-raw>"), 1000),
    ("format: DOM check, a tag of n attributes",
     fmt_or_refusal(lambda n: DOM_LEAD + "<y-raw><div " + " ".join(f"a{i}" for i in range(n)) + "></div></y-raw>"),
     2000),
    # A body of rows that lands where its component puts it is a page of its own, read once: not
    # once more in each page around it (the formatter's depth limit keeps nesting under 100).
    ("format: DOM check, fills of rows nested n deep",
     fmt(lambda n: DOM_LEAD + '<y-t><y-fill name="r"><tr><td>a</td><td>b</td></tr>' * n + "</y-fill></y-t>" * n), 6),
    ("format: DOM check, n fills of rows in one component",
     fmt(lambda n: DOM_LEAD + "<y-t>" + "".join(f'<y-fill name="r{i}"><tr><td>a</td><td>b</td></tr></y-fill>'
                                               for i in range(n)) + "</y-t>"), 60),
    # The output is parsed (a block closes the p), and the test that lets the check skip the
    # empty reading of `{{ }}` looks at each expression.
    ("format: DOM check, n expressions after a misnested block",
     fmt(lambda n: "<div><p><b>a<div>b</div></b></p>" + "\n<p>{{ x }}</p>" * n + "</div>"), 250),
    ("format: n expression tags on one line", fmt(lambda n: "<p>" + "{{x+1}}" * n + "</p>"), 100),
    ("format: n lines", fmt(lambda n: "<div>\n" + "<p>x</p>\n" * n + "</div>\n"), 250),
    # Small n: tags laid out from their own columns cost hundreds of times more at 16n, and a
    # larger n would make that too slow to measure.
    ("format: n mid-line inline tags with attributes", fmt(lambda n: "<a href=x>y</a>" * n), 2),
    ("format: n links in one paragraph",
     fmt(lambda n: "<p>" + 'Read the <a href="/docs/page" class="link">page</a>, ' * n + "</p>"), 1),
    # Block elements in the middle of a line once took their column as their indentation, and
    # a line's tags settled one per pass: both cost far more than 256 times as much at 16n.
    ("format: n block elements after text on one line", fmt(lambda n: "text <div><p>y</p></div>" * n), 2),
    ("format: n paragraphs after text in one block",
     fmt(lambda n: "<div>" + "Intro text <div><p>para</p></div>" * n + "</div>"), 2),
    ("format: a long line of n links deep in indentation",
     fmt(lambda n: "<div>" * 30 + "\n" + " " * 200 + "<p>" + "<a  href=x>y</a> " * n + "</p>" + "</div>" * 30), 20),
    ("format: n nested templates in the middle of a line",
     fmt(lambda n: "<p>" + '<a y-tpl="<div><p>x</p></div>">y</a>' * n + "</p>"), 6),
    # Indentation past the width once came back once per planned line break: each of n items
    # on a line indented 8n deep wrote 8n blanks.
    ("format: n paragraphs on a line indented 8n deep", fmt(lambda n: " " * (8 * n) + "<p>x</p>" * n), 100),
    ("format: n paragraphs in a block after text, 8n deep",
     fmt(lambda n: "<div>\n" + " " * (8 * n) + "text <div>" + "<p>x</p>" * n + "</div>\n</div>"), 100),
    ("format: a tag of n attributes and a line break, 8n deep",
     fmt(lambda n: " " * (8 * n) + '<a class="a\nb"' + "".join(f" a{i}=x" for i in range(n)) + ">z</a>"), 100),
    ("format: n expression tags with a comment, 8n deep",
     fmt(lambda n: " " * (8 * n) + "<p>" + "{{ f(a,  # c\n b) }}" * n + "</p>"), 100),
    ("format: n loop clauses with a comment, 8n deep",
     fmt(lambda n: " " * (8 * n) + "<p>" + '<b y-for="(i, # c\n j) in x">y</b>' * n + "</p>"), 100),
    # Breaks for width at columns 96 to 98 once put each item on lines of its own there.
    ("format: n links on a line 100 blocks deep",
     fmt_growing(lambda n: "<div>" * 100 + "<p>" + "<a  href=x>y</a> " * n + "</p>" + "</div>" * 100), 100),
    ("format: n calls on a line 55 blocks deep",
     fmt_growing(lambda n: "<div>" * 55 + "<p>" + "{{ f(a, b) }} " * n + "</p>" + "</div>" * 55), 100),
]
ROWS += [(f"analyze_browser_source: {kind} with n parameters", browser(text_of, "expression"), 2000)
         for kind, text_of in JS_PARAMS.items()]
# Each group named, then each name referenced.
ROWS += [("analyze_browser_source: regexp with n named groups",
          browser(lambda n: "/" + "".join(f"(?<g{i}>x)" for i in range(n))
                  + "".join(f"\\k<g{i}>" for i in range(n)) + "/", "expression"), 500)]
# Name checks of statements, each over n names: a class's private names (declared, used,
# paired as accessors), a catch clause's pattern, and vars declared inside blocks as deep as
# the names are many.
JS_NAME_CHECKS = {
    "n private fields": (lambda n: "class A { " + _names("#p", n, "; ") + "; }", 1000),
    "n private fields and their uses":
        (lambda n: "class A { " + _names("#p", n, "; ") + "; m() { " + _names("this.#p", n, "; ") + "; } }", 1000),
    # A pair costs about 1.3 KB of tree and scopes: at 16n the call stays near 3.5 MB, as the
    # fields' rows do, where at 500 pairs its 10 MB outgrew a small machine's caches and its
    # fresh pages were paid at each call. A pairwise name check still grows about x100 here.
    "n private accessor pairs":
        (lambda n: "class A { " + " ".join(f"get #p{i}() {{}} set #p{i}(v) {{}}" for i in range(n)) + " }", 160),
    "catch with n names, object pattern": (lambda n: "try {} catch ({" + _names("c", n) + "}) {}", 1000),
    "catch with n names, array pattern": (lambda n: "try {} catch ([" + _names("c", n) + "]) {}", 1000),
    "n vars in n nested blocks": (lambda n: "{" * n + _names("var v", n, "; ") + ";" + "}" * n, 16),
}
ROWS += [(f"analyze_browser_source: {kind}", browser(text_of, "statement"), n)
         for kind, (text_of, n) in JS_NAME_CHECKS.items()]
ROWS += [(f"{call.__name__}: {kind} with n parameters", component(call, text_of), 2000)
         for call in (tp.analyze_component_source, tp.analyze_component_scope_writes)
         for kind, text_of in JS_PARAMS.items()]
ROWS += [
    ("transform_html: n elements",
     lambda n: (lambda h: lambda: ht.transform_html(h, ["r"], ["a"]))("<div>" + "<p>x</p>" * n + "</div>"), 5000),
    ("mark_html: n elements",
     lambda n: (lambda h: lambda: ht.mark_html(h, ["r"], "p"))("<p>x</p>" * n), 5000),
]
# Each compile is made by a fresh compiler: a kept one would answer from its parse cache.
CATALOGS = {
    "attributes of one message": attributes_source,
    "messages": messages_source,
    "terms": terms_source,
    "references to one message": references_source,
}
ROWS += [(f"catalog {method}: {kind}", compiling(source_of, method), 1000)
         for method in ("compile", "compile_link_unit") for kind, source_of in CATALOGS.items()]
# Whole requests, with sizes small enough that a quadratic build's 16n run stays short.
CATALOG_REQUESTS = {
    "files of one message each": (files_request, 120),
    "fallback chain of n locales": (fallback_chain_request, 50),
}
ROWS += [(f"catalog {method}: {kind}", compiling_request(request_of, method), n)
         for method in ("compile", "compile_link_unit") for kind, (request_of, n) in CATALOG_REQUESTS.items()]


def timed(fn, calls, clock=time.perf_counter):
    t0 = clock()
    for _ in range(calls):
        fn()
    return clock() - t0


def best_of(fn, runs, calls, clock=time.perf_counter):
    return min(timed(fn, calls, clock) for _ in range(runs))


def measure(small_fn, large_fn, min_seconds=MIN_SECONDS, clock=time.perf_counter):
    """The number of calls that makes a run at size n take `min_seconds`, that run's time and
    the time of as many calls at FACTOR times n.

    Sizes stay small enough for the caches: the check is after growth in work, and a size
    that outgrows a cache level costs more per byte for reasons no change of ours causes."""
    # The large input first, so that both sizes find the heap grown: fresh pages are paid
    # once, not by whichever size happens to need them.
    large_fn()
    calls = 1
    while True:
        small = best_of(small_fn, 3, calls, clock)
        if small >= min_seconds or calls >= 1 << 20:
            break
        calls *= 2 if small > min_seconds / 4 else 8
    return calls, small, best_of(large_fn, 2, calls, clock)


def measure_interleaved(small_fn, large_fn, calls, clock=time.perf_counter):
    """The best times of two runs at each size, made in turn: n, 16n, n, 16n."""
    small = large = float("inf")
    for _ in range(2):
        small = min(small, timed(small_fn, calls, clock))
        large = min(large, timed(large_fn, calls, clock))
    return small, large


def check_row(make, n, limit, min_seconds=MIN_SECONDS, clock=time.perf_counter):
    """Measures the row at n and FACTOR times n, and twice more, interleaved, while every
    ratio so far passes `limit`. Returns the calls per run, the first measurement's times,
    every ratio, and whether the row fails: whether all of them pass the limit."""
    small_fn, large_fn = make(n), make(n * FACTOR)
    calls, small, large = measure(small_fn, large_fn, min_seconds, clock)
    ratios = [large / small]
    while ratios[-1] > limit and len(ratios) < 3:
        again_small, again_large = measure_interleaved(small_fn, large_fn, calls, clock)
        ratios.append(again_large / again_small)
    return calls, small, large, ratios, all(ratio > limit for ratio in ratios)


def main():
    # Freed memory stays in the process's heap instead of going back to the system, so that a
    # large run after a small one does not pay the kernel for pages the small one never needed.
    # Python's own small-object allocator hands its emptied arenas back at once: its objects
    # go through malloc too, so that large results (lists of many tuples) do the same.
    if "glibc.malloc" not in os.environ.get("GLIBC_TUNABLES", ""):
        os.environ["GLIBC_TUNABLES"] = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=68719476736"
        os.environ.setdefault("PYTHONMALLOC", "malloc")
        os.execv(sys.executable, [sys.executable] + sys.argv)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default="", help="run only the rows whose name holds this text")
    ap.add_argument("--limit", type=float, default=64.0, help="the ratio that fails a row (default 64)")
    args = ap.parse_args()
    failed = []
    start = time.perf_counter()
    print(f"{'row':58} {'n':>6} {'calls':>6} {'t(n) ms':>9} {'t(16n) ms':>10} {'ratio':>6}")
    for name, make, n in ROWS:
        if args.only not in name:
            continue
        try:
            calls, small, large, ratios, fails = check_row(make, n, args.limit)
        except Exception as e:  # a row that stops measuring is a fault of its own
            print(f"{name:58} {n:6d} raised {type(e).__name__}: {str(e)[:120]}  FAIL", flush=True)
            failed.append(name)
            continue
        again = "  again " + ", ".join(f"{ratio:.1f}" for ratio in ratios[1:]) if len(ratios) > 1 else ""
        verdict = "  FAIL" if fails else ""
        print(f"{name:58} {n:6d} {calls:6d} {small * 1e3:9.1f} {large * 1e3:10.1f} {ratios[0]:6.1f}"
              f"{again}{verdict}", flush=True)
        if fails:
            failed.append(name)
    print(f"growth check: {len(failed)} of the rows above grow faster than x{args.limit:g} per x{FACTOR} "
          f"({time.perf_counter() - start:.0f} s)")
    for name in failed:
        print(f"  failed: {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
