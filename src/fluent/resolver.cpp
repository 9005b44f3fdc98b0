// Pattern resolution. Follows the reference Rust resolver (isolation rules, the error form
// "{...}" of a failed expression, the placeable cap with its "dirty" cut-off), except that
// every failure is recorded: a function returning the error value, an unknown function in a
// selector or argument, and excess nesting all add an error, so a caller can never mistake
// placeholder text for a result.

#include "fluent/resolver.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>

#include "support/depth_guard.hpp"
#include "support/short_text.hpp"
#include "support/thread_held.hpp"
#include "support/utf8.hpp"

namespace velto::fluent {

namespace {

constexpr std::string_view kFsi = "\xE2\x81\xA8";  // U+2068
constexpr std::string_view kPdi = "\xE2\x81\xA9";  // U+2069

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decodes the escapes of a string literal's raw text (\" \\ \uXXXX \UXXXXXX); the parser
// has checked them. Escapes naming a surrogate or a value past U+10FFFF give U+FFFD.
void append_unescaped(std::string& out, std::string_view raw) {
  size_t i = 0;
  while (i < raw.size()) {
    size_t j = raw.find('\\', i);
    if (j == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, j - i));
    if (j + 1 >= raw.size()) return;
    char e = raw[j + 1];
    if (e == 'u' || e == 'U') {
      size_t n = e == 'u' ? 4 : 6;
      uint32_t cp = 0;
      std::from_chars(raw.data() + j + 2, raw.data() + std::min(raw.size(), j + 2 + n), cp, 16);
      support::append_utf8(out, static_cast<char32_t>(cp));
      i = j + 2 + n;
    } else {
      out.push_back(e);
      i = j + 2;
    }
  }
}

bool is_plural_category(std::string_view s) {
  return s == "zero" || s == "one" || s == "two" || s == "few" || s == "many" || s == "other";
}

}  // namespace

std::string shortest_number_text(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return "NaN";
  return std::string(buf, r.ptr);
}

FluentValue FluentValue::number_from_text(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == digits) return error();
  if (i < text.size() && text[i] == '.') {
    size_t frac = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == frac) return error();
  }
  if (i != text.size()) return error();
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  // Written as the shortest text of the value with the fraction digits of the source
  // ("1.50" stays "1.50", "007" becomes "7"), so plural operands keep the visible digits.
  std::string shown = shortest_number_text(value);
  size_t dot = text.find('.');
  size_t wanted = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
  size_t have_dot = shown.find('.');
  size_t have = have_dot == std::string::npos ? 0 : shown.size() - have_dot - 1;
  if (wanted > have) {
    if (have_dot == std::string::npos) shown.push_back('.');
    shown.append(wanted - have, '0');
  }
  return {Kind::Number, std::move(shown), value};
}

FluentValue FluentValue::number_from_double(double value) {
  return {Kind::Number, shortest_number_text(value), value};
}

void FluentArgs::set(std::string name, FluentValue value) {
  if (entries_.empty() || entries_.back().first < name) {  // names given in order
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& e, const std::string& n) { return e.first < n; });
  if (it != entries_.end() && it->first == name) {
    it->second = std::move(value);
  } else {
    entries_.emplace(it, std::move(name), std::move(value));
  }
}

void FluentArgs::set_string(std::string_view name, std::string_view text) {
  if (!entries_.empty() && !(std::string_view(entries_.back().first) < name))
    return set(std::string(name), FluentValue::string(std::string(text)));
  FluentValue& value = entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple()).second;
  value.kind = FluentValue::Kind::String;
  value.text.assign(text);
}

const FluentValue* FluentArgs::get(std::string_view name) const {
  if (entries_.size() <= 8) {  // the usual few: one length test each beats the ordered search
    for (const auto& [key, value] : entries_)
      if (support::same_text(key, name)) return &value;
    return nullptr;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& e, std::string_view n) { return std::string_view(e.first) < n; });
  if (it != entries_.end() && it->first == name) return &it->second;
  return nullptr;
}

