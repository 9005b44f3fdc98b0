"""format_template: layout, expressions, attributes, suppression, comments and refusals."""

import pytest

from velto_core._rust import template_formatter as tf
from velto_core._rust import template_parser as tp

from small_stack import run_on_small_stack

format_template = tf.format_template
TemplateFormatError = tf.TemplateFormatError

COMPONENT = '<y-component is="c">{}</y-component>'


def refusal(source):
    with pytest.raises(TemplateFormatError) as info:
        format_template(source)
    return info.value


@pytest.mark.parametrize(
    "source, expected",
    [
        # block bodies get one child per line; the document root keeps an empty leading gap
        ("<div><p>hi</p></div>", "<div>\n  <p>hi</p>\n</div>"),
        ("<ul><li>a</li><li>b</li></ul>\n", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n"),
        ("<div></div><p></p>", "<div></div>\n<p></p>"),
        ("<div></div>\n\n\n<p></p>", "<div></div>\n<p></p>"),
        ("<section><div><p>x</p></div></section>",
         "<section>\n  <div>\n    <p>x</p>\n  </div>\n</section>"),
        # inline content freezes every gap of its body
        ("<div>a <b>x</b>  c</div>", "<div>a <b>x</b>  c</div>"),
        ("<div>\n  <!-- c -->\n<p>x</p></div>", "<div>\n  <!-- c -->\n  <p>x</p>\n</div>"),
        # a complete control chain is laid out as blocks; a lone y-if stays inline
        ('<y-if cond="a==b"><p>x</p></y-if><y-else><p>y</p></y-else>',
         '<y-if cond="a == b">\n  <p>x</p>\n</y-if>\n<y-else>\n  <p>y</p>\n</y-else>'),
        ("<y-if cond='a'><p>x</p></y-if>", "<y-if cond='a'><p>x</p></y-if>"),
        # verbatim bodies
        ("<pre>  x  </pre>", "<pre>  x  </pre>"),
        ("<textarea>  a  </textarea>", "<textarea>  a  </textarea>"),
        ("<script>\n  var a  =  1;\n</script>", "<script>\n  var a  =  1;\n</script>"),
        ("<div><pre> {{a+b}} </pre></div>", "<div>\n  <pre> {{a+b}} </pre>\n</div>"),
        # shown preformatted by browsers, as pre is (xmp and plaintext are raw text)
        ('<div><xmp>\n <p   a = "1">x</p>\n{{a+b}}</xmp></div>', '<div><xmp>\n <p   a = "1">x</p>\n{{a+b}}</xmp></div>'),
        ("<div><LISTING><div><p>x</p></div></LISTING></div>", "<div><LISTING><div><p>x</p></div></LISTING></div>"),
        ("<div><plaintext><div>  {{a+b}}</div></plaintext></div>",
         "<div><plaintext><div>  {{a+b}}</div></plaintext></div>"),
    ],
)
def test_markup_layout(source, expected):
    assert format_template(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("{{x}}", "{{ x }}"),
        ("{{a+b}}", "{{ a + b }}"),
        ("{{ (a+b) }}", "{{ a + b }}"),
        ("{{ (x for x in y) }}", "{{ (x for x in y) }}"),
        ("<p>{{x}}</p>", "<p>{{ x }}</p>"),
        # a block expression stays a block even when it fits
        ("{{\n  x\n}}", "{{\n  x\n}}"),
        ("{{ f(a,  # c\nb) }}", "{{\n  f(\n    a,  # c\n    b,\n  )\n}}"),
        ("<div>{{ a  # trailing comment\n }}</div>", "<div>{{\n  a  # trailing comment\n}}</div>"),
        # pragmas of the Python formatter leave the expression as written
        ("{{ a+b  # fmt: skip\n}}", "{{ a+b  # fmt: skip\n}}"),
        ("{{ [1,2]  # fmt: off\n}}", "{{ [1,2]  # fmt: off\n}}"),
        # an expression that opens a body is measured and laid out from its element's column
        ("<section><div>{{ some_function_name(argument_number_one, argument_number_two, argument_three) }}"
         "</div></section>",
         "<section>\n  <div>{{\n    some_function_name(argument_number_one, argument_number_two, argument_three)\n"
         "  }}</div>\n</section>"),
    ],
)
def test_expressions(source, expected):
    assert format_template(source) == expected


HTTP_STATUS = ('(status == NO_CONTENT or status == NOT_MODIFIED or\n'
               '            100 <= status < 200 or      # 1xx codes\n'
               '            self._method == "HEAD")')
TIMEZONES = ("{'UT':0, 'UTC':0, 'GMT':0, 'Z':0,\n"
             "              'AST': -400, 'ADT': -300,  # Atlantic (used in Canada)\n"
             "              'PST': -800, 'PDT': -700   # Pacific\n"
             "              }")


