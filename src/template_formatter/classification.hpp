#pragma once
// Layout classification of body elements: whether each element of a body behaves as a
// block or as inline content at its start and at its end, with control-flow chains
// (y-if … y-elif … y-else, y-for … y-empty) laid out as one unit; and the class of an
// element's body from its tag name. `script` and `style` render nothing: they are block
// items unless the rendered flow puts them between inline content with no white space on
// either side, where a line break next to them would show as a blank. The source-model
// walk and the contract projection both classify through these functions, so they always
// agree. All are pure and never fail; control-tag bodies are classified without recursion,
// so any nesting depth is fine.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

enum class LayoutClass : uint8_t {
  Block = 0,               // starts or ends on a line of its own
  Inline = 1,              // flows with the surrounding text
  SelfClosingControl = 2,  // trailing class of a self-closing control tag
  Transparent = 3,         // white space, HTML comments, empty control bodies
};

// From the tag name, compared exactly.
enum class ControlTagKind : uint8_t { If = 0, Elif = 1, Else = 2, For = 3, Empty = 4, NotControl = 5 };

// The rendered flow just outside a body's two ends: whether inline content stands there
// with no white space between (white space written at that end of the body would show).
// A body renders in its parent's flow when its element is a control tag or an inline
// element; any other body has block boundaries at both ends.
struct FlowContext {
  bool glued_before = false;
  bool glued_after = false;
  bool operator==(const FlowContext&) const = default;
};

struct BodyItemLayout {
  bool is_control_tag = false;  // the element's own tag name is a control tag
  LayoutClass leading = LayoutClass::Inline;
  LayoutClass trailing = LayoutClass::Inline;
  // From the tag name, else from a control attribute (y-if, y-elif, y-else before y-empty,
  // y-for); NotControl for text and expressions.
  ControlTagKind control = ControlTagKind::NotControl;
  // The flow around the element's own body, for its classification; empty for elements
  // whose body does not render in this body's flow.
  FlowContext body_flow;
  bool operator==(const BodyItemLayout&) const = default;
};

enum class BodyClass : uint8_t {
  Document = 0,   // the top-level body; given by callers, never returned
  Block = 1,      // control tags, y-fill, the block element names, optgroup, select
  Inline = 2,     // every other name
  Preserved = 3,  // pre, listing, plaintext, script, style, textarea, xmp (any ASCII case), y-raw (exact)
};

ControlTagKind control_tag_kind(std::string_view name);

// One of the 50 block-level element names, ASCII case-insensitively.
bool is_block_element_name(std::string_view name);

BodyClass element_body_class(std::string_view name);

// One record per element of the body, in order. `parent_name` is the tag name of the
// element that owns the body, absent for the top-level body; `flow` the flow around the
// body, as its element's record in the parent body gives it.
std::vector<BodyItemLayout> classify_body_layout(const ast::List<ast::TemplateElement>& elements,
                                                 std::optional<std::string_view> parent_name,
                                                 FlowContext flow = {});

}  // namespace velto::template_formatter