namespace {

// The working vectors of a resolution: the argument values of the calls in progress (a
// stack: a call's values sit above those of the calls around it) and the patterns being
// resolved.
struct ScopeBuffers {
  std::vector<FluentValue> positional;
  // The named values of the calls in progress are the first named_size; the entries past
  // them keep their strings for the next call's values (a literal argument is written into
  // an entry's string without an allocation of its own).
  std::vector<std::pair<std::string, FluentValue>> named;
  size_t named_size = 0;
  std::vector<const Pattern*> travelled;

  // Entries kept for the next resolution: a few, with short strings.
  static constexpr size_t kKeptNamed = 8, kKeptBytes = 256;

  void clear() {
    positional.clear();
    travelled.clear();
    named_size = 0;
    bool keep = named.size() <= kKeptNamed;
    for (const auto& [name, value] : named) keep = keep && name.capacity() <= kKeptBytes && value.text.capacity() <= kKeptBytes;
    if (!keep) named.clear();
  }
};

}  // namespace

// The state of one format_pattern call.
class Scope {
 public:
  Scope(const Bundle& bundle, const FluentArgs* args, std::vector<ResolverError>& errors)
      : bundle_(bundle), args_(args), errors_(errors), depth_(kMaxResolveDepth) {}
  ~Scope() { buffers_.clear(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  void write_pattern(std::string& w, const Pattern& pattern) {
    size_t len = pattern.elements.size();
    for (const PatternElement& el : pattern.elements) {
      if (dirty_) return;
      if (!el.is_placeable) {
        w.append(el.text.view());
        continue;
      }
      if (++placeables_ > kMaxPlaceables) {
        dirty_ = true;
        add_error(ResolverError::Kind::TooManyPlaceables, "Too many placeables");
        return;
      }
      const Expression& expr = *el.expression;
      bool isolate = bundle_.use_isolating_ && len > 1 && !(!expr.is_select && is_unisolated(expr.inline_expression));
      if (isolate) w.append(kFsi);
      if (buffers_.travelled.empty()) buffers_.travelled.push_back(&pattern);
      write_expression(w, expr);
      if (dirty_) {
        w.push_back('{');
        write_error_form(w, expr.inline_expression);
        w.push_back('}');
      }
      if (isolate) w.append(kPdi);
    }
  }

 private:
  const Bundle& bundle_;
  const FluentArgs* args_;
  const FluentArgs* local_args_ = nullptr;  // inside a term reference
  FluentArgs local_storage_;
  std::vector<ResolverError>& errors_;
  // The thread's working vectors, or (in a resolution started inside another) vectors of
  // its own; each thread keeps its set between calls, so that a call allocates none of them.
  support::ThreadHeld<ScopeBuffers> held_buffers_;
  ScopeBuffers own_buffers_;
  ScopeBuffers& buffers_ = held_buffers_.get() ? *held_buffers_.get() : own_buffers_;
  support::DepthCounter depth_;
  uint32_t placeables_ = 0;
  bool dirty_ = false;

  static bool is_unisolated(const InlineExpression& e) {
    using K = InlineExpression::Kind;
    return e.kind == K::MessageReference || e.kind == K::TermReference || e.kind == K::StringLiteral;
  }

  // Out of line and taking views, so that no caller on the recursive path holds string
  // temporaries in its frame. `form` appends the error form of an expression.
  [[gnu::noinline]] void add_error(ResolverError::Kind kind, std::string_view prefix, std::string_view detail = {},
                                   const InlineExpression* form = nullptr) {
    std::string text(prefix);
    text.append(detail);
    if (form) write_error_form(text, *form);
    errors_.push_back({kind, std::move(text)});
  }

  bool enter(support::DepthGuard& guard) {
    if (guard.ok()) return true;
    if (!dirty_) add_error(ResolverError::Kind::TooDeep, "Too deeply nested");
    dirty_ = true;
    return false;
  }

  static void write_error_form(std::string& w, const InlineExpression& e) {
    using K = InlineExpression::Kind;
    switch (e.kind) {
      case K::MessageReference:
        w.append(e.id.name.view());
        break;
      case K::TermReference:
        w.push_back('-');
        w.append(e.id.name.view());
        break;
      case K::FunctionReference:
        w.append(e.id.name.view());
        w.append("()");
        return;
      case K::VariableReference:
        w.push_back('$');
        w.append(e.id.name.view());
        return;
      default:
        w.append("???");
        return;
    }
    if (e.attribute) {
      w.push_back('.');
      w.append(e.attribute->name.view());
    }
  }

  [[gnu::noinline]] void write_reference_error(std::string& w, const InlineExpression& e) {
    using K = InlineExpression::Kind;
    ResolverError::Kind kind = e.kind == K::FunctionReference ? ResolverError::Kind::UnknownFunction
                               : e.attribute                  ? ResolverError::Kind::UnknownAttribute
                               : e.kind == K::TermReference   ? ResolverError::Kind::UnknownTerm
                                                              : ResolverError::Kind::UnknownMessage;
    static constexpr std::string_view kTexts[] = {"Unknown message: ", "Unknown term: ", "Unknown attribute: ",
                                                  "Unknown function: "};
    add_error(kind, kTexts[static_cast<int>(kind)], {}, &e);
    write_braced_error(w, e);
  }

  static void write_braced_error(std::string& w, const InlineExpression& e) {
    w.push_back('{');
    write_error_form(w, e);
    w.push_back('}');
  }

  // Resolves a referenced pattern, refusing cycles.
  [[gnu::noinline]] void track(std::string& w, const Pattern& pattern, const InlineExpression& e) {
    std::vector<const Pattern*>& travelled = buffers_.travelled;
    if (std::find(travelled.begin(), travelled.end(), &pattern) != travelled.end()) {
      add_error(ResolverError::Kind::Cyclic, "Cyclic reference");
      write_braced_error(w, e);
      return;
    }
    // A reference costs kReferenceWeight levels: its frames are several times those of a
    // nested expression, and the limit bounds stack use.
    support::DepthGuard g1(depth_), g2(depth_), g3(depth_), guard(depth_);
    static_assert(kReferenceWeight == 4);
    if (!enter(guard)) return;
    buffers_.travelled.push_back(&pattern);
    write_pattern(w, pattern);
    buffers_.travelled.pop_back();
  }

  void write_value(std::string& w, const FluentValue& v) {
    if (v.kind == FluentValue::Kind::String || v.kind == FluentValue::Kind::Number) w.append(v.text);
  }

  void write_expression(std::string& w, const Expression& expr) {
    support::DepthGuard guard(depth_);
    if (!enter(guard)) return;
    if (!expr.is_select) return write_inline(w, expr.inline_expression);
    write_select(w, expr);
  }

  [[gnu::noinline]] void write_select(std::string& w, const Expression& expr) {
    FluentValue selector = resolve(expr.inline_expression);
    if (selector.kind == FluentValue::Kind::String || selector.kind == FluentValue::Kind::Number) {
      for (const Variant& v : expr.variants)
        if (key_matches(v.key, selector)) return write_pattern(w, v.value);
    }
    for (const Variant& v : expr.variants)
      if (v.is_default) return write_pattern(w, v.value);
  }

  bool key_matches(const VariantKey& key, const FluentValue& selector) const {
    if (key.is_number) {
      if (selector.kind != FluentValue::Kind::Number) return false;
      FluentValue k = FluentValue::number_from_text(key.value.view());
      return !k.is_error() && k.number == selector.number;
    }
    if (selector.kind == FluentValue::Kind::String) return selector.text == key.value.view();
    if (!is_plural_category(key.value.view()) || !bundle_.plural_rules_) return false;
    std::optional<std::string> category = bundle_.plural_rules_->select(selector.text);
    return category && *category == key.value.view();
  }

  // The arguments go on the scope's stacks, above those of any call being resolved around
  // this one; a lone variable argument (the usual call) is passed in place, uncopied. With
  // `out`, a function that has a writer writes its text there and the value is None.
  [[gnu::noinline]] FluentValue call(const InlineExpression& e, std::string* out = nullptr) {
    const size_t positional_base = buffers_.positional.size(), named_base = buffers_.named_size;
    const FluentValue* in_place = nullptr;
    size_t positional_count = 0;
    if (const CallArguments* arguments = e.arguments.get()) {
      positional_count = arguments->positional.size();
      if (positional_count == 1 && arguments->positional[0].kind == InlineExpression::Kind::VariableReference) {
        in_place = lookup_variable(arguments->positional[0]);
        if (!in_place) buffers_.positional.push_back(FluentValue::error());
      } else {
        for (const InlineExpression& a : arguments->positional) {
          FluentValue v = resolve(a);
          buffers_.positional.push_back(std::move(v));
        }
      }
      for (const NamedArgument& a : arguments->named) set_named(named_base, a.name.name.view(), a.value);
    }
    FluentValue result;
    const Bundle::FunctionEntry* fn = bundle_.find_function(e.id.name.view());
    if (!fn) {
      add_error(ResolverError::Kind::UnknownFunction, "Unknown function: ", {}, &e);
      result = FluentValue::error();
    } else {
      std::span<const FluentValue> positional =
          in_place ? std::span<const FluentValue>(in_place, 1)
                   : std::span<const FluentValue>(buffers_.positional.data() + positional_base, positional_count);
      NamedValues named(buffers_.named.data() + named_base, buffers_.named_size - named_base);
      if (out && fn->writer) {
        result.kind = fn->writer(positional, named, *out) ? FluentValue::Kind::None : FluentValue::Kind::Error;
      } else {
        result = (*fn->fn)(positional, named);
      }
      if (result.is_error()) add_error(ResolverError::Kind::FunctionFailed, "Function failed: ", {}, &e);
    }
    buffers_.positional.resize(positional_base);
    buffers_.named_size = named_base;
    return result;
  }

  // FluentArgs::set on the named values of one call (those from `base` on), of the value of
  // `e`. Out of line: the recursive path through an argument's value keeps its value here.
  [[gnu::noinline]] void set_named(size_t base, std::string_view name, const InlineExpression& e) {
    const bool literal = e.kind == InlineExpression::Kind::StringLiteral;
    FluentValue resolved;
    if (!literal) resolved = resolve(e);  // before the entry is found: it may grow the stack
    auto& named = buffers_.named;
    size_t& size = buffers_.named_size;
    auto last = named.begin() + static_cast<ptrdiff_t>(size);
    auto it = std::lower_bound(named.begin() + static_cast<ptrdiff_t>(base), last, name,
                               [](const auto& entry, std::string_view n) { return std::string_view(entry.first) < n; });
    FluentValue* target;
    if (it != last && it->first == name) {
      target = &it->second;
    } else {
      const size_t at = static_cast<size_t>(it - named.begin());
      if (size == named.size()) named.emplace_back();
      // The first entry past the values in use moves to its place, keeping its strings.
      std::rotate(named.begin() + static_cast<ptrdiff_t>(at), named.begin() + static_cast<ptrdiff_t>(size),
                  named.begin() + static_cast<ptrdiff_t>(size + 1));
      ++size;
      named[at].first.assign(name);
      target = &named[at].second;
    }
    if (!literal) {
      *target = std::move(resolved);
      return;
    }
    target->kind = FluentValue::Kind::String;  // resolve()'s string literal, written in place
    target->text.clear();
    append_unescaped(target->text, e.value.view());
    target->number = 0.0;
    target->plain_line = false;
  }

  void resolve_arguments(const CallArguments* arguments, FluentArgs& named) {
    if (!arguments) return;
    for (const NamedArgument& a : arguments->named) named.set(std::string(a.name.name.view()), resolve(a.value));
  }

  const FluentValue* lookup_variable(const InlineExpression& e) {
    const FluentArgs* args = local_args_ ? local_args_ : args_;
    const FluentValue* v = args ? args->get(e.id.name.view()) : nullptr;
    if (!v && !local_args_) add_error(ResolverError::Kind::UnknownVariable, "Unknown variable: $", e.id.name.view());
    return v;
  }

  FluentValue resolve(const InlineExpression& e) {
    using K = InlineExpression::Kind;
    switch (e.kind) {
      case K::StringLiteral: {
        FluentValue v = FluentValue::string({});
        append_unescaped(v.text, e.value.view());
        return v;
      }
      case K::NumberLiteral:
        return FluentValue::number_from_text(e.value.view());
      case K::VariableReference: {
        const FluentValue* v = lookup_variable(e);
        return v ? *v : FluentValue::error();
      }
      case K::FunctionReference: {
        support::DepthGuard guard(depth_);
        if (!enter(guard)) return FluentValue::error();
        return call(e);
      }
      default: {
        std::string text;
        write_inline(text, e);
        return FluentValue::string(std::move(text));
      }
    }
  }

  // The recursive path (expression -> inline -> expression) stays in small frames; the
  // cases with locals live in helpers of their own, so the depth limit fits small stacks.
  void write_inline(std::string& w, const InlineExpression& e) {
    using K = InlineExpression::Kind;
    switch (e.kind) {
      case K::StringLiteral:
        append_unescaped(w, e.value.view());
        return;
      case K::NumberLiteral:
        return write_number_literal(w, e);
      case K::MessageReference:
        return write_message_reference(w, e);
      case K::TermReference:
        return write_term_reference(w, e);
      case K::FunctionReference:
        return write_call(w, e);
      case K::VariableReference: {
        const FluentValue* v = lookup_variable(e);
        if (!v) return write_braced_error(w, e);
        return write_value(w, *v);
      }
      case K::Placeable:
        return write_expression(w, *e.expression);
    }
  }

  [[gnu::noinline]] void write_number_literal(std::string& w, const InlineExpression& e) {
    write_value(w, FluentValue::number_from_text(e.value.view()));
  }

  // The usual placeable's call, a function with a writer given one variable that is set,
  // without call()'s stacks: true when done (as call() would), false, having done nothing,
  // for any other call.
  bool write_plain_call(std::string& w, const InlineExpression& e) {
    const CallArguments* arguments = e.arguments.get();
    if (!arguments || arguments->positional.size() != 1 || !arguments->named.empty() ||
        arguments->positional[0].kind != InlineExpression::Kind::VariableReference)
      return false;
    const Bundle::FunctionEntry* fn = bundle_.find_function(e.id.name.view());
    if (!fn || !fn->writer) return false;
    const FluentArgs* args = local_args_ ? local_args_ : args_;
    const FluentValue* v = args ? args->get(arguments->positional[0].id.name.view()) : nullptr;
    if (!v) return false;
    if (fn->writer(std::span<const FluentValue>(v, 1), NamedValues(), w)) return true;
    add_error(ResolverError::Kind::FunctionFailed, "Function failed: ", {}, &e);
    write_braced_error(w, e);
    return true;
  }

  // resolve's function case, with the function's writer given the result.
  [[gnu::noinline]] void write_call(std::string& w, const InlineExpression& e) {
    FluentValue v;
    {
      support::DepthGuard guard(depth_);
      if (!enter(guard)) {
        v = FluentValue::error();
      } else {
        if (write_plain_call(w, e)) return;
        v = call(e, &w);
      }
    }
    if (v.is_error()) return write_braced_error(w, e);
    write_value(w, v);
  }

  [[gnu::noinline]] void write_message_reference(std::string& w, const InlineExpression& e) {
    const Message* m = bundle_.get_message(e.id.name.view());
    if (!m) return write_reference_error(w, e);
    if (e.attribute) {
      for (const Attribute& a : m->attributes)
        if (a.id.name.view() == e.attribute->name.view()) return track(w, a.value, e);
      return write_reference_error(w, e);
    }
    if (!m->value) {
      add_error(ResolverError::Kind::NoValue, "No value: ", e.id.name.view());
      return write_braced_error(w, e);
    }
    track(w, *m->value, e);
  }

  [[gnu::noinline]] void write_term_reference(std::string& w, const InlineExpression& e) {
    const Term* t = bundle_.get_term(e.id.name.view());
    const Pattern* pattern = t ? &t->value : nullptr;
    if (t && e.attribute) {
      pattern = nullptr;
      for (const Attribute& a : t->attributes)
        if (a.id.name.view() == e.attribute->name.view()) pattern = &a.value;
    }
    if (!pattern) return write_reference_error(w, e);
    // A term sees only the named arguments of its call, never the caller's arguments.
    FluentArgs local;
    resolve_arguments(e.arguments.get(), local);
    const FluentArgs* saved = local_args_;
    local_args_ = &local;
    track(w, *pattern, e);
    local_args_ = saved;
  }
};

Bundle::Bundle(LanguageId locale) : locale_(std::move(locale)) {}
Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

FluentResult<support::Unit> Bundle::load_plural_rules() {
  auto rules = PluralRules::create(locale_.to_string(), PluralRules::Type::Cardinal);
  if (!rules) return support::make_err(std::move(rules.error()));
  plural_rules_ = std::move(rules.value());
  return support::Unit{};
}

FluentResult<support::Unit> Bundle::add_function(std::string name, FluentFunction fn) {
  return add_function(std::move(name), std::move(fn), nullptr);
}

FluentResult<support::Unit> Bundle::add_function(std::string name, FluentFunction fn, FluentTextWriter writer) {
  if (functions_.count(name))
    return support::make_err(FluentError{FluentError::Kind::FunctionExists, "Attempt to override an existing function: " + name});
  auto added = functions_.emplace(std::move(name), std::move(fn)).first;
  function_index_.emplace(added->first, FunctionEntry{&added->second, writer});
  if (functions_.size() <= kFewFunctions) {
    few_functions_.emplace_back(added->first, FunctionEntry{&added->second, writer});
  } else {
    few_functions_.clear();
  }
  return support::Unit{};
}

const Bundle::FunctionEntry* Bundle::find_function(std::string_view name) const {
  if (functions_.size() <= kFewFunctions) {
    for (const auto& [key, entry] : few_functions_)
      if (support::same_text(key, name)) return &entry;
    return nullptr;
  }
  auto it = function_index_.find(name);
  return it == function_index_.end() ? nullptr : &it->second;
}

std::vector<std::string> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
  std::vector<std::string> errors;
  for (const Entry& entry : resource->body) {
    if (const Message* m = std::get_if<Message>(&entry)) {
      if (!messages_.emplace(m->id.name.view(), m).second)
        errors.push_back("Attempt to override an existing message: " + std::string(m->id.name.view()));
    } else if (const Term* t = std::get_if<Term>(&entry)) {
      if (!terms_.emplace(t->id.name.view(), t).second)
        errors.push_back("Attempt to override an existing term: -" + std::string(t->id.name.view()));
    }
  }
  resources_.push_back(std::move(resource));
  return errors;
}

const Message* Bundle::get_message(std::string_view id) const {
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second;
}

const Term* Bundle::get_term(std::string_view id) const {
  auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : it->second;
}

std::string Bundle::format_pattern(const Pattern& pattern, const FluentArgs* args, std::vector<ResolverError>& errors) const {
  std::string out;
  format_pattern_into(pattern, args, errors, out);
  return out;
}

void Bundle::format_pattern_into(const Pattern& pattern, const FluentArgs* args, std::vector<ResolverError>& errors,
                                 std::string& out) const {
  out.clear();
  // A pattern of one text element needs no scope.
  if (pattern.elements.size() == 1 && !pattern.elements[0].is_placeable) {
    out.assign(pattern.elements[0].text.view());
    return;
  }
  // Room for the text elements and a short value per placeable, so that the usual result
  // is written without growing.
  size_t room = 0;
  for (const PatternElement& el : pattern.elements) room += el.is_placeable ? 16 : el.text.view().size();
  out.reserve(room);
  Scope scope(*this, args, errors);
  scope.write_pattern(out, pattern);
}

}  // namespace velto::fluent