@pytest.mark.parametrize(
    "expression, expected",
    [
        # a comment after an operator moves to the end of the left operand's line
        ("(a and  # c\n b)", "(\n  a  # c\n  and b\n)"),
        ("(a +  # c\n b)", "(\n  a  # c\n  + b\n)"),
        ("(a not in  # c\n b)", "(\n  a  # c\n  not in b\n)"),
        ("(a is  # c\n not b)", "(\n  a  # c\n  is not b\n)"),
        ("(a +  # c\n b +  # d\n c)", "(\n  a  # c\n  + b  # d\n  + c\n)"),
        ("f(x, a **  # c\n b)", "f(\n  x,\n  a  # c\n  ** b,\n)"),
        ("(0x1f |  # c\n b)", "(\n  0x1F  # c\n  | b\n)"),
        (HTTP_STATUS,
         '(\n  status == NO_CONTENT\n  or status == NOT_MODIFIED\n  or 100 <= status < 200  # 1xx codes\n'
         '  or self._method == "HEAD"\n)'),
        # an arithmetic operator that begins its line keeps the comment after it
        ("(a\n +  # c\n b)", "(\n  a\n  +  # c\n  b\n)"),
        ("(a  # x\n -  # c\n b)", "(\n  a  # x\n  -  # c\n  b\n)"),
        # several items before a comment: the last one gets its comma before the comment
        ("[a, b  # c\n]", "[\n  a,\n  b,  # c\n]"),
        ("f(a, k=b  # c\n)", "f(\n  a,\n  k=b,  # c\n)"),
        ("(a  # c\n,)", "(\n  a,  # c\n)"),
        (TIMEZONES,
         "{\n  'UT': 0,\n  'UTC': 0,\n  'GMT': 0,\n  'Z': 0,\n  'AST': -400,\n  'ADT': -300,  # Atlantic (used in Canada)\n"
         "  'PST': -800,\n  'PDT': -700,  # Pacific\n}"),
    ],
)
def test_comments_after_operators_and_items(expression, expected):
    out = format_template("{{ " + expression + " }}")
    assert out == "{{\n" + "".join("  " + line + "\n" for line in expected.split("\n")) + "}}"
    assert format_template(out) == out
    # as an attribute value and as a loop clause's iterable too
    attr = format_template('<p y-if="' + expression.replace('"', "'") + '">x</p>')
    assert format_template(attr) == attr
    clause = format_template('<p y-for="i in ' + expression.replace('"', "'") + '">x</p>')
    assert format_template(clause) == clause


def test_expression_width_counts_column_and_rest_of_line():
    # Column 90 and 4 characters after: width 0, so even a short call explodes. The block
    # stands at the indentation of the tag's line, not at its column.
    out = format_template("x" * 90 + "{{ f(a) }}abcd")
    assert out == "x" * 90 + "{{\n  f(\n    a\n  )\n}}abcd"
    out = format_template("   " + "x" * 87 + "{{ f(a) }}abcd")
    assert out == "   " + "x" * 87 + "{{\n     f(\n       a\n     )\n   }}abcd"
    # Column 10 with nothing after it gives the same width (84) as column 0 with ten
    # characters after it: the two break at the same length.
    for n in range(70, 90):
        call = "f(" + "a" * n + ")"
        at_column = format_template("x" * 10 + "{{ " + call + " }}")
        with_suffix = format_template("{{ " + call + " }}" + "y" * 10)
        assert ("\n" in at_column) == ("\n" in with_suffix), n


def test_block_expressions_stand_at_their_line_indentation():
    # Tags sharing an over-wide line each break into a block at the line's indentation, not
    # at the column where the previous tag ended: the output stays linear in the tags.
    line = "<p>Total: {{ price * qty }} EUR, tax {{ price * qty * rate }}, shipping {{ ship + handling }} and more</p>"
    out = format_template("<div>\n  " + line + "\n</div>")
    assert out == ("<div>\n  <p>Total: {{\n    price * qty\n  }} EUR, tax {{\n    price * qty * rate\n"
                   "  }}, shipping {{\n    ship + handling\n  }} and more</p>\n</div>")
    assert format_template(out) == out
    for n in (50, 200):
        out = format_template("<p>" + "{{x+1}}" * n + "</p>")
        assert out == "<p>{{\n  x + 1\n" + "}}{{\n  x + 1\n" * (n - 1) + "}}</p>"
    # an expression that opens the body of an element in the middle of a line likewise; its
    # width is measured from the element's indentation, the line's, so the last ones fit
    out = format_template("<p>" + "a <b>{{x+1}}</b> " * 30 + "</p>")
    assert out == ("<p>" + "a <b>{{\n  x + 1\n}}</b> " * 25 + "a <b>{{\n  (\n    x\n    + 1\n  )\n}}</b> "
                   + "a <b>{{ x + 1 }}</b> " * 4 + "</p>")
    assert format_template(out) == out


def test_multiline_strings_are_left_as_written():
    for source in [
        '{{ f("""a\n  b""") }}',
        '<div>\n{{ f("""a\n  b""") }}</div>',
        "{{ f(f'''x\n{y}''') }}",
    ]:
        assert format_template(source) == source
    # A start tag with a line break in a member wraps, but the value stays as written.
    out = format_template('<p y-if="f(\'\'\'a\n b\'\'\')">x</p>')
    assert out == '<p\n  y-if="f(\'\'\'a\n b\'\'\')"\n>x</p>'
    # The rest of the template is still formatted.
    assert format_template('<div><p>{{ f("""a\n  b""") }}</p></div>') == \
        '<div>\n  <p>{{ f("""a\n  b""") }}</p>\n</div>'


@pytest.mark.parametrize(
    "source, expected",
    [
        ('<div  class="a"   id = "b"></div>', '<div class="a" id="b"></div>'),
        ('<div a="1"\n  b="2"></div>', '<div a="1" b="2"></div>'),
        ('<div class="{{a}}" title="x"  ></div>', '<div class="{{a}}" title="x"></div>'),
        ('<input  value="{{x}}" y-bind:a = "b+c" #y-key="k+1"/>',
         '<input value="{{x}}" y-bind:a="b + c" #y-key="k + 1"/>'),
        ('<p y-if="a==b">x</p>', '<p y-if="a == b">x</p>'),
        # `src=x/>` would read as the value "x/": an unquoted value keeps one space before "/>"
        ("<img src=x />", "<img src=x />"),
        ("<br clear=all   />", "<br clear=all />"),
        ("<input value=a\n/>", "<input value=a />"),
        ('<img src="x" />', '<img src="x"/>'),
        ("<img src=x {# c #} />", "<img src=x {# c #}/>"),
        ("<div><img alt = x/></div>", "<div><img alt=x/></div>"),
        ('<div :class="a+b"></div>', '<div :class="a+b"></div>'),
        # an unquoted value that would need a space stays as written
        ("<p y-if=a+b>x</p>", "<p y-if=a+b>x</p>"),
        ('<y-for each="item  in  items"><p>{{ item }}</p></y-for>',
         '<y-for each="item in items"><p>{{ item }}</p></y-for>'),
        ('<div y-for="x  in  xs">{{x}}</div>', '<div y-for="x in xs">{{ x }}</div>'),
        ('<y-for each="x in xs  # fmt: skip"><p>{{x}}</p></y-for>',
         '<y-for each="x in xs  # fmt: skip"><p>{{ x }}</p></y-for>'),
        (COMPONENT.format('<y-fill name="x" data="{ a , b as c }"></y-fill>'),
         COMPONENT.format('<y-fill name="x" data="{a, b as c}"></y-fill>')),
        (COMPONENT.format('<y-fill name="x" data="{a as a}"></y-fill>'),
         COMPONENT.format('<y-fill name="x" data="{a}"></y-fill>')),
        (COMPONENT.format('<y-fill name="x" data="{ a , **rest }"></y-fill>'),
         COMPONENT.format('<y-fill name="x" data="{a, **rest}"></y-fill>')),
    ],
)
def test_attributes(source, expected):
    assert format_template(source) == expected


