"""Three readings of HTML in one canonical tree form, for the tests and benchmarks of the browser
DOM check.

- `parse5_trees`: the HTML standard as browsers implement it today (parse5 under Node, from
  tools/oracles; scripting on, as in a browser, unless an item says otherwise). This is the
  oracle.
- `gumbo_trees`: the reading of the system's libgumbo.so.1 (gumbo 0.10.1), the parser the DOM
  check uses, through ctypes.
- `html5lib_trees`: Debian's python3-html5lib, for the cases where it agrees with the standard
  (html5lib 1.1 has no rules for template contents and predates search, dialog, hr in select).

Each takes a list of (html, context) items (parse5's may be (html, context, scripting), where
scripting False reads as a browser with scripting off). context None reads a whole document; an
element name reads a fragment as that element's innerHTML would be read (parse5 `parseFragment`
with a context element, gumbo `GumboOptions.fragment_context`, html5lib `parseFragment(container=)`).
"svg:NAME" and "math:NAME" name foreign context elements ("svg" and "math" are foreign
themselves); html5lib takes HTML contexts only.

Fragments are read in no-quirks mode, as where a template lands in a page of today: parse5's
and html5lib's fragment parsers never leave it. gumbo 0.10.1 never sets the mode of a fragment
parse (the field keeps what the allocator's memory held, and gumbo tests it when a table meets
an open p); the reading here hands gumbo zeroed memory, which is no-quirks. A document is read
in the mode its doctype gives, without one in quirks mode; gumbo misses the standard's public-id
prefixes (legacy doctypes read as no-quirks).

gumbo knows only its own tags as fragment contexts: an HTML element it does not know (`search`,
`dialog`, custom elements) is read in a `div`, which the standard reads the same way (in body,
data state, no scope boundary); an unknown svg or math element in `svg` or `math`.

The canonical tree (`canonical`) is one line: the top-level nodes of the document or fragment,
separated by a space.
- element: `name` for HTML, `svg:name` or `math:name` for foreign elements, in the standard's
  casing (`svg:foreignObject`); then its attributes in order, `[a="v" xlink:href="w"]`; then its
  children in parentheses, `p("a" b("c"))`. A template's content shows as its children.
- text: a JSON string, adjacent text joined (also across a comment left out).
- comment: `<!--data-->`, the data JSON-escaped; doctype: `<!DOCTYPE name "public" "system">`.
- Names and attribute names outside `[A-Za-z0-9_.:-]` are written `@"name"`.
With collapse=True, text is compared as it renders in normal flow, the way the DOM check compares
it: comments are left out, white space runs become one blank and text of only white space is
dropped, except inside HTML pre, textarea, listing and plaintext, whose text stays exact.

`require_parse5()` is for tests: it skips when Node or parse5 is missing, and fails instead
under CI (CI=true), where the reference tools are installed.
"""

import collections
import ctypes
import json
import os
import re
import shutil
import subprocess

from repo_paths import ORACLES as _REPO_ORACLES
from repo_paths import ROOT

# A private install of the reference tools may stand in for tools/oracles.
ORACLES = os.environ.get("VELTO_ORACLES", _REPO_ORACLES)
PARSE5_RUNNER = os.path.join(ROOT, "tests", "python", "html_oracle_parse5.js")

HTML = "http://www.w3.org/1999/xhtml"
SVG = "http://www.w3.org/2000/svg"
MATHML = "http://www.w3.org/1998/Math/MathML"
_PREFIX = {HTML: "", SVG: "svg:", MATHML: "math:"}
_FOREIGN = {"svg": SVG, "math": MATHML}
_ATTRIBUTE_PREFIX = {"http://www.w3.org/1999/xlink": "xlink", "http://www.w3.org/XML/1998/namespace": "xml",
                     "http://www.w3.org/2000/xmlns/": "xmlns"}
_EXACT = frozenset({"pre", "textarea", "listing", "plaintext"})
SPACE = " \t\n\f\r"
_SPACE_RUN = re.compile("[ \t\n\f\r]+")
_PLAIN_NAME = re.compile(r"[A-Za-z0-9_.:-]+\Z")

