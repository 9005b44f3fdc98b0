"""velto_core: the native core of the velto web-component framework.

The compiled extension lives in ``velto_core._rust``; its submodules are
``template_parser``, ``template_formatter``, ``html_transform``, ``safe_eval`` and ``i18n``.
"""

from . import _rust

__all__ = ["_rust"]