@pytest.mark.parametrize(
    "before, indent",
    [
        ("", 0),  # in the middle of its line, the tag is indented from that line's indentation
        ("\n    ", 4),
    ],
)
def test_fill_data_block_form(before, indent):
    fields = ", ".join(f"field_number_{i}" for i in range(8))
    out = format_template(COMPONENT.format(before + '<y-fill name="x" data="{ ' + fields + ' }"></y-fill>'))
    block = "\n".join(" " * (indent + 4) + f"field_number_{i}," for i in range(8))
    assert 'data="{\n' + block + "\n" + " " * (indent + 2) + '}"' in out


@pytest.mark.parametrize(
    "source, breaks",
    [
        ('<div a="' + "x" * 84 + '"></div>', False),  # width exactly 100
        ('<div a="' + "x" * 85 + '"></div>', True),  # 101
        ('<div a="' + "x" * 46 + '" b></div>', False),  # a member of 50 characters
        ('<div a="' + "x" * 47 + '" b></div>', True),  # 51
        ('<div a="' + "x" * 200 + '"></div>', True),
        ('<div a="' + "x" * 200 + '">x</div>', True),
    ],
)
def test_start_tag_wrapping(source, breaks):
    out = format_template(source)
    if not breaks:
        assert out == source
    else:
        head, _, rest = out.partition("\n")
        assert head == "<div"
        assert rest.startswith("  a=")


def test_wrapped_start_tag_members_and_delimiter():
    out = format_template('<div a="' + "x" * 41 + '" b="' + "y" * 41 + '"></div>')
    assert out == '<div\n  a="' + "x" * 41 + '"\n  b="' + "y" * 41 + '"\n></div>'


PROSE = ('<p>Read the <a href="/docs/install">installation guide</a>, then the <a href="/docs/tutorial" '
         'class="link">tutorial</a>; see the <a href="/docs/faq" class="link">questions</a>, the <a '
         'href="/docs/api" class="x">reference</a> and the <a href="/blog" class="x">blog</a> for news.</p>')
LONG = '"/docs/' + "x" * 80 + '"'  # with a second attribute, a start tag wider than a line


@pytest.mark.parametrize(
    "source, expected",
    [
        # a start tag in the middle of a line is measured from the line's indentation, so
        # links in a long paragraph stay as written
        (PROSE, PROSE),
        ("<div>\n  " + PROSE + "\n</div>", "<div>\n  " + PROSE + "\n</div>"),
        ("<a href=x>y</a>" * 3, "<a href=x>y</a>" * 3),
        # each of these tags is 98 wide on its own
        ("<p>" + ("<a href=" + LONG + ">y</a>") * 2 + "</p>", "<p>" + ("<a href=" + LONG + ">y</a>") * 2 + "</p>"),
        # one whose own members do not fit breaks at that indentation, and the tags after it
        # start again from there
        ("<p>see <a href=" + LONG + ' class="x">y</a> and <a  href="/z">z</a></p>',
         "<p>see <a\n  href=" + LONG + '\n  class="x"\n>y</a> and <a href="/z">z</a></p>'),
        ("<div>\n  <p>see <a href=" + LONG + ' class="x">y</a></p>\n</div>',
         "<div>\n  <p>see <a\n    href=" + LONG + '\n    class="x"\n  >y</a></p>\n</div>'),
        ("<p>see\n\t and <br class=" + LONG + ' id="x"/></p>',
         "<p>see\n\t and <br\n    class=" + LONG + '\n    id="x"\n  /></p>'),
        # values and nested templates of the tag likewise
        ("<p>" + "word " * 30 + '<b y-if="a  and  b">x</b></p>', "<p>" + "word " * 30 + '<b y-if="a and b">x</b></p>'),
        ('<p>see the <a y-tpl="<div><p>x</p></div>">y</a></p>',
         '<p>see the <a\n  y-tpl="<div>\n    <p>x</p>\n  </div>"\n>y</a></p>'),
        ('<div>\n  <p>see the <a y-tpl="<><div><p>x</p></div></>">y</a></p>\n</div>',
         '<div>\n  <p>see the <a\n    y-tpl="<><div>\n        <p>x</p>\n      </div></>"\n  >y</a></p>\n</div>'),
        # the indentation that a planned break gives the line
        ("<div><p>see <a href=" + LONG + ' class="x">y</a></p></div>',
         "<div>\n  <p>see <a\n    href=" + LONG + '\n    class="x"\n  >y</a></p>\n</div>'),
        # spaces to drop and nothing to break
        ("<p><b  a='1'>x</b></p>" * 3, "<p><b a='1'>x</b></p>\n" * 2 + "<p><b a='1'>x</b></p>"),
    ],
)
def test_mid_line_start_tags(source, expected):
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


