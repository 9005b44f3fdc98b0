"""A short tour of velto_core: what the native module offers."""

from velto_core import _rust

for name in _rust.__all__:
    sub = getattr(_rust, name)
    print(f"{name}: {', '.join(getattr(sub, '__all__', [])) or '(nothing registered yet)'}")
