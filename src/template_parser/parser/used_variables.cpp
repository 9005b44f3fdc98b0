#include "template_parser/parser/used_variables.hpp"

#include <string_view>
#include <utility>

#include "template_parser/lang/identifier.hpp"

namespace velto::template_parser::parser {

using lang::normalize_identifier;

namespace {

bool is_control_flow_attribute(std::string_view key) {
  return key == "y-for" || key == "y-if" || key == "y-elif" || key == "y-else" ||
         key == "y-empty";
}

// Tag neither `y-for` nor `y-fill`, binding at least one name, with a `y-for` attribute.
bool is_looping_element(const ast::HtmlStartTag& tag, const std::vector<ast::Token>& introduced) {
  if (tag.name.content == "y-for" || tag.name.content == "y-fill" || introduced.empty()) {
    return false;
  }
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (a.key.content == "y-for") return true;
  }
  return false;
}

// The NFKC forms of `tokens`' texts.
lang::StringSet normalized_names(const std::vector<ast::Token>& tokens) {
  lang::StringSet names;
  for (const ast::Token& t : tokens) names.insert(normalize_identifier(t.content));
  return names;
}

// Appends the tokens whose NFKC form is not in `names` (all of them when it is empty).
void append_kept(std::vector<ast::Token>& out, const std::vector<ast::Token>& tokens,
                 const lang::StringSet& names) {
  if (names.empty()) {
    out.insert(out.end(), tokens.begin(), tokens.end());
    return;
  }
  for (const ast::Token& t : tokens) {
    if (!lang::string_set_contains(names, normalize_identifier(t.content))) out.push_back(t);
  }
}

// Appends what the start tag's attributes add to the node's used variables. `introduced`
// holds the NFKC names the node binds.
void append_attribute_contribution(std::vector<ast::Token>& out, const ast::HtmlStartTag& tag,
                                   const std::vector<ast::Token>& bound,
                                   const lang::StringSet& introduced) {
  const bool looping = is_looping_element(tag, bound);
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (looping && !is_control_flow_attribute(a.key.content)) {
      append_kept(out, a.used_variables, introduced);
    } else {
      out.insert(out.end(), a.used_variables.begin(), a.used_variables.end());
    }
  }
}

size_t attribute_comment_count(const ast::HtmlStartTag& tag) {
  size_t n = tag.comments.size();
  for (const ast::HtmlAttr& a : tag.attrs) n += a.comments.size();
  return n;
}

void append_attribute_comments(std::vector<ast::Comment>& out, const ast::HtmlStartTag& tag) {
  out.insert(out.end(), tag.comments.begin(), tag.comments.end());
  for (const ast::HtmlAttr& a : tag.attrs) {
    out.insert(out.end(), a.comments.begin(), a.comments.end());
  }
}

}  // namespace

std::vector<ast::Token> exclude_variables(const std::vector<ast::Token>& tokens,
                                          const std::vector<ast::Token>& excluded) {
  if (excluded.empty()) return tokens;
  std::vector<ast::Token> kept;
  kept.reserve(tokens.size());
  append_kept(kept, tokens, normalized_names(excluded));
  return kept;
}

namespace {

size_t attribute_variable_count(const ast::HtmlStartTag& tag) {
  size_t n = 0;
  for (const ast::HtmlAttr& a : tag.attrs) n += a.used_variables.size();
  return n;
}

// Sets a node's list from its body's (already set) and its attributes', in one allocation.
void set_node_variables(ast::Node& node) {
  const std::vector<ast::Token>& bound = node_introduced_variables(node);
  const lang::StringSet introduced = normalized_names(bound);
  std::vector<ast::Token>& list = node_used_variables(node);
  const ast::HtmlStartTag& tag = node_start_tag(node);
  const ast::Template* body = node_body(std::as_const(node));
  list.clear();
  list.reserve((body ? body->used_variables.size() : 0) + attribute_variable_count(tag));
  if (body) append_kept(list, body->used_variables, introduced);
  append_attribute_contribution(list, tag, bound, introduced);
}

}  // namespace

// Each list is built in place, once: a node's from its body's and its attributes', a body's
// from its elements', each in one allocation of its final size.
void propagate_used_variables(ast::Template& tmpl) {
  size_t total = 0;
  for (ast::TemplateElement& element : tmpl.elements) {
    if (const ast::Expr* expr = element_expr(element)) {
      total += expr->used_variables.size();
    } else if (ast::Node* node = element_node(element)) {
      if (ast::Template* body = node_body(*node)) propagate_used_variables(*body);
      set_node_variables(*node);
      total += node_used_variables(*node).size();
    }
  }
  std::vector<ast::Token>& result = tmpl.used_variables;
  result.clear();
  result.reserve(total);
  for (ast::TemplateElement& element : tmpl.elements) {
    if (const ast::Expr* expr = element_expr(element)) {
      result.insert(result.end(), expr->used_variables.begin(), expr->used_variables.end());
    } else if (ast::Node* node = element_node(element)) {
      const std::vector<ast::Token>& list = node_used_variables(*node);
      result.insert(result.end(), list.begin(), list.end());
    }
  }
}

ast::Node complete_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                             ast::Template&& body, std::vector<ast::Token>&& introduced) {
  NodeParts parts;  // used variables: left to propagate_used_variables
  parts.comments.reserve(body.comments.size() + end_tag.comments.size() +
                         attribute_comment_count(start_tag));
  parts.comments = body.comments;
  parts.comments.insert(parts.comments.end(), end_tag.comments.begin(), end_tag.comments.end());
  append_attribute_comments(parts.comments, start_tag);
  parts.introduced_variables = std::move(introduced);
  return make_body_node(std::move(start_tag), std::move(end_tag), std::move(body),
                        std::move(parts));
}

ast::Node complete_self_closing_node(ast::HtmlStartTag&& start_tag,
                                     std::vector<ast::Token>&& introduced) {
  NodeParts parts;  // used variables: left to propagate_used_variables
  parts.comments.reserve(attribute_comment_count(start_tag));
  append_attribute_comments(parts.comments, start_tag);
  parts.introduced_variables = std::move(introduced);
  return make_self_closing_node(std::move(start_tag), std::move(parts));
}

}  // namespace velto::template_parser::parser
