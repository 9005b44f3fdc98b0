"""Tag rules, control-flow chains, slots and fills, scopes and casing through parse_template."""

import pytest

from velto_core._rust import template_parser as tp

R = tp.TagRules


def parse(source, rules=None):
    return tp.parse_template(source, user_rules=rules)


def failure(source, rules=None):
    """(message, (start_index, end_index)) of a refused template, checking the exception."""
    with pytest.raises(SyntaxError) as info:
        parse(source, rules)
    exc = info.value
    d = exc.diagnostic
    assert type(exc) is SyntaxError and d.code == "velto.parse.syntax"
    assert str(exc) == d.message
    message = d.message.rsplit("\n", 1)[-1].split(" = ", 1)[1]
    return message, (d.start_index, d.end_index)


def span_of(source, at, nth=0):
    start = -1
    for _ in range(nth + 1):
        start = source.index(at, start + 1)
    return (start, start + len(at))


def check(source, at, message, rules=None, nth=0):
    assert failure(source, rules) == (message, span_of(source, at, nth))


def nodes(template):
    return [e._0 for e in template.elements if isinstance(e._0, tp.Node)]


def outline(template):
    """The root nodes' names and the template's context variables."""
    return [n.name for n in nodes(template)], [v.content for v in template.used_variables]


def all_nodes(elements):
    for e in elements:
        if isinstance(e._0, tp.Node):
            yield e._0
            if isinstance(e._0, tp.Node.WithBody):
                yield from all_nodes(e._0.body.elements)


def fill_names(template):
    """The slot each `<y-fill>` names (its `name` or `y-name` value), in source order."""
    return [a.inner_value.content for n in all_nodes(template.elements) if n.name == "y-fill"
            for a in n.start_tag.attrs if a.key.content in ("name", "y-name")]


# ---- tag rules ------------------------------------------------------------------------------

TAG_RULE_FAILURES = [
    ('<y-else x="1"></y-else>', '<y-else x="1">',
     "Tag '<y-else>' can only have the following attributes: ''. Found invalid attributes: x."),
    ('<y-for each="x in xs"></y-for><y-empty foo="x"></y-empty>', '<y-empty foo="x">',
     "Tag '<y-empty>' can only have the following attributes: ''. Found invalid attributes: foo."),
    ('<y-raw lang="x">{{ a }}</y-raw>', '<y-raw lang="x">',
     "Tag '<y-raw>' can only have the following attributes: ''. Found invalid attributes: lang."),
    ("<y-if></y-if>", "<y-if>", "Tag '<y-if>' must have a 'cond' attribute."),
    ("<y-C><y-fill></y-fill></y-C>", "<y-fill>",
     "Tag '<y-fill>' must have one of the following attributes: 'name', 'y-name', 'y-bind'."),
    ('<y-C><y-fill name="a" y-name="b"/></y-C>', '<y-fill name="a" y-name="b"/>',
     "Tag '<y-fill>' must have only one of the attributes: name, y-name, but found multiple: "
     "name, y-name."),
    ('<y-C><y-fill name="a" data="x" data="y"/></y-C>', '<y-fill name="a" data="x" data="y"/>',
     "Tag '<y-fill>' must have only one of the attributes: data, but found multiple: data, data."),
    ('<y-C><y-fill name="a" data="d" data2="e"/></y-C>', '<y-fill name="a" data="d" data2="e"/>',
     "Tag '<y-fill>' can only have the following attributes: 'name', 'y-name', 'data', "
     "'fallback'. Found invalid attributes: data2."),
    ("<y-component></y-component>", "<y-component>",
     "Tag '<y-component>' must have one of the following attributes: 'is', 'y-is', 'y-bind'."),
    ('<y-component IS="card"></y-component>', '<y-component IS="card">',
     "Tag '<y-component>' must have one of the following attributes: 'is', 'y-is', 'y-bind'."),
    ("<y-ELEMENT></y-ELEMENT>", "<y-ELEMENT>",
     "Tag '<y-ELEMENT>' must have one of the following attributes: 'is', 'y-is', 'y-bind'."),
]


@pytest.mark.parametrize("source, at, message", TAG_RULE_FAILURES)
def test_builtin_rule_failures(source, at, message):
    check(source, at, message)


