from collections.abc import Mapping, Sequence
from typing import ClassVar, final

__all__ = [
    "parse_template",
    "compile_template",
    "analyze_browser_source",
    "analyze_component_scope_writes",
    "analyze_component_source",
    "ParseDiagnostic",
    "Token",
    "Comment",
    "HtmlAttrKind",
    "FillDataField",
    "FillDataPattern",
    "HtmlAttr",
    "HtmlStartTag",
    "HtmlEndTag",
    "Expr",
    "Text",
    "Node",
    "TemplateElement",
    "StaticNamedSlot",
    "Template",
    "TagRules",
    "HTML_VOID_ELEMENTS",
    "RESERVED_TAG_NAMES",
    "VELTO_DIRECTIVE_NAMES",
    "STRUCTURAL_TAG_ATTRIBUTE_NAMES",
]

# (name, start, end): UTF-8 byte offsets, end exclusive
Identifier = tuple[str, int, int]
# (property key, local name, binding start, binding end, [(start, end) of each reference])
InitializerFact = tuple[str, str, int, int, list[tuple[int, int]]]
# (name, key start, key end, value start, value end)
ScopeWrite = tuple[str, int, int, int, int]

def parse_template(
    input: str, lang: str | None = None, user_rules: Mapping[str, TagRules] | None = None
) -> Template:
    """Parse a template. Raises SyntaxError or ValueError, each with `diagnostic`."""

def compile_template(template: Template, lang: str | None = None) -> str:
    """The Python source of `generate_template()` for a parsed template. Raises ValueError
    or SyntaxError."""

def analyze_browser_source(input: str, mode: str) -> tuple[bool, list[Identifier]]:
    """The free names of a JavaScript expression or statement (mode "expression" or
    "statement"). Raises ValueError for another mode."""

def analyze_component_scope_writes(input: str) -> list[ScopeWrite]:
    """The properties a component script's `$component(...)` initializer writes onto its
    scope."""

def analyze_component_source(
    input: str,
) -> tuple[bool, list[Identifier], list[InitializerFact], list[ScopeWrite]]:
    """Free names, destructured parameters and scope writes of a component script's
    `$component(...)` initializers."""

