"""parse_template: attributes and their kinds, nested templates, loop clauses, conditions,
`<y-fill>` data bindings and the variables each node uses and introduces."""

import re

import pytest

from velto_core._rust import template_parser as tp

parse = tp.parse_template


def tok(t):
    return (t.content, t.start_index, t.end_index, tuple(t.line_col))


def names(tokens):
    return [t.content for t in tokens]


def first_node(source, **kwargs):
    return parse(source, **kwargs).elements[0]._0


def attrs_of(source):
    return first_node(source).start_tag.attrs


def error(source, **kwargs):
    with pytest.raises(SyntaxError) as info:
        parse(source, **kwargs)
    exc = info.value
    d = exc.diagnostic
    assert d.code == "velto.parse.syntax"
    assert str(exc) == d.message
    return str(exc).split("\n")[-1].split(" = ", 1)[1], (d.start_index, d.end_index)


# ---- attribute forms and kinds --------------------------------------------------------------


def test_static_attribute_forms():
    quoted, bare, unquoted, single = attrs_of("<p class=\"a b\" disabled data-x=abc title='t'></p>")
    assert int(quoted.kind) == 0
    assert tok(quoted.token) == ('class="a b"', 3, 14, (1, 4))
    assert tok(quoted.key) == ("class", 3, 8, (1, 4))
    assert tok(quoted.value) == ('"a b"', 9, 14, (1, 10))
    assert tok(quoted.inner_value) == ("a b", 10, 13, (1, 11))
    assert quoted.quote_char == '"'
    assert (bare.value, bare.inner_value, bare.quote_char, int(bare.kind)) == (None, None, None, 0)
    assert tok(unquoted.value) == tok(unquoted.inner_value) == ("abc", 31, 34, (1, 32))
    assert unquoted.quote_char is None
    assert single.quote_char == "'"
    assert all(a.fill_data_pattern is None for a in (quoted, bare, unquoted, single))


def test_expression_and_meta_attributes():
    a_if, key, ignore, upper = attrs_of(
        '<li y-if="user.ok" #y-key="item.id" #y-ignore Y-title="x"></li>')
    assert int(a_if.kind) == 1
    assert [tok(v) for v in a_if.used_variables] == [("user", 10, 14, (1, 11))]
    # One control-flow attribute per group: y-else stands on a following sibling.
    a_else = parse('<p y-if="a"></p><li y-else></li>').elements[1]._0.start_tag.attrs[0]
    assert (int(a_else.kind), a_else.used_variables) == (1, [])
    assert int(key.kind) == 3
    assert names(key.used_variables) == ["item"]
    assert (int(ignore.kind), ignore.used_variables) == (3, [])
    # Only the exact prefix "y-" makes an expression attribute.
    assert (int(upper.kind), upper.used_variables) == (0, [])


def test_expression_attribute_comments():
    (a,) = attrs_of('<p y-title="name  # the name\n"></p>')
    assert [tok(c.token) for c in a.comments] == [("# the name", 18, 28, (1, 19))]


@pytest.mark.parametrize(
    "source, message, where",
    [
        ('<p y-else="x"></p>', "'y-else' takes no value. Write it as a bare control-flow marker.",
         (3, 13)),
        ('<p y-empty=""></p>', "'y-empty' takes no value. Write it as a bare control-flow marker.",
         (3, 13)),
        ("<p #y-key></p>",
         "'#y-key' must have an expression value whose result is the node's key, e.g. "
         "#y-key=\"item.id\".", (3, 9)),
        ('<p #y-key="  "></p>',
         "'#y-key' must have an expression value whose result is the node's key, e.g. "
         "#y-key=\"item.id\".", (3, 14)),
        ('<p #y-ignore="1"></p>',
         "'#y-ignore' takes no value. Write the bare marker ('#y-ignore') to opt the element "
         "subtree or component range out of morphing.", (3, 16)),
        ('<p #y-other="1"></p>',
         "Unknown '#y-*' attribute '#y-other'. The '#y-*' channel is reserved for framework "
         "metadata about the node, and has exactly two members: '#y-key' and '#y-ignore'.",
         (3, 11)),
        ('<p y-if="<>x</>"></p>',
         "'y-if' condition must be an expression; template values are not allowed.", (3, 16)),
        ('<p y-elif="<b>x</b>"></p>',
         "'y-elif' condition must be an expression; template values are not allowed.", (3, 20)),
        ('<p y-for="<br>"></p>',
         "'y-for' must contain a for-loop clause expression; template values are not allowed.",
         (3, 15)),
    ],
)
def test_attribute_errors(source, message, where):
    assert error(source) == (message, where)