@pytest.mark.parametrize(
    "source, roots, used",
    [
        ("<y-slot anything=\"1\" other></y-slot>", ["y-slot"], []),
        ('<y-C><y-fill name="a" y-bind="extra"/></y-C>', ["y-C"], ["extra"]),
        ('<y-component y-bind="props"></y-component>', ["y-component"], ["props"]),
        ('<y-element IS="div"></y-element>', ["y-element"], []),
        ('<y-element y-IS="tag"></y-element>', ["y-element"], ["tag"]),
        ('<y-ELEMENT is="p" x-on:click="go()"></y-ELEMENT>', ["y-ELEMENT"], []),
        ('<y-if cond="a"></y-if><y-elif cond="b"></y-elif><y-elif cond="c"></y-elif><y-else></y-else>',
         ["y-if", "y-elif", "y-elif", "y-else"], ["a", "b", "c"]),
        ('<y-component is="card"><y-fill name="footer"/></y-component>', ["y-component"], []),
        ('<div #y-key="k"></div>', ["div"], ["k"]),
        ("<y-MyCard #y-ignore></y-MyCard>", ["y-MyCard"], []),
        ('<y-MyCard $y-props="{ a: 1 }"></y-MyCard>', ["y-MyCard"], []),  # passed on unparsed
        ('<y-component is="x" y-$y-props="{ a: 1 }"></y-component>', ["y-component"], ["a"]),
    ],
)
def test_accepted(source, roots, used):
    assert outline(parse(source)) == (roots, used)


USER_RULE_CASES = [
    # (rules, source, at, message or None when accepted)
    ({"my-tag": R(allowed_attrs=[["id"]])}, '<My-Tag id="a" class="b"></My-Tag>',
     '<My-Tag id="a" class="b">',
     "Tag '<My-Tag>' can only have the following attributes: 'id'. Found invalid attributes: class."),
    ({"My-Tag": R(allowed_attrs=[["id"]])}, '<My-Tag id="a" class="b"></My-Tag>', None, None),
    ({"y-if": R(allowed_attrs=[], required_attrs=[["x"]])}, '<y-if cond="x"></y-if>', None, None),
    ({"y-mycard": R(allowed_attrs=[["title"]])},
     '<y-MyCard title="t" @click="go()" x-on:click="go()" $y-props="{ a: 1 }"></y-MyCard>',
     None, None),
    ({"my-card": R(allowed_attrs=[["title"]])}, '<my-card @click="go()"></my-card>',
     '<my-card @click="go()">',
     "Tag '<my-card>' can only have the following attributes: 'title'. Found invalid attributes: "
     "@click."),
    ({"my-tag": R(allowed_attrs=[])}, '<my-tag a b a></my-tag>', '<my-tag a b a>',
     "Tag '<my-tag>' can only have the following attributes: ''. Found invalid attributes: a, b, a."),
    ({"my-tag": R(required_attrs=[["id"]])}, "<my-tag></my-tag>", "<my-tag>",
     "Tag '<my-tag>' must have a 'id' attribute."),
    ({"my-tag": R(required_attrs=[["id"], []])}, '<my-tag id="1"></my-tag>', '<my-tag id="1">',
     "Tag '<my-tag>' must have one of the following attributes: ''."),
    ({"my-tag": R(required_attrs=[["id", "y-id"]])}, '<my-tag y-bind="p"></my-tag>', None, None),
    ({"my-tag": R(required_attrs=[["id", "y-id"]])}, '<my-tag y-id="v"></my-tag>', None, None),
    ({"my-tag": R(allowed_attrs=[["id", "y-id"]])}, '<my-tag id="a" y-id="b"></my-tag>',
     '<my-tag id="a" y-id="b">',
     "Tag '<my-tag>' must have only one of the attributes: id, y-id, but found multiple: id, y-id."),
    ({"my-tag": R(allowed_attrs=[["id"]])}, '<my-tag id="a" #y-key="k" y-bind="b"/>', None, None),
]


@pytest.mark.parametrize("rules, source, at, message", USER_RULE_CASES)
def test_user_rules(rules, source, at, message):
    if message is None:
        parse(source, rules)
    else:
        check(source, at, message, rules)


def test_user_rules_with_the_docstring_example():
    rules = R([["id", "y-id"]], [["id", "y-id"]], ["default"], ["default"], {})
    (tag,) = nodes(parse('<my-tag id="test">content</my-tag>', {"my-tag": rules}))
    assert tag.name == "my-tag"
    assert [(a.key.content, a.inner_value.content) for a in tag.start_tag.attrs] == [("id", "test")]
    assert [e._0.token.content for e in tag.body.elements] == ["content"]


def test_a_failed_parse_leaves_the_rules_usable():
    rules = {"my-tag": R(required_attrs=[["id"]])}
    failure("<my-tag></my-tag>", rules)
    parse('<my-tag id="x"></my-tag>', rules)
    assert rules["my-tag"].required_attrs == [["id"]]


