"""Canonical text of a call's arguments and outcome, for bench/differential_check.py.

Records of the template syntax tree are written field by field (every attribute their class
defines, so also those that repr leaves out); trees can nest hundreds of levels, so the walk
keeps its own stack.
"""

import hashlib

_PLAIN = (type(None), bool, int, float, str, bytes)
_FIELDS = {}


def _fields(cls):
    names = _FIELDS.get(cls)
    if names is None:
        names = []
        for klass in reversed(cls.__mro__):
            for key, value in vars(klass).items():
                if key.startswith("__") or key in names:
                    continue
                if type(value).__name__ == "getset_descriptor":
                    names.append(key)
        _FIELDS[cls] = names
    return names


def dump(value):
    """The text of `value`: plain values by repr, sequences and records by their parts."""
    out = []
    stack = [value]
    while stack:
        v = stack.pop()
        if isinstance(v, str) and v.startswith("\0"):  # a piece of syntax, pushed below
            out.append(v[1:])
            continue
        if isinstance(v, _PLAIN):
            out.append(repr(v))
            continue
        if isinstance(v, (list, tuple)):
            items = ["\0["]
            for x in v:
                items.append(x)
                items.append("\0,")
            items.append("\0]")
            stack.extend(reversed(items))
            continue
        if isinstance(v, dict):
            items = ["\0{"]
            for k in sorted(v, key=repr):
                items.extend([f"\0{k!r}:", v[k], "\0,"])
            items.append("\0}")
            stack.extend(reversed(items))
            continue
        cls = type(v)
        names = _fields(cls)
        items = [f"\0{cls.__name__}("]
        if not names:
            items.append(f"\0{v!r}")
        for name in names:
            try:
                field = getattr(v, name)
            except Exception as e:  # noqa: BLE001 - part of the outcome
                field = f"!{type(e).__name__}: {e}"
            items.extend([f"\0{name}=", field, "\0 "])
        items.append("\0)")
        stack.extend(reversed(items))
    return "".join(out)


def dump_error(e):
    parts = [type(e).__name__, repr(e.args)]
    for name in ("msg", "lineno", "offset", "end_lineno", "end_offset", "text", "filename"):
        if hasattr(e, name):
            parts.append(f"{name}={getattr(e, name)!r}")
    extra = getattr(e, "__dict__", {})
    if extra:
        parts.append(dump(dict(extra)))
    return "!" + " ".join(parts)


def outcome(fn, *args, **kwargs):
    """The result of fn(*args, **kwargs) and its text ("!..." for an exception)."""
    try:
        result = fn(*args, **kwargs)
    except RecursionError as e:  # the dump's own limit, never one of the functions'
        return None, "!RecursionError " + str(e)
    except Exception as e:  # noqa: BLE001 - part of the outcome
        return None, dump_error(e)
    return result, dump(result)


def digest(text, keep=4000):
    """Short texts as they are, long ones by length and hash (a mismatch is re-run in full)."""
    if len(text) <= keep:
        return text
    return f"#{len(text)}:{hashlib.sha256(text.encode('utf-8', 'surrogatepass')).hexdigest()}"


def dump_call(name, fn, args, kwargs):
    _, text = outcome(fn, *args, **kwargs)
    return f"{name}{dump(list(args))}{dump(kwargs) if kwargs else ''} -> {digest(text)}"