def test_blank_expression_value_is_analysed():
    message, where = error('<p y-title=""></p>')
    assert message.startswith("Failed to parse expression: Parse error: ")
    assert where == (12, 12)


def test_template_values():
    header, body = attrs_of(
        "<y-Card y-header=\"<>Hello {{ name }}{# c #}</>\" y-body='<b>{{ x }}</b>'/>")
    assert int(header.kind) == 2
    assert [tok(v) for v in header.used_variables] == [("name", 29, 33, (1, 30))]
    assert [c.token.content for c in header.comments] == ["{# c #}"]
    assert int(body.kind) == 2
    assert names(body.used_variables) == ["x"]


@pytest.mark.parametrize("value", ["<b>x</b> and more", "<div>"])
def test_markup_that_does_not_close_is_an_expression(value):
    message, where = error(f"<y-Card y-a='{value}'/>")
    assert message.startswith("Failed to parse expression: Parse error: ")
    assert where == (13, 13 + len(value))


def test_void_element_value_is_markup():
    (a,) = attrs_of("<y-Card y-icon='<img y-src=\"src\" title=\"{{ static }}\">'/>")
    assert int(a.kind) == 2
    # Static attribute values are not analysed, even inside a nested template.
    assert names(a.used_variables) == ["src"]


def test_nested_template_errors_are_absolute():
    message, where = error("<y-Card y-body='<b>x</i>'/>")
    assert message == "Mismatched tags: expected closing tag '</b>', found '</i>'"
    assert where == (20, 24)


def test_nested_template_slots_reach_the_template():
    t = parse('<y-Card y-body=\'<y-slot name="inner"/>\'/>')
    assert [(tok(s.token), s.required) for s in t.slots] == [(("inner", 30, 35, (1, 31)), False)]


# ---- loop clauses -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "each, loop, used",
    [
        ("item in items", [("item", 13, 17, (1, 14))], [("items", 21, 26, (1, 22))]),
        ("key, value in pairs", ["key", "value"], ["pairs"]),
        ("(key, value) in pairs", ["key", "value"], ["pairs"]),
        ("first, *rest in rows", ["first", "rest"], ["rows"]),
        ("x in xs for y in ys if x > y", ["x", "y"], ["xs", "ys"]),
        ("x in xs for y in x.children", ["x", "y"], ["xs"]),
        ("x in xs if x > 0", ["x"], ["xs"]),
        ("x in xs  # note", ["x"], ["xs"]),
        ("x in xs\n  if x > limit", ["x"], [("xs", 18, 20, (1, 19)), ("limit", 30, 35, (2, 10))]),
    ],
)
def test_each_clauses(each, loop, used):
    t = parse(f'<y-for each="{each}"></y-for>')
    node = t.elements[0]._0
    got_loop = node.introduced_variables
    got_used = node.start_tag.attrs[0].used_variables
    if loop and isinstance(loop[0], tuple):
        assert [tok(v) for v in got_loop] == loop
    else:
        assert names(got_loop) == loop
    if used and isinstance(used[0], tuple):
        assert [tok(v) for v in got_used] == used
    else:
        assert names(got_used) == used
    assert int(node.start_tag.attrs[0].kind) == 1


@pytest.mark.parametrize(
    "each, message",
    [
        ("[a, b] in pairs",
         "Invalid expression type in loop variable: expected variable name, tuple, or starred "
         "expression, but found: a list"),
        ("item.x in xs",
         "Invalid expression type in loop variable: expected variable name, tuple, or starred "
         "expression, but found: an attribute"),
        ("row[0] in rows",
         "Invalid expression type in loop variable: expected variable name, tuple, or starred "
         "expression, but found: a subscript"),
        ("() in xs",
         "Tag '<y-for>' 'each' attribute: each 'for ... in ...' clause must have at least one "
         "loop variable."),
        ("x in a) or (b",
         "Tag '<y-for>' 'each' attribute must be a comprehension expression (e.g., 'target in "
         "iterable' or 'x in range(3) for y in range(2) if x > y')."),
    ],
)
def test_each_clause_errors(each, message):
    src = f'<y-for each="{each}"></y-for>'
    assert error(src) == ("Failed to parse 'each' attribute: " + message,
                          (13, 13 + len(each.encode())))


