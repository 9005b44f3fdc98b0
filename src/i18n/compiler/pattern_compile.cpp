// Pattern, inline expression and select expression compilation.
#include "i18n/compiler/pattern_compile.hpp"

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/keys.hpp"
#include "i18n/compiler/program.hpp"
#include "i18n/compiler/ranges.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/depth_guard.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <set>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;
using format::canonical_decimal_text;
using format::contains_bidi_control;
using format::plain_diagnostic;
using format::sha256_hex;

namespace {

using fluent::InlineExpression;
using Kind = fluent::InlineExpression::Kind;
using support::make_err;
using support::quoted;

// Indent widths for block-form lines: 4 spaces for a message value and 8 for a variant value.
// Variant key lines are written after "\n    " (4 spaces), so a variant's own lines sit 4 spaces
// deeper than its key.
constexpr int kValueIndent = 4;
constexpr int kVariantIndent = 8;
// Above the parser's nesting limit; each level is a placeable, a select or a variant.
constexpr uint32_t kMaxNesting = 3 * 128 + 8;

// These are the six plural category names, matched exactly and case-sensitively. In a numeric
// select, plural_select rejects any identifier key that is not one of them.
bool is_plural_category(std::string_view key) {
  return key == "zero" || key == "one" || key == "two" || key == "few" || key == "many" || key == "other";
}

// Only text elements are scanned for a line feed; placeables are not. A select inside a placeable
// emits its own line breaks, but that alone does not put the outer pattern into block form.
bool pattern_has_line_break(const fluent::Pattern& pattern) {
  for (const fluent::PatternElement& element : pattern.elements) {
    if (!element.is_placeable && element.text.view().find('\n') != std::string_view::npos) return true;
  }
  return false;
}

// Links one numeric variant key to its canonical decimal text and to the identifier key that
// stands for it in compiled text. That key is "exact-" followed by the SHA-256 hex of the
// canonical text.
struct ExactMapping {
  std::string canonical;
  std::string key;
};

// Walks one pattern tree, appending compiled text to the CompiledPattern in out_. As it goes it
// records mapped operations, placeable steps, references and the deepest resolver nesting reached.
// It holds references to the output, selection, program and contract, so all of these must outlive
// it.
class PatternCompiler {
 public:
  // program_entry raises an invariant failure when entry_index is past the program's entries, so a
  // bad index fails here rather than later.
  PatternCompiler(const CompileOutput& output, uint32_t entry_index, const OutputSelection& selection,
                  const CompileProgram& program, const StringMap& contract)
      : output_(output),
        entry_(program_entry(program, entry_index)),
        selection_(selection),
        program_(program),
        contract_(contract) {}

  // Variant values re-enter this method with the same out, so resetting out_ here is harmless. For
  // authored "a\nb" held as text elements "a\n" and "b", the result is "\n" for block form, then 4
  // spaces and "a\n", then 4 spaces and "b", giving "\n    a\n    b".
  I18nResult<Unit> pattern(const fluent::Pattern& pattern, CompiledPattern& out, int indent) {
    out_ = &out;
    support::DepthGuard guard(depth_);
    if (!guard.ok()) invariant_failure("pattern nesting exceeds the parser's limit");
    const bool block = pattern_has_line_break(pattern);
    bool line_start = false;
    if (block) {
      out.text.push_back('\n');
      line_start = true;
    }
    for (const fluent::PatternElement& element : pattern.elements) {
      if (!element.is_placeable) {
        std::string_view text = element.text.view();
        if (contains_bidi_control(text)) {
          return make_err(located("I18N_BIDI_CONTROL_CATALOG",
                                  "decoded catalog text contains a prohibited bidi-control character",
                                  {element.text.start(), element.text.end()}));
        }
        // A line holding only "\n" gets no indent, so blank lines stay blank, as the header
        // contract requires.
        if (line_start && text != "\n") out.text.append(indent, ' ');
        // A compiled line that starts with "[", "*" or "." would read as a variant or an
        // attribute: the first inline line of a block-form pattern can start so. That
        // character goes in as a string literal, which resolves to the same text.
        if (line_start && !text.empty() && (text[0] == '[' || text[0] == '*' || text[0] == '.')) {
          added_placeable();
          out.text.append("{ \"").append(1, text[0]).append("\" }");
          text.remove_prefix(1);
        }
        // starts_line is passed as false because the leading "[", "*" or "." case was just
        // handled. A brace or an interior line break here is an invariant failure, not a user
        // diagnostic.
        if (!text_element_is_safe(text, false)) invariant_failure("text element breaks the compiled entry");
        // A lone CR ending the text (authored before the end of the catalog) would join the
        // line feed that follows in compiled text into a CRLF line end: it goes in escaped.
        const bool final_cr = !text.empty() && text.back() == '\r';
        if (final_cr) text.remove_suffix(1);
        out.text.append(text);
        if (final_cr) {
          added_placeable();
          out.text.append("{ \"\\u000D\" }");
        }
        // The next element is indented only when this text ended with a line feed. After a final
        // CR was removed and escaped, the text no longer ends with a line feed.
        line_start = !text.empty() && text.back() == '\n';
        continue;
      }
      // A placeable opens a resolver level. Nest raises at_ until the end of this iteration, so
      // everything inside is noted one level deeper.
      if (line_start) out.text.append(indent, ' ');
      line_start = false;
      out.text.append("{ ");
      Nest placeable(*this);
      // Each authored placeable counts as one Add step, which merges with any Add steps directly
      // before it.
      count({PlaceableStep::Kind::Add, 1});
      if (auto r = expression(*element.expression, out); !r) return r;
      out.text.append(" }");
    }
    return Unit{};
  }