# A reading: flat events, as a DOM may be deeper than any recursion allows:
#   ("<", namespace, name, ((attribute, value), ...)), (">",), ("t", text), ("c", comment),
#   ("d", name, public id, system id);
# and the document's mode ("no-quirks", "quirks", "limited-quirks"; fragments: "no-quirks").
Reading = collections.namedtuple("Reading", "events mode")


def split_context(context):
    """(namespace, local name) of a context name."""
    prefix, colon, rest = context.partition(":")
    if colon and prefix in _FOREIGN:
        return _FOREIGN[prefix], rest
    return _FOREIGN.get(context, HTML), context


# ---------------------------------------------------------------------------------------------
# The canonical form.

def _name(name):
    return name if _PLAIN_NAME.match(name) else "@" + json.dumps(name, ensure_ascii=False)


def _text(text):
    return json.dumps(text, ensure_ascii=False)


def canonical(events, comments=True, collapse=False):
    """The canonical tree string of a reading's events."""
    out = []
    exact = [not collapse]  # a stack: whether text stays as written at each depth
    pending = []
    # Whether the last thing written at this depth needs a blank before the next sibling.
    after_sibling = [False]

    def put(piece):
        if after_sibling[-1]:
            out.append(" ")
        out.append(piece)
        after_sibling[-1] = True

    def flush():
        if not pending:
            return
        text = "".join(pending)
        pending.clear()
        if not exact[-1]:
            if not text.strip(SPACE):
                return
            text = _SPACE_RUN.sub(" ", text)
        put(_text(text))

    for event in events:
        kind = event[0]
        if kind == "t":
            pending.append(event[1])
            continue
        if kind == "c" and (collapse or not comments):
            continue
        flush()
        if kind == "<":
            _, namespace, name, attributes = event
            piece = _PREFIX[namespace] + _name(name)
            if attributes:
                piece += "[" + " ".join(_name(a) + "=" + _text(v) for a, v in attributes) + "]"
            put(piece)
            out.append("(")
            after_sibling.append(False)
            exact.append(exact[-1] or (namespace == HTML and name in _EXACT))
        elif kind == ">":
            exact.pop()
            after_sibling.pop()
            if out[-1] == "(":
                out.pop()
            else:
                out.append(")")
        elif kind == "c":
            put("<!--" + json.dumps(event[1], ensure_ascii=False)[1:-1] + "-->")
        elif kind == "d":
            _, name, public, system = event
            ids = "".join(" " + _text(i) for i in (public, system)) if public or system else ""
            put("<!DOCTYPE " + _name(name) + ids + ">" if name else "<!DOCTYPE" + ids + ">")
    flush()
    return "".join(out)


def _trees(readings, comments, collapse):
    return [canonical(r.events, comments, collapse) for r in readings]


# ---------------------------------------------------------------------------------------------
# parse5 under Node.

def parse5_missing():
    """Why parse5 cannot run here, or None."""
    if shutil.which("node") is None:
        return "node is not installed: the HTML reference parser cannot run"
    if not os.path.isdir(os.path.join(ORACLES, "node_modules", "parse5")):
        return "the HTML reference parser is not installed: run `cd tools/oracles && npm ci`"
    return None


def require_parse5():
    """For tests: skip when parse5 cannot run; under CI, where it is installed, fail instead."""
    import pytest

    message = parse5_missing()
    if message is not None:
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)


def parse5_readings(items):
    """parse5's readings of (html, context) items, in one Node process."""
    items = [list(item) for item in items]
    proc = subprocess.run(["node", PARSE5_RUNNER, ORACLES], input=json.dumps(items).encode(),
                          capture_output=True, timeout=600)
    if proc.returncode != 0:
        raise RuntimeError("parse5 failed: " + proc.stderr.decode(errors="replace"))
    results = json.loads(proc.stdout)["results"]
    return [Reading([tuple(e) if e[0] != "<" else (e[0], e[1], e[2], tuple(map(tuple, e[3])))
                     for e in r["events"]], r["mode"] or "no-quirks") for r in results]


