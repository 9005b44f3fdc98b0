/*
 * Formats a whole template by repeated edit passes and accepts the result only after checking it.
 * run_passes parses the text, builds a SourceModel, turns it into sorted and validated edits
 * (collect_edits), splices them in (apply_edits), and repeats on the new text until a pass changes
 * nothing or a pass limit is hit. format_and_verify runs the passes twice and compares the
 * results. It then checks the layout contract, the markup comments, the protected bytes, the
 * verbatim bodies, idempotence and the browser DOM. A FormatSession lives for one call and shares
 * parsed trees and the Python format cache across every run and check of that call.
 */
#include "template_formatter/format.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/utf8.hpp"
#include "template_formatter/dom_check.hpp"
#include "template_formatter/edits.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/projection.hpp"
#include "template_formatter/text.hpp"
#include "template_formatter/walk.hpp"

namespace velto::template_formatter {

namespace {

// A group of more than one member breaks when any rendered member is longer than this many
// characters, but only where breaks_for_width allows breaking for width.
constexpr size_t kMaxMemberWidth = 50;

// A reversed or out-of-range span counts as zero characters instead of failing, e.g. start 10 and
// end 4 gives 0.
size_t chars(std::string_view document, uint32_t start, uint32_t end) {
  return start <= end && end <= document.size() ? support::count_chars(document.substr(start, end - start)) : 0;
}

// An attribute whose value is written without quotes.
bool ends_unquoted(std::string_view text, const GroupMember& m) {
  // Only an AttributeWithValue with a non-empty value inside the text qualifies; a missing or
  // empty value counts as not unquoted.
  if (m.tag != GroupMember::Tag::AttributeWithValue || !m.value || m.value->start >= m.value->end ||
      m.value->end > text.size())
    return false;
  const char first = text[m.value->start];
  return first != '"' && first != '\'';
}

// One start tag on one line, or one member per line at indent + 2 with the delimiter on a
// line of its own; the spaces around `=` go either way.
FormatStatus push_group_edits(std::string_view text, const ProtectedIndex& protected_ranges,
                              std::string_view newline, const WrapGroup& group, std::vector<SourceEdit>& edits) {
  std::vector<std::string> members;
  members.reserve(group.members.size());
  for (const GroupMember& m : group.members) {
    auto rendered = render_start_tag_item(text, protected_ranges, m);
    if (!rendered) return fail(std::move(rendered).error());
    members.push_back(std::move(*rendered));
  }
  // `src=x/>` would read as the value "x/": an unquoted value keeps a space before "/>".
  const bool space_before_slash = !group.members.empty() && ends_unquoted(text, group.members.back()) &&
                                  text.substr(group.delimiter_start, 1) == "/";
  // Deep enough that the broken form's lines reach the width, the tag stays on one line:
  // breaking it would only lengthen the text, by the indentation once per member. Where they
  // would leave too little room for content, it breaks only for a member's line break.
  const bool may_break = !reaches_width(group.indent);
  const bool for_width = breaks_for_width(group.indent);
  bool breaks = false;
  // members.size() counts one separator space before each member. Example: indent 4, "<a" (2),
  // delimiter ">" (1), members of 10 and 12 characters: 2 + 4 + 2 + 1 + 22 = 31, compared with
  // kLineWidth below.
  size_t width = members.size() + group.indent + chars(text, group.tag_start, group.name_end) +
                 chars(text, group.delimiter_start, group.delimiter_end) + (space_before_slash ? 1 : 0);
  if (group.closing) width += chars(text, group.closing->start, group.closing->end);
  for (const std::string& m : members) {
    const size_t n = support::count_chars(m);
    width += n;
    if (may_break && has_line_break(m)) breaks = true;
    if (for_width && members.size() > 1 && n > kMaxMemberWidth) breaks = true;
  }
  if (for_width && width > kLineWidth) breaks = true;

  // The separator is built once per group and copied only into the edits that change
  // something: a gap that already holds it costs no copy.
  auto push = [&](uint32_t start, uint32_t end, std::string_view replacement) -> FormatStatus {
    // A gap that already holds its replacement yields no edit, so text that is already formatted
    // produces an empty edit list and run_passes sees no change.
    if (is_valid_span(text, start, end) && end <= text.size() && text.substr(start, end - start) == replacement)
      return support::Unit{};
    return push_source_edit(text, protected_ranges, edits, start, end, std::string(replacement));
  };
  // Whatever lies between a key and its value is replaced by a bare "=", so "a = b" becomes "a=b".
  for (const GroupMember& m : group.members)
    if (m.tag == GroupMember::Tag::AttributeWithValue && m.value)
      if (auto done = push(m.key.end, m.value->start, "="); !done) return done;
  // A tag without members only loses the space before its delimiter, e.g. "<br  >" becomes "<br>".
  if (group.members.empty()) return push(group.name_end, group.delimiter_start, "");
  std::string separator = " ";
  std::string closing;
  if (breaks) {
    separator = std::string(newline) + std::string(group.indent + 2, ' ');
    closing = std::string(newline) + std::string(group.indent, ' ');
  } else if (space_before_slash) {
    closing = " ";
  }
  // The first member also gets the separator: one space on a single line, or a line break and
  // indent + 2 in the broken form.
  if (auto done = push(group.name_end, group.members.front().span.start, separator); !done) return done;
  for (size_t i = 1; i < group.members.size(); ++i)
    if (auto done = push(group.members[i - 1].span.end, group.members[i].span.start, separator); !done)
      return done;
  // The last gap is empty, a single space before "/>" after an unquoted value, or a line break and
  // the group's indent so the delimiter stands on its own line.
  return push(group.members.back().span.end, group.delimiter_start, closing);
}

// Line breaks, replacements and group edits are gathered first and only then sorted and validated
// as one set, so that validation sees edits from every source together.
FormatResult<std::vector<SourceEdit>> collect_edits(std::string_view text, const SourceModel& model) {
  const std::string_view newline = template_newline(text);
  const ProtectedIndex protected_ranges(model.protected_ranges);
  std::vector<SourceEdit> edits;
  edits.reserve(model.line_breaks.size() + model.replacements.size() + model.groups.size() * 3);
  for (const LineBreak& b : model.line_breaks) {
    // Each line break becomes the template's own newline followed by b.width spaces.
    std::string replacement(newline);
    replacement.append(b.width, ' ');
    if (auto done = push_source_edit(text, protected_ranges, edits, b.start, b.end, std::move(replacement)); !done)
      return fail(std::move(done).error());
  }
  for (const Replacement& r : model.replacements)
    if (auto done = push_source_edit(text, protected_ranges, edits, r.start, r.end, r.text); !done)
      return fail(std::move(done).error());
  for (const WrapGroup& g : model.groups)
    if (auto done = push_group_edits(text, protected_ranges, newline, g, edits); !done)
      return fail(std::move(done).error());
  sort_source_edits(edits);
  if (auto done = validate_source_edits(text, edits, protected_ranges); !done) return fail(std::move(done).error());
  return edits;
}

// Expects edits sorted and not overlapping: an edit starting before the previous edit's end fails
// as Internal. Example: "abcd" with {1,2,"XY"} and {3,3,"!"} gives "a"+"XY"+"c"+"!"+"d" =
// "aXYc!d".
FormatResult<std::string> apply_edits(std::string_view text, const std::vector<SourceEdit>& edits) {
  size_t growth = 0;
  // An upper bound: the replaced bytes are not subtracted.
  for (const SourceEdit& e : edits) growth += e.replacement.size();
  std::string out;
  out.reserve(text.size() + growth);
  uint32_t cursor = 0;
  for (const SourceEdit& e : edits) {
    if (e.start < cursor || !is_char_boundary(text, cursor) || !is_char_boundary(text, e.start))
      return fail(FormatErrorKind::Internal, "formatter edit does not fall on UTF-8 source boundaries",
                  ByteRange{e.start, e.end});
    out.append(text.substr(cursor, e.start - cursor));
    out += e.replacement;
    cursor = e.end;
  }
  if (!is_char_boundary(text, cursor))
    return fail(FormatErrorKind::Internal, "formatter edit cursor does not fall on a UTF-8 source boundary",
                ByteRange{cursor, cursor});
  out.append(text.substr(cursor));
  return out;
}

// Views into `text`, in the model's order; format_and_verify compares the lists from input and
// output element by element.
FormatResult<std::vector<std::string_view>> protected_bytes(std::string_view text, const SourceModel& model) {
  std::vector<std::string_view> out;
  out.reserve(model.protected_ranges.size());
  for (const ProtectedRange& r : model.protected_ranges) {
    if (!is_valid_span(text, r.start, r.end) || r.end > text.size())
      return fail(FormatErrorKind::Internal, "protected formatter range is not valid UTF-8 source",
                  ByteRange{r.start, r.end});
    out.push_back(text.substr(r.start, r.end - r.start));
  }
  return out;
}

std::vector<std::pair<CommentKind, std::string_view>> markup_comments(const SourceModel& model) {
  std::vector<std::pair<CommentKind, std::string_view>> out;
  for (const auto& [key, record] : model.comments)
    if (record.kind != CommentKind::Python) out.emplace_back(record.kind, record.content);
  // Sorting makes the comparison independent of the order in which the model holds its comments.
  std::sort(out.begin(), out.end());
  return out;
}

// What one format call computes more than once: the parse of each text it meets, and the
// formatted Python expressions. Both are pure functions of their inputs, so a repeated
// request returns the first result.
class FormatSession {
 public:
  // The tree of `text`, or null with `error` set.
  const ast::Template* parse(std::string_view text, std::optional<template_parser::parser::TemplateParseError>& error) {
    // Trees are keyed by a copy of the text and owned through unique_ptr, so a returned pointer
    // stays valid as the map grows, until keep_only erases that entry.
    auto it = trees_.find(std::string(text));
    if (it != trees_.end()) return it->second.get();
    auto tree = parse_formatter_input(text);
    if (!tree) {
      error = std::move(tree).error();
      return nullptr;
    }
    return trees_.emplace(std::string(text), std::make_unique<ast::Template>(std::move(*tree))).first->second.get();
  }
  // Drops every tree but those of `a` and `b`: what the rest of the call still asks for.
  void keep_only(std::string_view a, std::string_view b) {
    // Erases while iterating: erase returns the next iterator, so no entry is skipped.
    for (auto it = trees_.begin(); it != trees_.end();)
      it = it->first == a || it->first == b ? std::next(it) : trees_.erase(it);
  }
  PythonFormatCache python;