# ---- client directives and meta attributes ----------------------------------------------

DIRECTIVE_FAILURES = [
    ('<div $y-props="{ a: 1 }"></div>', '$y-props="{ a: 1 }"',
     "'$y-props' is not supported on '<div>' (line 1, column 6). It is a client props directive "
     "and belongs on a Velto component tag, including '<y-component>'."),
    ('<y-element is="div" $y-props="{ a: 1 }"></y-element>', '$y-props="{ a: 1 }"',
     "'$y-props' is not supported on '<y-element>' (line 1, column 21). It is a client props "
     "directive and belongs on a Velto component tag, including '<y-component>'."),
    ('<div\n  y-$y-props="p"></div>', 'y-$y-props="p"',
     "'y-$y-props' is not supported on '<div>' (line 2, column 3). It is a client props "
     "directive and belongs on a Velto component tag, including '<y-component>'."),
    ('<y-component is="x" $Y-props="{ }"></y-component>', '$Y-props="{ }"',
     "Velto client directive names are lowercase. Write '$y-props' or 'y-$y-props' instead of "
     "'$Y-props'."),
    ('<div Y-$y-props="{ }"></div>', 'Y-$y-props="{ }"',
     "Velto client directive names are lowercase. Write '$y-props' or 'y-$y-props' instead of "
     "'Y-$y-props'."),
    ('<y-component is="x" $y-props="  "></y-component>', '$y-props="  "',
     "'$y-props' must have a non-empty client expression value, e.g. "
     "$y-props=\"{ theme: currentTheme }\"."),
    ('<y-if cond="x" #y-key="k"></y-if>', '#y-key="k"',
     "'#y-key' is not supported on '<y-if>' (line 1, column 16). It belongs on a plain HTML "
     "element (the morph pairing key) or on a component tag (the key of the child instance)."),
    ("<y-slot #y-ignore></y-slot>", "#y-ignore",
     "'#y-ignore' is not supported on '<y-slot>' (line 1, column 9). It belongs on a plain HTML "
     "element (the ignored subtree) or on a component tag (the ignored component range)."),
    ('<y-raw #y-key="k">a</y-raw>', '#y-key="k"',
     "'#y-key' is not supported on '<y-raw>' (line 1, column 8). It belongs on a plain HTML "
     "element (the morph pairing key) or on a component tag (the key of the child instance)."),
]


@pytest.mark.parametrize("source, at, message", DIRECTIVE_FAILURES)
def test_directive_and_meta_failures(source, at, message):
    check(source, at, message)


def test_directives_are_checked_before_the_tag_rule():
    # Both the client directive and the rule are broken: the directive is reported.
    check('<y-if $Y-props="x"></y-if>', '$Y-props="x"',
          "Velto client directive names are lowercase. Write '$y-props' or 'y-$y-props' instead "
          "of '$Y-props'.")


# ---- per-node validation ----------------------------------------------------------------