 private:
  // Dispatches to select or to inline_expression; each of these takes its own depth guard.
  I18nResult<Unit> expression(const fluent::Expression& expression, CompiledPattern& out) {
    if (expression.is_select) return select(expression, out);
    return inline_expression(expression.inline_expression, out);
  }

  // Places the diagnostic on this entry's path and source at the given byte range, then tags it
  // with the output's message id.
  I18nDiagnostic located(const char* code, std::string message, ByteRange range) const {
    I18nDiagnostic d = place_diagnostic(plain_diagnostic(code, std::move(message)), entry_.spec.path,
                                        entry_.spec.source, range.first, range.second);
    return with_message_id(std::move(d), output_.message_id);
  }

  // The compiled range is [start, end) of the text just appended, measured in out.text with
  // indentation included. For example, if out.text holds 10 bytes, appending "SLOT($n)" records
  // 10..18.
  static void push_mapped(CompiledPattern& out, std::string_view text, const char* kind,
                          std::optional<std::string> detail, ByteRange authored) {
    const auto start = static_cast<uint32_t>(out.text.size());
    out.text.append(text);
    out.operations.push_back(
        {kind, std::move(detail), authored.first, authored.second, start, static_cast<uint32_t>(out.text.size())});
  }

  // Returns nullptr for a variable the contract does not declare. Otherwise it returns a pointer
  // into contract_.
  const std::string* contract_type(std::string_view name) const {
    auto found = contract_.find(std::string(name));
    return found == contract_.end() ? nullptr : &found->second;
  }