def test_each_parse_error_passes_the_rewriter_message():
    message, _ = error('<y-for each="x in"></y-for>')
    assert message.startswith("Failed to parse 'each' attribute: Parse error: ")


def test_loop_variable_bound_twice():
    assert error('<y-for each="item, item in pairs"></y-for>') == (
        "Cannot define variable 'item' more than once in a '<y-for>' clause. Use a distinct "
        "name for each loop target.", (19, 23))
    # Compared in NFKC form: the ligature "ﬁ" is "fi".
    message, where = error('<y-for each="\ufb01, fi in pairs"></y-for>')
    assert message.startswith("Cannot define variable 'fi' more than once")


def test_loop_condition_reads_the_loop_variable_in_another_spelling():
    t = parse('<y-for each="\ufb01 in xs if fi">{{ fi }}</y-for>')
    assert names(t.used_variables) == ["xs"]


@pytest.mark.parametrize(
    "source, message, where",
    [
        ("<y-for></y-for>", "Tag '<y-for>' must have an 'each' attribute.", (0, 7)),
        ("<y-for each></y-for>", "Tag '<y-for>' attribute 'each' must have a value.", (7, 11)),
        ('<y-for each="x in xs" y-bind="a"></y-for>',
         "'y-bind' is not supported directly on '<y-for>'. Put the spread on an element or "
         "component inside it, or write control flow on the spread host (for example, "
         "'<div y-if=\"...\" y-bind=\"...\">').", (22, 32)),
        ('<y-raw y-bind="a">x</y-raw>',
         "'y-bind' is not supported directly on '<y-raw>'. Put the spread on an element or "
         "component inside it, or write control flow on the spread host (for example, "
         "'<div y-if=\"...\" y-bind=\"...\">').", (7, 17)),
    ],
)
def test_special_attribute_errors(source, message, where):
    assert error(source) == (message, where)


def test_conditions():
    blank = first_node('<y-if cond="  "></y-if>').start_tag.attrs[0]
    assert (int(blank.kind), blank.used_variables) == (0, [])
    cond = first_node('<y-if cond="user.ok # why\n"></y-if>').start_tag.attrs[0]
    assert int(cond.kind) == 1
    assert [tok(v) for v in cond.used_variables] == [("user", 12, 16, (1, 13))]
    assert [c.value.content for c in cond.comments] == [" why"]
    # `cond` means nothing on other tags.
    other = first_node('<div cond="user.ok"></div>').start_tag.attrs[0]
    assert int(other.kind) == 0


def test_loop_variable_read_as_its_own_iterable_is_a_context_variable():
    # The iterable reads `x` from the context, so the loop may not bind `x` again.
    message, where = error('<y-for each="x in x"></y-for>')
    assert message == (
        "Cannot define variable 'x' in tag '<y-for>' - variable name is already taken. Variable "
        "shadowing is not allowed, use a different name.")
    assert where == (13, 14)


def test_y_for_attribute_on_an_element():
    t = parse('<li y-for="row in rows" y-if="ok" y-title="row.name" lang="x">{{ row }}</li>')
    li = t.elements[0]._0
    assert names(li.introduced_variables) == ["row"]
    a_for, a_if, a_title, _ = li.start_tag.attrs
    assert names(a_for.used_variables) == ["rows"]
    assert names(a_if.used_variables) == ["ok"]
    # Loop variables are removed from the body and from non-control attributes.
    assert names(li.used_variables) == ["rows", "ok"]
    assert names(t.used_variables) == ["rows", "ok"]


def test_y_for_attribute_must_also_read_as_an_expression():
    message, _ = error('<li y-for="x in xs if x"></li>')
    assert message.startswith("Failed to parse expression: ")


# ---- the two loop forms read a clause alike ---------------------------------------------------


def _both_forms(clause):
    """The loop clause as `<y-for each>` and as a `y-for` attribute, with where the clause starts."""
    return [(f'<y-for each="{clause}">x</y-for>', 13), (f'<li y-for="{clause}">x</li>', 11)]