NODE_FAILURES = [
    ('<y-fill name="a"/>', '<y-fill name="a"/>',
     "Tag '<y-fill>' must be inside a component tag (e.g., '<y-component>' or '<y-MyComp>')."),
    ('<div><y-fill name="a"/></div>', '<y-fill name="a"/>',
     "Tag '<y-fill>' cannot be inside '<div>'. It must be inside a component tag (e.g., "
     "'<y-component>' or '<y-MyComp>')."),
    ('<y-Card><y-slot><y-fill name="a"/></y-slot></y-Card>', '<y-fill name="a"/>',
     "Tag '<y-fill>' cannot be inside '<y-slot>'. It must be inside a component tag (e.g., "
     "'<y-component>' or '<y-MyComp>')."),
    ('<y-if cond="c"><y-fill name="a"/></y-if>', '<y-fill name="a"/>',
     "Tag '<y-fill>' must be inside a component tag (e.g., '<y-component>' or '<y-MyComp>')."),
    ('<div title="a" TITLE="b"></div>', 'TITLE="b"',
     "Duplicate attribute 'TITLE' found. Each attribute name can only appear once (except "
     "'y-bind')."),
    ('<y-Card title="a" title="b"></y-Card>', 'title="b"',
     "Duplicate attribute 'title' found. Each attribute name can only appear once (except "
     "'y-bind')."),
    ('<div y-if="a" y-else></div>', "y-else",
     "Cannot have both 'y-if' and 'y-else' attributes on the same tag. Only one control flow "
     "attribute from the group [y-if, y-elif, y-else] is allowed."),
    ('<y-for each="x in xs"></y-for><li y-empty y-for="x in xs"></li>', 'y-for="x in xs"',
     "Cannot have both 'y-empty' and 'y-for' attributes on the same tag. Only one control flow "
     "attribute from the group [y-for, y-empty] is allowed."),
    ('<li y-if="ok" y-empty></li>', "y-empty",
     "Cannot have 'y-if' together with 'y-empty'. 'y-if' has higher priority and will wrap the "
     "content before 'y-empty'."),
    ('<div title="a" y-title="b"></div>', 'y-title="b"',
     "Attributes 'title' and 'y-title' provide the same logical attribute 'title'. Choose one "
     "explicit spelling; use 'y-bind' for values supplied dynamically."),
    ('<div Title="a" y-TITLE="b"></div>', 'y-TITLE="b"',
     "Attributes 'Title' and 'y-TITLE' provide the same logical attribute 'title'. Choose one "
     "explicit spelling; use 'y-bind' for values supplied dynamically."),
    ('<y-Card class="a" y-class="b"></y-Card>', 'y-class="b"',
     "Attributes 'class' and 'y-class' provide the same logical attribute 'class'. Choose one "
     "explicit spelling; use 'y-bind' for values supplied dynamically."),
    ('<div @click="a()" y-@click="b()"></div>', 'y-@click="b()"',
     "Attributes '@click' and 'y-@click' provide the same logical attribute '@click'. Choose one "
     "explicit spelling; use 'y-bind' for values supplied dynamically."),
    ('<y-element is=""></y-element>', 'is=""',
     "Tag '<y-element>' static 'is' must have a non-empty value."),
    ('<y-element IS></y-element>', "IS", "Tag '<y-element>' static 'is' must have a non-empty value."),
    ('<y-slot name=" "></y-slot>', 'name=" "',
     "Tag '<y-slot>' static 'name' must have a non-empty value."),
    ("<y-C><y-fill name></y-fill></y-C>", "name",
     "Tag '<y-fill>' static 'name' must have a non-empty value."),
    ('<y-Card y-bind="<>x</>"></y-Card>', 'y-bind="<>x</>"',
     "'y-bind' must be an expression that resolves to a mapping; template values are not "
     "allowed."),
    ('<y-slot y-name="<>a</>"></y-slot>', 'y-name="<>a</>"',
     "'y-name' on '<y-slot>' must be an expression; template values are not allowed."),
    ('<y-slot y-required="<>a</>"></y-slot>', 'y-required="<>a</>"',
     "'y-required' on '<y-slot>' must be an expression; template values are not allowed."),
    ('<y-element y-IS="<>a</>"></y-element>', 'y-IS="<>a</>"',
     "'y-IS' on '<y-element>' must be an expression; template values are not allowed."),
    ("<div y-hidden></div>", "y-hidden",
     "Dynamic attribute 'y-hidden' must have a non-empty value. Write 'hidden' for a static "
     "boolean attribute, or give it an expression: y-hidden=\"...\"."),
    ("<div y-if></div>", "y-if", "'y-if' attribute must have a non-empty value."),
    ("<y-Card y-bind></y-Card>", "y-bind", "'y-bind' attribute must have a non-empty value."),
    ("<div y-for></div>", "y-for", "'y-for' attribute must have a non-empty value."),
    ('<y-if cond="a">A</y-if>{{ x }}<y-else>B</y-else>', "<y-else>",
     "Tag '<y-else>' must follow one of: <y-if>, <y-elif>. Found other content in between."),
    ('<y-if cond="a">A</y-if>text<y-else>B</y-else>', "<y-else>",
     "Tag '<y-else>' must follow one of: <y-if>, <y-elif>. Found other content in between."),
    ('<y-if cond="a">A</y-if><!-- c --><y-else>B</y-else>', "<y-else>",
     "Tag '<y-else>' must follow one of: <y-if>, <y-elif>. Found other content in between."),
    ("<div></div><y-empty></y-empty>", "<y-empty>",
     "Tag '<y-empty>' must follow one of: <y-for>. Found '<div>' instead."),
    ('<y-if cond="a"></y-if><y-empty></y-empty>', "<y-empty>",
     "Tag '<y-empty>' must follow one of: <y-for>. Found '<y-if>' instead."),
    ('<y-for each="x in xs"></y-for><p y-elif="b"></p>', '<p y-elif="b">',
     "Tag '<y-elif>' must follow one of: <y-if>, <y-elif>. Found '<y-for>' instead."),
    ('<y-C><y-fill name="a"/><div/></y-C>', "<div/>",
     "Tag '<div>' cannot follow '<y-fill>' here. '<y-fill>' (and control flow) tags must be "
     "grouped together, not mixed with other tags."),
    ('<y-C><div/><y-fill name="a"/></y-C>', '<y-fill name="a"/>',
     "Tag '<y-fill>' cannot follow '<div>' here. '<y-fill>' (and control flow) tags must be "
     "grouped together, not mixed with other tags."),
    ('<y-C><y-fill name="a"/><y-if cond="c"><p/></y-if></y-C>', '<y-if cond="c">',
     "Control flow tag '<y-if>' is a sibling of '<y-fill>' but contains non-fill content. When "
     "mixed with '<y-fill>' tags, control flow tags must contain only '<y-fill>' or other control "
     "flow tags."),
    ('<y-C><y-if cond="c"><p/></y-if><y-fill name="a"/></y-C>', '<y-if cond="c">',
     "Control flow tag '<y-if>' is a sibling of '<y-fill>' but contains non-fill content. When "
     "mixed with '<y-fill>' tags, control flow tags must contain only '<y-fill>' or other control "
     "flow tags."),
]


