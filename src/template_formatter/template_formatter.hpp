#pragma once
// The template formatter: what the bindings use of it, in one include.
//
// Contract
// - Formatting is a pure function of the text: no options, nothing kept between calls;
//   every entry is thread-safe and never throws. Every failure is one `FormatError`
//   (errors.hpp): its kind selects its code ("velto.format.syntax", "velto.format.suppression",
//   "velto.format.invariant", "velto.format.provider-invalid"), its message is exact English
//   text, its range (when present) a UTF-8 byte range into the input, and a Syntax error
//   carries the parser's `ParseDiagnostic`. The input is never changed partly.
// - `format_and_verify(text)` (format.hpp): the formatted template, accepted only when two
//   runs agree, the output keeps the layout contract, reparses, keeps the comments, the
//   protected bytes and the verbatim bodies, and formatting it again changes nothing.
// - Embedded formatting, in two steps (embedded/):
//   `prepare_embedded_format(source)` (embedded/plan.hpp): the formatted outer template
//     and its `EmbeddedFormatPlan`: one request per script or style body an outside
//     formatter may format, one notice per body it may not (blank bodies aside); the plan
//     id is "sha256:" and the digest of the formatted text.
//   `finish_embedded_format(plan, replies)` (embedded/finish.hpp): the replies checked
//     against the plan, re-indented and spliced in at once, and the composed text verified
//     as a stable formatting; all or nothing, every failure of kind ProviderInvalid.
// - The template is parsed by template_parser (through its face, template_parser.hpp); the
//   Python expressions in it are laid out by pyformat.

#include "template_formatter/embedded/finish.hpp"
#include "template_formatter/embedded/plan.hpp"
#include "template_formatter/errors.hpp"
#include "template_formatter/format.hpp"
