import ctypes
import os
import sys
import textwrap
import types

import pytest

import velto_core
from velto_core import _rust

SUBMODULES = ["html_transform", "i18n", "safe_eval", "template_formatter", "template_parser"]


def test_submodules_in_registration_order():
    assert _rust.__all__ == SUBMODULES
    for name in _rust.__all__:
        sub = getattr(_rust, name)
        assert isinstance(sub, types.ModuleType)
        assert sub.__name__ == name
        assert sub.__doc__ is None
        assert isinstance(sub.__all__, list)
        assert sub.__all__ == [n for n in sub.__all__ if hasattr(sub, n)]
        assert name not in sys.modules
    assert velto_core._rust is _rust


def test_module_docstring():
    lines = _rust.__doc__.split("\n")
    assert len(lines) == 5
    assert lines[0].startswith("Singular Python API that brings together all the other")
    assert lines[2] == ""
    assert lines[3] == "NOTE: The name of this function will be the name of the Python module."
    assert lines[4].startswith("      ") and "MUST" in lines[4]


def test_init_entry_returns_the_cached_module():
    lib = ctypes.PyDLL(_rust.__file__)
    init = lib.PyInit__rust
    init.restype = ctypes.py_object
    again = init()
    assert again is _rust
    assert again.template_parser is _rust.template_parser
    assert again.template_parser.HTML_VOID_ELEMENTS is _rust.template_parser.HTML_VOID_ELEMENTS


def test_only_the_init_entry_is_exported():
    nm = pytest.importorskip("shutil").which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    import subprocess

    out = subprocess.run([nm, "-D", "--defined-only", _rust.__file__], capture_output=True, text=True).stdout
    exported = [line.split()[-1] for line in out.splitlines() if " T " in line]
    assert exported == ["PyInit__rust"]


def _tls_block_size(path):
    """The size of an ELF file's thread-storage segment (PT_TLS), None if it is no ELF file."""
    import struct

    with open(path, "rb") as fh:
        data = fh.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:  # 64-bit little-endian only
        return None
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        p_type, = struct.unpack_from("<I", data, phoff + i * phentsize)
        if p_type == 7:  # PT_TLS
            return struct.unpack_from("<Q", data, phoff + i * phentsize + 0x28)[0]
    return 0


def test_thread_storage_block_leaves_room_for_other_modules():
    # Some thread variables use the initial-exec model, so the loader puts the module's whole
    # thread-storage block into the small static room kept for modules loaded at run time
    # (about 1.5 KiB for all of them); a large block makes a later import of another such
    # module fail, or this one when it comes second.
    size = _tls_block_size(_rust.__file__)
    if size is None:
        pytest.skip("not a 64-bit little-endian ELF module")
    assert size <= 1024


def _run_in_subinterpreter(code):
    """Runs `code` in a new interpreter that may load single-phase modules (so that the refusal
    seen is the module's own, not the interpreter's); returns the text of the exception it
    ended with, or None. From 3.12 new interpreters are isolated unless asked otherwise, and
    3.13 renamed the private module and returns the exception instead of raising it."""
    if sys.version_info >= (3, 13):
        sub = pytest.importorskip("_interpreters")
        interp = sub.create("legacy")
        try:
            failure = sub.run_string(interp, code)
            return None if failure is None else failure.formatted
        finally:
            sub.destroy(interp)
    sub = pytest.importorskip("_xxsubinterpreters")
    interp = sub.create(isolated=False) if sys.version_info >= (3, 12) else sub.create()
    try:
        sub.run_string(interp, code)
        return None
    except sub.RunFailedError as e:
        return str(e)
    finally:
        sub.destroy(interp)


def test_second_interpreter_is_refused():
    path = os.path.dirname(os.path.dirname(velto_core.__file__))
    code = textwrap.dedent(
        f"""
        import sys
        sys.path.insert(0, {path!r})
        try:
            import velto_core._rust
        except ImportError as e:
            assert "does not support subinterpreters" in str(e), e
        else:
            raise AssertionError("imported in a second interpreter")
        """
    )
    assert _run_in_subinterpreter(code) is None
    assert _run_in_subinterpreter("raise ValueError('seen')") is not None
    assert _rust.template_parser.__name__ == "template_parser"


