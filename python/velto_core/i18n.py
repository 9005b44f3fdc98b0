"""The ``i18n`` submodule of ``velto_core._rust``, importable as ``velto_core.i18n``.

Its exception type names this module (``velto_core.i18n.I18nCompileError``), so that pickle
finds it here: exceptions raised by the catalogs can cross process boundaries.
"""

from ._rust import i18n as _native

canonicalize_locale = _native.canonicalize_locale
locale_direction = _native.locale_direction
TextCatalog = _native.TextCatalog
CatalogCompiler = _native.CatalogCompiler
CompiledCatalog = _native.CompiledCatalog
I18nCompileError = _native.I18nCompileError

__all__ = list(_native.__all__)
