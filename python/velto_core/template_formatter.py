"""The ``template_formatter`` submodule of ``velto_core._rust``, importable as
``velto_core.template_formatter``.

Its exception type names this module (``velto_core.template_formatter.TemplateFormatError``),
so that pickle finds it here: formatter refusals can cross process boundaries.
"""

from ._rust import template_formatter as _native

format_template = _native.format_template
python_expression_provider = _native.python_expression_provider
prepare_embedded_format = _native.prepare_embedded_format
finish_embedded_format = _native.finish_embedded_format
_EmbeddedFormatPlan = _native._EmbeddedFormatPlan
TemplateFormatError = _native.TemplateFormatError

__all__ = list(_native.__all__)
