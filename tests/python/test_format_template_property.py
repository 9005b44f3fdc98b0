"""Random and mutated templates: format_template raises TemplateFormatError or returns a
fixed point, and never crashes."""

import itertools
import random

import pytest

from velto_core._rust import template_formatter as tf

SEEDS = [
    "<div><p>hi</p></div>",
    '<y-if cond="a==b"><p>{{x}}</p></y-if><y-else><p>y</p></y-else>',
    '<ul><li y-for="item  in  items">{{ item.name|upper }}</li></ul>',
    "<section>\n  <h1>{{ title }}</h1>{# note #}\n<p class='x'  id = \"y\">text <b>bold</b></p></section>",
    "<div>{# fmt: off #}<p   a = '1'>x</p>{# fmt: on #}<p   a = '1'>x</p></div>",
    "<script>\n  var a = {{ x }};\n</script><style>p { color: red }</style>",
    '<y-component is="c"><y-fill name="x" data="{ a , b as c }">{{ a + c }}</y-fill></y-component>',
    "<div>\r\n<p>{{ f(a,  # c\r\nb) }}</p></div>",
    '<input value="{{x}}" y-bind:a = "b+c" #y-key="k+1"/><br/>',
    "<pre>  {{ x }}  </pre><textarea> a </textarea>",
    "{{ [a for a in range(10) if a % 2] }} {{ {'k': v} }} {{ f\"{x!r:>10}\" }}",
    "<div></div {# c #}><p>{# fmt: skip #}<b  a = '1'>x</b></p>",
]

PIECES = ["<div>", "</div>", "<p>", "</p>", "<b>", "</b>", "<br/>", "{{ x }}", "{{a+b}}", "{{ f(a,b) }}",
          "{# c #}", "{# fmt: off #}", "{# fmt: on #}", "{# fmt: skip #}", "<!-- h -->", " ", "\n",
          "\r\n", "  ", "text", '<y-if cond="x">', "</y-if>", "<y-else>", "</y-else>",
          '<y-for each="i in xs">', "</y-for>", '<a href="u"  title = "t">', "</a>", "<pre>",
          "</pre>", "é", "<ul>", "</ul>", "<li>", "</li>", "{{ '''a\nb''' }}", "{{ [1,\n2] }}"]


def mutate(rng, text):
    ops = rng.randrange(1, 4)
    for _ in range(ops):
        kind = rng.randrange(4)
        pos = rng.randrange(len(text) + 1)
        if kind == 0 and text:
            end = min(len(text), pos + rng.randrange(1, 6))
            text = text[:pos] + text[end:]
        elif kind == 1:
            text = text[:pos] + rng.choice(PIECES) + text[pos:]
        elif kind == 2:
            text = text[:pos] + rng.choice(" \n\t<>{}#\"'=/%") + text[pos:]
        else:
            other = rng.choice(SEEDS)
            a = rng.randrange(len(other) + 1)
            text = text[:pos] + other[a:a + rng.randrange(1, 20)] + text[pos:]
    return text


def generate(rng, depth=0):
    out = []
    for _ in range(rng.randrange(1, 5)):
        choice = rng.randrange(6)
        if choice == 0 and depth < 5:
            tag = rng.choice(["div", "p", "span", "section", "li"])
            out.append(f"<{tag}>{generate(rng, depth + 1)}</{tag}>")
        else:
            out.append(rng.choice(PIECES[5:20]))
    return "".join(out)


def check(text):
    try:
        out = tf.format_template(text)
    except tf.TemplateFormatError as e:
        assert e.code.startswith("velto.format.")
        assert isinstance(e.message, str) and str(e) == e.message
        return None
    assert tf.format_template(out) == out, text
    return out


@pytest.mark.parametrize("seed", range(8))
def test_mutated_templates(seed):
    rng = random.Random(seed)
    for _ in range(150):
        check(mutate(rng, rng.choice(SEEDS)))


@pytest.mark.parametrize("seed", range(4))
def test_random_templates(seed):
    rng = random.Random(1000 + seed)
    formatted = 0
    for _ in range(150):
        if check(generate(rng)) is not None:
            formatted += 1
    assert formatted > 0


def test_seeds_format():
    for text in SEEDS:
        assert check(text) is not None, text


# ---- one-line ("minified") templates of ordinary pieces --------------------------------------

NAMES = itertools.count()  # loop and fill names: the parser refuses shadowing
WORDS = ["Intro", "text", "and", "more", "see", "the", "page", "Total:", "é", "long-word-" * 3]