@pytest.mark.parametrize(
    "source, expected",
    [
        ("<a href=x>y</a>" * 240, "<a href=x>y</a>" * 240),
        ("<p><b  a='1'>x</b></p>" * 2000, "\n".join(["<p><b a='1'>x</b></p>"] * 2000)),
        ("<p>" + 'Read the <a href="/docs/page" class="link">page</a>, ' * 300 + "</p>",
         "<p>" + 'Read the <a href="/docs/page" class="link">page</a>, ' * 300 + "</p>"),
        ("<p>" + ("see <a href=" + LONG + ' class="x">y</a> ') * 300 + "</p>",
         "<p>" + ("see <a\n  href=" + LONG + '\n  class="x"\n>y</a> ') * 300 + "</p>"),
    ],
)
def test_many_mid_line_start_tags_keep_their_size(source, expected):
    # Each tag starts from the line's indentation, not from where the previous one ended:
    # the output grows with the input, not with its square.
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


BLOCK = "<div>\n  <p>y</p>\n</div>"


@pytest.mark.parametrize(
    "source, expected",
    [
        # a block element in the middle of a line is indented from its line, not its column:
        # its body, its end tag and whatever follows on the end tag's line
        ("text <div><p>y</p></div>" * 2, ("text " + BLOCK) * 2),
        ("<b>x</b><div><p>y</p></div>" * 2, ("<b>x</b>" + BLOCK) * 2),
        ("{{ a }} <div><p>y</p></div>" * 2, ("{{ a }} " + BLOCK) * 2),
        ("text <div>\n<p>y</p>\n</div>" * 2, ("text " + BLOCK) * 2),
        ("text <table><tr><td>1</td></tr></table>" * 2,
         "text <table>\n  <tr>\n    <td>1</td>\n  </tr>\n</table>" * 2),
        ("<label>Pick <select><option>a</option></select></label>" * 2,
         "<label>Pick <select>\n  <option>a</option>\n</select></label>" * 2),
        ("text <ul><li>a</li></ul>" * 2, "text <ul>\n  <li>a</li>\n</ul>" * 2),
        ("<div>" + "Intro text <div><p>para</p></div>" * 2 + "</div>",
         "<div>" + "Intro text <div>\n  <p>para</p>\n</div>" * 2 + "</div>"),
        ("<section>\n  text <div><p>y</p></div> more\n</section>",
         "<section>\n  text <div>\n    <p>y</p>\n  </div> more\n</section>"),
        # its wrap group, its loop clause and its nested templates likewise
        ('<section>\n  text <div class=' + LONG + ' id="x"><p>y</p></div>\n</section>',
         '<section>\n  text <div\n    class=' + LONG + '\n    id="x"\n  >\n    <p>y</p>\n  </div>\n</section>'),
        ('<section>\n  text <div y-for="item in ' + "x" * 60 + " + " + "y" * 30 + '"><p>{{ item }}</p></div>\n</section>',
         '<section>\n  text <div\n    y-for="item in ' + "x" * 60 + "\n      + " + "y" * 30
         + '"\n  >\n    <p>{{ item }}</p>\n  </div>\n</section>'),
        ('<section>\n  text <div y-tpl="<div><p>x</p></div>"><p>y</p></div>\n</section>',
         '<section>\n  text <div\n    y-tpl="<div>\n      <p>x</p>\n    </div>"\n  >\n    <p>y</p>\n  </div>\n</section>'),
        # the indentation the pass gives the line, not the one it had: here a planned break
        # moves the paragraph from column 20 to 6, and every tag after it follows in one go
        ("<div>" * 3 + "\n" + " " * 20 + "<p>" + "<a  href=x>y</a> " * 3 + "</p>" + "</div>" * 3,
         "<div>\n  <div>\n    <div>\n      <p>" + "<a href=x>y</a> " * 3 + "</p>\n    </div>\n  </div>\n</div>"),
        ('<div>\n  <p>' + '<a y-tpl="<div><p>x</p></div>">y</a>' * 2 + "</p>\n</div>",
         "<div>\n  <p>" + '<a\n    y-tpl="<div>\n      <p>x</p>\n    </div>"\n  >y</a>' * 2 + "</p>\n</div>"),
        # a nested template's lines end with its tag, also where no wrap group lays it out
        ('<y-if cond="a">' + '<a y-tpl="<div><p>x</p></div>">y</a> {{ f(a, b) }} ' * 2 + "</y-if>",
         '<y-if cond="a">' + '<a y-tpl="<div><p>x</p></div>">y</a> {{\n  f(\n    a,\n    b,\n  )\n}} ' * 2
         + "</y-if>"),
    ],
)
def test_mid_line_elements_take_their_line_indentation(source, expected):
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


def test_mid_line_embedded_body_takes_its_line_indentation():
    plan = tf.prepare_embedded_format("<div>\n  <p>Counter: <script>var a  =  1;</script></p>\n</div>")
    assert plan.requests[0][6] == 4  # the paragraph's line at 2, the body 2 further in