@pytest.mark.parametrize("clause, loop, used", [
    ("first, *rest in rows", ["first", "rest"], ["rows"]),
    ("*init, last in rows", ["init", "last"], ["rows"]),
    ("a, (b, *c) in rows", ["a", "b", "c"], ["rows"]),
    ("(head, *tail) in rows", ["head", "tail"], ["rows"]),
    ("x in xs for head, *tail in x", ["x", "head", "tail"], ["xs"]),
    ("head, *tail in rows for t in tail", ["head", "tail", "t"], ["rows"]),
    ("head, *tail in rows  # all", ["head", "tail"], ["rows"]),
    ("head, *tail in rows\n  for t in tail if t", ["head", "tail", "t"], ["rows"]),
    ("x in [t for h, *t in rows]", ["x"], ["rows"]),
])
def test_starred_targets_in_both_loop_forms(clause, loop, used):
    for source, _ in _both_forms(clause):
        node = first_node(source)
        assert names(node.introduced_variables) == loop, source
        assert names(node.start_tag.attrs[0].used_variables) == used, source


def test_a_filter_on_the_first_clause_stays_the_each_forms():
    # The attribute reads `x in xs if x` as a conditional expression without its `else`.
    assert names(first_node('<y-for each="h, *t in rows if t">x</y-for>').introduced_variables) == ["h", "t"]
    for clause in ("h, *t in rows if t", "x in xs if x"):
        message, where = error(f'<li y-for="{clause}">x</li>')
        assert message.startswith("Failed to parse expression: Parse error: "), message
        assert where == (11, 11 + len(clause))


_STARRED_REFUSALS = [
    # (clause, message after "Failed to parse 'each' attribute: ", the refused text or None for
    # the whole clause)
    ("*rest in rows", "SyntaxError: starred assignment target must be in a list or tuple", None),
    ("a, *b, *c in rows", "SyntaxError: multiple starred expressions in assignment", None),
    ("x in xs for a, *b, *c in x", "SyntaxError: multiple starred expressions in assignment", None),
    ("*(a, b), c in rows",
     "Validation Error: Unsupported target type in comprehension: Starred(value=Tuple(", None),
    ("first, *rest in (rows := load())",
     "SyntaxError: assignment expression cannot be used in a comprehension iterable expression",
     None),
    ("first, *rest in rows if (rest := 1)",
     "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'rest'",
     None),
    ("first, *context in rows", "Validation Error: Reserved name cannot be bound: 'context'",
     "context"),
    ("first, *\uff46ormat in rows", "Validation Error: Reserved name cannot be bound: 'format'",
     "\uff46ormat"),
    ("x in xs for h, *__debug__ in x",
     "Validation Error: Built-in constant cannot be bound: '__debug__'", "__debug__"),
]


@pytest.mark.parametrize("clause, message, refused", _STARRED_REFUSALS)
def test_starred_clauses_are_checked_whole_in_both_forms(clause, message, refused):
    for source, start in _both_forms(clause):
        got, where = error(source)
        assert got.startswith("Failed to parse 'each' attribute: " + message), (source, got)
        at = start + clause.encode().find(refused.encode()) if refused else start
        end = at + len((refused or clause).encode())
        assert where == (at, end), source


_UNBINDABLE_TARGET = ("Failed to parse 'each' attribute: Invalid expression type in loop "
                      "variable: expected variable name, tuple, or starred expression, but found: ")


@pytest.mark.parametrize("clause, kind", [
    ("user.name in users", "an attribute"),
    ("a.b.c in xs", "an attribute"),
    ("*a.b, c in rows", "an attribute"),
    ("x in xs for y.z in x", "an attribute"),
    ("row[0] in rows", "a subscript"),
    ("a, *b[0] in rows", "a subscript"),
    ("[a, b] in rows", "a list"),
    ("(a, [b]) in rows", "a list"),
    ("[*a] in rows", "a list"),
])
def test_a_target_that_binds_no_name_is_named_in_words_in_both_forms(clause, kind):
    for source, start in _both_forms(clause):
        got, where = error(source)
        assert got == _UNBINDABLE_TARGET + kind, source
        assert where == (start, start + len(clause.encode())), source