@pytest.mark.parametrize("case", NODE_FAILURES, ids=lambda c: c[0])
def test_node_failures(case):
    source, at, message, *nth = case
    check(source, at, message, nth=nth[0] if nth else 0)


def test_chain_without_predecessor_lists_both_names():
    message, where = failure("<y-else>x</y-else>")
    assert where == (0, 8)
    assert message in (
        "Tag '<y-else>' must follow one of: <y-if>, <y-elif>. No previous tag found.",
        "Tag '<y-else>' must follow one of: <y-elif>, <y-if>. No previous tag found.",
    )


@pytest.mark.parametrize(
    "source, roots, used",
    [
        ('<y-Card title="a" TITLE="b"></y-Card>', ["y-Card"], []),
        ('<div y-bind="a" y-bind="b"></div>', ["div"], ["a", "b"]),
        ('<div class="a" y-class="b" style="c" y-STYLE="d"></div>', ["div"], ["b", "d"]),
        ('<y-Card @click="a()" y-@click="b()"></y-Card>', ["y-Card"], ["b"]),
        ('<y-Card $y-props="a" y-$y-props="b"></y-Card>', ["y-Card"], ["b"]),
        ('<y-if cond="a">A</y-if> {# note #}\n  <y-else>B</y-else>', ["y-if", "y-else"], ["a"]),
        ('<p y-if="a"></p><p y-else></p>', ["p", "p"], ["a"]),
        ('<y-if cond="a"></y-if><li y-elif="b" y-for="i in xs"></li><y-else></y-else>',
         ["y-if", "li", "y-else"], ["a", "b", "xs"]),
        ('<y-for each="x in xs"></y-for>\n<y-empty></y-empty>', ["y-for", "y-empty"], ["xs"]),
        ('<y-C>\n  <y-fill name="a"/>\n  <y-if cond="c"><y-fill name="b"/></y-if>\n</y-C>', ["y-C"],
         ["c"]),
        ('<div></div><p></p>', ["div", "p"], []),
    ],
)
def test_node_accepted(source, roots, used):
    assert outline(parse(source)) == (roots, used)


def test_contains_fills_is_set_on_nodes_holding_fills():
    t = parse('<y-C><y-if cond="c"><y-fill name="a"/></y-if></y-C><div><p></p></div>')
    card, div = nodes(t)
    assert card.contains_fills is True
    assert div.contains_fills is False
    (branch,) = nodes(card.body)
    assert branch.contains_fills is True


def test_errors_in_nested_templates_are_at_absolute_positions():
    source = '<div y-title="<>\n <y-if></y-if></>"></div>'
    message, where = failure(source)
    assert message == "Tag '<y-if>' must have a 'cond' attribute."
    assert where == span_of(source, "<y-if>")
    with pytest.raises(SyntaxError) as info:
        parse(source)
    d = info.value.diagnostic
    assert (d.start_line, d.start_column, d.end_line, d.end_column) == (2, 2, 2, 8)


def test_positions_after_crlf():
    with pytest.raises(SyntaxError) as info:
        parse("<div>\r\n  <y-if></y-if></div>")
    d = info.value.diagnostic
    assert (d.start_index, d.end_index, d.start_line, d.start_column) == (9, 15, 2, 3)


# ---- static slots -----------------------------------------------------------------------

