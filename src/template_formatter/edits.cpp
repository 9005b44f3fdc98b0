#include "template_formatter/edits.hpp"

#include <algorithm>

#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

FormatStatus check_span(std::string_view source, uint32_t start, uint32_t end) {
  if (is_valid_span(source, start, end)) return support::Unit{};
  return fail(FormatErrorKind::Internal, "formatter source span is not on UTF-8 boundaries",
              ByteRange{start, end});
}

std::string_view slice(std::string_view source, ByteRange span) {
  return source.substr(span.start, span.end - span.start);
}

}  // namespace

bool touches_protected(const std::vector<ProtectedRange>& ranges, uint32_t start, uint32_t end) {
  for (const ProtectedRange& r : ranges) {
    if (start == end) {
      if ((r.start <= start && start < r.end) || (start == r.end && !r.open_end)) return true;
    } else if (start < r.end && r.start < end) {
      return true;
    }
  }
  return false;
}

FormatStatus push_source_edit(std::string_view source, const std::vector<ProtectedRange>& protected_ranges,
                              std::vector<SourceEdit>& edits, uint32_t start, uint32_t end,
                              std::string replacement) {
  if (auto checked = check_span(source, start, end); !checked) return checked;
  if (slice(source, ByteRange{start, end}) == replacement) return support::Unit{};
  if (!protected_ranges.empty() && touches_protected(protected_ranges, start, end))
    return support::Unit{};
  edits.push_back(SourceEdit{std::move(replacement), start, end});
  return support::Unit{};
}

void sort_source_edits(std::vector<SourceEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

FormatStatus validate_source_edits(std::string_view source, const std::vector<SourceEdit>& edits,
                                   const std::vector<ProtectedRange>& protected_ranges) {
  uint32_t previous_end = 0;
  for (const SourceEdit& edit : edits) {
    if (auto checked = check_span(source, edit.start, edit.end); !checked) return checked;
    if (edit.start < previous_end)
      return fail(FormatErrorKind::Verification, "formatter produced overlapping source edits");
    if (!protected_ranges.empty() && touches_protected(protected_ranges, edit.start, edit.end))
      return fail(FormatErrorKind::Verification,
                  "formatter edit intersects a protected suppression range");
    previous_end = edit.end;
  }
  return support::Unit{};
}

FormatResult<std::string> render_start_tag_item(std::string_view source,
                                                const std::vector<ProtectedRange>& protected_ranges,
                                                const GroupMember& item) {
  if (auto checked = check_span(source, item.span.start, item.span.end); !checked)
    return fail(std::move(checked).error());
  if (item.tag != GroupMember::Tag::AttributeWithValue || !item.value)
    return std::string(slice(source, item.span));
  const ByteRange key = item.key;
  const ByteRange value = *item.value;
  if (auto checked = check_span(source, key.start, key.end); !checked)
    return fail(std::move(checked).error());
  if (auto checked = check_span(source, value.start, value.end); !checked)
    return fail(std::move(checked).error());
  if (value.start < key.end)
    return fail(FormatErrorKind::Internal, "formatter source span is not on UTF-8 boundaries",
                item.span);
  if (touches_protected(protected_ranges, key.end, value.start))
    return std::string(slice(source, item.span));
  std::string out(slice(source, key));
  out += '=';
  out += slice(source, value);
  return out;
}

}  // namespace velto::template_formatter
