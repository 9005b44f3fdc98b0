/*
 * Checks and analyses the attributes that give tags special meaning: y-bind on control-flow tags,
 * each on y-for, cond on y-if and y-elif, y-for on any tag, and the data and fallback attributes
 * of y-fill. analyze_special_attributes picks the branch by tag name. Results are written back
 * into the attributes (kind, used variables, comments, parsed fill pattern), and the names the tag
 * introduces are returned for its scope. Fill patterns are parsed by the grammar, each name is
 * placed by FillNamePositions, and each is checked by check_fill_identifier.
 */
#include <optional>

#include "pysyntax/tokens.hpp"
#include "support/ascii.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/white_space.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/parser/attributes.hpp"
#include "template_parser/parser/expressions.hpp"
#include "template_parser/parser/fragments.hpp"
#include "template_parser/rules/view_set.hpp"

namespace velto::template_parser::parser {

namespace {

bool is_control_flow_tag(std::string_view name) {
  return name == "y-if" || name == "y-elif" || name == "y-else" || name == "y-for" ||
         name == "y-empty" || name == "y-raw";
}

// `more` after the names of `out`, in one list of the exact size.
void append(ast::List<ast::Token>& out, ast::List<ast::Token>&& more) {
  // Moving when `out` is empty avoids a copy; otherwise a fresh list is reserved so its capacity
  // is exactly the sum.
  if (out.empty()) {
    out = std::move(more);
    return;
  }
  ast::List<ast::Token> both;
  both.reserve(out.size() + more.size());
  both.insert(both.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  both.insert(both.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  out = std::move(both);
}

// Positions of the names of a data binding, with the value as base. The names are asked for
// in text order, so each is reached from the one before it: one pass over the value.
class FillNamePositions {
 public:
  FillNamePositions(std::string_view text, const ast::Token& value) : text_(text), value_(value) {}

  ast::Token token(const GrammarMatch& match) {
    const uint32_t offset = start_of(match);
    // A name before the previous one restarts the count from the value's start, so out-of-order
    // calls stay correct, only slower.
    if (offset < offset_) {
      offset_ = 0;
      at_ = {1, 1};
    }
    at_ = support::advance_line_col(at_, text_.substr(offset_, offset - offset_),
                                    support::LineBreaks::LfOnly);
    offset_ = offset;
    ast::Token t;
    t.content = value_.content.slice(offset, end_of(match) - offset);  // shares its text
    t.set_start_index(value_.start_index() + offset);
    t.set_end_index(value_.start_index() + end_of(match));
    t.set_line_col(support::compose_line_col(value_.line_col(), at_));
    return t;
  }

 private:
  std::string_view text_;
  const ast::Token& value_;
  uint32_t offset_ = 0;
  support::LineCol at_{1, 1};
};

std::optional<GrammarMatch> only_child(const GrammarMatch& n) {
  if (!has_children(n)) return std::nullopt;
  return first_child(n);
}

ParseResult<ast::FillDataPattern> parse_fill_data(const ast::Token& value, const ParseContext& ctx) {
  const std::string_view text = value.content;
  auto run = run_grammar(GrammarRule::fill_data_pattern, text);
  // A grammar failure is the user's mistake and gets the explanatory message; the checks after it
  // use `internal` for match-tree shapes this code expects from a successful run.
  if (!run) {
    return fail(error_at_token(
        "Invalid <y-fill> data binding. Use a variable name or one-level destructuring such as "
        "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.",
        value, ctx));
  }
  auto internal = [&](const char* message) { return fail(error_at_token(message, value, ctx)); };
  if (run->roots().size() != 1) {
    return internal("a successful fill_data_pattern parse has one pair");
  }
  std::optional<GrammarMatch> form = only_child(*run->roots().begin());
  if (!form || (rule_of(*form) != GrammarRule::fill_data_identifier &&
                rule_of(*form) != GrammarRule::fill_data_destructure)) {
    return internal("fill_data_pattern contains one binding form");
  }
  FillNamePositions names(text, value);
  ast::FillDataPattern out;
  out.token = value;
  // A bare name binds the whole slot data to one variable and leaves the fields and rest empty.
  if (rule_of(*form) == GrammarRule::fill_data_identifier) {
    ast::Token whole = names.token(*form);
    auto st = check_fill_identifier(whole, ctx);
    if (!st) return fail(std::move(st).error());
    out.whole = std::move(whole);
    return out;
  }
  // Field names compare as written, bound names in NFKC form (ASCII names are their own).
  rules::ViewSet fields_read;
  rules::ViewSet defined;
  rules::NormalForms normal;
  size_t item_count = 0;
  size_t field_count = 0;  // the items but a rest binding: the fields list is made at its size
  // A first pass counts items and non-rest items, so `last` can be known and the fields list
  // reserved at its final size. An item with no binding is counted as a field here and rejected in
  // the second pass.
  for (GrammarMatch item : form->children()) {
    if (rule_of(item) != GrammarRule::fill_data_item) continue;
    ++item_count;
    const std::optional<GrammarMatch> binding = only_child(item);
    field_count += !binding || rule_of(*binding) != GrammarRule::fill_data_rest;
  }
  out.fields.reserve(field_count);
  size_t i = 0;
  for (GrammarMatch item : form->children()) {
    if (rule_of(item) != GrammarRule::fill_data_item) continue;
    // Only the last item may be a rest binding; e.g. in '{ a, b as c, **rest }' item_count is 3,
    // field_count 2, and rest is item 3.
    const bool last = ++i == item_count;
    std::optional<GrammarMatch> binding = only_child(item);
    if (!binding) return internal("fill_data_item contains a field or rest binding");
    if (rule_of(*binding) == GrammarRule::fill_data_rest) {
      std::optional<GrammarMatch> name = only_child(*binding);
      if (!name) return internal("fill_data_rest contains a target identifier");
      ast::Token rest = names.token(*name);
      auto st = check_fill_identifier(rest, ctx);
      if (!st) return fail(std::move(st).error());
      // The name is checked as an identifier before its place, so a bad name is reported even when
      // it is also misplaced.
      if (!last) {
        return fail(error_at_token(
            "The '**rest' binding must be the last item in a <y-fill> data binding.", rest, ctx));
      }
      // The rest name shares `defined` with field targets, so '{ rest, **rest }' fails here.
      if (!defined.insert(normal.of(rest.content))) {
        return fail(error_at_token("Cannot define variable '" + rest.content +
                                       "' more than once in a <y-fill> data binding.",
                                   rest, ctx));
      }
      out.rest = std::move(rest);
      continue;
    }
    if (rule_of(*binding) != GrammarRule::fill_data_field) {
      return internal("fill_data_item contains a field or rest binding");
    }
    if (!has_children(*binding)) return internal("fill_data_field contains a source identifier");
    const auto names_of_field = binding->children();
    // The second child, if any, is the name after 'as'; without one the field binds under its own
    // name.
    auto target_name = names_of_field.begin();
    ++target_name;
    ast::FillDataField field;
    field.source = names.token(first_child(*binding));
    auto st = check_fill_identifier(field.source, ctx);
    if (!st) return fail(std::move(st).error());
    if (target_name != names_of_field.end()) {
      field.target = names.token(*target_name);
      auto tt = check_fill_identifier(field.target, ctx);
      if (!tt) return fail(std::move(tt).error());
    } else {
      field.target = field.source;
    }
    // Reading the same field twice fails even under two targets: '{ a, a as b }' stops here, while
    // '{ a, b as a }' stops at the next check.
    if (!fields_read.insert(field.source.content)) {
      return fail(error_at_token("Cannot read slot-data field '" + field.source.content +
                                     "' more than once in a <y-fill> data binding.",
                                 field.source, ctx));
    }
    if (!defined.insert(normal.of(field.target.content))) {
      return fail(error_at_token("Cannot define variable '" + field.target.content +
                                     "' more than once in a <y-fill> data binding.",
                                 field.target, ctx));
    }
    out.fields.push_back(std::move(field));
  }
  return out;
}

// The names a data binding binds: the whole value's, or each field's target and the rest.
size_t bound_name_count(const ast::FillDataPattern& p) {
  return (p.whole ? 1 : 0) + p.fields.size() + (p.rest ? 1 : 0);
}
void append_bound_names(ast::List<ast::Token>& out, const ast::FillDataPattern& p) {
  if (p.whole) out.push_back(*p.whole);
  for (const ast::FillDataField& f : p.fields) out.push_back(f.target);
  if (p.rest) out.push_back(*p.rest);
}

ParseResult<ast::List<ast::Token>> analyze_fill(ast::List<ast::HtmlAttr>& attrs,
                                               const ParseContext& ctx) {
  // Each recorded binding keeps its attribute's position so the result follows tag order; the
  // names are read from the pattern the attribute keeps, into one list of the exact size.
  constexpr size_t kNone = static_cast<size_t>(-1);  // no such attribute (yet)
  size_t data = kNone;
  size_t fallback = kNone;
  // Later data or fallback attributes replace earlier ones, and a y-bind clears both, so only
  // those after the last y-bind count. A data value is still parsed and kept on its attribute even
  // when a later one replaces it.
  for (size_t i = 0; i < attrs.size(); ++i) {
    ast::HtmlAttr& a = attrs[i];
    const std::string_view key = a.key.content;
    if (key == "data" && a.inner_value) {
      auto parsed = parse_fill_data(*a.inner_value, ctx);
      if (!parsed) return fail(std::move(parsed).error());
      a.fill_data_pattern = std::move(*parsed);
      data = i;
    } else if (key == "fallback" && a.inner_value) {
      fallback = i;
    } else if (key == "y-bind") {
      data = kNone;
      fallback = kNone;
    }
  }
  const ast::FillDataPattern* pattern = data != kNone ? &*attrs[data].fill_data_pattern : nullptr;
  const bool has_fallback = fallback != kNone;
  ast::List<ast::Token> out;
  out.reserve((pattern ? bound_name_count(*pattern) : 0) + (has_fallback ? 1 : 0));
  // The fallback name goes first only when its attribute precedes data: [fallback, data="{ x }"]
  // gives [fallback value, x], and [data, fallback] gives [x, fallback value].
  const bool fallback_first = has_fallback && (data == kNone || fallback < data);
  if (fallback_first) out.push_back(*attrs[fallback].inner_value);
  if (pattern) append_bound_names(out, *pattern);
  if (has_fallback && !fallback_first) out.push_back(*attrs[fallback].inner_value);
  return out;
}

}  // namespace

// An ASCII name that Python reads as one plain name: letters, digits and "_", not starting
// with a digit, and no hard keyword. The parser is asked only about the rest.
bool is_plain_ascii_identifier(std::string_view name) {
  // An empty name or a leading digit can't be a plain name; the letter loop rejects anything
  // non-ASCII, sending it to the full check.
  if (name.empty() || support::is_ascii_digit(name[0])) return false;
  for (char c : name) {
    if (!support::is_ascii_letter(c) && !support::is_ascii_digit(c) && c != '_') return false;
  }
  return pysyntax::keyword_kind(name) == pysyntax::Tok::Name;
}

ParseStatus check_fill_identifier(const ast::Token& name, const ParseContext& ctx) {
  if (is_plain_ascii_identifier(name.content)) return support::Unit{};
  // Names outside the plain ASCII form, such as non-ASCII ones, are parsed as a Python expression.
  // They are accepted only when the result is that one name used, spanning all of the text, with
  // no comments or assignments.
  auto analysis = lang::python_backend().parse_expression(name.content);
  const bool ok = analysis && analysis->comments.empty() && analysis->assigned_variables.empty() &&
                  analysis->used_variables.size() == 1 &&
                  analysis->used_variables[0].content == name.content &&
                  analysis->used_variables[0].start_index() == 0 &&
                  analysis->used_variables[0].end_index() == name.content.size();
  if (ok) return support::Unit{};
  return fail(error_at_token("<y-fill> data bindings require valid Python identifiers, got " +
                                 support::quoted(name.content) + ".",
                             name, ctx));
}

ParseResult<ast::List<ast::Token>> analyze_special_attributes(std::string_view tag_name,
                                                               uint32_t tag_start, uint32_t tag_end,
                                                               ast::List<ast::HtmlAttr>& attrs,
                                                               const ParseContext& ctx) {
  // Control-flow tags reject y-bind before anything else is analysed.
  if (is_control_flow_tag(tag_name)) {
    for (const ast::HtmlAttr& a : attrs) {
      if (a.key.content == "y-bind") {
        return fail(error_at_token(
            "'y-bind' is not supported directly on '<" + std::string(tag_name) +
                ">'. Put the spread on an element or component inside it, or write control "
                "flow on the spread host (for example, '<div y-if=\"...\" y-bind=\"...\">').",
            a.token, ctx));
      }
    }
  }
  // Only the first 'each' is analysed: its loop variables are the tag's introduced names and the
  // function returns there, so a y-for tag never reaches the general loop below.
  if (tag_name == "y-for") {
    for (ast::HtmlAttr& a : attrs) {
      if (a.key.content != "each") continue;
      if (!a.inner_value) {
        return fail(error_at_token("Tag '<y-for>' attribute 'each' must have a value.", a.token,
                                   ctx));
      }
      auto each = analyze_each(*a.inner_value, ctx);
      if (!each) return fail(std::move(each).error());
      a.kind = ast::HtmlAttrKind::Expression;
      a.used_variables = std::move(each->used_variables);
      return std::move(each->loop_variables);
    }
    return fail(error_at_absolute("Tag '<y-for>' must have an 'each' attribute.", tag_start,
                                  tag_end, ctx));
  }
  if (tag_name == "y-fill") return analyze_fill(attrs, ctx);

  ast::List<ast::Token> introduced;
  // cond is special only on y-if and y-elif, while a y-for attribute is analysed on any tag that
  // reaches here.
  const bool conditional = tag_name == "y-if" || tag_name == "y-elif";
  for (ast::HtmlAttr& a : attrs) {
    const bool is_cond = conditional && a.key.content == "cond";
    const bool is_loop = a.key.content == "y-for";
    if (!is_cond && !is_loop) continue;
    // An absent or blank value is skipped, and its attribute keeps its kind.
    if (!a.inner_value || support::trim_white_space(a.inner_value->content).empty()) continue;
    if (is_cond) {
      auto names = analyze_expression(*a.inner_value, std::nullopt, ctx);
      if (!names) return fail(std::move(names).error());
      a.used_variables = std::move(names->used_variables);
      // Comments already on the attribute stay ahead of those found in the expression.
      if (a.comments.empty()) {
        a.comments = std::move(names->comments);
      } else {
        a.comments.reserve(a.comments.size() + names->comments.size());
        a.comments.insert(a.comments.end(), std::make_move_iterator(names->comments.begin()),
                          std::make_move_iterator(names->comments.end()));
      }
    } else {
      auto each = analyze_each(*a.inner_value, ctx);
      if (!each) return fail(std::move(each).error());
      a.used_variables = std::move(each->used_variables);
      // Loop variables of each y-for attribute are added in tag order.
      append(introduced, std::move(each->loop_variables));
    }
    a.kind = ast::HtmlAttrKind::Expression;
  }
  return introduced;
}

}  // namespace velto::template_parser::parser
