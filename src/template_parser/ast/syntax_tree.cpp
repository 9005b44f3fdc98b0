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

// Where the box of `e` ends in memory, or null for a text (held in place).
const char* box_end(const TemplateElement& e) {
  if (const Node* n = node_if(e)) return reinterpret_cast<const char*>(n + 1);
  if (const Expr* x = expr_if(e)) return reinterpret_cast<const char*>(x + 1);
  return nullptr;
}

// The memory of an element and all it holds, as a parse lays it out (see
// prefetch_next_element): from the end of the box before it to the end of its own.
struct Span {
  const char* from = nullptr;
  const char* to = nullptr;
};

// Longer spans are not one element's memory, or too much to load at once: the walk loads
// the parts as it reaches them.
constexpr size_t kLongestSpan = size_t{256} << 10;
constexpr size_t kLine = 64;

void prefetch(Span span) noexcept {
  if (!span.from || !span.to) return;
  const auto from = reinterpret_cast<uintptr_t>(span.from);
  const auto to = reinterpret_cast<uintptr_t>(span.to);
  if (to <= from || to - from > kLongestSpan) return;
  for (uintptr_t p = from & ~(kLine - 1); p < to; p += kLine) {
    // In assembly on x86-64: the compiler drops a prefetch builtin from a loop that does
    // nothing else, as a loop without effect.
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(p)));
#else
    __builtin_prefetch(reinterpret_cast<const char*>(p));
#endif
  }
}

}  // namespace

void prefetch_next_element(const List<TemplateElement>& elements, size_t i) noexcept {
  if (i + 1 >= elements.size()) return;
  Span span{nullptr, box_end(elements[i + 1])};
  // Texts hold nothing out of line: a few of them are looked past.
  for (size_t j = i + 1, seen = 0; j-- > 0 && seen < 4 && !span.from; ++seen)
    span.from = box_end(elements[j]);
  prefetch(span);
}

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
  // A body that another tree still shares only loses one owner. While a body and all it holds
  // are freed, the memory of the node freed after them starts loading.
  struct Pending {
    std::shared_ptr<Template> body;
    Span node;
  };
  std::vector<Pending> pending;
  auto take_bodies = [&](List<TemplateElement>& list) {
    const char* last_box = nullptr;
    for (TemplateElement& e : list) {
      const char* box = box_end(e);
      if (Node::WithBody* n = with_body(e); n && n->body.value_ && n->body.value_.use_count() == 1)
        pending.push_back({std::move(n->body.value_), {last_box, box}});
      if (box) last_box = box;
    }
  };
  take_bodies(elements);
  while (!pending.empty()) {
    std::shared_ptr<Template> body = std::move(pending.back().body);
    pending.pop_back();
    if (!pending.empty()) prefetch(pending.back().node);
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