def parse5_trees(items, comments=True, collapse=False):
    return _trees(parse5_readings(items), comments, collapse)


# ---------------------------------------------------------------------------------------------
# gumbo through ctypes (the struct layouts of gumbo.h, 0.10.1).

class _StringPiece(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_size_t)]

    def bytes(self):
        return ctypes.string_at(self.data, self.length) if self.length else b""


class _Vector(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_void_p)), ("length", ctypes.c_uint),
                ("capacity", ctypes.c_uint)]


class _Position(ctypes.Structure):
    _fields_ = [("line", ctypes.c_uint), ("column", ctypes.c_uint), ("offset", ctypes.c_uint)]


class _Attribute(ctypes.Structure):
    _fields_ = [("attr_namespace", ctypes.c_int), ("name", ctypes.c_char_p),
                ("original_name", _StringPiece), ("value", ctypes.c_char_p),
                ("original_value", _StringPiece), ("name_start", _Position),
                ("name_end", _Position), ("value_start", _Position), ("value_end", _Position)]


class _Document(ctypes.Structure):
    _fields_ = [("children", _Vector), ("has_doctype", ctypes.c_bool), ("name", ctypes.c_char_p),
                ("public_identifier", ctypes.c_char_p), ("system_identifier", ctypes.c_char_p),
                ("doc_type_quirks_mode", ctypes.c_int)]


class _Text(ctypes.Structure):
    _fields_ = [("text", ctypes.c_char_p), ("original_text", _StringPiece),
                ("start_pos", _Position)]


class _Element(ctypes.Structure):
    _fields_ = [("children", _Vector), ("tag", ctypes.c_int), ("tag_namespace", ctypes.c_int),
                ("original_tag", _StringPiece), ("original_end_tag", _StringPiece),
                ("start_pos", _Position), ("end_pos", _Position), ("attributes", _Vector)]


class _NodeValue(ctypes.Union):
    _fields_ = [("document", _Document), ("element", _Element), ("text", _Text)]


class _Node(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("parent", ctypes.c_void_p),
                ("index_within_parent", ctypes.c_size_t), ("parse_flags", ctypes.c_int),
                ("v", _NodeValue)]


_Allocator = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class _Options(ctypes.Structure):
    _fields_ = [("allocator", _Allocator), ("deallocator", ctypes.c_void_p),
                ("userdata", ctypes.c_void_p), ("tab_stop", ctypes.c_int),
                ("stop_on_first_error", ctypes.c_bool), ("max_errors", ctypes.c_int),
                ("fragment_context", ctypes.c_int), ("fragment_namespace", ctypes.c_int)]


class _Output(ctypes.Structure):
    _fields_ = [("document", ctypes.POINTER(_Node)), ("root", ctypes.POINTER(_Node)),
                ("errors", _Vector)]


_NODE_DOCUMENT, _NODE_ELEMENT, _NODE_TEXT, _NODE_CDATA, _NODE_COMMENT, _NODE_WHITESPACE, \
    _NODE_TEMPLATE = range(7)
_GUMBO_NAMESPACES = (HTML, SVG, MATHML)
_GUMBO_ATTRIBUTE_PREFIX = ("", "xlink:", "xml:", "xmlns:")
_GUMBO_MODES = ("no-quirks", "quirks", "limited-quirks")
_gumbo = None


