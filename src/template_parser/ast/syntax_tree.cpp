#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::ast {

namespace {

// Every field of a WithBody node except its body.
bool same_except_body(const Node::WithBody& a, const Node::WithBody& b) {
  return a.start_tag == b.start_tag && a.end_tag == b.end_tag &&
         a.used_variables == b.used_variables &&
         a.introduced_variables == b.introduced_variables && a.comments == b.comments &&
         a.contains_fills == b.contains_fills;
}

const Node::WithBody* with_body(const TemplateElement& e) {
  const Node* n = std::get_if<Node>(&e.value);
  return n ? std::get_if<Node::WithBody>(&n->value) : nullptr;
}

Node::WithBody* with_body(TemplateElement& e) {
  Node* n = std::get_if<Node>(&e.value);
  return n ? std::get_if<Node::WithBody>(&n->value) : nullptr;
}

// One element with an empty body in place of a WithBody node's body; the caller copies the
// body itself.
TemplateElement copy_without_body(const TemplateElement& e) {
  const Node::WithBody* src = with_body(e);
  if (!src) return e;  // Expr, Text and SelfClosing hold no nested template
  Node::WithBody dst;
  dst.start_tag = src->start_tag;
  dst.end_tag = src->end_tag;
  dst.used_variables = src->used_variables;
  dst.introduced_variables = src->introduced_variables;
  dst.comments = src->comments;
  dst.contains_fills = src->contains_fills;
  return TemplateElement{Node{std::move(dst)}};
}

// Copies `from` into `to` (whose lists are empty), nested bodies included, without
// recursion.
void copy_tree(const Template& from, Template& to) {
  std::vector<std::pair<const Template*, Template*>> work{{&from, &to}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    dst->comments = src->comments;
    dst->used_variables = src->used_variables;
    dst->slots = src->slots;
    dst->elements.reserve(src->elements.size());
    for (const TemplateElement& e : src->elements) dst->elements.push_back(copy_without_body(e));
    // dst->elements no longer grows, so pointers into it stay valid.
    for (size_t i = 0; i < src->elements.size(); ++i)
      if (const Node::WithBody* s = with_body(src->elements[i]))
        work.emplace_back(&s->body, &with_body(dst->elements[i])->body);
  }
}

}  // namespace

Template::Template() = default;

Template::Template(std::vector<TemplateElement> e, std::vector<Comment> c, std::vector<Token> u,
                   std::vector<StaticNamedSlot> s)
    : elements(std::move(e)), comments(std::move(c)), used_variables(std::move(u)), slots(std::move(s)) {}

Template::Template(const Template& other) { copy_tree(other, *this); }

Template::Template(Template&& other) noexcept = default;

Template& Template::operator=(const Template& other) {
  if (this != &other) *this = Template(other);
  return *this;
}

Template& Template::operator=(Template&& other) noexcept {
  if (this != &other) {
    Template old(std::move(*this));  // released iteratively by its destructor
    elements = std::move(other.elements);
    comments = std::move(other.comments);
    used_variables = std::move(other.used_variables);
    slots = std::move(other.slots);
  }
  return *this;
}

Template::~Template() {
  if (elements.empty()) return;
  // Detach nested element lists before they are destroyed, so that every nested
  // ~Template finds an empty list and the release never recurses.
  std::vector<std::vector<TemplateElement>> pending;
  pending.push_back(std::move(elements));
  while (!pending.empty()) {
    std::vector<TemplateElement> batch = std::move(pending.back());
    pending.pop_back();
    for (TemplateElement& e : batch)
      if (Node::WithBody* n = with_body(e); n && !n->body.elements.empty())
        pending.push_back(std::move(n->body.elements));
  }
}

bool operator==(const Template& a, const Template& b) {
  std::vector<std::pair<const Template*, const Template*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->elements.size() != y->elements.size() || x->comments != y->comments ||
        x->used_variables != y->used_variables || x->slots != y->slots)
      return false;
    for (size_t i = 0; i < x->elements.size(); ++i) {
      const TemplateElement& ex = x->elements[i];
      const TemplateElement& ey = y->elements[i];
      const Node::WithBody* nx = with_body(ex);
      const Node::WithBody* ny = with_body(ey);
      if (nx || ny) {
        if (!nx || !ny || !same_except_body(*nx, *ny)) return false;
        work.emplace_back(&nx->body, &ny->body);
      } else if (!(ex == ey)) {
        return false;
      }
    }
  }
  return true;
}

bool operator==(const Node::WithBody& a, const Node::WithBody& b) {
  return same_except_body(a, b) && a.body == b.body;
}

bool operator==(const Node& a, const Node& b) { return a.value == b.value; }

bool operator==(const TemplateElement& a, const TemplateElement& b) { return a.value == b.value; }

const HtmlStartTag& Node::start_tag() const {
  return std::visit([](const auto& v) -> const HtmlStartTag& { return v.start_tag; }, value);
}

}  // namespace velto::template_parser::ast