@pytest.mark.parametrize(
    "source, expected",
    [
        # where indentation + 2 reaches column 80, nothing breaks for width: not a tag with a
        # member over 50 characters, not a wide tag, not an expression, not a loop clause
        (" " * 78 + '<a href="' + "x" * 60 + '" class="y">z</a>', " " * 78 + '<a href="' + "x" * 60 + '" class="y">z</a>'),
        (" " * 98 + '<a href="' + "x" * 60 + '" class="y">z</a>', " " * 98 + '<a href="' + "x" * 60 + '" class="y">z</a>'),
        (" " * 77 + '<a href="' + "x" * 60 + '" class="y">z</a>',
         " " * 77 + '<a\n' + " " * 79 + 'href="' + "x" * 60 + '"\n' + " " * 79 + 'class="y"\n' + " " * 77 + ">z</a>"),
        ("<span>\n" + " " * 300 + "<p>" + "<a  href=x>y</a> " * 3 + "</p>\n</span>",
         "<span>\n" + " " * 300 + "<p>" + "<a href=x>y</a> " * 3 + "</p>\n</span>"),
        ("<span>\n" + " " * 300 + "<p>" + "{{ f(a,  b) }} " * 3 + "</p>\n</span>",
         "<span>\n" + " " * 300 + "<p>" + "{{ f(a, b) }} " * 3 + "</p>\n</span>"),
        ("<div>\n" + " " * 99 + '<p y-if="a  and  b">{{ f(a,  b) }}</p>\n</div>',
         "<div>\n" + " " * 99 + '<p y-if="a and b">{{ f(a, b) }}</p>\n</div>'),
        # a member that holds a line break breaks its tag, unless the members' lines would
        # reach the width
        (" " * 97 + '<a class="a\nb" id=x>z</a>',
         " " * 97 + '<a\n' + " " * 99 + 'class="a\nb"\n' + " " * 99 + "id=x\n" + " " * 97 + ">z</a>"),
        (" " * 98 + '<a class="a\nb" id=x>z</a>', " " * 98 + '<a class="a\nb" id=x>z</a>'),
    ],
)
def test_deep_indentation_breaks_nothing_for_width(source, expected):
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


EXPR_BLOCK = "{{ f(a,  # c\n b) }}"


@pytest.mark.parametrize(
    "source, expected",
    [
        # a planned break at indentation 97 is made, one at 98 is not: the items stay as written
        (" " * 97 + "<p>x</p><p>y</p>", "\n" + " " * 97 + "<p>x</p>\n" + " " * 97 + "<p>y</p>"),
        (" " * 98 + "<p>x</p><p>y</p>", " " * 98 + "<p>x</p><p>y</p>"),
        (" " * 97 + "{# c #}<p>x</p>", "\n" + " " * 97 + "{# c #}<p>x</p>"),
        (" " * 98 + "{# c #}<!-- d --><p>x</p>", " " * 98 + "{# c #}<!-- d --><p>x</p>"),
        (" " * 98 + '<y-if cond="a"><p>x</p></y-if><p>y</p>', " " * 98 + '<y-if cond="a"><p>x</p></y-if><p>y</p>'),
        # a body whose items would stand at 98 keeps its end tag where it is too
        ("<div>\n" + " " * 95 + "text <div><p>x</p><p>y</p></div>\n</div>",
         "<div>\n" + " " * 95 + "text <div>\n" + (" " * 97 + "<p>x</p>\n") + (" " * 97 + "<p>y</p>\n")
         + " " * 95 + "</div>\n</div>"),
        ("<div>\n" + " " * 96 + "text <div><p>x</p><p>y</p></div>\n</div>",
         "<div>\n" + " " * 96 + "text <div><p>x</p><p>y</p></div>\n</div>"),
        # a nested template's items likewise
        (" " * 93 + '<b y-tpl="<div><p>x</p></div>">y</b>',
         " " * 93 + "<b\n" + " " * 95 + 'y-tpl="<div>\n' + " " * 97 + "<p>x</p>\n" + " " * 95 + '</div>"\n'
         + " " * 93 + ">y</b>"),
        # (and with no line break in its value, the tag does not break for width there)
        (" " * 96 + '<b y-tpl="<div><p>x</p></div>">y</b>', " " * 96 + '<b y-tpl="<div><p>x</p></div>">y</b>'),
        # an expression, a loop clause or an attribute laid out on several lines puts its lines
        # at the indentation + 2: past 97 it stays as written
        (" " * 97 + EXPR_BLOCK,
         " " * 97 + "{{\n" + " " * 99 + "f(\n" + " " * 101 + "a,  # c\n" + " " * 101 + "b,\n" + " " * 99 + ")\n"
         + " " * 97 + "}}"),
        (" " * 98 + EXPR_BLOCK, " " * 98 + EXPR_BLOCK),
        (" " * 98 + "{{\n  f(a)\n}}", " " * 98 + "{{\n  f(a)\n}}"),
        (" " * 98 + '<b y-for="(i, # c\n j) in x">y</b>', " " * 98 + '<b y-for="(i, # c\n j) in x">y</b>'),
        (" " * 98 + '<b y-bind="f(a,  # c\n b)">y</b>', " " * 98 + '<b y-bind="f(a,  # c\n b)">y</b>'),
        # the tag after one kept as written stands on a line indented by 1
        (" " * 98 + "<p>" + EXPR_BLOCK * 2 + "</p>",
         " " * 98 + "<p>" + EXPR_BLOCK + "{{\n   f(\n     a,  # c\n     b,\n   )\n }}</p>"),
    ],
)
def test_deep_indentation_plans_no_breaks(source, expected):
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


WIDE_FIELDS = ", ".join(f"f{i}" for i in range(8))


@pytest.mark.parametrize(
    "item, flat",
    [
        # each too wide for its line at 76, laid out at 78 + 2 it would leave under 20 columns
        ("<p>{{ f(a, b) }} " + "x" * 30 + "</p>", "<p>{{ f(a, b) }} " + "x" * 30 + "</p>"),
        ('<p y-for="item in ' + "x" * 20 + " + " + "y" * 10 + '">x</p>', None),
        ('<p #y-key="' + "x" * 20 + " + " + "y" * 10 + '">x</p>', None),
        ('<y-C><y-fill name="s" data="{ ' + WIDE_FIELDS + ' }">x</y-fill></y-C>',
         '<y-C><y-fill name="s" data="{' + WIDE_FIELDS + '}">x</y-fill></y-C>'),
        ('<a href="' + "x" * 60 + '" class="y">z</a>', None),
        ('<a href="' + "x" * 30 + '" class="' + "y" * 40 + '">z</a>', None),
    ],
)
def test_width_breaks_need_room_on_the_lines_they_start(item, flat):
    for indent in (78, 97, 400):
        out = format_template(" " * indent + item)
        assert out.lstrip("\n") == " " * indent + (flat or item)
        assert format_template(out) == out
    out = format_template(" " * 76 + item)
    assert out.strip("\n").count("\n") >= 2
    assert format_template(out) == out


