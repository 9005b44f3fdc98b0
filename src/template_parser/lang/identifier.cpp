/*
 * Normalises identifier text to NFKC through ICU. The input is returned unchanged when it is
 * ASCII, when it is longer than ICU's 32-bit length allows, or when ICU reports a failure.
 */
#include "template_parser/lang/identifier.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "support/ascii.hpp"

namespace velto::template_parser::lang {

std::string normalize_identifier(std::string_view text) {
  // ASCII is already in NFKC; names in templates are nearly always ASCII.
  if (support::is_ascii_text(text) || text.size() > 0x7FFFFFFFu) return std::string(text);
  // The status must start cleared. ICU calls do nothing when it already holds a failure, so one
  // variable carries through both the instance lookup and the normalisation.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::string(text);
  // The cast to int32_t cannot overflow because longer texts returned earlier.
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfkc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace velto::template_parser::lang
