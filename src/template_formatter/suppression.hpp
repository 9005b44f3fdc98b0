#pragma once
// Suppression and comment association. Authors switch the formatter off with template
// comments: "fmt: off" / "fmt: on" around a region and "fmt: skip" before one node,
// expression, text or attribute. Each scope (a body, a start tag, an end tag, a nested
// attribute template) starts with the state of the scope that holds it and never passes its
// final state back. While a scope is disabled, every stretch between its entries and every
// entry is protected (closed ranges, so insertions at their ends are blocked too); a
// "fmt: skip" target is protected with an open end.
//
// Positions: the tree's tokens are positions in `local` (the text the tree was parsed
// from), which starts at `base` in the document. Protected ranges, owners and anchors are
// stored in document positions. The scopes expect spans the walk has already checked
// against the text (on character boundaries, inside the text).
//
// Order in the source-model walk, per body: `suppress_body` (one TemplateCommentIndex per
// parsed tree serves all its bodies), then `associate_gap_comments` with the gap comments it
// returned; per start tag: `suppress_start_tag` with the element's enabled flag, then
// `associate_start_tag_comments` and `associate_attribute_comments`; per end tag
// (end_tags.hpp): `register_end_tag_comments`, and after the element's body
// `protect_end_tag_ranges` with the body's final state.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

enum class Directive : uint8_t { None, Off, On, Skip };

// A template comment ("{#" … "#}") whose value, trimmed of Unicode white space at both
// ends, is exactly "fmt: off", "fmt: on" or "fmt: skip". Every other comment, an HTML
// comment with such a value included, is None. The one reader of directives: bodies, start
// tags and end tags all use it.
Directive read_directive(const ast::Comment& comment);

// "fmt: off" while enabled gives disabled and "fmt: on" while disabled gives enabled; other
// comments leave the state. Fails with kind Suppression, range = the comment token moved by
// `base`: "nested 'fmt: off' directives are not allowed in an inherited disabled scope" or
// "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope".
FormatResult<bool> apply_suppression_directive(const ast::Comment& comment, uint32_t base,
                                               bool enabled);

// Records owner, anchor and placement on the registry entry of the comment (its token span
// moved by `base`, its kind from its text). Fails with "formatter comment association did
// not match the parser inventory" (kind Verification, no range) when there is none.
FormatStatus associate_comment(SourceModel& model, const ast::Comment& comment, uint32_t base,
                               CommentPlacement placement, ByteRange owner,
                               std::optional<ByteRange> anchor);

// The local spans of the elements that hold a character other than HTML white space.
std::vector<ByteRange> significant_elements(const ast::List<ast::TemplateElement>& elements);

// The template comments of one tree's list of all comments, sorted by start, then end, each
// span once. Built once per tree, so that every body of it finds its gap comments by a
// binary search instead of a scan of the whole list.
class TemplateCommentIndex {
 public:
  explicit TemplateCommentIndex(std::span<const ast::Comment> comments);
  // The comments whose span lies inside `range`, in order.
  std::vector<const ast::Comment*> within(ByteRange range) const;

 private:
  std::vector<const ast::Comment*> sorted_;
};

// One body of a tree, in local positions.
struct BodyScope {
  std::string_view local;
  uint32_t base = 0;
  ByteRange body;  // local
  const ast::List<ast::TemplateElement>* elements = nullptr;
  const TemplateCommentIndex* comments = nullptr;  // of the tree the body belongs to
};

// The template comments of the tree that lie inside the body and inside none of its
// elements, each span once, sorted by start.
std::vector<const ast::Comment*> gap_comments(const BodyScope& scope);

struct BodySuppression {
  bool final_state = true;            // the state at the end of the body
  std::vector<bool> element_enabled;  // one per element
  std::vector<const ast::Comment*> gap_comments;
};

// The state machine over the body's elements and gap comments (sorted by start, then end),
// appending protected ranges. "fmt: skip" protects, with an open end, the next entry that is
// neither a gap comment nor white-space-only text; without one it fails with "'fmt: skip'
// must be followed by a node, expression, or rendered text" (kind Suppression, range = the
// comment). A node is not protected here: its tags and body are scopes of their own that
// start with its enabled flag.
FormatResult<BodySuppression> suppress_body(const BodyScope& scope, bool enabled,
                                            std::vector<ProtectedRange>& protected_ranges);

// Associates each gap comment: Trailing the previous significant element when no line break
// lies between them, else Leading the next one when only HTML white space lies between,
// else Dangling; the owner is the body range (moved into the document).
FormatStatus associate_gap_comments(SourceModel& model, const BodyScope& scope,
                                    const std::vector<const ast::Comment*>& gap_comments);

// The start tag's comments, each span once, sorted by start.
std::vector<const ast::Comment*> start_tag_comments(const ast::HtmlStartTag& tag);

struct StartTagSuppression {
  std::vector<bool> attribute_enabled;  // one per attribute: the state its nested template starts with
};

// The state machine over a start tag's attributes and comments, from the end of the name to
// the closing delimiter at `delimiter_start` (local). While disabled, an attribute is
// protected whole, except that a Template attribute with an inner value keeps its nested
// template text (as `template_fragment` finds it) out of the protection, as two ranges
// around it. "fmt: skip" protects the next attribute with an open end; without one it fails
// with "'fmt: skip' inside a start tag must be followed by an attribute" (kind Suppression,
// range = the comment). Directives here affect only the rest of the tag.
FormatResult<StartTagSuppression> suppress_start_tag(const ast::HtmlStartTag& tag, uint32_t base,
                                                     uint32_t delimiter_start, bool enabled,
                                                     std::vector<ProtectedRange>& protected_ranges);

// Associates the start tag's comments with its attributes as neighbours: TrailingAttribute,
// else LeadingAttribute, else DanglingInTag; the owner is the start tag token, the anchor
// the attribute's whole token.
FormatStatus associate_start_tag_comments(SourceModel& model, std::string_view local,
                                          uint32_t base, const ast::HtmlStartTag& tag);

// The template comments of each attribute's own comment list: a registry entry still
// unassociated becomes InAttribute with the attribute's token as owner and anchor; an entry
// already associated keeps its association. A missing entry fails with "formatter attribute
// comment did not match the parser inventory" (kind Verification, no range).
FormatStatus associate_attribute_comments(SourceModel& model, uint32_t base,
                                          const ast::HtmlStartTag& tag);

}  // namespace velto::template_formatter