@pytest.mark.parametrize("clause, refused, message", [
    ("q in qs for context in xs", "context", "Reserved name cannot be bound: 'context'"),
    ("q in qs for x in xs for (a, source) in x", "source", "Reserved name cannot be bound: 'source'"),
    ("q in qs for \uff46ormat in xs", "\uff46ormat", "Reserved name cannot be bound: 'format'"),
    ("q in qs for __debug__ in xs", "__debug__", "Built-in constant cannot be bound: '__debug__'"),
    ("q in qs for a, *variable in xs", "variable", "Reserved name cannot be bound: 'variable'"),
    ("q in qs\n  for call in xs", "call", "Reserved name cannot be bound: 'call'"),
])
def test_reserved_names_in_later_clauses_are_refused_alike_in_both_forms(clause, refused, message):
    # The attribute is read as an expression first, whose generator binds the later targets
    # too; the refusal is the loop clause's, at the variable.
    places = []
    for source, start in _both_forms(clause):
        got, where = error(source)
        assert got == "Failed to parse 'each' attribute: Validation Error: " + message, source
        places.append((where[0] - start, where[1] - start))
    at = clause.encode().find(refused.encode())
    assert places == [(at, at + len(refused.encode()))] * 2


_NEW_LETTER = "\u0870"  # Unicode 14.0: CPython 3.10 reads no name that holds it
_UNREADABLE = "SyntaxError: invalid non-printable character U+0870"


@pytest.mark.parametrize("source", [
    "{{ lambda %s: 0 }}", "{{ [1 for %s in y] }}", "{{ f(%s=1) }}", "{{ [1 for a, *%s in y] }}",
    '<y-if cond="lambda *%s: 1">x</y-if>', '<p y-x="{k: 1 for k, %s in y}">x</p>',
    '<p #y-key="f(k, %s=1)">x</p>', '<y-for each="x in xs if (lambda %s: x)()">x</y-for>',
    '<y-for each="x in [q for %s in xs]">x</y-for>',
])
def test_names_the_oldest_python_cannot_read_are_refused_where_they_bind(source):
    with pytest.raises(SyntaxError, match=re.escape(_UNREADABLE)):
        parse(source % _NEW_LETTER)


@pytest.mark.parametrize("clause", [
    "%s in xs", "a, %s in xs", "x in xs for %s in x", "first, *%s in rows",
    "x in xs for (a, (b, %s)) in x",
])
def test_loop_variables_the_oldest_python_cannot_read_are_refused_at_the_variable(clause):
    text = clause % _NEW_LETTER
    for source, start in _both_forms(text):
        got, where = error(source)
        assert got == "Failed to parse 'each' attribute: " + _UNREADABLE, source
        at = start + text.encode().find(_NEW_LETTER.encode())
        assert where == (at, at + len(_NEW_LETTER.encode())), source


def test_names_the_oldest_python_cannot_read_are_read_as_strings():
    # Only read, a name becomes a string of the rewritten text, which every Python compiles.
    for source in ("{{ %s }}", '<y-if cond="%s.x">y</y-if>', '<p y-x="f(%s)">y</p>',
                   '<y-for each="x in %s">x</y-for>', '<li y-for="x in xs if %s">x</li>'):
        if "if %s" in source:
            source = '<y-for each="x in xs if %s">x</y-for>'
        assert _NEW_LETTER in names(parse(source % _NEW_LETTER).used_variables), source
    # A letter whose NFKC form Unicode 13.0 has is read so: `ꟲ` is `C`.
    assert names(first_node('<y-for each="\ua7f2 in xs">x</y-for>').introduced_variables) == ["\ua7f2"]


def test_used_variable_order_body_first():
    t = parse('<y-for each="x in xs">{{ x }}{{ y }}</y-for>')
    assert names(t.elements[0]._0.used_variables) == ["y", "xs"]
    assert names(t.used_variables) == ["y", "xs"]


def test_body_read_in_compatibility_form_counts_as_the_loop_variable():
    # Full-width "ｘ" normalises to "x".
    t = parse('<y-for each="x in xs">{{ \uff58 }}</y-for>')
    assert names(t.used_variables) == ["xs"]


# ---- <y-fill> data bindings ----------------------------------------------------------------------


def fill(attrs, body=""):
    t = parse(f"<y-Card><y-fill {attrs}>{body}</y-fill></y-Card>")
    return t, t.elements[0]._0.body.elements[0]._0


def test_whole_record_binding():
    t, node = fill('name="x" data="row"', "{{ row }}{{ other }}")
    data = node.start_tag.attrs[1]
    p = data.fill_data_pattern
    assert tok(p.token) == ("row", 31, 34, (1, 32))
    assert tok(p.whole) == ("row", 31, 34, (1, 32))
    assert (p.fields, p.rest) == ([], None)
    assert names(node.introduced_variables) == ["row"]
    assert names(t.used_variables) == ["other"]


