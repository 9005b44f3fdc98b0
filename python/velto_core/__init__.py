"""velto_core: the native core of the velto web-component framework.

The compiled extension lives in ``velto_core._rust``; its submodules are
``template_parser``, ``template_formatter``, ``html_transform``, ``safe_eval`` and ``i18n``.
``InternalError`` is what the extension raises for a broken invariant of its own (a bug): it
derives from BaseException, so only an ``except`` that names it (or BaseException) catches it.
"""

from . import _rust
from ._rust import InternalError

__all__ = ["_rust", "InternalError"]