 private:
  std::unordered_map<std::string, std::unique_ptr<ast::Template>> trees_;
};

FormatResult<PassOutput> run_passes(FormatSession& session, std::string_view input) {
  // Positions in the model and the edits are uint32_t, so larger text is refused before parsing.
  if (!support::fits_offsets(input))
    return fail(FormatErrorKind::Internal, "template text is larger than 4 GiB");
  std::optional<template_parser::parser::TemplateParseError> parse_error;
  const ast::Template* tree = session.parse(input, parse_error);
  if (!tree) return fail(format_syntax_error(*parse_error));
  auto model = build_source_model(input, *tree, session.python);
  if (!model) return fail(std::move(model).error());
  // The model is copied here, before it is moved into current_model, so PassOutput keeps the
  // input's model.
  PassOutput output{std::string(), *model};
  // Example: 3 groups, 1 line break and 0 replacements give a limit of 6 passes.
  const size_t limit = model->groups.size() + model->line_breaks.size() + model->replacements.size() + 2;

  std::string current(input);
  SourceModel current_model = std::move(*model);
  for (size_t pass = 1;; ++pass) {
    auto edits = collect_edits(current, current_model);
    if (!edits) return fail(std::move(edits).error());
    auto next = apply_edits(current, *edits);
    if (!next) return fail(std::move(next).error());
    // passes counts the passes that changed the text: already formatted input stops at pass 1 with
    // passes 0.
    if (*next == current) {
      output.text = std::move(current);
      output.passes = pass - 1;
      return output;
    }
    // Each new text is reparsed and rebuilt before the limit check, so even the last allowed pass
    // must produce a text that parses and validates.
    const ast::Template* reparsed = session.parse(*next, parse_error);
    if (!reparsed) return fail(wrap_parse_error("an intermediate formatter pass did not reparse: ", *parse_error));
    auto next_model = build_source_model(*next, *reparsed, session.python);
    if (!next_model)
      return fail(wrap_error("an intermediate formatter pass failed source validation: ", next_model.error()));
    if (pass == limit)
      return fail(verification_error("formatter did not converge after " + std::to_string(limit) + " passes"));
    current = std::move(*next);
    current_model = std::move(*next_model);
  }
}

}  // namespace

// A fresh session per call: no tree or Python result is shared between calls.
FormatResult<PassOutput> run_format_passes(std::string_view input) {
  FormatSession session;
  return run_passes(session, input);
}

FormatResult<std::string> format_and_verify(std::string_view input) {
  FormatSession session;
  auto first = run_passes(session, input);
  if (!first) return fail(std::move(first).error());
  {
    // The second run reuses the session's cached trees and Python results, so it must replay the
    // same edit plan. Any difference fails verification.
    auto second = run_passes(session, input);
    if (!second)
      return fail(wrap_error("formatter could not reproduce its edit plan during verification: ", second.error()));
    if (second->text != first->text)
      return fail(verification_error("formatted template does not match the deterministic structural edit plan"));
  }
  // The intermediate texts' trees served the second run; the checks need only these two.
  session.keep_only(input, first->text);
  const std::string& output = first->text;
  std::optional<template_parser::parser::TemplateParseError> parse_error;

  const char* const kContract = "formatted template changed the structural layout contract: ";
  // The input parsed in the first run; the output parses unless an intermediate pass failed.
  const ast::Template* input_tree = session.parse(input, parse_error);
  // When no tree is available, the overload taking only the text is used.
  auto before = input_tree ? check_layout_contract(input, *input_tree) : check_layout_contract(input);
  if (!before) return fail(wrap_projection_error(kContract, before.error()));
  const ast::Template* output_tree = session.parse(output, parse_error);
  auto after = output_tree ? check_layout_contract(output, *output_tree) : check_layout_contract(output);
  if (!after) return fail(wrap_projection_error(kContract, after.error()));
  // On a mismatch, both projections are rendered into the error as their before and after texts.
  if (!(*before == *after))
    return fail(wrap_projection_error(kContract, ProjectionError::changed(debug_text(*before, true),
                                                                          debug_text(*after, true))));

  // A cache hit on the output's tree when it parsed above. A failure here is reported as a reparse
  // error rather than as a contract error.
  const ast::Template* tree = session.parse(output, parse_error);
  if (!tree) return fail(wrap_parse_error("formatted template did not reparse: ", *parse_error));
  auto output_model = build_source_model(output, *tree, session.python);
  if (!output_model) return fail(std::move(output_model).error());
  const SourceModel& input_model = first->model;
  // Only markup comments are compared; Python comments are left out by markup_comments.
  if (markup_comments(input_model) != markup_comments(*output_model))
    return fail(verification_error("formatted template changed the canonical markup comment inventory"));
  auto protected_before = protected_bytes(input, input_model);
  if (!protected_before) return fail(std::move(protected_before).error());
  auto protected_after = protected_bytes(output, *output_model);
  if (!protected_after) return fail(std::move(protected_after).error());
  if (*protected_before != *protected_after)
    return fail(verification_error("formatted template changed protected suppression bytes"));
  if (input_model.verbatim != output_model->verbatim)
    return fail(verification_error("formatted template changed a verbatim body"));

  // Formatting the output again must return it byte for byte; any further change means the passes
  // did not reach a fixed point.
  auto again = run_passes(session, output);
  if (!again) return fail(wrap_error("formatted template failed its second pass: ", again.error()));
  if (again->text != output) return fail(verification_error("formatted template was not byte-idempotent"));
  // Unchanged text builds the same DOM.
  if (output != input && input_tree) {
    if (auto same = check_browser_dom(input, *input_tree, output, *tree); !same) return fail(std::move(same).error());
  }
  return std::string(output);
}

}  // namespace velto::template_formatter