  // The authored byte range is computed before dispatch, and a failure there ends the compile with
  // that error.
  I18nResult<Unit> inline_expression(const InlineExpression& expression, CompiledPattern& out) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) invariant_failure("pattern nesting exceeds the parser's limit");
    auto range = inline_expression_range(expression, entry_.spec.source);
    if (!range) return make_err(std::move(range).error());
    switch (expression.kind) {
      // The bidi check runs on the literal's decoded value; the text between the quotes is copied
      // from expression.value as held.
      case Kind::StringLiteral:
        if (string_literal_has_bidi_control(expression.value.view())) {
          return make_err(located("I18N_BIDI_CONTROL_CATALOG",
                                  "decoded Fluent string contains a prohibited bidi-control character", *range));
        }
        out.text.push_back('"');
        out.text.append(expression.value.view());
        out.text.push_back('"');
        return Unit{};
      // A number literal is copied verbatim, with no mapped operation and no depth note.
      case Kind::NumberLiteral:
        out.text.append(expression.value.view());
        return Unit{};
      case Kind::FunctionReference:
        return function_call(expression, *range, out);
      // The public key is "id" or "id.attr". A key missing from the selection is an unlocated
      // internal error. The id written out comes from the entry chosen for that key, and the
      // operation keeps the public key as its detail.
      case Kind::MessageReference: {
        std::string key(expression.id.name.view());
        if (expression.attribute) key.append(".").append(expression.attribute->name.view());
        auto selected = selection_.patterns.find(key);
        if (selected == selection_.patterns.end()) {
          return make_err(
              plain_diagnostic("I18N_INTERNAL_GRAPH", "linked graph omitted public reference " + quoted(key)));
        }
        const std::string id =
            message_internal_id(selection_.bundle_locale, key, program_entry(program_, selected->second));
        push_mapped(out, id, "public-reference", key, *range);
        reference(id);
        return Unit{};
      }
      // Terms are resolved relative to this entry, and the operation detail is the authored
      // "-name" form.
      case Kind::TermReference: {
        if (expression.attribute || expression.arguments) {
          return make_err(located("I18N_PHASE0_SUBSET_EXPRESSION",
                                  "term attributes and term arguments are outside this compiler slice", *range));
        }
        std::string_view term = expression.id.name.view();
        std::string id = term_internal_id(selection_.bundle_locale, term, entry_);
        push_mapped(out, id, "private-term", "-" + std::string(term), *range);
        reference(std::move(id));
        return Unit{};
      }
      case Kind::VariableReference:
        return variable(expression, *range, out);
      // A nested placeable costs one more resolver level, but unlike a pattern's placeable it adds
      // no placeable-count step.
      case Kind::Placeable: {
        out.text.append("{ ");
        Nest nested(*this);
        if (auto r = this->expression(*expression.expression, out); !r) return r;
        out.text.append(" }");
        return Unit{};
      }
    }
    invariant_failure("unknown inline expression kind");
  }

  // Slot variables become SLOT($x), and str or scalar variables become VELTO_TEXT($x). Any other
  // declared type, such as int, must be written through NUMBER or DATETIME. The call is noted one
  // level below at_.
  I18nResult<Unit> variable(const InlineExpression& expression, ByteRange range, CompiledPattern& out) {
    std::string_view name = expression.id.name.view();
    const std::string* type = contract_type(name);
    if (!type) {
      return make_err(plain_diagnostic("I18N_INTERNAL_CONTRACT", "no source type for $" + std::string(name)));
    }
    const bool slot = *type == "Slot";
    if (!slot && *type != "str" && *type != "scalar") {
      return make_err(located("I18N_FORMAT_REQUIRED",
                              "$" + std::string(name) + " has type " + *type + " and must use NUMBER or DATETIME",
                              range));
    }
    const std::string call = std::string(slot ? "SLOT($" : "VELTO_TEXT($") + std::string(name) + ")";
    leaf(1);
    push_mapped(out, call, slot ? "slot" : "scalar", std::string(name), range);
    return Unit{};
  }

  // NUMBER accepts int or Decimal, and DATETIME accepts datetime. Both need exactly one variable
  // operand and exactly one named option, "profile", given as a string literal. For example,
  // NUMBER($n, profile: "short") is written as NUMBER($n, profile: "short") with kind "number" and
  // detail "short".
  I18nResult<Unit> function_call(const InlineExpression& call, ByteRange range, CompiledPattern& out) {
    const std::string name(call.id.name.view());
    const bool number = name == "NUMBER";
    if (!number && name != "DATETIME") {
      return make_err(located("I18N_FUNCTION_UNSUPPORTED", "authored function " + name + " is not supported", range));
    }
    const fluent::CallArguments& arguments = *call.arguments;
    if (arguments.positional.size() != 1 || arguments.positional[0].kind != Kind::VariableReference) {
      return make_err(located("I18N_FORMAT_OPERAND", name + " requires exactly one variable operand", range));
    }
    const std::string variable(arguments.positional[0].id.name.view());
    const std::string* type = contract_type(variable);
    const bool accepted = type && (number ? (*type == "int" || *type == "Decimal") : *type == "datetime");
    if (!accepted) {
      // In the message, an undeclared variable is shown as None and a declared type as Some with
      // the type quoted.
      const std::string shown = type ? "Some(" + quoted(*type) + ")" : "None";
      return make_err(
          located("I18N_FORMAT_TYPE", name + " cannot format $" + variable + " with type " + shown, range));
    }
    if (arguments.named.size() != 1) {
      return make_err(
          located("I18N_FORMAT_PROFILE", name + " requires one literal profile and no other options", range));
    }
    const fluent::NamedArgument& option = arguments.named[0];
    if (option.name.name.view() != "profile") {
      return make_err(located("I18N_FORMAT_PROFILE", name + " requires a literal profile", range));
    }
    if (option.value.kind != Kind::StringLiteral) {
      return make_err(located("I18N_FORMAT_PROFILE", name + " profile must be a string literal", range));
    }
    std::string_view profile = option.value.value.view();
    if (profile.empty() || has_invalid_profile_char(profile)) {
      return make_err(located("I18N_FORMAT_PROFILE", "invalid formatter profile " + quoted(profile), range));
    }
    const std::string text = name + "($" + variable + ", profile: \"" + std::string(profile) + "\")";
    leaf(1);
    push_mapped(out, text, number ? "number" : "datetime", std::string(profile), range);
    return Unit{};
  }

  // The byte range of the variant key's text, used to locate variant diagnostics.
  ByteRange key_range(const fluent::Variant& variant) const {
    return {variant.key.value.start(), variant.key.value.end()};
  }

  // Identifier keys are checked for duplicates by their raw text here. Numeric keys are skipped
  // and are checked after canonicalization in plural_select. The set holds views into the tree,
  // which outlives this call.
  I18nResult<Unit> select(const fluent::Expression& select, CompiledPattern& out) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) invariant_failure("pattern nesting exceeds the parser's limit");
    const InlineExpression& selector = select.inline_expression;
    auto range = inline_expression_range(selector, entry_.spec.source);
    if (!range) return make_err(std::move(range).error());

    std::set<std::string_view> identifier_keys;
    for (const fluent::Variant& variant : select.variants) {
      if (variant.key.is_number) continue;
      if (!identifier_keys.insert(variant.key.value.view()).second) {
        return make_err(located("I18N_SELECTOR_VARIANT_DUPLICATE",
                                "selector variant " + quoted(variant.key.value.view()) + " is declared more than once",
                                key_range(variant)));
      }
    }

    const InlineExpression* variable = nullptr;
    bool ordinal = false;
    // Only the ordinal form of NUMBER is accepted as a selector. Any other option set, or no
    // options at all, is refused.
    if (selector.kind == Kind::FunctionReference && selector.id.name.view() == "NUMBER") {
      const fluent::CallArguments& arguments = *selector.arguments;
      if (arguments.positional.size() != 1 || arguments.positional[0].kind != Kind::VariableReference) {
        return make_err(located("I18N_ORDINAL_SELECTOR", "ordinal selector requires exactly one variable", *range));
      }
      const bool ordinal_option = arguments.named.size() == 1 && arguments.named[0].name.name.view() == "type" &&
                                  arguments.named[0].value.kind == Kind::StringLiteral &&
                                  arguments.named[0].value.value.view() == "ordinal";
      if (!ordinal_option) {
        return make_err(located("I18N_SELECTOR_UNSUPPORTED",
                                "NUMBER selector must use the literal option type: \"ordinal\"", *range));
      }
      variable = &arguments.positional[0];
      ordinal = true;
    } else if (selector.kind == Kind::VariableReference) {
      variable = &selector;
    } else {
      return make_err(located("I18N_SELECTOR_UNSUPPORTED",
                              "selector must be a numeric variable or NUMBER($value, type: \"ordinal\")", *range));
    }

    const std::string name(variable->id.name.view());
    const std::string* type = contract_type(name);
    // int or Decimal leads to a plural select. str leads to a string select, but only for a bare
    // variable, never for an ordinal selector. The error text names only the numeric types.
    const bool numeric = type && (*type == "int" || *type == "Decimal");
    const bool string = !ordinal && type && *type == "str";
    if (!numeric && !string) {
      return make_err(located("I18N_SELECTOR_TYPE", "selector $" + name + " must have type int or Decimal", *range));
    }
    if (string) return string_select(select, name, *range, out);
    return plural_select(select, name, ordinal, *range, out);
  }

  // Numeric keys are refused before any text is written. The selector is written as "$name ->"
  // with no mapped operation and no depth note, and keys stay as authored.
  I18nResult<Unit> string_select(const fluent::Expression& select, const std::string& name, ByteRange range,
                                 CompiledPattern& out) {
    for (const fluent::Variant& variant : select.variants) {
      if (variant.key.is_number) {
        return make_err(located("I18N_STRING_SELECTOR_NUMBER_VARIANT",
                                "string selector $" + name + " cannot use numeric variants", range));
      }
    }
    out.text.append("$").append(name).append(" ->");
    return variants(select, nullptr, out);
  }

  // Two numeric keys whose canonical texts are equal are duplicates, even if they were authored
  // differently. The check is a linear scan over the mappings kept so far.
  I18nResult<Unit> plural_select(const fluent::Expression& select, const std::string& name, bool ordinal,
                                 ByteRange range, CompiledPattern& out) {
    std::vector<ExactMapping> mappings;
    for (const fluent::Variant& variant : select.variants) {
      if (!variant.key.is_number) continue;
      auto canonical = canonical_decimal_text(variant.key.value.view());
      if (!canonical) {
        return make_err(located("I18N_EXACT_SELECTOR_VALUE",
                                "exact selector value " + quoted(variant.key.value.view()) +
                                    " is not canonical numeric input",
                                key_range(variant)));
      }
      for (const ExactMapping& mapping : mappings) {
        if (mapping.canonical == *canonical) {
          return make_err(located("I18N_EXACT_SELECTOR_DUPLICATE",
                                  "exact selector value " + quoted(*canonical) + " is declared more than once",
                                  key_range(variant)));
        }
      }
      mappings.push_back({*canonical, "exact-" + sha256_hex(*canonical)});
    }
    for (const fluent::Variant& variant : select.variants) {
      if (!variant.key.is_number && !is_plural_category(variant.key.value.view())) {
        return make_err(located("I18N_SELECTOR_VARIANT",
                                "unsupported plural category " + quoted(variant.key.value.view()), key_range(variant)));
      }
    }
    // With one exact key whose canonical text is c, the header reads VELTO_PLURAL($n, exact:
    // "c:exact-<hex of c>"). Pairs are comma-joined in authored order, and the operation detail is
    // the comma-joined canonical values, or none when there are no exact keys.
    std::string header = "VELTO_PLURAL($" + name;
    std::optional<std::string> detail;
    if (!mappings.empty()) {
      std::string pairs;
      std::string values;
      for (const ExactMapping& mapping : mappings) {
        if (!pairs.empty()) {
          pairs.push_back(',');
          values.push_back(',');
        }
        pairs.append(mapping.canonical).append(":").append(mapping.key);
        values.append(mapping.canonical);
      }
      header.append(", exact: \"").append(pairs).append("\"");
      detail = std::move(values);
    }
    if (ordinal) header.append(", mode: \"ordinal\"");
    header.append(")");
    leaf(1);
    push_mapped(out, header, ordinal ? "ordinal-selector" : "plural-selector", std::move(detail), range);
    out.text.append(" ->");
    return variants(select, &mappings, out);
  }

  // The variant lines; numeric keys are replaced by their exact keys when `mappings` is set.
  I18nResult<Unit> variants(const fluent::Expression& select, const std::vector<ExactMapping>* mappings,
                            CompiledPattern& out) {
    // Steps bracket the select (Open … CloseSelect) and each variant inside it (Open …
    // CloseVariant), in authored variant order.
    count({PlaceableStep::Kind::Open, 0});
    for (const fluent::Variant& variant : select.variants) {
      count({PlaceableStep::Kind::Open, 0});
      out.text.append("\n    ");
      if (variant.is_default) out.text.push_back('*');
      out.text.push_back('[');
      if (variant.key.is_number && mappings) {
        // This dereference relies on plural_select having already canonicalized every numeric key.
        // Numeric keys only reach this branch with mappings set, since string_select refuses them.
        // Duplicates were refused, so exactly one mapping matches.
        const std::string canonical = *canonical_decimal_text(variant.key.value.view());
        for (const ExactMapping& mapping : *mappings) {
          if (mapping.canonical == canonical) out.text.append(mapping.key);
        }
      } else {
        out.text.append(variant.key.value.view());
      }
      out.text.append("] ");
      // The variant value re-enters pattern with the same out, at the 8-space indent.
      if (auto r = pattern(variant.value, out, kVariantIndent); !r) return r;
      count({PlaceableStep::Kind::CloseVariant, 0});
    }
    count({PlaceableStep::Kind::CloseSelect, 0});
    // The final line feed puts the enclosing placeable's " }" on a line of its own.
    out.text.push_back('\n');
    return Unit{};
  }

  // One level of the resolver's nesting: a placeable of a pattern or one nested in an
  // expression. Each costs the resolver one expression level.
  class Nest {
   public:
    // Saves at_, raises it by one and records the new level as a candidate maximum. The destructor
    // restores the saved value, and copying is deleted so the restore happens exactly once.
    explicit Nest(PatternCompiler& c) : c_(c), saved_(c.at_) {
      c_.at_ += 1;
      c_.note(c_.at_);
    }
    ~Nest() { c_.at_ = saved_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    PatternCompiler& c_;
    uint32_t saved_;
  };

  // out_->depth ends up as the deepest level reached anywhere in the pattern.
  void note(uint32_t depth) { out_->depth = std::max(out_->depth, depth); }

  // A call (one level), here.
  void leaf(uint32_t depth) { note(at_ + depth); }

  // A placeable the compiler adds (a string literal: one level), here.
  void added_placeable() {
    // A compiler-added string literal costs one level below at_ and counts as one placeable.
    leaf(1);
    count({PlaceableStep::Kind::Add, 1});
  }

  // A step of the placeable count; placeables added one after another are one step.
  void count(PlaceableStep step) {
    // Only Add steps merge. For example, [Add 1] followed by Add 1 becomes [Add 2], with the sum
    // saturating instead of overflowing. Every other kind is always pushed as a new step.
    std::vector<PlaceableStep>& steps = out_->placeables;
    if (step.kind == PlaceableStep::Kind::Add && !steps.empty() && steps.back().kind == PlaceableStep::Kind::Add) {
      steps.back().value = saturating_sum(steps.back().value, step.value);
      return;
    }
    steps.push_back(step);
  }

  void reference(std::string id) {
    // The step carries the index the new reference is about to get in out_->references. The
    // reference is stored with the current nesting level.
    count({PlaceableStep::Kind::AddReference, static_cast<uint32_t>(out_->references.size())});
    out_->references.push_back({std::move(id), at_});
  }

  const CompileOutput& output_;
  const CatalogEntry& entry_;
  const OutputSelection& selection_;
  const CompileProgram& program_;
  const StringMap& contract_;
  // One counter is shared by the guards in pattern, inline_expression and select, so their nesting
  // is counted together against kMaxNesting.
  support::DepthCounter depth_{kMaxNesting};
  // Stays null until pattern() is first called. The helpers that write through it run only after
  // that.
  CompiledPattern* out_ = nullptr;
  uint32_t at_ = 0;  // the resolver's nesting depth where compiled text is being written
};

}  // namespace

