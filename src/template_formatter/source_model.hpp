#pragma once
// The source model: what one formatting pass knows about one parsed template text: its
// comments and what they belong to, the byte ranges no edit may touch, the start tags that
// may wrap, the line breaks and replacements to make, the embedded script and style bodies
// and the verbatim bodies.
//
// All positions are UTF-8 byte offsets into the complete text the model is built for, also
// for spans found inside nested attribute templates (the walk adds each nested text's base).
//
// Building a model is three steps: `start_source_model` (the comment registry),
// the walk over the tree, which fills the lists and associates comments, and
// `finish_source_model` (association check, sorting, merging of protected ranges).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template_formatter/embedded/language.hpp"
#include "template_formatter/errors.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

// From the token text: "{#…" (at least 2 bytes) is Template, "<!--…" (at least 4 bytes)
// Html, anything else (the `#` comments of expressions) Python.
enum class CommentKind : uint8_t { Template = 0, Html = 1, Python = 2 };

CommentKind comment_kind_of(std::string_view token_text);

struct CommentKey : ByteRange {
  CommentKind kind = CommentKind::Template;
  bool operator==(const CommentKey&) const = default;
};

struct CommentKeyHash {
  size_t operator()(const CommentKey& k) const noexcept {
    const uint64_t packed = (static_cast<uint64_t>(k.start) << 32) ^ k.end;
    return std::hash<uint64_t>{}(packed * 3 + static_cast<uint64_t>(k.kind));
  }
};

// Placement values after association; a record still holding its kind's value (0, 1, 2)
// is not associated, and a template comment (0) must be by the end of the walk.
enum class CommentPlacement : uint8_t {
  Leading = 3,            // before the next element of a body
  Trailing = 4,           // after the previous element, same line
  Dangling = 5,           // in a body, neither
  LeadingAttribute = 6,   // before the next attribute of a start tag
  TrailingAttribute = 7,  // after the previous attribute, same line
  DanglingInTag = 8,      // in a start tag, neither
  EndTag = 9,             // inside an end tag
  InAttribute = 10,       // inside an attribute's value
};

struct CommentRecord {
  std::optional<ByteRange> owner;   // body, start tag, end tag or attribute; absent until associated
  std::optional<ByteRange> anchor;  // the neighbour; absent for dangling comments
  std::string content;              // the token text, delimiters included
  CommentKind kind = CommentKind::Template;
  uint8_t placement = 0;            // the kind's value, or a CommentPlacement
};

// One attribute or comment inside a start tag.
struct GroupMember {
  enum class Tag : uint8_t { Attribute = 0, AttributeWithValue = 1, Comment = 2 };
  Tag tag = Tag::Comment;
  ByteRange span;                  // the whole attribute token, or the comment
  ByteRange key;                   // attributes only
  std::optional<ByteRange> value;  // AttributeWithValue: the value token, quotes included
};

// One start tag that the pass may lay out on one line or one member per line.
struct WrapGroup {
  std::optional<ByteRange> closing;  // an empty body: body start to the end of the end tag
  std::vector<GroupMember> members;  // sorted by start
  uint32_t tag_start = 0;            // the `<`
  uint32_t tag_end = 0;
  uint32_t name_start = 0;           // head: [tag_start, name_end)
  uint32_t name_end = 0;
  uint32_t delimiter_start = 0;      // tail: [delimiter_start, delimiter_end), ">" or "/>"
  uint32_t delimiter_end = 0;
  uint32_t indent = 0;               // the element's indentation in columns
};

// A gap replaced by the newline and `width` spaces.
struct LineBreak : ByteRange {
  uint32_t width = 0;
};

// A span replaced by new text (formatted expressions and loop clauses).
struct Replacement : ByteRange {
  std::string text;
};

// Bytes no edit may touch. An insertion exactly at `end` touches the range unless
// `open_end` is set: "fmt: off" regions are closed, "fmt: skip" targets open.
struct ProtectedRange : ByteRange {
  bool open_end = false;
  bool operator==(const ProtectedRange&) const = default;
};

// The body of a script or style element.
struct EmbeddedRegion : ByteRange {  // the element body
  uint32_t indentation = 0;  // the element's indentation
  EmbeddedLanguage language = EmbeddedLanguage::JavaScript;
  EmbeddedRegionKind kind = EmbeddedRegionKind::ScriptBody;
  bool has_expression = false;  // the body holds a `{{ }}` element
};

struct SourceModel {
  std::unordered_map<CommentKey, CommentRecord, CommentKeyHash> comments;
  std::vector<WrapGroup> groups;          // sorted by tag_start
  std::vector<LineBreak> line_breaks;     // sorted by start
  std::vector<Replacement> replacements;  // sorted by start
  std::vector<ProtectedRange> protected_ranges;  // sorted, merged: disjoint, not touching
  std::vector<EmbeddedRegion> embedded;   // document order
  std::vector<std::string> verbatim;      // exact verbatim body texts, document order
};

// A model whose registry holds one record per distinct (start, end, kind) of the tree's
// list of all comments, in the parser's order, each unassociated. Fails with "comment span
// does not match its source content" (kind Internal, range = the token span) for a comment
// whose token does not hold the text's bytes. `tree` must be the parse of exactly `text`.
FormatResult<SourceModel> start_source_model(std::string_view text, const ast::Template& tree);

// After the walk: every template comment must be associated, else "formatter could not
// associate {} template comment(s)" (kind Verification, no range); then the lists are sorted
// (stable) and the protected ranges merged.
FormatStatus finish_source_model(SourceModel& model);

// Sorts by start, then end (stable), and folds every range that starts at or before the end
// of the last kept one into it: a later end takes that range's end and open_end; an equal
// end ANDs the two open_end flags.
void merge_protected_ranges(std::vector<ProtectedRange>& ranges);

}  // namespace velto::template_formatter
