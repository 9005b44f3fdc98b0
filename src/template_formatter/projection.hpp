#pragma once
// The layout contract: what of a template must survive formatting unchanged. A projection
// keeps tag names, attribute keys, kinds, quotes and values, the order of attributes and
// comments in a tag, text, template comments, the syntax and comments of Python code and the
// exact end tags, and reduces white space between block-level items to a marker that
// compares equal whatever the white space is. Verification projects the input and the output
// and requires equal projections.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

template <class T>
using ProjectionResult = support::Result<T, ProjectionError>;

struct DocumentProjection;
struct BodyProjection;

struct GapProjection {
  bool structural = false;  // Structural, else Exact(text)
  std::string text;
};

struct EndTagProjection {
  std::string name;
  std::string source;
  std::vector<std::string> comments;
  bool operator==(const EndTagProjection&) const = default;
};

struct AttrValueProjection {
  enum class Kind : uint8_t { None, Exact, Template, Python, FillData };
  Kind kind = Kind::None;
  std::string text;  // Exact; Python: syntax
  std::string prefix, suffix;                     // Template
  std::unique_ptr<DocumentProjection> document;   // Template
  std::vector<std::string> comments;              // Python
  std::optional<std::string> whole, rest;         // FillData
  std::vector<std::pair<std::string, std::string>> fields;  // FillData
};

struct AttrProjection {
  std::string key;
  ast::HtmlAttrKind kind = ast::HtmlAttrKind::Static;
  std::optional<char32_t> quote_char;
  AttrValueProjection value;
};

struct StartTagItemProjection {
  bool is_comment = false;  // Comment(text), else Attr(text)
  std::string text;
  bool operator==(const StartTagItemProjection&) const = default;
};

struct StartTagProjection {
  std::string name;
  std::vector<AttrProjection> attrs;
  std::vector<StartTagItemProjection> item_order;
  bool is_self_closing = false;
};

struct NodeProjection {
  StartTagProjection start_tag;
  std::optional<EndTagProjection> end_tag;
  std::unique_ptr<BodyProjection> body;  // absent for a self-closing element
};

struct BodyItemProjection {
  enum class Kind : uint8_t { Node, Expr, Text, TemplateComment };
  Kind kind = Kind::Text;
  NodeProjection node;  // Node
  std::string text;     // Expr, Text, TemplateComment
};

struct BodyProjection {
  std::vector<BodyItemProjection> items;
  std::vector<GapProjection> gaps;  // one more than items
};

struct CommentProjection {
  CommentKind kind = CommentKind::Template;
  std::string content;
  bool operator==(const CommentProjection&) const = default;
};

struct DocumentProjection {
  BodyProjection body;
  std::vector<CommentProjection> comments;
};

bool operator==(const GapProjection& a, const GapProjection& b);
bool operator==(const AttrValueProjection& a, const AttrValueProjection& b);
bool operator==(const AttrProjection& a, const AttrProjection& b);
bool operator==(const StartTagProjection& a, const StartTagProjection& b);
bool operator==(const NodeProjection& a, const NodeProjection& b);
bool operator==(const BodyItemProjection& a, const BodyItemProjection& b);
bool operator==(const BodyProjection& a, const BodyProjection& b);
bool operator==(const DocumentProjection& a, const DocumentProjection& b);

// The debugging text form: one line, or (pretty) one field or element per line indented by
// four spaces per level, each followed by a comma.
std::string debug_text(const DocumentProjection& projection, bool pretty);
std::string debug_text(const AttrValueProjection& value, bool pretty);

// Parses `text` (no language, no tag rules) and projects the whole document with its
// comment inventory.
ProjectionResult<DocumentProjection> check_layout_contract(std::string_view text);
// The same for a text already parsed into `tree`.
ProjectionResult<DocumentProjection> check_layout_contract(std::string_view text, const ast::Template& tree);

// One Python expression: its comparable syntax and one description per `#` comment, as the
// `Python` value; PythonFailed with `label` when it does not parse.
ProjectionResult<AttrValueProjection> project_python(std::string_view text, std::string_view label);

}  // namespace velto::template_formatter
