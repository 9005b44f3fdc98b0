"""Objects read out of a syntax tree share the record they came from; they must still behave
as independent values: each keeps what it showed when it was read, whatever happens to the
object it was read from, to the lists it came in, or to trees built from it, and reads leave
reference counts and memory as they were."""

import gc
import os
import sys

import pytest

from velto_core._rust import template_parser as tp

TEXT = (
    '<y-Card a="1" y-b="x" c=\'{{ y }}\' d>{# top #}'
    '<y-fill name="row" data="{ cells, index as i, **rest }"><y-slot name="s" required/>'
    "{{ z # note\n }}<b y-if=\"z\">{{ w }}</b></y-fill></y-Card>tail<img/>"
)

# Chains of reads from the parsed TEXT, down to values of every class.
CHAINS = [
    "t.elements",
    "t.elements[0]",
    "t.elements[0]._0",
    "t.elements[0][0].start_tag",
    "t.elements[0]._0.start_tag.token",
    "t.elements[0]._0.start_tag.attrs",
    "t.elements[0]._0.start_tag.attrs[0].key",
    "t.elements[0]._0.start_tag.attrs[0].value",
    "t.elements[0]._0.start_tag.attrs[1].kind",
    "t.elements[0]._0.start_tag.attrs[2].comments",
    "t.elements[0]._0.start_tag.attrs[3].inner_value",
    "t.elements[0]._0.end_tag",
    "t.elements[0]._0.end_tag.name",
    "t.elements[0]._0.body",
    "t.elements[0]._0.body.comments[0].value",
    "t.elements[0]._0.body.elements[0]._0.start_tag.attrs[1].fill_data_pattern",
    "t.elements[0]._0.body.elements[0]._0.start_tag.attrs[1].fill_data_pattern.fields[1].target",
    "t.elements[0]._0.body.elements[0]._0.start_tag.attrs[1].fill_data_pattern.rest",
    "t.elements[0]._0.body.elements[0]._0.body.elements[0]._0",
    "t.elements[0]._0.body.elements[0]._0.body.elements[1]._0.comments",
    "t.elements[0]._0.body.elements[0]._0.body.elements[2]._0.body.elements[0]._0.value",
    "t.elements[0]._0.used_variables",
    "t.elements[1]._0.token",
    "t.elements[2]._0",
    "t.slots[0]",
    "t.comments",
    "t.used_variables[0]",
]


def shown(value):
    """What a value shows: its printed form, through lists."""
    if isinstance(value, list):
        return [shown(v) for v in value]
    return repr(value)


def read(chain, t):
    return eval(chain, {"t": t})


@pytest.mark.parametrize("chain", CHAINS)
def test_a_read_value_outlives_and_ignores_its_source(chain):
    fresh = read(chain, tp.parse_template(TEXT))
    t = tp.parse_template(TEXT)
    value = read(chain, t)
    assert shown(value) == shown(fresh)
    # Lists given out are the caller's: changing them changes nothing in the tree.
    if isinstance(value, list):
        value.reverse()
        value.append(None)
        assert shown(read(chain, t)) == shown(fresh)
    # A second read is a new object, equal where the class compares values.
    again = read(chain, t)
    assert again is not value or value is None
    if not isinstance(value, (list, tp.TemplateElement, tp.Node)) and value is not None:
        assert again == value
    # The tree goes away (and the trees built and compiled from its parts): what was read
    # stays as it was.
    built = tp.Template(t.elements, t.comments, t.used_variables, t.slots)
    tp.compile_template(built)
    tp.compile_template(t)
    del t, built, again
    gc.collect()
    if isinstance(value, list):
        value.pop()
        value.reverse()
    assert shown(value) == shown(fresh)


def test_values_read_into_new_trees_stay_independent():
    t = tp.parse_template(TEXT)
    node = t.elements[0]._0
    body = node.body
    before = (repr(t), repr(node), repr(body))
    # A new tree around the parts read, compiled (the compiler rewrites the bodies it is
    # given) and read again, leaves the parts and the source as they were.
    wrapped = tp.Node.WithBody(node.start_tag, node.end_tag, body, node.used_variables,
                               node.introduced_variables, node.comments, node.contains_fills)
    outer = tp.Template([tp.TemplateElement.Node(wrapped)] + t.elements[1:], [], [], [])
    assert outer.elements[0]._0.body == body == t.elements[0]._0.body
    assert tp.compile_template(outer) == tp.compile_template(t)
    assert (repr(t), repr(node), repr(body)) == before
    # Parts of one tree placed in another compare and print as in the first.
    mixed = tp.Template([t.elements[2], outer.elements[1]], body.comments, [], t.slots)
    assert repr(mixed.elements[0]) == repr(t.elements[2]) and mixed.slots == t.slots
    del t, node, outer, wrapped
    gc.collect()
    assert repr(body) == before[2] and mixed.comments == body.comments


def test_reads_take_no_reference_to_the_object_read():
    t = tp.parse_template(TEXT)
    types = (tp.Template, tp.TemplateElement.Node, tp.Node.WithBody, tp.Token)
    t_count, type_counts = sys.getrefcount(t), [sys.getrefcount(c) for c in types]
    held = [read(c, t) for c in CHAINS]
    assert sys.getrefcount(t) == t_count
    element = t.elements[0]
    e_count = sys.getrefcount(element)
    node = element._0
    inner = node.body.elements[0]
    assert sys.getrefcount(element) == e_count
    del held, node, inner, element
    gc.collect()
    assert sys.getrefcount(t) == t_count
    assert [sys.getrefcount(c) for c in types] == type_counts


def _rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_shared_records_are_released():
    # Each round keeps objects read at every depth past the end of their tree, then drops
    # them. A record that was never released would add megabytes per round.
    text = TEXT * 400
    for _ in range(3):
        t = tp.parse_template(text)
        kept = [read(c, t) for c in CHAINS]
        del t, kept
    gc.collect()
    start = _rss()
    for _ in range(20):
        t = tp.parse_template(text)
        kept = [read(c, t) for c in CHAINS]
        del t
        kept.append([e._0 for e in kept[0]])
        del kept
    gc.collect()
    # Under AddressSanitizer freed memory waits in its quarantine (hundreds of megabytes), so
    # the resident size says nothing there; the rounds still run for its use-after-free checks.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert _rss() - start < 8 * 1024 * 1024


def test_token_text_outlives_its_tree_and_keeps_value_semantics():
    # Tokens of a parse view one shared copy of the parsed text; a token read out of the tree
    # keeps that text alive, and copies of its own (hand-built tokens) compare by value.
    text = '<div y-title="<b>{{ who }}</b>">{{ x }}é</div>'
    t = tp.parse_template(text)
    tokens = [t.used_variables[0], t.elements[0][0].start_tag.attrs[0].used_variables[0],
              t.elements[0][0].start_tag.name]
    del t
    gc.collect()
    assert [tok.content for tok in tokens] == ["x", "who", "div"]
    for tok in tokens:
        assert text.encode()[tok.start_index:tok.end_index].decode() == tok.content
    built = tp.Token("x", tokens[0].start_index, tokens[0].end_index, tokens[0].line_col)
    assert built == tokens[0] and built.content == "x"
    # An element made from a hand-built token prints and compares like a parsed one.
    hand = tp.Template([tp.TemplateElement.Text(tp.Text(tp.Token("é", 0, 2, (1, 1))))], [], [], [])
    assert hand == tp.parse_template("é")
    assert repr(hand) == repr(tp.parse_template("é"))
