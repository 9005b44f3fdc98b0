#!/usr/bin/env python3
"""Parse throughput of template_parser.parse_template next to Jinja2's Environment.parse.

Both parsers get realistic component templates of the same size in bytes: the Velto
templates use `{{ }}` expressions, `<y-if>`/`<y-else>`, `<y-for>`, components with fills,
expression and template-valued attributes; the Jinja2 templates use the matching `{% if %}`,
`{% for %}`, `{% macro %}`/`{% call %}` constructs. Each size is padded with plain markup so
that the two texts differ by less than one percent.

Run: PYTHONPATH=build/python /usr/bin/python3 bench/parse_template_bench.py [--seconds S]
Needs python3-jinja2 (Debian) for the comparison; without it only Velto is timed.
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELTO_PYTHONPATH", os.path.join(ROOT, "build", "python")))

from velto_core._rust import template_parser  # noqa: E402

try:
    import jinja2
except ImportError:  # the comparison is optional
    jinja2 = None


VELTO_BLOCK = """\
<section class="card {{ theme }}" y-if="user.is_active" #y-key="user.id">
  {# header of the card #}
  <header>
    <h2 title="{{ user.name }}">{{ user.name.title() }}</h2>
    <y-Badge y-label="user.role" y-tone="'info' if user.admin else 'muted'"/>
  </header>
  <ul class="items">
    <y-for each="item in user.items if item.visible">
      <li y-class="{'done': item.done}">
        <a href="/items/{{ item.id }}">{{ item.title }}</a>
        <span>{{ item.count * 2 + offset }}</span>
      </li>
    </y-for>
    <y-empty>
      <li class="empty">Nothing here yet.</li>
    </y-empty>
  </ul>
  <y-Table y-rows="rows" y-caption="<>Rows for <b>{{ user.name }}</b></>">
    <y-fill name="row" data="{ cells, index as position, **rest }">
      <td>{{ position }}: {{ cells[0] }}</td>
    </y-fill>
  </y-Table>
  <footer><!-- footer -->
    <y-if cond="user.links">
      <a y-href="user.links[0].url">{{ user.links[0].label }}</a>
    </y-if>
    <y-else>
      <em>No links</em>
    </y-else>
  </footer>
</section>
"""

JINJA_BLOCK = """\
{% if user.is_active %}<section class="card {{ theme }}" data-key="{{ user.id }}">
  {# header of the card #}
  <header>
    <h2 title="{{ user.name }}">{{ user.name | title }}</h2>
    {{ badge(label=user.role, tone='info' if user.admin else 'muted') }}
  </header>
  <ul class="items">
    {% for item in user.items if item.visible %}
      <li class="{{ 'done' if item.done else '' }}">
        <a href="/items/{{ item.id }}">{{ item.title }}</a>
        <span>{{ item.count * 2 + offset }}</span>
      </li>
    {% else %}
      <li class="empty">Nothing here yet.</li>
    {% endfor %}
  </ul>
  {% call(cells, position, rest) table(rows=rows, caption='Rows for ' ~ user.name) %}
      <td>{{ position }}: {{ cells[0] }}</td>
  {% endcall %}
  <footer><!-- footer -->
    {% if user.links %}
      <a href="{{ user.links[0].url }}">{{ user.links[0].label }}</a>
    {% else %}
      <em>No links</em>
    {% endif %}
  </footer>
</section>{% endif %}
"""

PADDING = "<p>Plain paragraph text that both parsers read as markup.</p>\n"


def build(block, size):
    parts = []
    total = 0
    while total + len(block.encode()) <= size:
        parts.append(block)
        total += len(block.encode())
    text = "".join(parts)
    while len(text.encode()) + len(PADDING) <= size:
        text += PADDING
    text += "x" * (size - len(text.encode()))
    return text


def time_parser(parse, text, seconds):
    parse(text)  # warm-up, and proof that the template is accepted
    runs = 0
    start = time.perf_counter()
    deadline = start + seconds
    while True:
        parse(text)
        runs += 1
        now = time.perf_counter()
        if now >= deadline:
            return runs, now - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=1.0, help="time per parser and size")
    args = ap.parse_args()

    env = jinja2.Environment() if jinja2 else None
    print(f"{'size':>9} {'parser':>8} {'MB/s':>9} {'templates/s':>12} {'ratio':>7}")
    for size in (2_000, 8_000, 32_000, 128_000, 512_000, 2_048_000):
        velto_text = build(VELTO_BLOCK, size)
        runs, elapsed = time_parser(template_parser.parse_template, velto_text, args.seconds)
        v_mbs = runs * len(velto_text.encode()) / elapsed / 1e6
        v_tps = runs / elapsed
        print(f"{size:>9} {'velto':>8} {v_mbs:>9.2f} {v_tps:>12.1f} {'':>7}")
        if env is not None:
            jinja_text = build(JINJA_BLOCK, size)
            runs, elapsed = time_parser(env.parse, jinja_text, args.seconds)
            j_mbs = runs * len(jinja_text.encode()) / elapsed / 1e6
            j_tps = runs / elapsed
            print(f"{size:>9} {'jinja2':>8} {j_mbs:>9.2f} {j_tps:>12.1f} {v_mbs / j_mbs:>6.2f}x")
    if env is None:
        print("jinja2 is not installed (apt-get install python3-jinja2): no comparison")


if __name__ == "__main__":
    main()
