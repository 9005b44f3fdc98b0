"""A short tour of velto_core: a template parsed and compiled, an expression made safe, a
browser snippet and a component script analysed, an HTML fragment marked and transformed."""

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

# Every name, call and attribute goes through the sandbox functions.
print()
print(_rust.safe_eval.safe_eval("user.name.upper() + suffix"))

# Free names of an Alpine-style snippet, and what a component initializer writes to its scope.
print()
print(tp.analyze_browser_source("open = !open; $dispatch('toggle', { open })", "statement"))
print(tp.analyze_component_scope_writes("$component(({ scope }) => { scope.count = 0; })"))

html = _rust.html_transform
print()
print(html.transform_html("<div><p>hi</p></div><br>", ["data-root"], ["data-v"]))
print(html.mark_html('<div><template data-slot="a"></template>x</div>', ["data-root"], "data-slot"))

# Locale tags: CLDR canonical form and writing direction.
i18n = _rust.i18n
print()
print(i18n.canonicalize_locale("iw"), i18n.locale_direction("iw"), i18n.locale_direction("en-us"))