@pytest.mark.parametrize(
    "source, expected",
    [
        # a comment or a written line break still lays its item out over lines of its own there
        (" " * 78 + "{{ f(a,  # c\n b) }}",
         " " * 78 + "{{\n" + " " * 80 + "f(\n" + " " * 82 + "a,  # c\n" + " " * 82 + "b,\n" + " " * 80 + ")\n"
         + " " * 78 + "}}"),
        (" " * 78 + "{{\nf(a)\n}}", " " * 78 + "{{\n" + " " * 80 + "f(a)\n" + " " * 78 + "}}"),
        (" " * 78 + '<a class="a\nb" id=x>z</a>',
         " " * 78 + "<a\n" + " " * 80 + 'class="a\nb"\n' + " " * 80 + "id=x\n" + " " * 78 + ">z</a>"),
        # and block items still take lines of their own
        (" " * 78 + "<p>x</p><p>y</p>", "\n" + " " * 78 + "<p>x</p>\n" + " " * 78 + "<p>y</p>"),
    ],
)
def test_room_rule_leaves_other_breaks(source, expected):
    out = format_template(source)
    assert out == expected
    assert format_template(out) == out


# The shapes: n items on one line of a deeply nested body.
NESTED_LINKS = lambda depth, n: "<div>" * depth + "<p>" + "<a  href=x>y</a> " * n + "</p>" + "</div>" * depth
NESTED_CALLS = lambda depth, n: "<div>" * depth + "<p>" + "{{ f(a, b) }} " * n + "</p>" + "</div>" * depth


@pytest.mark.parametrize(
    "shape, depth",
    [pytest.param(NESTED_LINKS, d, id=f"links-{d}") for d in (0, 10, 39, 40, 47, 48, 49, 55, 100)]
    + [pytest.param(NESTED_CALLS, d, id=f"calls-{d}") for d in (40, 48, 55, 100)],
)
def test_nesting_does_not_multiply_the_output(shape, depth):
    # Each item once came back on lines of its own at column 96 to 100: 12 to 36 times its size.
    small, large = shape(depth, 100), shape(depth, 400)
    out_small, out_large = format_template(small), format_template(large)
    assert len(out_large) - len(out_small) <= 1.5 * (len(large) - len(small))
    assert format_template(out_large) == out_large


def test_deep_embedded_body_is_not_requested():
    # Its lines would stand at the indentation + 2 as well.
    script = "<script>var a  =  1;\nvar b = 2;</script>"
    assert [r[6] for r in tf.prepare_embedded_format(" " * 97 + script).requests] == [99]
    plan = tf.prepare_embedded_format(" " * 98 + script)
    assert plan.requests == [] and plan.notices == []
    assert plan.formatted_source == " " * 98 + script


# One of each construct that can plan a line break or lay out lines at its indentation, and
# the places that give it a deep indentation.
DEEP_ITEMS = [
    "<p>x</p>", "<div><p>x</p></div>", "<ul><li>a</li><li>b</li></ul>", "<table><tr><td>1</td></tr></table>",
    "text <b>b</b> <div><p>y</p></div>", "<!-- c --><p>x</p>", "{# c #}<p>x</p>",
    '<y-if cond="a  and  b"><p>x</p></y-if>', '<y-for each="i in items"><p>{{ i }}</p></y-for>',
    '<div y-for="item in ' + "x" * 60 + " + " + "y" * 30 + '"><p>x</p></div>', "<p>{{ f(a,  b) }}</p>",
    "<p>" + EXPR_BLOCK + "</p>", "{{\n  f(a)\n}}", '<a href="' + "x" * 60 + '" class="y">z</a>',
    '<a class="a\nb" id=x>z</a>', '<p y-bind="f(a,  # c\n b)">x</p>',
    '<y-Card title="t"><y-fill name="s" data="{a, b}">x</y-fill></y-Card>', '<a y-tpl="<div><p>x</p></div>">y</a>',
    '<a y-tpl="<><div><p>x</p></div></>">y</a>', "<script>var a  =  1;\nvar b = 2;</script>", "<pre>  a\n b</pre>",
    "some text",
]
DEEP_PLACES = {
    "root": lambda indent, body: " " * indent + body,
    "after text": lambda indent, body: "<div>\n" + " " * indent + "text <div>" + body + "</div>\n</div>",
    "own lines": lambda indent, body: "<div>\n" + " " * indent + body.replace("><", ">\n" + " " * indent + "<", 3)
    + "\n</div>",
    "nested template": lambda indent, body: " " * indent + '<a y-tpl="<div>' + body.replace('"', "'") + '</div>">y</a>',
}


@pytest.mark.parametrize("place", DEEP_PLACES)
@pytest.mark.parametrize("item", DEEP_ITEMS)
def test_deeper_indentation_adds_no_output(item, place):
    # Past the width, further indentation is kept as written, never repeated per item: the
    # output grows by no more at 1,000 than at 400, and stays within twice the input.
    added = {}
    for indent in (98, 400, 1000):
        source = DEEP_PLACES[place](indent, item * 8)
        out = format_template(source)
        assert format_template(out) == out
        assert len(out) <= 2 * len(source)
        added[indent] = len(out) - len(source)
    assert added[1000] <= added[400]


