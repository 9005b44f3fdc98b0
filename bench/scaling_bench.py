#!/usr/bin/env python3
"""Growth of cost with input size, for inputs that once cost quadratic time.

Each case is timed at n, 4n and 16n; a linear one takes about 4x and 16x the time of the
first size (the last column prints t(16n) / (16 t(n)), near 1 when linear).
- a `<y-for each="a0, a1, ... in z">` loop with n targets (parse_template);
- a `<y-fill data="{a0, a1, ...}">` binding with n fields (parse_template);
- a syntax tree of depth n built by hand from the Python classes;
- reading `elements[0]` of a parsed template whose first element holds n nested elements;
- transform_html and mark_html over n cards of markup, and over n nested elements.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/scaling_bench.py [--scale S]
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

from velto_core._rust import html_transform, template_parser as tp  # noqa: E402


def for_targets(n):
    names = ", ".join(f"a{i}" for i in range(n))
    text = f'<y-for each="{names} in z">x</y-for>'
    return lambda: tp.parse_template(text)


def fill_fields(n):
    fields = ", ".join(f"a{i}" for i in range(n))
    text = f'<y-C><y-fill name="s" data="{{{fields}}}">x</y-fill></y-C>'
    return lambda: tp.parse_template(text)


def hand_built_tree(n):
    def tok(content):
        return tp.Token(content, 0, len(content), (1, 1))

    start = tp.HtmlStartTag(tok("<div>"), tok("div"), [], False, [])
    end = tp.HtmlEndTag(tok("</div>"), tok("div"), [])

    def build():
        body = tp.Template([tp.TemplateElement.Text(tp.Text(tok("x")))], [], [], [])
        for _ in range(n):
            node = tp.Node.WithBody(start, end, body, [], [], [], False)
            body = tp.Template([tp.TemplateElement.Node(node)], [], [], [])
        return body

    return build


def read_first_element(n):
    tree = tp.parse_template("<div>" + "<p>x</p>" * n + "</div>")
    return lambda: [tree.elements[0] for _ in range(100)]


CARD = ('<div class="card" data-id="c"><h2>Item &amp; more</h2><p>Some <b>bold</b> text,'
        ' <a href="/item">link</a> <img src="/i.png"><br></p><template y-render-id="k"></template></div>')


def transform_cards(n):
    text = CARD * n
    return lambda: html_transform.transform_html(
        text, ["data-r"], ["data-c"], track_added_attributes_for_tags_with_this_attribute="data-id")


def mark_cards(n):
    text = CARD * n
    return lambda: html_transform.mark_html(text, ["data-r"], "y-render-id")


def transform_nested(n):
    text = "<div>" * n + "</div>" * n
    return lambda: html_transform.transform_html(text, ["data-r"], ["data-c"], check_end_names=True)


CASES = [
    ("y-for targets", for_targets, 1000),
    ("y-fill fields", fill_fields, 6000),
    ("hand-built tree depth", hand_built_tree, 600),
    ("elements[0] x100 of n nodes", read_first_element, 2000),
    ("transform_html n cards", transform_cards, 200),
    ("mark_html n cards", mark_cards, 200),
    ("transform_html n nested", transform_nested, 2000),
]


def best_of(fn, runs=3):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def print_growth(cases, width=30):
    """Times each (name, make, n) case at n, 4n and 16n (n times --scale) and prints a row."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every n")
    args = ap.parse_args()
    print(f"{'case':{width}} {'n':>8} {'t(n)':>9} {'t(4n)':>9} {'t(16n)':>9} {'ratio':>6}")
    for name, make, n in cases:
        n = max(1, int(n * args.scale))
        times = [best_of(make(n * k)) for k in (1, 4, 16)]
        ratio = times[2] / (16 * times[0]) if times[0] > 0 else float("nan")
        print(f"{name:{width}} {n:8d} {times[0]:9.4f} {times[1]:9.4f} {times[2]:9.4f} {ratio:6.2f}")


def main():
    print_growth(CASES)


# Template formatter: one long line of n items. Column, line-width and newline lookups once
# scanned the line for every item, and expression tags on an over-wide line were laid out in
# blocks indented at the column where the previous tag ended (output growing with n^2).
from velto_core._rust import template_formatter as tf  # noqa: E402


def format_line(item, head="", tail=""):
    def make(n):
        text = head + item * n + tail
        return lambda: tf.format_template(text)

    return make


CASES.extend([
    ("format <div></div> x n", format_line("<div></div>"), 1000),
    ("format <p> a <b>b</b> x n", format_line("a <b>b</b> ", "<p>", "</p>"), 1000),
    ("format {# c #} in div x n", format_line("<div>{# c #}</div>"), 1000),
    ("format HTML comment in div x n", format_line("<div><!-- c --></div>"), 1000),
    ("format fmt: off/on x n", format_line("<div>{# fmt: off #}<p>x</p>{# fmt: on #}</div>"), 500),
    ("format fmt: skip x n", format_line("<div>{# fmt: skip #}<p>x</p></div>"), 500),
    ("format <p>{{x+1}} x n</p>", format_line("{{x+1}}", "<p>", "</p>"), 200),
])

if __name__ == "__main__":
    main()