@pytest.mark.parametrize(
    "cls, module, submodule",
    [("I18nCompileError", "velto_core.i18n", "i18n"),
     ("TemplateFormatError", "velto_core.template_formatter", "template_formatter")],
)
def test_exception_types(cls, module, submodule):
    sub = getattr(_rust, submodule)
    exc = getattr(sub, cls)
    assert sub.__all__[-1] == cls
    assert issubclass(exc, ValueError)
    assert exc.__bases__ == (ValueError,)
    assert exc.__module__ == module
    assert exc.__name__ == cls and exc.__qualname__ == cls
    assert exc.__doc__ is None
    e = exc("boom")
    assert e.args == ("boom",)


TEMPLATE_PARSER_ORDER = [
    "parse_template", "compile_template", "analyze_browser_source", "analyze_component_scope_writes",
    "analyze_component_source", "ParseDiagnostic", "Token", "Comment", "HtmlAttrKind", "FillDataField",
    "FillDataPattern", "HtmlAttr", "HtmlStartTag", "HtmlEndTag", "Expr", "Text", "Node",
    "TemplateElement", "StaticNamedSlot", "Template", "TagRules", "HTML_VOID_ELEMENTS",
    "RESERVED_TAG_NAMES", "VELTO_DIRECTIVE_NAMES", "STRUCTURAL_TAG_ATTRIBUTE_NAMES",
]
SYNTAX_TREE_CLASSES = TEMPLATE_PARSER_ORDER[6:20]


def test_template_parser_entries_in_registration_order():
    tp = _rust.template_parser
    registered = [n for n in TEMPLATE_PARSER_ORDER if n in tp.__all__]
    assert tp.__all__ == registered
    assert set(SYNTAX_TREE_CLASSES) <= set(tp.__all__)
    for name in SYNTAX_TREE_CLASSES:
        cls = getattr(tp, name)
        assert isinstance(cls, type) and cls.__name__ == name
    # The variant classes are reached through their unions only.
    for name in ("Node_WithBody", "Node_SelfClosing", "TemplateElement_Node", "TemplateElement_Expr",
                 "TemplateElement_Text"):
        assert not hasattr(tp, name)
    t = tp.Token("a", 0, 1, (1, 1))
    assert type(t) is tp.Token
    assert type(tp.Comment(t, t).token) is tp.Token


def test_template_parser_constants():
    tp = _rust.template_parser
    assert tp.__all__[-4:] == [
        "HTML_VOID_ELEMENTS", "RESERVED_TAG_NAMES", "VELTO_DIRECTIVE_NAMES",
        "STRUCTURAL_TAG_ATTRIBUTE_NAMES",
    ]
    assert tp.HTML_VOID_ELEMENTS == frozenset(
        ["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
         "source", "track", "wbr"])
    assert tp.RESERVED_TAG_NAMES == frozenset(
        ["y-if", "y-elif", "y-else", "y-for", "y-empty", "y-raw", "y-fill", "y-slot"])
    assert tp.VELTO_DIRECTIVE_NAMES == frozenset(
        ["y-if", "y-elif", "y-else", "y-for", "y-empty", "y-bind", "#y-key", "#y-ignore",
         "$y-props", "y-$y-props"])
    for name in ("HTML_VOID_ELEMENTS", "RESERVED_TAG_NAMES", "VELTO_DIRECTIVE_NAMES"):
        assert type(getattr(tp, name)) is frozenset
    assert "y-bind" in tp.VELTO_DIRECTIVE_NAMES and "y-bind" not in tp.RESERVED_TAG_NAMES
    for tag in ("y-raw", "y-fill", "y-slot"):
        assert tag in tp.RESERVED_TAG_NAMES and tag not in tp.VELTO_DIRECTIVE_NAMES

    names = tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES
    assert type(names) is types.MappingProxyType
    assert list(names) == ["y-if", "y-elif", "y-else", "y-for", "y-empty", "y-raw", "y-fill", "y-slot"]
    assert names["y-if"] == names["y-elif"] == frozenset(["cond"])
    assert names["y-for"] == frozenset(["each"])
    for tag in ("y-else", "y-empty", "y-raw"):
        assert names[tag] == frozenset() and type(names[tag]) is frozenset
    assert names["y-fill"] == frozenset(["name", "y-name", "data", "fallback", "y-bind"])
    assert names["y-slot"] == frozenset(
        ["name", "y-name", "required", "y-required", "y-bind", "y-if", "y-elif", "y-else", "y-for",
         "y-empty"])
    with pytest.raises(TypeError):
        names["y-if"] = frozenset()
