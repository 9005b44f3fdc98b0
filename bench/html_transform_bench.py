#!/usr/bin/env python3
"""Times html_transform.mark_html and transform_html against lxml.html on the same fragments.

lxml does the equivalent job: parse the fragment (lxml.html.fragments_fromstring), set the
empty attributes on the root-level elements (mark) or on the root-level and all elements
(transform), and serialise (lxml.html.tostring). Ratios above 1 mean velto is faster.

Run after a build:  /usr/bin/python3 bench/html_transform_bench.py [--quick]
The built package is taken from VELTO_PYTHONPATH or <repo>/build/python.
"""

import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

try:
    import lxml.html
except ImportError:
    sys.exit(
        "html_transform_bench: lxml is not installed; it is the peer this benchmark compares "
        "with. Install it with: apt-get install python3-lxml"
    )

try:
    from velto_core._rust import html_transform
except ImportError as error:
    sys.exit(f"html_transform_bench: cannot import velto_core ({error}); run scripts/build first")

ROOT_ATTRS = ["data-y-root"]
ALL_ATTRS = ["data-y-c1a2b3"]
PLACEHOLDER = "y-render-id"


def card(i):
    return (
        f'<div class="card" data-id="c{i}">'
        f'<h2 class="title">Item {i} &amp; friends</h2>'
        f'<p>Some <b>bold</b> and <i>italic</i> text, a <a href="/item/{i}">link</a>'
        f' and an image <img src="/img/{i}.png" alt="item {i}"><br></p>'
        f'<ul><li>one</li><li>two</li><li>three</li></ul>'
        f'<template {PLACEHOLDER}="child-{i}"></template>'
        f"</div>"
    )


def fragments():
    small = '<div class="a"><span>hello</span><template y-render-id="k1"></template></div>'
    medium = "".join(card(i) for i in range(20))
    large = (
        '<section class="list">'
        + "".join(card(i) for i in range(500))
        + "<script>for (let i = 0; i < 10; i++) { if (i < 3) console.log('<p>'); }</script>"
        + "</section>"
    )
    return [("small", small), ("medium (20 cards)", medium), ("large (500 cards)", large)]


def lxml_add(html, every_element):
    """Parses with lxml, sets the root (and, for the transform, the all) attributes, writes."""
    out = []
    for part in lxml.html.fragments_fromstring(html):
        if isinstance(part, str):
            out.append(part)
            continue
        for name in ROOT_ATTRS:
            part.set(name, "")
        if every_element:
            for element in part.iter():
                if isinstance(element.tag, str):
                    for name in ALL_ATTRS:
                        element.set(name, "")
        out.append(lxml.html.tostring(part, encoding="unicode"))
    return "".join(out)


def lxml_mark(html):
    return lxml_add(html, every_element=False)


def lxml_transform(html):
    return lxml_add(html, every_element=True)


def velto_mark(html):
    return html_transform.mark_html(html, ROOT_ATTRS, PLACEHOLDER)


def velto_transform(html):
    return html_transform.transform_html(
        html, ROOT_ATTRS, ALL_ATTRS,
        track_added_attributes_for_tags_with_this_attribute="data-id",
    )


def best_time(func, arg, budget):
    timer = timeit.Timer(lambda: func(arg))
    number, elapsed = timer.autorange()
    repeats = max(3, min(15, int(budget / max(elapsed, 1e-9))))
    return min(timer.repeat(repeat=repeats, number=number)) / number


def main():
    budget = 0.2 if "--quick" in sys.argv else 1.0
    print(f"{'fragment':<20} {'job':<10} {'velto':>12} {'lxml':>12} {'ratio':>8}")
    for label, html in fragments():
        for job, ours, peer in (("mark", velto_mark, lxml_mark),
                                ("transform", velto_transform, lxml_transform)):
            t_ours = best_time(ours, html, budget)
            t_peer = best_time(peer, html, budget)
            print(f"{label:<20} {job:<10} {t_ours * 1e6:>10.1f}us {t_peer * 1e6:>10.1f}us "
                  f"{t_peer / t_ours:>7.1f}x")
    print(f"(ratio = lxml time / velto time; {len(fragments()[2][1])} bytes in the large fragment)")


if __name__ == "__main__":
    main()