@final
class ParseDiagnostic:
    @property
    def code(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def start_index(self) -> int | None: ...
    @property
    def end_index(self) -> int | None: ...
    @property
    def start_line(self) -> int | None: ...
    @property
    def start_column(self) -> int | None: ...
    @property
    def end_line(self) -> int | None: ...
    @property
    def end_column(self) -> int | None: ...

@final
class Token:
    def __init__(
        self, content: str, start_index: int, end_index: int, line_col: tuple[int, int]
    ) -> None: ...
    @property
    def content(self) -> str: ...
    @property
    def start_index(self) -> int: ...
    @property
    def end_index(self) -> int: ...
    @property
    def line_col(self) -> tuple[int, int]: ...

@final
class Comment:
    def __init__(self, token: Token, value: Token) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def value(self) -> Token: ...

@final
class HtmlAttrKind:
    Static: ClassVar[HtmlAttrKind]
    Expression: ClassVar[HtmlAttrKind]
    Template: ClassVar[HtmlAttrKind]
    Meta: ClassVar[HtmlAttrKind]

@final
class FillDataField:
    def __init__(self, source: Token, target: Token) -> None: ...
    @property
    def source(self) -> Token: ...
    @property
    def target(self) -> Token: ...

@final
class FillDataPattern:
    def __init__(
        self, token: Token, whole: Token | None, fields: Sequence[FillDataField], rest: Token | None
    ) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def whole(self) -> Token | None: ...
    @property
    def fields(self) -> list[FillDataField]: ...
    @property
    def rest(self) -> Token | None: ...

@final
class HtmlAttr:
    def __init__(
        self,
        token: Token,
        key: Token,
        value: Token | None,
        inner_value: Token | None,
        quote_char: str | None,
        kind: HtmlAttrKind,
        comments: Sequence[Comment],
        used_variables: Sequence[Token],
        fill_data_pattern: FillDataPattern | None = None,
    ) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def key(self) -> Token: ...
    @property
    def value(self) -> Token | None: ...
    @property
    def inner_value(self) -> Token | None: ...
    @property
    def quote_char(self) -> str | None: ...
    @property
    def kind(self) -> HtmlAttrKind: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def fill_data_pattern(self) -> FillDataPattern | None: ...

@final
class HtmlStartTag:
    def __init__(
        self,
        token: Token,
        name: Token,
        attrs: Sequence[HtmlAttr],
        is_self_closing: bool,
        comments: Sequence[Comment],
    ) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def name(self) -> Token: ...
    @property
    def attrs(self) -> list[HtmlAttr]: ...
    @property
    def is_self_closing(self) -> bool: ...
    @property
    def comments(self) -> list[Comment]: ...

@final
class HtmlEndTag:
    def __init__(self, token: Token, name: Token, comments: Sequence[Comment]) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def name(self) -> Token: ...
    @property
    def comments(self) -> list[Comment]: ...

@final
class Expr:
    def __init__(
        self,
        token: Token,
        value: Token,
        used_variables: Sequence[Token],
        comments: Sequence[Comment],
    ) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def value(self) -> Token: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def comments(self) -> list[Comment]: ...

@final
class Text:
    def __init__(self, token: Token) -> None: ...
    @property
    def token(self) -> Token: ...

class Node:
    @property
    def name(self) -> str: ...
    @final
    class WithBody(Node):
        def __init__(
            self,
            start_tag: HtmlStartTag,
            end_tag: HtmlEndTag,
            body: Template,
            used_variables: Sequence[Token],
            introduced_variables: Sequence[Token],
            comments: Sequence[Comment],
            contains_fills: bool,
        ) -> None: ...
        @property
        def start_tag(self) -> HtmlStartTag: ...
        @property
        def end_tag(self) -> HtmlEndTag: ...
        @property
        def body(self) -> Template: ...
        @property
        def used_variables(self) -> list[Token]: ...
        @property
        def introduced_variables(self) -> list[Token]: ...
        @property
        def comments(self) -> list[Comment]: ...
        @property
        def contains_fills(self) -> bool: ...

    @final
    class SelfClosing(Node):
        def __init__(
            self,
            start_tag: HtmlStartTag,
            used_variables: Sequence[Token],
            introduced_variables: Sequence[Token],
            comments: Sequence[Comment],
            contains_fills: bool,
        ) -> None: ...
        @property
        def start_tag(self) -> HtmlStartTag: ...
        @property
        def used_variables(self) -> list[Token]: ...
        @property
        def introduced_variables(self) -> list[Token]: ...
        @property
        def comments(self) -> list[Comment]: ...
        @property
        def contains_fills(self) -> bool: ...

# The variant classes below reuse these names; the aliases keep the record types reachable.
_Node = Node
_Expr = Expr
_Text = Text

class TemplateElement:
    @final
    class Node(TemplateElement):
        def __init__(self, _0: _Node) -> None: ...
        @property
        def _0(self) -> _Node: ...

    @final
    class Expr(TemplateElement):
        def __init__(self, _0: _Expr) -> None: ...
        @property
        def _0(self) -> _Expr: ...

    @final
    class Text(TemplateElement):
        def __init__(self, _0: _Text) -> None: ...
        @property
        def _0(self) -> _Text: ...

@final
class StaticNamedSlot:
    def __init__(self, token: Token, required: bool | None) -> None: ...
    @property
    def token(self) -> Token: ...
    @property
    def required(self) -> bool | None: ...

@final
class Template:
    def __init__(
        self,
        elements: Sequence[TemplateElement],
        comments: Sequence[Comment],
        used_variables: Sequence[Token],
        slots: Sequence[StaticNamedSlot],
    ) -> None: ...
    @property
    def elements(self) -> list[TemplateElement]: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def slots(self) -> list[StaticNamedSlot]: ...

@final
class TagRules:
    def __init__(
        self,
        allowed_attrs: Sequence[Sequence[str]] | None = None,
        required_attrs: Sequence[Sequence[str]] = ...,
        allowed_slots: Sequence[str] | None = None,
        required_slots: Sequence[str] = ...,
        slot_data_fields: Mapping[str, Sequence[str]] = ...,
    ) -> None: ...
    @property
    def allowed_attrs(self) -> list[list[str]] | None: ...
    @property
    def required_attrs(self) -> list[list[str]]: ...
    @property
    def allowed_slots(self) -> list[str] | None: ...
    @property
    def required_slots(self) -> list[str]: ...
    @property
    def slot_data_fields(self) -> dict[str, list[str]]: ...

HTML_VOID_ELEMENTS: frozenset[str]
RESERVED_TAG_NAMES: frozenset[str]
VELTO_DIRECTIVE_NAMES: frozenset[str]
STRUCTURAL_TAG_ATTRIBUTE_NAMES: Mapping[str, frozenset[str]]