def test_deep_indentation_keeps_the_output_size():
    # Breaking every tag of a line at column 16,000 made 84 KB into 128 MB.
    source = "<span>\n" + " " * 16000 + "<p>" + "<a  href=x>y</a> " * 4000 + "</p>\n</span>"
    out = format_template(source)
    assert out == "<span>\n" + " " * 16000 + "<p>" + "<a href=x>y</a> " * 4000 + "</p>\n</span>"
    # 100 levels of blocks: the first 49 take lines of their own, down to column 96; the
    # rest and the paragraph stay on that line, whose links do not break for width there
    nested = "<div>" * 100 + "<p>" + "<a  href=x>y</a> " * 2000 + "</p>" + "</div>" * 100
    links = "<a href=x>y</a> " * 2000
    assert format_template(nested) == (
        "".join(" " * (2 * d) + "<div>\n" for d in range(48)) + " " * 96 + "<div>" * 52 + "<p>" + links + "</p>"
        + "</div>" * 52 + "".join("\n" + " " * (2 * d) + "</div>" for d in reversed(range(48))))
    # A planned break before each paragraph at column 16,000 made 48 KB into 64 MB.
    for source in [" " * 16000 + "<p>x</p>" * 4000,
                   "<div>\n" + " " * 16000 + "text <div>" + "<p>x</p>" * 4000 + "</div>\n</div>",
                   " " * 16000 + '<a class="a\nb"' + "".join(f" a{i}=x" for i in range(4000)) + ">z</a>",
                   " " * 16000 + "<p>" + EXPR_BLOCK * 4000 + "</p>"]:
        out = format_template(source)
        assert len(out) < 2 * len(source)
        assert format_template(out) == out


def test_deep_block_indentation_narrows_the_width():
    # 39 nested blocks put the y-if at column 76, where its value has 15 columns: it breaks.
    value = "aaaaaaaaaa  and  bbbbbbbbbb"
    out = format_template("<div>" * 39 + '<p y-if="' + value + '">x</p>' + "</div>" * 39)
    lines = out.split("\n")
    start = next(i for i, line in enumerate(lines) if 'y-if="(' in line)
    assert lines[start + 1].strip() == "aaaaaaaaaa"
    assert lines[start + 2].strip() == "and bbbbbbbbbb"
    assert format_template(out) == out
    # One more puts it at 78, where the value's lines would start at column 80: one line.
    out = format_template("<div>" * 40 + '<p y-if="' + value + '">x</p>' + "</div>" * 40)
    assert " " * 78 + '<div><p y-if="aaaaaaaaaa and bbbbbbbbbb">x</p></div>\n' in out
    assert format_template(out) == out


@pytest.mark.parametrize(
    "source, expected",
    [
        ("<div>\r\n<p>{{a}}</p><p>b</p></div>", "<div>\r\n  <p>{{ a }}</p>\r\n  <p>b</p>\r\n</div>"),
        ("<div>\r<p>{{a}}</p><p>b</p></div>", "<div>\r  <p>{{ a }}</p>\r  <p>b</p>\r</div>"),
        ("<div><p>x</p></div>\r\n", "<div>\r\n  <p>x</p>\r\n</div>\r\n"),
        ("{{ f(a,  # c\r\nb) }}", "{{\r\n  f(\r\n    a,  # c\r\n    b,\r\n  )\r\n}}"),
        ('<div a="' + "x" * 200 + '">\r\n</div>', '<div\r\n  a="' + "x" * 200 + '"\r\n>\r\n</div>'),
    ],
)
def test_line_endings(source, expected):
    assert format_template(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("<div>{# fmt: off #}<p   a = '1'>x</p>{# fmt: on #}<p   a = '1'>x</p></div>",
         "<div>\n  {# fmt: off #}<p   a = '1'>x</p>{# fmt: on #}\n  <p a='1'>x</p>\n</div>"),
        ("{# fmt: off #}<div><p>x</p></div>{# fmt: on #}", "{# fmt: off #}<div><p>x</p></div>{# fmt: on #}"),
        # off without on protects the rest of the body, end tag included
        ("<div><p>{{a+b}}</p>{# fmt: off #}<p>{{a+b}}</p></div ><p>{{a+b}}</p>",
         "<div>\n  <p>{{ a + b }}</p>\n  {# fmt: off #}<p>{{a+b}}</p></div >\n<p>{{ a + b }}</p>"),
        ("{#fmt: off#}{{a+b}}", "{#fmt: off#}{{a+b}}"),
        ("<div>{# fmt: skip #}<p   a = \"1\">x</p></div>", "<div>\n  {# fmt: skip #}<p   a = \"1\">x</p>\n</div>"),
        ("{# fmt: skip #}{{a+b}} {{a+b}}", "{# fmt: skip #}{{a+b}} {{ a + b }}"),
        ('<div {# fmt: skip #} a = "1"  b = "2"></div>', '<div {# fmt: skip #} a = "1" b="2"></div>'),
        ('<div {# fmt: off #} a = "1"  b = "2"></div>', '<div {# fmt: off #} a = "1"  b = "2"></div>'),
        ("<div>{{a+b}}</div {# fmt: off #} {# x #} >", "<div>{{ a + b }}</div {# fmt: off #} {# x #} >"),
        # directives are exact: these are ordinary comments
        ("{# fmt:off #}{{a+b}}", "{# fmt:off #}{{ a + b }}"),
        ("{# FMT: OFF #}{{a+b}}", "{# FMT: OFF #}{{ a + b }}"),
        ("<!-- fmt: off -->{{a+b}}", "<!-- fmt: off -->{{ a + b }}"),
    ],
)
def test_suppression(source, expected):
    assert format_template(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("<div>{# note #}\n<p>x</p>\n{# end #}</div>", "<div>\n  {# note #}\n  <p>x</p>\n  {# end #}\n</div>"),
        ("<div><p>x</p>{# trailing #}<p>y</p></div>", "<div>\n  <p>x</p>\n  {# trailing #}\n  <p>y</p>\n</div>"),
        ("{{x}}{# c #}", "{{ x }}{# c #}"),
        ('<div {# c #} a="1"></div>', '<div {# c #} a="1"></div>'),
        ("<div></div {# c #}>", "<div></div {# c #}>"),
        ('<div tpl="<>  <p>x</p></>"></div>', '<div tpl="<>  <p>x</p></>"></div>'),
    ],
)
def test_comments(source, expected):
    assert format_template(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        # a nested template is walked from the element's indentation + 2, a fragment from + 4
        ('<div y-tpl="<p>{{a+b}}</p>"></div>', '<div y-tpl="<p>{{ a + b }}</p>"></div>'),
        ('<div y-tpl="<>  <p>{{a+b}}</p></>"></div>', '<div\n  y-tpl="<>\n    <p>{{ a + b }}</p></>"\n></div>'),
        ('<section><div y-tpl="<><div><p>x</p></div><p>y</p></>"></div></section>',
         '<section>\n  <div\n    y-tpl="<><div>\n        <p>x</p>\n      </div>\n      <p>y</p></>"\n  ></div>\n</section>'),
        # suppression inside a nested template, and a nested template in a disabled tag
        ('<div y-tpl="<div {# c #}>{# fmt: off #}<p  a = 1>{{a+b}}</p></div>"></div>',
         '<div\n  y-tpl="<div {# c #}>\n    {# fmt: off #}<p  a = 1>{{a+b}}</p></div>"\n></div>'),
        ('<div {# fmt: off #} y-tpl="<p>{{a+b}}</p>"  b></div>', '<div {# fmt: off #} y-tpl="<p>{{a+b}}</p>"  b></div>'),
    ],
)
def test_nested_templates(source, expected):
    assert format_template(source) == expected


