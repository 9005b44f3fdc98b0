#include "template_parser/rules/scopes.hpp"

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
        [](const auto& n) -> const std::vector<ast::Token>& { return n.introduced_variables; },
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

}  // namespace velto::template_parser::rules