def test_destructuring_binding():
    _, node = fill('data="{ a, b as c, **rest }" name="x"')
    p = node.start_tag.attrs[0].fill_data_pattern
    assert [(tok(f.source), tok(f.target)) for f in p.fields] == [
        (("a", 24, 25, (1, 25)), ("a", 24, 25, (1, 25))),
        (("b", 27, 28, (1, 28)), ("c", 32, 33, (1, 33))),
    ]
    assert tok(p.rest) == ("rest", 37, 41, (1, 38))
    assert p.whole is None
    assert names(node.introduced_variables) == ["a", "c", "rest"]


def test_multiline_binding_positions():
    _, node = fill('data="{\n  a,\n  b as c }" name="x"')
    p = node.start_tag.attrs[0].fill_data_pattern
    assert [tok(f.target) for f in p.fields] == [("a", 26, 27, (2, 3)), ("c", 36, 37, (3, 8))]


@pytest.mark.parametrize(
    "attrs, introduced",
    [
        ('name="x" fallback="fb" data="{ a }"', ["fb", "a"]),
        ('name="x" data="{ a }" fallback="fb"', ["a", "fb"]),
        ('data="{ a }" fallback="fb" y-bind="b"', []),
        ('y-bind="b" data="{ a }" fallback="fb"', ["a", "fb"]),
        ('name="x" data="b"', ["b"]),
        ('name="x" data', []),
    ],
)
def test_fill_introduced_variables(attrs, introduced):
    _, node = fill(attrs)
    assert names(node.introduced_variables) == introduced


@pytest.mark.parametrize(
    "data, message, where",
    [
        ("{ **rest, a }",
         "The '**rest' binding must be the last item in a <y-fill> data binding.", (4, 8)),
        ("{ a, a as b }",
         "Cannot read slot-data field 'a' more than once in a <y-fill> data binding.", (5, 6)),
        ("{ a as x, b as x }",
         "Cannot define variable 'x' more than once in a <y-fill> data binding.", (15, 16)),
        ("{ a, **a }",
         "Cannot define variable 'a' more than once in a <y-fill> data binding.", (7, 8)),
        ("{ class }",
         '<y-fill> data bindings require valid Python identifiers, got "class".', (2, 7)),
        ("True", '<y-fill> data bindings require valid Python identifiers, got "True".', (0, 4)),
        ("{ a, b",
         "Invalid <y-fill> data binding. Use a variable name or one-level destructuring such as "
         "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.", (0, 6)),
    ],
)
@pytest.mark.parametrize("lang", [None, "php"])
def test_fill_data_errors(data, message, where, lang):
    src = f'<y-Card><y-fill data="{data}"></y-fill></y-Card>'
    base = src.index('data="') + 6  # spans relative to the value
    assert error(src, lang=lang) == (message, (base + where[0], base + where[1]))


def test_fill_body_variables_exclude_the_binding():
    t, node = fill('data="{ a as b }" name="x"', "{{ b }}{{ a }}")
    assert names(node.used_variables) == ["a"]
    assert names(t.used_variables) == ["a"]


def test_fallback_text_is_kept_as_written():
    # The fallback name is not checked here; generated code quotes it safely.
    _, node = fill("name=\"n\" fallback='x\", y'")
    assert names(node.introduced_variables) == ['x", y']


# ---- slots ------------------------------------------------------------------------------------


def test_static_slots():
    t = parse('<y-slot/><y-slot name="head" required/><y-slot y-name="n"/>'
              '<y-slot name="a" y-required="r"/><div><y-slot name="deep"></y-slot></div>')
    assert [(s.token.content, s.required) for s in t.slots] == [
        ("default", False), ("head", True), ("a", None), ("deep", False)]
    assert tok(t.slots[0].token) == ("default", 0, 9, (1, 1))


def test_raw_block_start_tag_attributes():
    # The raw start tag's attributes are built, then refused: y-raw takes none.
    message, where = error('<y-raw y-if="ok">{{ x }}</y-raw>')
    assert message == (
        "Tag '<y-raw>' can only have the following attributes: ''. Found invalid attributes: y-if.")
    assert where == (0, 17)