// Returns true on the first byte outside ASCII letters, digits, "-" and "_", so any non-ASCII byte
// counts as invalid. An empty text returns false, which is why the caller checks for emptiness
// separately.
bool has_invalid_profile_char(std::string_view text) {
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return true;
  }
  return false;
}

bool text_element_is_safe(std::string_view text, bool starts_line) {
  if (text.find_first_of("{}") != std::string_view::npos) return false;
  const size_t line_break = text.find('\n');
  // A line feed is allowed only as the last character: "a\n" passes, "a\nb" fails.
  if (line_break != std::string_view::npos && line_break + 1 != text.size()) return false;
  if (starts_line && !text.empty() && (text[0] == '[' || text[0] == '*' || text[0] == '.')) return false;
  return true;
}

// A null context means an empty contract, so any variable reference in the pattern fails with
// I18N_INTERNAL_CONTRACT. A message value starts at the 4-space indent.
I18nResult<CompiledPattern> compile_pattern(const fluent::Pattern& pattern, const CompileOutput& output,
                                            uint32_t entry, const OutputSelection& selection,
                                            const CompileProgram& program, const MessageCompileContextPtr& context) {
  static const StringMap kEmpty;
  PatternCompiler compiler(output, entry, selection, program, context ? context->contract : kEmpty);
  CompiledPattern out;
  if (auto r = compiler.pattern(pattern, out, kValueIndent); !r) return make_err(std::move(r).error());
  // A tree whose only text is empty (a link unit's tree may carry one) still needs a value in
  // compiled text.
  if (out.text.empty()) {
    // The fallback is written as one added string literal, so it costs one level and one
    // placeable.
    out.text = "{ \"\" }";
    out.depth = 1;
    out.placeables = {{PlaceableStep::Kind::Add, 1}};
  }
  return out;
}

// Adds one SourceOperation per pattern operation to pending, each tagged with these keys. Existing
// entries in pending are kept.
void record_source_operations(std::vector<SourceOperation>& pending, std::string_view output_key,
                              std::string_view internal_id, uint32_t entry, std::string_view bundle_locale,
                              const std::vector<PatternOperation>& operations) {
  for (const PatternOperation& operation : operations) {
    pending.push_back({std::string(output_key), std::string(internal_id), entry, std::string(bundle_locale), operation});
  }
}

}  // namespace velto::i18n::compiler
