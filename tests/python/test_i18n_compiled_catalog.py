"""CompiledCatalog from Python: the class surface, and the catalogs CatalogCompiler.compile
returns (artifact, getters, message resolution, rich resolution)."""

import inspect

import pytest

from velto_core._rust import i18n

CompiledCatalog = i18n.CompiledCatalog

# The resolution methods with their text signatures.
RESOLUTION_METHODS = [
    ("artifact_json", "($self)"),
    ("format", '($self, locale, message_id, args_json="{}", attribute=None)'),
    ("resolve_json", '($self, locale, message_id, args_json="{}", attribute=None)'),
    ("resolve_rich_json", "($self, locale, message_id, args_json, slot_names_json, attribute=None)"),
]


def test_cannot_be_constructed_from_python():
    with pytest.raises(TypeError):
        CompiledCatalog()


@pytest.mark.parametrize("method, text_signature", RESOLUTION_METHODS)
def test_method_signatures(method, text_signature):
    fn = getattr(CompiledCatalog, method)
    assert fn.__text_signature__ == text_signature
    assert fn.__doc__ is None  # the docstring is the signature alone
    sig = inspect.signature(fn)
    assert list(sig.parameters) == [p.split("=")[0].lstrip("$") for p in text_signature[1:-1].split(", ")]
    kinds = {p.kind for name, p in sig.parameters.items() if name != "self"}
    assert kinds <= {inspect.Parameter.POSITIONAL_OR_KEYWORD}


def test_defaults_shown_in_signatures():
    params = inspect.signature(CompiledCatalog.format).parameters
    assert params["args_json"].default == "{}"
    assert params["attribute"].default is None
    assert params["locale"].default is inspect.Parameter.empty


def test_getters_have_no_docstrings():
    for name in ("schema_version", "revision", "formats_revision"):
        descriptor = CompiledCatalog.__dict__[name]
        assert descriptor.__doc__ is None
