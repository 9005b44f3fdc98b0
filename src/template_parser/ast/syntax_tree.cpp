#include "template_parser/ast/syntax_tree.hpp"

#include <memory>

namespace velto::template_parser::ast {

namespace token_detail {

void release(WidePositions* wide) noexcept {
  if (wide->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete wide;
}

}  // namespace token_detail

void Token::assign(size_t start_index, size_t end_index, size_t line, size_t column) {
  token_detail::WidePositions* wide = nullptr;
  if (!fit_in_words(start_index, end_index, line, column))
    wide = new token_detail::WidePositions{{1}, start_index, end_index, line, column};
  if (is_wide() && words_.wide) token_detail::release(words_.wide);
  if (wide) {
    words_.wide = wide;
    line_ = 0;
    column_ = kWide;
  } else {
    store_words(start_index, end_index, line, column);
  }
}

namespace {

// Every field of a WithBody node except its body.
bool same_except_body(const Node::WithBody& a, const Node::WithBody& b) {
  return a.start_tag == b.start_tag && a.end_tag == b.end_tag &&
         a.used_variables == b.used_variables &&
         a.introduced_variables == b.introduced_variables && a.comments == b.comments &&
         a.contains_fills == b.contains_fills;
}

const Node::WithBody* with_body(const TemplateElement& e) {
  const Node* n = node_if(e);
  return n ? std::get_if<Node::WithBody>(&n->value) : nullptr;
}

Node::WithBody* with_body(TemplateElement& e) {
  Node* n = node_if(e);
  return n ? std::get_if<Node::WithBody>(&n->value) : nullptr;
}

}  // namespace

Template::Template() = default;

Template::Template(List<TemplateElement> e, List<Comment> c, List<Token> u, List<StaticNamedSlot> s)
    : elements(std::move(e)), comments(std::move(c)), used_variables(std::move(u)), slots(std::move(s)) {}

// Nested bodies are shared, so a copy takes the top level only.
Template::Template(const Template& other) = default;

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
  // A tree is freed in long runs of values of one block and tokens of one source.
  const StorageReleaseBatch frees;
  const TextReleaseBatch texts;
  // Take every body this tree alone holds out of its node before the node is destroyed, so
  // that each released Template finds an empty element list and the release never recurses.
  // A body that another tree still shares only loses one owner.
  std::vector<std::shared_ptr<Template>> pending;
  auto take_bodies = [&](List<TemplateElement>& list) {
    for (TemplateElement& e : list)
      if (Node::WithBody* n = with_body(e); n && n->body.value_ && n->body.value_.use_count() == 1)
        pending.push_back(std::move(n->body.value_));
  };
  take_bodies(elements);
  while (!pending.empty()) {
    std::shared_ptr<Template> body = std::move(pending.back());
    pending.pop_back();
    List<TemplateElement> batch = std::move(body->elements);
    take_bodies(batch);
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
        if (&nx->body.get() != &ny->body.get()) work.emplace_back(&nx->body.get(), &ny->body.get());
      } else if (!(ex == ey)) {
        return false;
      }
    }
  }
  return true;
}

SharedTemplate::SharedTemplate(Template value) {
  if (!value.elements.empty() || !value.comments.empty() || !value.used_variables.empty() ||
      !value.slots.empty())
    value_ = std::allocate_shared<Template>(TreeAllocator<Template>{}, std::move(value));
}

const Template& SharedTemplate::get() const {
  static const Template kEmpty;
  return value_ ? *value_ : kEmpty;
}

Template& SharedTemplate::mut() {
  if (!value_) {
    value_ = std::allocate_shared<Template>(TreeAllocator<Template>{});
  } else if (value_.use_count() > 1) {
    value_ = std::allocate_shared<Template>(TreeAllocator<Template>{}, *value_);
  }
  return *value_;
}

bool operator==(const SharedTemplate& a, const SharedTemplate& b) {
  return &a.get() == &b.get() || a.get() == b.get();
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
