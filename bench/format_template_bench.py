"""format_template throughput against prettier's HTML formatter.

Builds realistic component templates of about 2 KB, 20 KB and 200 KB (nested sections,
lists, control tags, expressions, expression attributes and comments, written with uneven
spacing so that both formatters have work to do) and formats each size repeatedly, with our
`format_template` in this process and with prettier (`parser: "html"`, tools/oracles) in one
Node process, each after a warm-up. Prints templates per second for each and the ratio.

    /usr/bin/python3 bench/format_template_bench.py [seconds per measurement]
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import conftest  # noqa: E402,F401  (puts the build on sys.path)
from repo_paths import ORACLES  # noqa: E402
from velto_core._rust import template_formatter as tf  # noqa: E402

PEER = r"""
const path = require('path');
const fs = require('fs');
const prettier = require(path.join(process.argv[2], 'node_modules', 'prettier'));
const seconds = Number(process.argv[3]);
const sources = JSON.parse(fs.readFileSync(0, 'utf8'));
(async () => {
  const result = [];
  for (const src of sources) {
    await prettier.format(src, {parser: 'html'});  // warm-up
    let n = 0;
    const t0 = process.hrtime.bigint();
    let secs = 0;
    do {
      await prettier.format(src, {parser: 'html'});
      n++;
      secs = Number(process.hrtime.bigint() - t0) / 1e9;
    } while (secs < seconds);
    result.push(n / secs);
  }
  console.log(JSON.stringify(result));
})();
"""


def card(rng, i):
    cls = rng.choice(["card", "card wide", "panel"])
    return (
        f'<section  class="{cls}" id = "item-{i}">\n'
        f"<h2>{{{{ items[{i}].title|upper }}}}</h2>{{# heading of card {i} #}}\n"
        f'<ul y-if="items[{i}].tags and  len(items[{i}].tags)>0">'
        f'<li y-for="tag in items[{i}].tags" #y-key="tag.id">{{{{tag.name}}}}</li></ul>\n'
        f'<y-if cond="user.is_admin or user.id=={i}"><div class="actions">'
        f'<button  type="button" :disabled="busy" y-on:click="edit({i})">Edit</button>'
        f'<button type="button">Delete</button></div></y-if>'
        f"<y-else><p>{{{{ format_date(items[{i}].created_at, 'short') }}}}</p></y-else>\n"
        f"<footer><span>{{{{ items[{i}].author.name }}}}</span> <!-- author --></footer>\n"
        "</section>\n"
    )


def template(size, seed=7):
    rng = random.Random(seed)
    parts = ["<main>\n<header><h1>{{ page.title }}</h1></header>\n"]
    i = 0
    while sum(map(len, parts)) < size - 20:
        parts.append(card(rng, i))
        i += 1
    parts.append("</main>\n")
    return "".join(parts)


def ours(source, seconds):
    tf.format_template(source)  # warm-up
    n = 0
    start = time.perf_counter()
    while True:
        tf.format_template(source)
        n += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return n / elapsed


def peer(sources, seconds):
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(PEER)
        script = f.name
    try:
        out = subprocess.run(["node", script, ORACLES, str(seconds)], input=json.dumps(sources),
                             check=True, capture_output=True, text=True)
    finally:
        os.unlink(script)
    return json.loads(out.stdout)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    sizes = [("2 KB", 2_000), ("20 KB", 20_000), ("200 KB", 200_000)]
    sources = [template(n) for _, n in sizes]
    for source in sources:
        out = tf.format_template(source)
        assert tf.format_template(out) == out
    mine = [ours(s, seconds) for s in sources]
    theirs = None
    if shutil.which("node") and os.path.isdir(os.path.join(ORACLES, "node_modules", "prettier")):
        theirs = peer(sources, seconds)
    else:
        print("prettier: node or tools/oracles/node_modules/prettier missing, not timed")
    print(f"{'size':>8} {'bytes':>8} {'format_template/s':>18} {'prettier/s':>11} {'ratio':>7}")
    for k, ((label, _), source) in enumerate(zip(sizes, sources)):
        if theirs:
            print(f"{label:>8} {len(source):>8} {mine[k]:>18.1f} {theirs[k]:>11.1f} {mine[k] / theirs[k]:>6.1f}x")
        else:
            print(f"{label:>8} {len(source):>8} {mine[k]:>18.1f} {'-':>11} {'-':>7}")


if __name__ == "__main__":
    main()
