/*
 * Builds the comment registry of a source model from the parse tree and, once the walk has filled
 * the model, checks and orders it. start_source_model keys every comment by its byte span and kind
 * and sets its placement to the kind's numeric value. finish_source_model later reads that value
 * as the mark of a comment still unassociated. merge_protected_ranges is the last step of
 * finishing: it folds overlapping and touching ranges together.
 */
#include "template_formatter/source_model.hpp"

#include <algorithm>

#include "template_formatter/positions.hpp"

namespace velto::template_formatter {

CommentKind comment_kind_of(std::string_view token_text) {
  if (token_text.starts_with("{#")) return CommentKind::Template;
  if (token_text.starts_with("<!--")) return CommentKind::Html;
  return CommentKind::Python;
}

FormatResult<SourceModel> start_source_model(std::string_view text, const ast::Template& tree) {
  SourceModel model;
  model.comments.reserve(tree.comments.size());
  for (const ast::Comment& comment : tree.comments) {
    if (auto checked = check_token_span(text, 0, text, comment.token, "comment"); !checked)
      return fail(std::move(checked).error());
    const ByteRange span = token_range(comment.token);
    const CommentKind kind = comment_kind_of(comment.token.content);
    CommentRecord record;
    record.content = comment.token.content;
    record.kind = kind;
    // Kind values double as "not yet associated". Html and Python records left unplaced keep 1 or
    // 2 and are not counted at the end; only Template (0) is.
    record.placement = static_cast<uint8_t>(kind);
    // try_emplace keeps the first record when the tree lists the same span and kind twice.
    model.comments.try_emplace(CommentKey{span.start, span.end, kind}, std::move(record));
  }
  return model;
}

void merge_protected_ranges(std::vector<ProtectedRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const ProtectedRange& a, const ProtectedRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<ProtectedRange> merged;
  merged.reserve(ranges.size());
  for (const ProtectedRange& r : ranges) {
    // A range starting exactly at the kept end is folded too: [2,5) then [5,8) become [2,8) with
    // the second range's open_end.
    if (merged.empty() || r.start > merged.back().end) {
      merged.push_back(r);
      continue;
    }
    ProtectedRange& kept = merged.back();
    // A range ending before the kept end is swallowed and its open_end ignored; with an equal end,
    // [2,5) open and [3,5) closed give [2,5) closed.
    if (r.end > kept.end) {
      kept.end = r.end;
      kept.open_end = r.open_end;
    } else if (r.end == kept.end) {
      kept.open_end = kept.open_end && r.open_end;
    }
  }
  ranges = std::move(merged);
}

FormatStatus finish_source_model(SourceModel& model) {
  size_t unassociated = 0;
  for (const auto& [key, record] : model.comments)
    if (record.placement == 0) ++unassociated;
  if (unassociated != 0)
    return fail(FormatErrorKind::Verification, "formatter could not associate " +
                                                   std::to_string(unassociated) +
                                                   " template comment(s)");
  auto by_start = [](const auto& a, const auto& b) { return a.start < b.start; };
  std::stable_sort(model.groups.begin(), model.groups.end(),
                   [](const WrapGroup& a, const WrapGroup& b) { return a.tag_start < b.tag_start; });
  std::stable_sort(model.line_breaks.begin(), model.line_breaks.end(), by_start);
  std::stable_sort(model.replacements.begin(), model.replacements.end(), by_start);
  merge_protected_ranges(model.protected_ranges);
  return support::Unit{};
}

}  // namespace velto::template_formatter
