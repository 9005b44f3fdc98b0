"""A short tour of velto_core: what the native module offers so far."""

import inspect

from velto_core import _rust


def kind(obj):
    if inspect.isclass(obj) and issubclass(obj, BaseException):
        return "exception"
    if inspect.isclass(obj):
        return "class"
    if callable(obj):
        return "function"
    return "constant"


for name in _rust.__all__:
    sub = getattr(_rust, name)
    entries = getattr(sub, "__all__", [])
    print(f"{name}:")
    if not entries:
        print("    (nothing registered yet)")
    for entry in entries:
        obj = getattr(sub, entry)
        sig = getattr(obj, "__text_signature__", None) or ""
        print(f"    {kind(obj):9} {entry}{sig}")

# The template syntax tree can already be built and printed by hand.
tp = _rust.template_parser
text = tp.Text(tp.Token("Hello, world", 0, 12, (1, 1)))
template = tp.Template([tp.TemplateElement.Text(text)], [], [], [])
print()
print(template)