def one_line(rng, depth, level, deepest, nested=False, inline=False, in_li=False, in_a=False):
    """Ordinary markup on one line; `level` counts the indentation steps the layout may take
    here (an element body one, a nested template two), and `deepest[0]` the most reached.
    Well nested as a browser reads it too: only inline content inside inline elements and
    paragraphs, no list item in a list item, no link in a link."""
    deepest[0] = max(deepest[0], level)
    parts = []
    for _ in range(rng.randrange(1, 5)):
        kind = rng.randrange(15) if depth < 5 else rng.randrange(3)
        if inline:
            kind = min(kind, 3 if in_a else 4)
        elif in_li and kind == 11:
            kind = 5

        def inner(step=1, inline=inline, in_li=False, in_a=in_a):
            return one_line(rng, depth + 1, level + step, deepest, nested, inline, in_li, in_a)
        if kind == 0:
            parts.append(" ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4))) + " ")
        elif kind == 1:
            parts.append(rng.choice(["{{ x }}", "{{a+b}}", "{{ f(a, b) }}", "{{ item.name|upper }}",
                                     "{{ [a for a in range(10) if a % 2] }}"]))
        elif kind == 2:
            parts.append(rng.choice(["{# note #}", "<!-- c -->", "<br/>", '<img src="/i.png" alt="x">']))
        elif kind == 3:
            tag = rng.choice(["b", "em", "span", "code"])
            parts.append(f"<{tag}>{inner(inline=True)}</{tag}>")
        elif kind == 4:
            parts.append(f'<a  href="/docs/{rng.randrange(100)}" class="link">{inner(inline=True, in_a=True)}</a>')
        elif kind in (5, 6):
            tag = rng.choice(["div", "p", "section", "article", "h2"])
            # a list item closes one open around a div (or an unknown element) too
            parts.append(f"<{tag}>{inner(inline=inline or tag in ('p', 'h2'), in_li=in_li and tag == 'div')}</{tag}>")
        elif kind == 7:
            parts.append(f"<table><tr><td>{inner(3)}</td><td>{inner(3)}</td></tr></table>")
        elif kind == 8:
            tag = rng.choice(["ul", "ol"])
            parts.append(f"<{tag}><li>{inner(2, in_li=True)}</li><li>{inner(2, in_li=True)}</li></{tag}>")
        elif kind == 9:
            parts.append(f'<y-if cond="a  and  b">{inner(in_li=in_li)}</y-if><y-else>{inner(in_li=in_li)}</y-else>')
        elif kind == 10:
            parts.append(f'<y-for each="item{next(NAMES)}  in  items">{inner(in_li=in_li)}</y-for>')
        elif kind == 11:
            parts.append(f'<li y-for="i{next(NAMES)} in xs" y-if="a">{inner(in_li=True)}</li>')
        elif kind == 12:
            k = next(NAMES)
            parts.append(f'<y-component is="card"><y-fill name="body" data="{{ a{k} , b as c{k} }}">{inner(2, in_li=in_li)}'
                         "</y-fill></y-component>")
        elif kind == 13 and not nested:
            # a nested template is laid out two steps in (the attribute, then its elements)
            inside = one_line(rng, depth + 1, level + 2, deepest, True).replace('"', "'")
            parts.append(f'<a y-tpl="<div>{inside}</div>">{rng.choice(WORDS)}</a>')
        elif kind == 14:
            deepest[0] = max(deepest[0], level + 2)  # the options
            parts.append(f'<label>{rng.choice(WORDS)} <select name="s"><option>a</option>'
                         f"<option>{rng.choice(WORDS)}</option></select></label>")
    return "".join(parts)


def minified(rng, size):
    deepest = [0]
    pieces = []
    while sum(map(len, pieces)) < size:
        pieces.append(one_line(rng, 0, 0, deepest))
    return "".join(pieces), deepest[0]


def indentation(line):
    return len(line) - len(line.lstrip(" "))


@pytest.mark.parametrize("seed", range(6))
def test_one_line_templates_stay_in_proportion(seed):
    # Every tag on the line is laid out from its line's indentation, never from its column:
    # the output keeps the input's size, and each line is indented by its nesting alone.
    rng = random.Random(5400 + seed)
    for size in (300, 3000, 12000):
        text, deepest = minified(rng, size)
        out = tf.format_template(text)
        assert tf.format_template(out) == out
        assert len(out) <= 4 * len(text) + 200, (len(text), len(out))
        # a block expression adds a step, and its brackets (`range(` in `[a for …]`) two more
        assert max(map(indentation, out.split("\n"))) <= 2 * (deepest + 3), text