def _gumbo_library():
    global _gumbo
    if _gumbo is None:
        lib = ctypes.CDLL("libgumbo.so.1")
        lib.gumbo_parse_with_options.restype = ctypes.POINTER(_Output)
        lib.gumbo_parse_with_options.argtypes = [ctypes.POINTER(_Options), ctypes.c_char_p,
                                                 ctypes.c_size_t]
        lib.gumbo_destroy_output.argtypes = [ctypes.POINTER(_Options), ctypes.POINTER(_Output)]
        lib.gumbo_normalized_tagname.restype = ctypes.c_char_p
        lib.gumbo_normalize_svg_tagname.restype = ctypes.c_char_p
        lib.gumbo_normalize_svg_tagname.argtypes = [ctypes.POINTER(_StringPiece)]
        lib.gumbo_tag_from_original_text.argtypes = [ctypes.POINTER(_StringPiece)]
        lib.gumbo_tag_enum.argtypes = [ctypes.c_char_p]
        # gumbo 0.10.1 never sets the document's quirks mode in fragment parsing: the field
        # keeps whatever the allocator's memory held. Zeroed memory makes it no-quirks.
        libc = ctypes.CDLL(None)
        libc.calloc.restype = ctypes.c_void_p
        libc.calloc.argtypes = [ctypes.c_size_t, ctypes.c_size_t]
        lib.zeroed_allocator = _Allocator(lambda userdata, size: libc.calloc(1, size))
        _gumbo = lib
    return _gumbo


def gumbo_tag(name):
    """gumbo's tag number of an element name (GUMBO_TAG_UNKNOWN = its count of known tags)."""
    return _gumbo_library().gumbo_tag_enum(name.encode())


def _gumbo_unknown():
    return gumbo_tag("no-such-element")


def _gumbo_context(context):
    """(fragment_context, fragment_namespace) for gumbo."""
    namespace, name = split_context(context)
    tag = gumbo_tag(name.lower())
    if tag == _gumbo_unknown():
        # The standard reads an element it gives no rules of its own as it reads these.
        tag = gumbo_tag({HTML: "div", SVG: "svg", MATHML: "math"}[namespace])
    return tag, _GUMBO_NAMESPACES.index(namespace)