@pytest.mark.parametrize("source", ['<y-slot name="a" y-name="b"/>', '<y-slot y-name="b" name="a"/>'])
def test_slot_with_name_and_y_name_is_refused(source):
    # `name` and `y-name` spell the same logical attribute, which the attribute pass refuses
    # before any slot is recorded.
    first, second = ("name", "y-name") if source.index("name=") < source.index("y-name") else (
        "y-name", "name")
    message, where = failure(source)
    assert message == (
        f"Attributes '{first}' and '{second}' provide the same logical attribute 'name'. Choose "
        "one explicit spelling; use 'y-bind' for values supplied dynamically."
    )
    at = '"b"' if second == "y-name" else '"a"'
    assert where[1] == source.index(at) + 3


@pytest.mark.parametrize(
    "source, slots",
    [
        ("<y-slot/>", [("default", False, (0, 9))]),
        ('<y-slot name="head" required/>', [("head", True, (14, 18))]),
        ('<y-slot name="head" y-required="r"/>', [("head", None, (14, 18))]),
        ('<y-slot y-name="n"/>', []),
        ('<y-slot y-bind="b" name="a"/>', [("a", None, (25, 26))]),
        ('<y-slot y-bind="b" name="a" required/>', [("a", True, (25, 26))]),
        ('<y-slot name="a" required y-bind="b"/>', []),
        ('<div><y-slot name="a"/></div><y-slot name="b"></y-slot>',
         [("a", False, (19, 20)), ("b", False, (43, 44))]),
    ],
)
def test_static_slots(source, slots):
    t = parse(source)
    got = [(s.token.content, s.required, (s.token.start_index, s.token.end_index)) for s in t.slots]
    assert got == slots


# ---- casing -----------------------------------------------------------------------------

CASING = [
    ("<Y-Card>...</Y-Card>", "Y-Card",
     "Velto component tag prefixes are lowercase. Write '<y-Card>' instead of '<Y-Card>'.", 0),
    ("<y-Card>...</Y-Card>", "Y-Card",
     "Velto component tag prefixes are lowercase. Write '</y-Card>' instead of '</Y-Card>'.", 0),
    ('<y-For each="x in xs"></y-For>', "y-For",
     "Reserved Velto structural tags are lowercase. Write '<y-for>' instead of '<y-For>'.", 0),
    ('<y-for each="x in xs"></y-FOR>', "y-FOR",
     "Reserved Velto structural tags are lowercase. Write '</y-for>' instead of '</y-FOR>'.", 0),
    ('<Y-IF cond="x"></Y-IF>', "Y-IF",
     "Velto component tag prefixes are lowercase. Write '<y-IF>' instead of '<Y-IF>'.", 0),
    ('<y-IF cond="x"></y-IF>', "y-IF",
     "Reserved Velto structural tags are lowercase. Write '<y-if>' instead of '<y-IF>'.", 0),
    ("<Y-Card/>", "Y-Card",
     "Velto component tag prefixes are lowercase. Write '<y-Card>' instead of '<Y-Card>'.", 0),
]


@pytest.mark.parametrize("source, at, message, nth", CASING)
def test_casing(source, at, message, nth):
    check(source, at, message, nth=nth)


@pytest.mark.parametrize(
    "source, name",
    [("<DIV></DIV>", "DIV"), ("<y-MyCard></y-MyCard>", "y-MyCard"),
     ('<y-ELEMENT is="p"></y-ELEMENT>', "y-ELEMENT"), ("<BR>", "BR")],
)
def test_casing_accepted(source, name):
    # Names keep the case they were written in.
    assert outline(parse(source)) == ([name], [])


# ---- slots and fills --------------------------------------------------------------------

