#include "template_parser/rules/scopes.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/ascii.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/rules/tag_names.hpp"
#include "template_parser/rules/tree_walk.hpp"

namespace velto::template_parser::rules {

namespace {

bool is_control_flow_attribute_key(std::string_view key) {
  return key == "y-for" || key == "y-if" || key == "y-elif" || key == "y-else" ||
         key == "y-empty";
}

// The NFKC names bound by the enclosing tags, outermost first. The first index of each name
// is kept beside them, so that asking whether a name is among the first k costs one lookup
// however many names are bound.
class ScopeStack {
 public:
  size_t size() const { return names_.size(); }
  bool in_prefix(size_t k, const std::string& name) const {
    const auto it = first_.find(name);
    return it != first_.end() && it->second < k;
  }
  void push(const std::string& name) {
    first_.try_emplace(name, names_.size());
    names_.push_back(name);
  }
  void truncate(size_t n) {
    while (names_.size() > n) {
      const auto it = first_.find(names_.back());
      if (it != first_.end() && it->second == names_.size() - 1) first_.erase(it);
      names_.pop_back();
    }
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, size_t> first_;
};

support::Err<CheckError> taken_error(const ast::Token& token, const std::string& place) {
  return check_failed("Cannot define variable '" + std::string(token.content) + "' in " + place +
                          " - variable name is already taken. Variable shadowing is not "
                          "allowed, use a different name.",
                      token);
}

}  // namespace

CheckStatus check_variable_scopes(const ast::Template& tmpl, const NestedBindings& nested) {
  // The NFKC names of the template's context variables: ASCII names are their own NFKC form
  // and are looked up as they stand; only the others are normalised into `normalized`,
  // reserved first so that the views into it stay valid.
  size_t non_ascii = 0;
  for (const ast::Token& used : tmpl.used_variables)
    non_ascii += !support::is_ascii_text(used.content);
  std::vector<std::string> normalized;
  normalized.reserve(non_ascii);
  std::unordered_set<std::string_view> taken;
  taken.reserve(tmpl.used_variables.size());
  for (const ast::Token& used : tmpl.used_variables) {
    const std::string_view text = used.content;
    if (support::is_ascii_text(text)) {
      taken.insert(text);
    } else {
      taken.insert(normalized.emplace_back(lang::normalize_identifier(text)));
    }
  }

  // `scope` holds the NFKC names bound by the enclosing tags, outermost first; each body is
  // walked with the length of the scope that applies to it.
  ScopeStack scope;
  std::vector<std::string> bound;
  std::unordered_set<std::string> bound_set;
  CheckStatus result = check_passed();
  walk_elements(tmpl.elements, size_t{0}, [&](const ast::TemplateElement& element, size_t outer) {
    const ast::Node* node = node_of(element);
    if (!node) return WalkStep<size_t>::next();
    scope.truncate(outer);

    const ast::HtmlStartTag& tag = start_tag_of(*node);
    // Named only in messages, so spelled out only for one.
    const auto place = [&] { return "tag '<" + std::string(tag.name.content) + ">'"; };
    const auto& introduced = std::visit(
        [](const auto& n) -> const ast::List<ast::Token>& { return n.introduced_variables; },
        node->value);
    if (!introduced.empty()) {
      bound.clear();
      bound_set.clear();
      for (const ast::Token& token : introduced) {
        std::string n = lang::normalize_identifier(token.content);
        if (!bound_set.insert(n).second) {
          result = check_failed("Cannot define variable '" + std::string(token.content) +
                                    "' more than once in " + place() +
                                    ". Use a distinct name for each binding.",
                                token);
          return WalkStep<size_t>::stop();
        }
        if (taken.count(n) || scope.in_prefix(outer, n)) {
          result = taken_error(token, place());
          return WalkStep<size_t>::stop();
        }
        bound.push_back(std::move(n));
      }
      for (const std::string& n : bound) scope.push(n);
    }

    // Only a template-valued attribute has bindings of its own.
    for (const ast::HtmlAttr& attr : tag.attrs) {
      if (nested.empty()) break;
      if (attr.kind != ast::HtmlAttrKind::Template) continue;
      auto it = nested.find({attr.token.start_index(), attr.token.end_index()});
      if (it == nested.end()) continue;
      const std::string_view name = tag.name.content;
      bool has_loop_attribute = false;
      for (const ast::HtmlAttr& a : tag.attrs)
        has_loop_attribute = has_loop_attribute || a.key.content == "y-for";
      const bool looping =
          name != "y-for" && name != "y-fill" && !introduced.empty() && has_loop_attribute;
      const size_t applicable =
          looping && !is_control_flow_attribute_key(attr.key.content) ? scope.size() : outer;
      for (const ast::Token& token : it->second) {
        std::string n = lang::normalize_identifier(token.content);
        if (taken.count(n) || scope.in_prefix(applicable, n)) {
          result = taken_error(token, "nested template attribute");
          return WalkStep<size_t>::stop();
        }
      }
    }

    const ast::Template* body = body_of(*node);
    return body ? WalkStep<size_t>::descend(body, scope.size()) : WalkStep<size_t>::next();
  });
  return result;
}

namespace {

// Up to this many names in scope, a scan finds a name faster than a hash lookup.
constexpr size_t kLinearScope = 16;

// A tag neither `y-for` nor `y-fill`, binding at least one name, with a `y-for` attribute: its
// other attributes see the names it binds.
bool is_looping(const ast::HtmlStartTag& tag, std::span<const ast::Token> introduced) {
  const std::string_view name = tag.name.content;
  if (name == "y-for" || name == "y-fill" || introduced.empty()) return false;
  for (const ast::HtmlAttr& a : tag.attrs)
    if (a.key.content == "y-for") return true;
  return false;
}

}  // namespace

size_t ScopeLog::find(std::string_view name) const {
  if (!index_.empty()) {
    const auto it = index_.find(name);
    return it == index_.end() ? std::string_view::npos : it->second;
  }
  for (size_t i = 0; i < scope_.size(); ++i)
    if (scope_[i] == name) return i;
  return std::string_view::npos;
}

void ScopeLog::push(std::string_view name) {
  scope_.push_back(name);
  if (!index_.empty()) {
    index_.emplace(name, scope_.size() - 1);
  } else if (scope_.size() > kLinearScope) {
    for (size_t i = 0; i < scope_.size(); ++i) index_.emplace(scope_[i], i);
  }
}

void ScopeLog::truncate(size_t n) {
  if (!index_.empty()) {
    if (n <= kLinearScope) {
      index_.clear();
    } else {
      for (size_t i = n; i < scope_.size(); ++i) index_.erase(scope_[i]);
    }
  }
  scope_.resize(n);
}

void ScopeLog::open_tag(const ast::HtmlStartTag& tag, std::span<const ast::Token> introduced,
                        const NestedBindings& nested, bool opens_body) {
  if (failure_ != Failure::None) return;  // nothing after the first failure counts
  const size_t outer = scope_.size();
  // Each name is checked against the enclosing tags' names and the tag's earlier ones, then
  // joins the scope; whether it is a context variable is known only in finish().
  for (const ast::Token& token : introduced) {
    const std::string_view name = normal_.of(token.content);
    bindings_.push_back({token, name, tag.name.content, false});
    if (const size_t at = find(name); at != std::string_view::npos)
      return fail(at >= outer ? Failure::Repeated : Failure::Taken);
    push(name);
  }
  if (!nested.empty()) {
    const bool looping = is_looping(tag, introduced);
    for (const ast::HtmlAttr& attr : tag.attrs) {
      if (attr.kind != ast::HtmlAttrKind::Template) continue;
      const auto it = nested.find({attr.token.start_index(), attr.token.end_index()});
      if (it == nested.end()) continue;
      const size_t applicable =
          looping && !is_control_flow_attribute_key(attr.key.content) ? scope_.size() : outer;
      for (const ast::Token& token : it->second) {
        const std::string_view name = normal_.of(token.content);
        bindings_.push_back({token, name, tag.name.content, true});
        if (find(name) < applicable) return fail(Failure::Taken);
      }
    }
  }
  if (opens_body) {
    marks_.push_back(outer);
  } else {
    truncate(outer);
  }
}

void ScopeLog::close_tag() {
  if (failure_ != Failure::None || marks_.empty()) return;
  truncate(marks_.back());
  marks_.pop_back();
}

CheckStatus ScopeLog::error_of(const Binding& b, Failure kind) {
  const std::string place =
      b.nested ? std::string("nested template attribute") : "tag '<" + std::string(b.tag) + ">'";
  if (kind == Failure::Repeated) {
    return check_failed("Cannot define variable '" + std::string(b.token.content) +
                            "' more than once in " + place +
                            ". Use a distinct name for each binding.",
                        b.token);
  }
  return taken_error(b.token, place);
}

std::vector<ast::Token> ScopeLog::bound_tokens() const {
  std::vector<ast::Token> out;
  out.reserve(bindings_.size());
  for (const Binding& b : bindings_) out.push_back(b.token);
  return out;
}

CheckStatus ScopeLog::finish(std::span<const ast::Token> used_variables) const {
  // The bindings that passed their checks so far fail when they name a context variable;
  // the earliest such one comes before the failure recorded while building, if any.
  const size_t passed = bindings_.size() - (failure_ == Failure::None ? 0 : 1);
  size_t first = passed;
  if (passed > 0 && !used_variables.empty()) {
    std::vector<std::pair<std::string_view, size_t>> names;  // by name, then position
    names.reserve(passed);
    for (size_t i = 0; i < passed; ++i) names.emplace_back(bindings_[i].name, i);
    std::sort(names.begin(), names.end());
    std::string normal;
    for (const ast::Token& used : used_variables) {
      std::string_view text = used.content;
      if (!support::is_ascii_text(text)) {
        normal = lang::normalize_identifier(text);
        text = normal;
      }
      const auto it = std::lower_bound(names.begin(), names.end(),
                                       std::pair<std::string_view, size_t>(text, 0));
      if (it != names.end() && it->first == text) first = std::min(first, it->second);
      if (first == 0) break;
    }
  }
  if (first < passed) return error_of(bindings_[first], Failure::Taken);
  if (failure_ != Failure::None) return error_of(bindings_.back(), failure_);
  return check_passed();
}

}  // namespace velto::template_parser::rules
