#include "template_parser/parser/used_variables.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "support/ascii.hpp"
#include "template_parser/lang/identifier.hpp"

namespace velto::template_parser::parser {

using lang::normalize_identifier;

namespace {

bool is_control_flow_attribute(std::string_view key) {
  return key == "y-for" || key == "y-if" || key == "y-elif" || key == "y-else" ||
         key == "y-empty";
}

// Tag neither `y-for` nor `y-fill`, binding at least one name, with a `y-for` attribute.
bool is_looping_element(const ast::HtmlStartTag& tag, std::span<const ast::Token> introduced) {
  if (tag.name.content == "y-for" || tag.name.content == "y-fill" || introduced.empty()) {
    return false;
  }
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (a.key.content == "y-for") return true;
  }
  return false;
}

// The NFKC forms of the names a node binds, sorted for lookup. ASCII text is its own NFKC
// form, so ASCII names and tokens (nearly all) are compared in place, without normalising or
// hashing a copy; only other text goes through the normaliser. Views point into `owned_` and
// the tokens, so a set is neither copied nor moved.
class NameSet {
 public:
  explicit NameSet(std::span<const ast::Token> tokens) {
    names_.reserve(tokens.size());
    for (const ast::Token& t : tokens) {
      const std::string_view text = t.content;
      if (support::is_ascii_text(text)) {
        names_.push_back(text);
      } else {
        owned_.push_back(normalize_identifier(text));
      }
    }
    // Only once `owned_` is complete: its strings no longer move.
    for (const std::string& s : owned_) names_.push_back(s);
    std::sort(names_.begin(), names_.end());
  }
  NameSet(const NameSet&) = delete;
  NameSet& operator=(const NameSet&) = delete;

  bool empty() const { return names_.empty(); }
  bool contains(std::string_view text) const {
    if (support::is_ascii_text(text)) return std::binary_search(names_.begin(), names_.end(), text);
    const std::string normal = normalize_identifier(text);
    return std::binary_search(names_.begin(), names_.end(), std::string_view(normal));
  }

 private:
  std::vector<std::string> owned_;
  std::vector<std::string_view> names_;
};

// Appends the tokens whose NFKC form is not in `names` (all of them when it is empty).
void append_kept(ast::List<ast::Token>& out, std::span<const ast::Token> tokens,
                 const NameSet& names) {
  if (names.empty()) {
    out.insert(out.end(), tokens.begin(), tokens.end());
    return;
  }
  for (const ast::Token& t : tokens) {
    if (!names.contains(t.content)) out.push_back(t);
  }
}

// The number of `tokens` whose NFKC form is not in `names`.
size_t kept_count(std::span<const ast::Token> tokens, const NameSet& names) {
  if (names.empty()) return tokens.size();
  size_t n = 0;
  for (const ast::Token& t : tokens) n += !names.contains(t.content);
  return n;
}

// Calls visit(list, filtered) for the used variables of each attribute of the start tag, in
// order; `filtered` when the names the node binds are taken out of that list.
template <class Visit>
void attribute_lists(const ast::HtmlStartTag& tag, std::span<const ast::Token> bound,
                     Visit&& visit) {
  const bool looping = is_looping_element(tag, bound);
  for (const ast::HtmlAttr& a : tag.attrs)
    visit(a.used_variables, looping && !is_control_flow_attribute(a.key.content));
}

size_t attribute_comment_count(const ast::HtmlStartTag& tag) {
  size_t n = tag.comments.size();
  for (const ast::HtmlAttr& a : tag.attrs) n += a.comments.size();
  return n;
}

void append_attribute_comments(ast::List<ast::Comment>& out, const ast::HtmlStartTag& tag) {
  out.insert(out.end(), tag.comments.begin(), tag.comments.end());
  for (const ast::HtmlAttr& a : tag.attrs) {
    out.insert(out.end(), a.comments.begin(), a.comments.end());
  }
}

size_t attribute_variable_count(const ast::HtmlStartTag& tag) {
  size_t n = 0;
  for (const ast::HtmlAttr& a : tag.attrs) n += a.used_variables.size();
  return n;
}

// A node's list from its body's (already collected) and its attributes', in one allocation of
// its exact size: a loop's body uses the names it binds over and over.
ast::List<ast::Token> node_variables(const ast::HtmlStartTag& tag, const ast::Template* body,
                                     std::span<const ast::Token> bound) {
  ast::List<ast::Token> list;
  size_t size = (body ? body->used_variables.size() : 0) + attribute_variable_count(tag);
  if (size == 0) return list;
  const NameSet introduced(bound);
  if (!introduced.empty()) {
    size = body ? kept_count(body->used_variables, introduced) : 0;
    attribute_lists(tag, bound, [&](std::span<const ast::Token> tokens, bool filtered) {
      size += filtered ? kept_count(tokens, introduced) : tokens.size();
    });
    if (size == 0) return list;
  }
  list.reserve(size);
  if (body) append_kept(list, body->used_variables, introduced);
  attribute_lists(tag, bound, [&](std::span<const ast::Token> tokens, bool filtered) {
    if (filtered) {
      append_kept(list, tokens, introduced);
    } else {
      list.insert(list.end(), tokens.begin(), tokens.end());
    }
  });
  return list;
}

}  // namespace

void collect_used_variables(ast::Template& body) {
  size_t total = 0;
  for (const ast::TemplateElement& element : body.elements) {
    if (const ast::Expr* expr = ast::expr_if(element)) {
      total += expr->used_variables.size();
    } else if (const ast::Node* node = ast::node_if(element)) {
      total += node_used_variables(*node).size();
    }
  }
  ast::List<ast::Token>& result = body.used_variables;
  result.clear();
  if (total == 0) return;
  result.reserve(total);
  for (const ast::TemplateElement& element : body.elements) {
    if (const ast::Expr* expr = ast::expr_if(element)) {
      result.insert(result.end(), expr->used_variables.begin(), expr->used_variables.end());
    } else if (const ast::Node* node = ast::node_if(element)) {
      std::span<const ast::Token> list = node_used_variables(*node);
      result.insert(result.end(), list.begin(), list.end());
    }
  }
}

ast::TemplateElement complete_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                                        ast::Template&& body,
                                        ast::List<ast::Token>&& introduced) {
  collect_used_variables(body);
  NodeParts parts;
  parts.used_variables = node_variables(start_tag, &body, introduced);
  parts.comments.reserve(body.comments.size() + end_tag.comments.size() +
                         attribute_comment_count(start_tag));
  parts.comments.insert(parts.comments.end(), body.comments.begin(), body.comments.end());
  parts.comments.insert(parts.comments.end(), end_tag.comments.begin(), end_tag.comments.end());
  append_attribute_comments(parts.comments, start_tag);
  parts.introduced_variables = std::move(introduced);
  return make_body_node(std::move(start_tag), std::move(end_tag), std::move(body),
                        std::move(parts));
}

ast::Node complete_self_closing_node(ast::HtmlStartTag&& start_tag,
                                     ast::List<ast::Token>&& introduced) {
  NodeParts parts;
  parts.used_variables = node_variables(start_tag, nullptr, introduced);
  parts.comments.reserve(attribute_comment_count(start_tag));
  append_attribute_comments(parts.comments, start_tag);
  parts.introduced_variables = std::move(introduced);
  return make_self_closing_node(std::move(start_tag), std::move(parts));
}

}  // namespace velto::template_parser::parser