def test_result_is_a_fixed_point():
    for source in [
        "<div><p>hi</p></div>",
        "x" * 90 + "{{ f(a) }}abcd",
        '<div a="' + "x" * 200 + '" b="1"></div>',
        "<div>{# fmt: off #}<p   a = '1'>x</p>{# fmt: on #}<p   a = '1'>x</p></div>",
    ]:
        out = format_template(source)
        assert format_template(out) == out


# ---- refusals ------------------------------------------------------------------------------


def test_syntax_error_carries_the_parser_diagnostic():
    e = refusal("<div")
    assert isinstance(e, ValueError)
    assert e.code == "velto.format.syntax"
    assert str(e) == e.message and e.args == (e.message,)
    assert e.message.startswith("Parse error: ")
    assert isinstance(e.diagnostic, tp.ParseDiagnostic)
    assert e.diagnostic.code == "velto.parse.syntax"
    assert e.range == (e.diagnostic.start_index, e.diagnostic.end_index) == (4, 4)


@pytest.mark.parametrize(
    "source, code, message, rng",
    [
        ("<div>{# fmt: off #}{# fmt: off #}</div>", "velto.format.suppression",
         "nested 'fmt: off' directives are not allowed in an inherited disabled scope", (19, 33)),
        ("{# fmt: off #}<div>{# fmt: off #}</div>", "velto.format.suppression",
         "nested 'fmt: off' directives are not allowed in an inherited disabled scope", (19, 33)),
        ("{# fmt: on #}", "velto.format.suppression",
         "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope", (0, 13)),
        ("<div>{# fmt: skip #}</div>", "velto.format.suppression",
         "'fmt: skip' must be followed by a node, expression, or rendered text", (5, 20)),
        ("<div>{# fmt: skip #}  {# x #}\n</div>", "velto.format.suppression",
         "'fmt: skip' must be followed by a node, expression, or rendered text", (5, 20)),
        ("<div {# fmt: skip #}></div>", "velto.format.suppression",
         "'fmt: skip' inside a start tag must be followed by an attribute", (5, 20)),
        ("<div></div {# fmt: skip #}>", "velto.format.suppression",
         "'fmt: skip' inside an end tag has no formatting target", (11, 26)),
        # the layout would move the comment past the comma: the comment is named
        ("{{ f(a  # x\n, b) }}", "velto.format.unsupported",
         "formatter cannot keep this comment where it stands in the expression", (8, 11)),
        ("<div>" * 250 + "</div>" * 250, "velto.format.invariant",
         "template nesting is too deep for the formatter", None),
    ],
)
def test_refusals(source, code, message, rng):
    e = refusal(source)
    assert (e.code, e.message, e.range) == (code, message, rng)
    assert e.diagnostic is None


def test_hostile_nesting_on_a_small_stack():
    results = []

    def run():
        for source in [
            "<div>" * 260 + "</div>" * 260,
            "<div>" * 600 + "</div>" * 600,
            "{{" + "(" * 5000 + "a" + ")" * 5000 + "}}",
            "<p y-if=\"" + "[" * 3000 + "\">x</p>",
            '<div tpl="' + "<>" * 300 + '"></div>',
        ]:
            try:
                format_template(source)
                results.append("ok")
            except TemplateFormatError as e:
                results.append(e.code)

    run_on_small_stack(run)
    assert results == ["velto.format.invariant", "velto.format.syntax", "velto.format.syntax",
                       "velto.format.syntax", "ok"]


# ---- the Python face -----------------------------------------------------------------------


def test_binding_surface():
    assert format_template(source="{{x}}") == "{{ x }}"
    with pytest.raises(TypeError):
        format_template(b"{{x}}")
    with pytest.raises(TypeError):
        format_template()
    assert format_template.__text_signature__ == "(source)"
    assert format_template.__doc__.splitlines()[0] == (
        "Format authored Velto template text without app discovery or global state.")
    assert issubclass(TemplateFormatError, ValueError)
    assert TemplateFormatError.__module__ == "velto_core.template_formatter"
    assert TemplateFormatError.__doc__ is None


def test_python_expression_provider():
    identity = tf.python_expression_provider()
    assert identity == tf.python_expression_provider()
    assert len(identity) == 22
    name, _, rest = identity.partition("@")
    version, _, revision = rest.partition("+")
    assert name and len(version.split(".")) == 3 and len(revision) == 10
    assert all(c in "0123456789abcdef" for c in revision)
    with pytest.raises(TypeError):
        tf.python_expression_provider(1)
    assert tf.python_expression_provider.__text_signature__ == "()"


def test_registration_order():
    assert tf.__all__[:2] == ["format_template", "python_expression_provider"]
    assert tf.__all__[-1] == "TemplateFormatError"
