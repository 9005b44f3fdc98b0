"""A short tour of velto_core: a template parsed, compiled and formatted, an expression made
safe, an HTML fragment marked and transformed."""

from velto_core import _rust

tp = _rust.template_parser

source = """\
<ul class="items">
  <y-for each="item in items">
    <li>{{ item.name.upper() if loud else item.name }}</li>
  </y-for>
</ul>"""

template = tp.parse_template(source)
print("context variables:", [t.content for t in template.used_variables])
print()
print(tp.compile_template(template))

# A rejected template raises SyntaxError with a positioned diagnostic.
try:
    tp.parse_template("<div>{{ 1 + }}</div>")
except SyntaxError as exc:
    print(exc.diagnostic.code, exc.diagnostic.start_line, exc.diagnostic.start_column)

# The formatter lays out markup and Python expressions, and refuses what it cannot verify.
tf = _rust.template_formatter
print()
print(tf.format_template('<div><p  class = "x">{{x+1}}</p></div>'))

# Every name, call and attribute goes through the sandbox functions.
print()
print(_rust.safe_eval.safe_eval("user.name.upper() + suffix"))

html = _rust.html_transform
print()
print(html.transform_html("<div><p>hi</p></div><br>", ["data-root"], ["data-v"]))
print(html.mark_html('<div><template data-slot="a"></template>x</div>', ["data-root"], "data-slot"))