def _ascii_lower(data):
    return data.translate(bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz"))


def _gumbo_name(lib, element):
    unknown = element.tag == _gumbo_unknown()
    piece = _StringPiece(element.original_tag.data, element.original_tag.length)
    if piece.length:
        lib.gumbo_tag_from_original_text(ctypes.byref(piece))
    if element.tag_namespace == 1 and piece.length:
        fixed = lib.gumbo_normalize_svg_tagname(ctypes.byref(piece))
        if fixed:
            return fixed.decode()
    if not unknown:
        return lib.gumbo_normalized_tagname(element.tag).decode()
    return _ascii_lower(piece.bytes()).decode("utf-8", "replace").replace("\0", "\ufffd")


def _doctype_place(data, document):
    """How many of the document's children come before its doctype, which gumbo keeps as
    fields of the document only: the comments that the source holds before `<!DOCTYPE`."""
    cursor = 0
    for index in range(document.children.length):
        node = ctypes.cast(document.children.data[index], ctypes.POINTER(_Node)).contents
        if node.type != _NODE_COMMENT:
            return index
        start = node.v.text.start_pos.offset
        if b"<!doctype" in _ascii_lower(data[cursor:start]):
            return index
        cursor = start + node.v.text.original_text.length
    return document.children.length


def _gumbo_events(lib, output, data, fragment):
    document = output.contents.document.contents.v.document
    events = []
    doctype_at = -1
    if fragment:
        children = output.contents.root.contents.v.element.children
    else:
        children = document.children
        if document.has_doctype:
            doctype_at = _doctype_place(data, document)
    stack = [(children, 0)]
    while stack:
        vector, index = stack[-1]
        if len(stack) == 1 and index == doctype_at:
            doctype_at = -1
            events.append(("d", (document.name or b"").decode(), (document.public_identifier or b"").decode(),
                           (document.system_identifier or b"").decode()))
        if index == vector.length:
            stack.pop()
            if stack:
                events.append((">",))
            continue
        stack[-1] = (vector, index + 1)
        node = ctypes.cast(vector.data[index], ctypes.POINTER(_Node)).contents
        if node.type in (_NODE_TEXT, _NODE_CDATA, _NODE_WHITESPACE):
            events.append(("t", node.v.text.text.decode("utf-8", "replace")))
        elif node.type == _NODE_COMMENT:
            events.append(("c", node.v.text.text.decode("utf-8", "replace")))
        elif node.type in (_NODE_ELEMENT, _NODE_TEMPLATE):
            element = node.v.element
            attributes = []
            for i in range(element.attributes.length):
                a = ctypes.cast(element.attributes.data[i], ctypes.POINTER(_Attribute)).contents
                name = a.name.decode("utf-8", "replace")
                if a.attr_namespace == 3 and name == "xmlns":
                    attributes.append((name, a.value.decode("utf-8", "replace")))
                else:
                    attributes.append((_GUMBO_ATTRIBUTE_PREFIX[a.attr_namespace] + name,
                                       a.value.decode("utf-8", "replace")))
            events.append(("<", _GUMBO_NAMESPACES[element.tag_namespace], _gumbo_name(lib, element),
                           tuple(attributes)))
            stack.append((element.children, 0))
    return events, _GUMBO_MODES[document.doc_type_quirks_mode]


def gumbo_readings(items):
    lib = _gumbo_library()
    defaults = _Options.in_dll(lib, "kGumboDefaultOptions")
    readings = []
    for html, context in items:
        options = _Options.from_buffer_copy(defaults)
        options.max_errors = 0
        options.allocator = lib.zeroed_allocator
        if context is not None:
            options.fragment_context, options.fragment_namespace = _gumbo_context(context)
        data = html.encode("utf-8", "surrogatepass")
        output = lib.gumbo_parse_with_options(ctypes.byref(options), data, len(data))
        try:
            readings.append(Reading(*_gumbo_events(lib, output, data, context is not None)))
        finally:
            lib.gumbo_destroy_output(ctypes.byref(options), output)
    return readings


def gumbo_trees(items, comments=True, collapse=False):
    return _trees(gumbo_readings(items), comments, collapse)


# ---------------------------------------------------------------------------------------------
# html5lib (etree, the whole document kept).

_HTML5LIB_MODES = {"no quirks": "no-quirks", "quirks": "quirks", "limited quirks": "limited-quirks"}


def _html5lib_attribute(key):
    if key.startswith("{"):
        uri, local = key[1:].split("}", 1)
        prefix = _ATTRIBUTE_PREFIX[uri]
        return "xmlns" if prefix == "xmlns" and local == "xmlns" else prefix + ":" + local
    return key


class _Close:
    """Marks the end of an element's children in the walk; carries the element's tail."""

    def __init__(self, tail):
        self.tail = tail


def html5lib_readings(items):
    import html5lib

    builder = html5lib.treebuilders.getTreeBuilder("etree", fullTree=True)
    readings = []
    for html, context in items:
        parser = html5lib.HTMLParser(builder, namespaceHTMLElements=True)
        if context is None:
            root = parser.parse(html, scripting=True)
        else:
            namespace, name = split_context(context)
            if namespace != HTML:
                raise ValueError(f"html5lib reads fragments in HTML contexts only: {context!r}")
            root = parser.parseFragment(html, container=name, scripting=True)
        readings.append(Reading(_html5lib_walk(root), _HTML5LIB_MODES[parser.compatMode]))
    return readings


def _html5lib_walk(root):
    from xml.etree import ElementTree

    events = []
    if root.text:
        events.append(("t", root.text))
    stack = [iter(list(root))]
    while stack:
        child = next(stack[-1], None)
        if child is None:
            stack.pop()
            continue
        if isinstance(child, _Close):
            events.append((">",))
            if child.tail:
                events.append(("t", child.tail))
            continue
        if child.tag is ElementTree.Comment:
            events.append(("c", child.text or ""))
        elif child.tag == "<!DOCTYPE>":
            events.append(("d", child.text or "", child.get("publicId") or "", child.get("systemId") or ""))
        else:
            uri, local = child.tag[1:].split("}", 1) if child.tag.startswith("{") else (HTML, child.tag)
            events.append(("<", uri, local, tuple((_html5lib_attribute(k), v) for k, v in child.attrib.items())))
            if child.text:
                events.append(("t", child.text))
            stack.append(iter(list(child) + [_Close(child.tail)]))
            continue
        if child.tail:
            events.append(("t", child.tail))
    return events


def html5lib_trees(items, comments=True, collapse=False):
    return _trees(html5lib_readings(items), comments, collapse)
