from collections.abc import Sequence
from typing import final

__all__ = [
    "canonicalize_locale",
    "locale_direction",
    "TextCatalog",
    "CatalogCompiler",
    "CompiledCatalog",
    "I18nCompileError",
]

def canonicalize_locale(value: str) -> str:
    """The canonical BCP 47 form of a locale tag (CLDR aliases applied). Raises ValueError."""

def locale_direction(value: str) -> str | None:
    """"ltr" or "rtl" for a canonical locale (from its likely script), or None."""

@final
class TextCatalog:
    """One locale's plain-text messages (no placeables). Raises ValueError."""

    def __init__(self, locale: str, source: str, origin: str) -> None: ...
    @property
    def origin(self) -> str: ...
    def entries(self) -> list[tuple[str, bool, list[str]]]:
        """Every message as (id, has a value, attribute names), sorted."""
    def format(self, message_id: str, attribute: str | None = None) -> str:
        """The text of a message's value or attribute. Raises ValueError."""

@final
class CatalogCompiler:
    """Compiles catalogs; keeps parsed sources between compiles."""

    def __init__(self) -> None: ...
    def compile(self, request_json: str) -> CompiledCatalog:
        """Compile a request (JSON) into a catalog. Raises I18nCompileError."""
    def compile_link_unit(self, request_json: str) -> str:
        """Compile one package into a link unit (JSON) for later requests' `link_units`.
        Raises I18nCompileError."""
    def analyze_source(self, path: str, source: str) -> str:
        """Where one FTL source defines and references messages and terms (JSON), for
        editors. Raises I18nCompileError."""
    def clear(self) -> None:
        """Forget the parsed sources kept between compiles."""

@final
class CompiledCatalog:
    """Immutable checked project catalog and runtime. Every method raises I18nCompileError
    with a `code`; arguments of the wrong type raise TypeError, integers out of range
    OverflowError."""

    @property
    def schema_version(self) -> int: ...
    @property
    def revision(self) -> str: ...
    @property
    def formats_revision(self) -> str: ...
    def artifact_json(self) -> str:
        """The compiled artifact (JSON)."""
    def browser_artifact_json(self, locale: str, request_json: str) -> str:
        """The messages a page needs for @fluent/bundle (JSON), for a request
        {"outputs": [...], "messages": [...]}."""
    def browser_parser_artifact_json(self, locale: str) -> str:
        """The number and percent parsers of a locale for the browser (JSON)."""
    def format(
        self, locale: str, message_id: str, args_json: str = "{}", attribute: str | None = None
    ) -> str:
        """The text of a message for tagged arguments (JSON)."""
    def resolve_json(
        self, locale: str, message_id: str, args_json: str = "{}", attribute: str | None = None
    ) -> str:
        """The text with where it came from (JSON: text, requested_locale, selected_locale,
        owner, owner_source_locale, selected_layer, selected_path, used_fallback)."""
    def resolve_rich_json(
        self,
        locale: str,
        message_id: str,
        args_json: str,
        slot_names_json: str,
        attribute: str | None = None,
    ) -> str:
        """The text cut into segments at its Slot arguments (JSON)."""
    def format_number(self, locale: str, profile: str, value: str) -> str:
        """A decimal text formatted by a number profile."""
    def parse_number_json(self, locale: str, profile: str, input: str) -> str:
        """Strict parse by a number profile (JSON: state, value, error)."""
    def format_percent(self, locale: str, profile: str, value: str) -> str:
        """A ratio (0.5 for 50 %) formatted by a percent profile."""
    def parse_percent_json(self, locale: str, profile: str, input: str) -> str:
        """Strict parse by a percent profile (JSON: state, value, error)."""
    def format_currency(self, locale: str, profile: str, value: str, currency: str) -> str:
        """An amount in a currency (ISO 4217 code) by a currency profile."""
    def format_date(self, locale: str, profile: str, year: int, month: int, day: int) -> str:
        """A date formatted by a date profile."""
    def parse_date_json(self, locale: str, profile: str, input: str) -> str:
        """Strict parse of a date text (JSON: state, value, error)."""
    def parse_date_segments_json(
        self, locale: str, profile: str, year: str, month: str, day: str
    ) -> str:
        """Check a date given as separate fields (JSON: state, value, error)."""
    def format_time(
        self, locale: str, profile: str, hour: int, minute: int, second: int, nanosecond: int
    ) -> str:
        """A time of day formatted by a time profile."""
    def parse_time_json(self, locale: str, profile: str, input: str) -> str:
        """Strict parse of a time text (JSON: state, value, error)."""
    def parse_time_segments_json(
        self,
        locale: str,
        profile: str,
        hour: str,
        minute: str,
        second: str | None,
        day_period: str | None,
    ) -> str:
        """Check a time given as separate fields (JSON: state, value, error)."""
    def format_datetime(
        self,
        locale: str,
        profile: str,
        year: int,
        month: int,
        day: int,
        hour: int,
        minute: int,
        second: int,
        nanosecond: int,
        time_zone: str,
        offset_seconds: int,
        epoch_seconds: int,
    ) -> str:
        """A date and time formatted by a datetime profile (the zone is used when the profile
        names one)."""
    def parse_datetime_json(self, locale: str, profile: str, input: str) -> str:
        """Strict parse of a date-time text (JSON: state, value, error)."""
    def parse_datetime_segments_json(
        self,
        locale: str,
        profile: str,
        year: str,
        month: str,
        day: str,
        hour: str,
        minute: str,
        second: str | None,
        day_period: str | None,
    ) -> str:
        """Check a date-time given as separate fields (JSON: state, value, error)."""
    def format_relative_time(self, locale: str, profile: str, value: str, unit: str) -> str:
        """A relative time ("in 3 days", "2 days ago") by a relative_time profile."""
    def format_list(self, locale: str, profile: str, values: Sequence[str]) -> str:
        """Texts joined as a list ("a, b, and c") by a list profile."""
    def format_unit(self, locale: str, profile: str, value: str, unit: str) -> str:
        """An amount of a CLDR unit ("5 meters") by a unit profile."""

class I18nCompileError(ValueError):
    code: str
    diagnostic_json: str
