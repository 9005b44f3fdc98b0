from collections.abc import Sequence
from typing import final

from .template_parser import ParseDiagnostic

__all__ = [
    "format_template",
    "python_expression_provider",
    "prepare_embedded_format",
    "finish_embedded_format",
    "_EmbeddedFormatPlan",
    "TemplateFormatError",
]

# (code, message, region id, language or None)
Notice = tuple[str, str, str, str | None]
# (region id, language, kind, body, prepared body, (start, end), indentation, newline)
Request = tuple[str, str, str, str, str, tuple[int, int], int, str]
# (status, plan id, region id, text, provider, message); status is "formatted", "unchanged",
# "unavailable" or "error"
Reply = tuple[str, str, str, str | None, str | None, str | None]

def format_template(source: str) -> str:
    """Format template text and return it once verified. Raises TemplateFormatError."""

def python_expression_provider() -> str:
    """The identity of the built-in Python expression formatter."""

def prepare_embedded_format(source: str) -> _EmbeddedFormatPlan:
    """Format the template and list the <script> and <style> bodies an outside formatter may
    format (plan.requests) and those it may not (plan.notices). Raises TemplateFormatError."""

def finish_embedded_format(
    plan: _EmbeddedFormatPlan, results: Sequence[Reply]
) -> tuple[str, list[Notice], list[str]]:
    """Check one reply per request and splice them in, all or nothing; returns (text, notices,
    providers). Raises TemplateFormatError (code velto.format.provider-invalid)."""

@final
class _EmbeddedFormatPlan:
    @property
    def id(self) -> str: ...
    @property
    def formatted_source(self) -> str: ...
    @property
    def requests(self) -> list[Request]: ...
    @property
    def notices(self) -> list[Notice]: ...

class TemplateFormatError(ValueError):
    code: str
    message: str
    range: tuple[int, int] | None
    diagnostic: ParseDiagnostic | None