SLOT_FAILURES = [
    (None, '<y-C><y-fill name="a"/><y-fill name="a"/></y-C>', '<y-fill name="a"/>',
     "Duplicate <y-fill> with name='a' found. Each fill name can only appear once.", 1),
    (None, '<y-element is="div"><y-fill name="footer"/></y-element>', '<y-fill name="footer"/>',
     "Tag '<y-element>' does not allow a slot named 'footer'.", 0),
    ({"y-c": R(allowed_slots=["b"])}, '<y-C><y-fill y-bind="attrs" name="a"/></y-C>',
     '<y-fill y-bind="attrs" name="a"/>', "Tag '<y-C>' does not allow a slot named 'a'.", 0),
    ({"y-c": R(allowed_slots=[])}, "<y-C>content</y-C>", "<y-C>",
     "Tag '<y-C>' does not allow a 'default' slot, but body content was provided.", 0),
    ({"y-c": R(required_slots=["default"])}, "<y-C>  \n </y-C>", "<y-C>",
     "Tag '<y-C>' requires 1 slot(s), but only 0 <y-fill> tag(s) were provided.", 0),
    ({"y-c": R(required_slots=["default"])}, "<y-C/>", "<y-C/>",
     "Tag '<y-C>' requires 1 slot(s), but only 0 <y-fill> tag(s) were provided.", 0),
    ({"y-c": R(required_slots=["header"])}, "<y-C>body</y-C>", "<y-C>",
     "Tag '<y-C>' must have a slot named 'header'.", 0),
    ({"y-c": R(required_slots=["a", "b"])}, '<y-C><y-fill name="a"/><y-fill name="c"/></y-C>',
     "<y-C>", "Tag '<y-C>' must have a slot named 'b'.", 0),
    ({"y-c": R(required_slots=["a", "b"])}, '<y-C><y-fill y-name="n"/></y-C>', "<y-C>",
     "Tag '<y-C>' requires 2 slot(s), but only 1 <y-fill> tag(s) were provided.", 0),
    ({"y-c": R(allowed_slots=["a", "b"])},
     '<y-C><y-fill name="a"/><y-fill y-name="n"/><y-fill y-name="m"/></y-C>', "<y-C>",
     "Tag '<y-C>' allows 2 slot(s), but 1 are statically filled and there are 2 additional "
     "dynamic fill(s) outside control flow. The dynamic fill(s) will either duplicate an "
     "existing slot or use a non-allowed name.", 0),
    ({"y-c": R(slot_data_fields={"a": ["x", "y"]})},
     '<y-C><y-fill name="a" data="{ x, z }"></y-fill></y-C>', "z",
     "Slot 'a' on tag '<y-C>' does not expose a slot-data field named 'z'. Available fields: x, y.",
     0),
    ({"y-c": R(slot_data_fields={"a": []})},
     '<y-C><y-fill name="a" data="{ z as w }"></y-fill></y-C>', "z",
     "Slot 'a' on tag '<y-C>' does not expose a slot-data field named 'z'. This slot's declared "
     "data shape has no fields.", 0),
    ({"y-card": R(required_slots=["x"])}, "<y-CARD></y-CARD>", "<y-CARD>",
     "Tag '<y-CARD>' requires 1 slot(s), but only 0 <y-fill> tag(s) were provided.", 0),
    (None, '<y-C>a<y-fill name="x"/></y-C>', "a",
     "Text cannot appear next to '<y-fill>' tags. When a component body contains '<y-fill>' tags, "
     "all other content must be inside the fills (whitespace-only text is allowed for "
     "formatting).", 0),
    (None, '<y-C>{{ a }}<y-fill name="x"/></y-C>', "{{ a }}",
     "Expression cannot appear next to '<y-fill>' tags. When a component body contains "
     "'<y-fill>' tags, all other content must be inside the fills.", 0),
    (None, '<y-C><y-if cond="c"><y-fill name="x"/>b</y-if></y-C>', "b",
     "Text cannot appear next to '<y-fill>' tags. When a component body contains '<y-fill>' tags, "
     "all other content must be inside the fills (whitespace-only text is allowed for "
     "formatting).", 0),
]


@pytest.mark.parametrize("rules, source, at, message, nth", SLOT_FAILURES, ids=lambda c: str(c)[:40])
def test_slot_failures(rules, source, at, message, nth):
    check(source, at, message, rules, nth)


@pytest.mark.parametrize(
    "rules, source, fills",
    [
        (None, '<y-C><y-if cond="c"><y-fill name="a"/></y-if><y-else><y-fill name="a"/></y-else></y-C>',
         ["a", "a"]),
        (None, '<y-C><y-fill name="a"/><y-if cond="c"><y-fill name="a"/></y-if></y-C>', ["a", "a"]),
        ({"y-c": R(allowed_slots=["b"])}, '<y-C><y-fill name="a" y-bind="attrs"/></y-C>', ["a"]),
        ({"y-c": R(required_slots=["default"])}, "<y-C>text</y-C>", []),
        ({"y-c": R(required_slots=["a", "b"])},
         '<y-C><y-for each="i in xs"><y-fill y-name="i"/></y-for></y-C>', ["i"]),
        ({"y-c": R(required_slots=["a", "b"])}, '<y-C><y-fill y-name="n"/><y-fill name="x"/></y-C>',
         ["n", "x"]),
        ({"y-c": R(allowed_slots=["a", "b"])}, '<y-C><y-fill name="a"/><y-fill y-name="n"/></y-C>',
         ["a", "n"]),
        ({"y-c": R(allowed_slots=["a"])},
         '<y-C><y-fill name="a"/><y-if cond="c"><y-fill y-name="n"/></y-if></y-C>', ["a", "n"]),
        ({"y-c": R(slot_data_fields={"a": []})}, '<y-C><y-fill name="a" data="d"></y-fill></y-C>',
         ["a"]),
        ({"y-c": R(slot_data_fields={"a": []})},
         '<y-C><y-fill name="a" data="{ **rest }"></y-fill></y-C>', ["a"]),
        ({"y-c": R(slot_data_fields={"a": []})},
         '<y-C><y-fill name="a" data="{ z }" y-bind="b"></y-fill></y-C>', ["a"]),
        ({"y-c": R(slot_data_fields={"b": []})}, '<y-C><y-fill name="a" data="{ z }"></y-fill></y-C>',
         ["a"]),
        ({"y-C": R(required_slots=["x"])}, "<y-C></y-C>", []),
        (None, '<y-C>\n  <y-fill name="x"/>\n  <y-fill name="y"/>\n</y-C>', ["x", "y"]),
    ],
)
def test_slots_accepted(rules, source, fills):
    t = parse(source, rules)
    (card,) = nodes(t)
    assert card.name == "y-C" and card.contains_fills is bool(fills)
    assert fill_names(t) == fills


