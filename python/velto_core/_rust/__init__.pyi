# Type stubs of the native module velto_core._rust. Its contents are the five submodules.
from . import html_transform as html_transform
from . import i18n as i18n
from . import safe_eval as safe_eval
from . import template_formatter as template_formatter
from . import template_parser as template_parser

class InternalError(BaseException):
    """A broken invariant of the native code (a bug): not caught by `except Exception`."""

__all__ = ["html_transform", "i18n", "safe_eval", "template_formatter", "template_parser"]
