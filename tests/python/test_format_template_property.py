"""Random and mutated templates: format_template raises TemplateFormatError or returns a
fixed point, and never crashes."""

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