# ---- scopes -----------------------------------------------------------------------------

def taken(name, place):
    return (f"Cannot define variable '{name}' in {place} - variable name is already taken. "
            "Variable shadowing is not allowed, use a different name.")


SCOPE_FAILURES = [
    # (source, name, place, text just before the offending token)
    ('{{ item }}<y-for each="item in items"></y-for>', "item", "tag '<y-for>'", 'each="'),
    ('<y-for each="x in xs"><y-for each="x in ys"></y-for></y-for>', "x", "tag '<y-for>'",
     '<y-for each="'),
    ('{{ fi }}<y-for each="\ufb01 in xs"></y-for>', "\ufb01", "tag '<y-for>'", 'each="'),
    ('<y-for each="x in xs"><y-C><y-fill name="a" data="x"></y-fill></y-C></y-for>', "x",
     "tag '<y-fill>'", 'data="'),
    ('<y-for each="i in xs"><y-C><y-fill name="a" data="{ v as i }"></y-fill></y-C></y-for>', "i",
     "tag '<y-fill>'", "v as "),
    ('<li y-for="x in xs" y-title="<><y-for each=\'x in ys\'></y-for></>"></li>', "x",
     "nested template attribute", "each='"),
    ('{{ q }}<div y-title="<><y-for each=\'q in ys\'></y-for></>"></div>', "q",
     "nested template attribute", "each='"),
    ('<y-for each="x in xs"><div y-title="<><y-for each=\'x in ys\'></y-for></>"></div></y-for>',
     "x", "nested template attribute", "each='"),
]


@pytest.mark.parametrize("source, name, place, before", SCOPE_FAILURES, ids=lambda c: str(c)[:40])
def test_scope_failures(source, name, place, before):
    data = source.encode()
    # The offending token is the last binding of `name` after `before`.
    start = data.rindex(before.encode()) + len(before.encode())
    assert data[start:].startswith(name.encode())
    assert failure(source) == (taken(name, place), (start, start + len(name.encode())))


@pytest.mark.parametrize(
    "source, used",
    [
        ('<y-for each="x in xs"></y-for><y-for each="x in ys"></y-for>', ["xs", "ys"]),
        ('<li y-for="x in xs" y-title="<>{{ x }}</>"></li>', ["xs"]),
        ('<li y-for="x in xs" y-if="ok" y-title="<><y-for each=\'q in ys\'></y-for></>"></li>',
         ["xs", "ok", "ys"]),
        ('<div y-for="x in xs" y-title="<><y-for each=\'q in ys\'></y-for></>"></div>'
         '<y-for each="q in zs"></y-for>', ["xs", "ys", "zs"]),
    ],
)
def test_scopes_accepted(source, used):
    # A loop variable is bound where it is used: it is not a context variable.
    assert outline(parse(source))[1] == used


def test_user_rules_values_must_be_tag_rules():
    with pytest.raises(TypeError) as info:
        parse("x", {"my-tag": {"allowed_attrs": []}})
    assert str(info.value) == "argument 'user_rules': 'dict' object cannot be cast as 'TagRules'"


def test_user_rules_may_be_a_dict_subclass():
    class Rules(dict):
        pass

    check("<my-tag></my-tag>", "<my-tag>", "Tag '<my-tag>' must have a 'id' attribute.",
          Rules({"my-tag": R(required_attrs=[["id"]])}))
