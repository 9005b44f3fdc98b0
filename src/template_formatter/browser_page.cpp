#include "template_formatter/browser_page.hpp"

#include <algorithm>
#include <deque>
#include <variant>

#include "html/elements.hpp"
#include "support/ascii.hpp"
#include "template_formatter/text.hpp"
#include "template_parser/rules/tag_names.hpp"

namespace velto::template_formatter::browser {

namespace {

using html::has_trait;
using html::kTablePart;
using support::ascii_iequals;

// A span of the template text that the page writes otherwise.
struct Substitution {
  uint32_t start;
  uint32_t end;
  std::string_view text;
};

constexpr std::string_view kNeutralText = "x";
constexpr std::string_view kNeutralValue = "\"\"";


// An attribute value that the formatter lays out as Python or as a nested template.
bool is_code_value(std::string_view tag_name, const ast::HtmlAttr& attr) {
  if (attr.kind == ast::HtmlAttrKind::Expression || attr.kind == ast::HtmlAttrKind::Template) return true;
  const std::string_view key = attr.key.content;
  return ascii_iequals(key, "y-for") || ascii_iequals(key, "#y-key") ||
         (ascii_iequals(tag_name, "y-for") && ascii_iequals(key, "each")) ||
         (ascii_iequals(tag_name, "y-fill") && ascii_iequals(key, "data"));
}

// Control-flow tags render as their bodies.
bool renders_as_body(std::string_view name) {
  return name == "y-if" || name == "y-elif" || name == "y-else" || name == "y-for" || name == "y-empty" ||
         name == "y-raw";
}

void tag_substitutions(const ast::HtmlStartTag& tag, std::vector<Substitution>& out) {
  for (const ast::HtmlAttr& attr : tag.attrs)
    if (attr.value && is_code_value(tag.name.content, attr))
      out.push_back({start_of(*attr.value), end_of(*attr.value), kNeutralValue});
  for (const ast::Comment& c : tag.comments) out.push_back({start_of(c.token), end_of(c.token), " "});
}

bool valid_token(const ast::Token& t, size_t size) {
  return t.start_index() <= t.end_index() && t.end_index() <= size;
}

// Visits the elements of `tree` in document order without recursion. `visit(element,
// payload, inner)` sees each element with the payload of its body; it sets `inner` to a body
// to visit next (with that body's payload), and returns false to stop the walk (then so does
// walk_in_order).
template <class Payload>
struct Inner {
  const ast::Template* body = nullptr;
  Payload payload{};
};

template <class Payload, class Visit>
bool walk_in_order(const ast::Template& tree, Payload root, Visit&& visit) {
  struct Frame {
    const ast::List<ast::TemplateElement>* elements;
    size_t next;
    Payload payload;
  };
  std::vector<Frame> stack{{&tree.elements, 0, std::move(root)}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.elements->size()) {
      stack.pop_back();
      continue;
    }
    const ast::TemplateElement& e = (*f.elements)[f.next++];
    const Payload payload = f.payload;  // `f` does not outlive a push
    Inner<Payload> inner;
    if (!visit(e, payload, inner)) return false;
    if (inner.body) stack.push_back({&inner.body->elements, 0, std::move(inner.payload)});
  }
  return true;
}

// A fill's body, a slot's fallback and a component's body render where the component puts
// them.
bool body_lands_elsewhere(std::string_view name) {
  return name == "y-fill" || name == "y-slot" || template_parser::rules::is_component_tag(name);
}

// Where a whole template (`whole`) or a body that lands where its component puts it lands:
// found from its first element past blank text, comments and `{{ … }}` (a csrf field renders as
// a hidden input or nothing), looking through control-flow tags (a `y-for` of rows is a row
// template) and past fills and slots, which render elsewhere or as what the caller gives. Text
// before it makes body content. Only a whole template that starts with its doctype or `<html>`
// is a document.
PageContext landing(const ast::List<ast::TemplateElement>& items, bool whole) {
  std::vector<std::pair<const ast::List<ast::TemplateElement>*, size_t>> stack{{&items, 0}};
  bool document = whole;  // nothing that renders came first
  while (!stack.empty()) {
    auto& [elements, next] = stack.back();
    if (next == elements->size()) {
      stack.pop_back();
      continue;
    }
    const ast::TemplateElement& e = (*elements)[next++];
    if (const auto* text = std::get_if<ast::Text>(&e.value)) {
      const std::string_view t = text->token.content;
      if (is_html_blank(t) || t.starts_with("<!--")) continue;
      const bool doctype = t.size() >= 9 && ascii_iequals(t.substr(0, 9), "<!doctype");
      return doctype && document && stack.size() == 1 ? PageContext::Document : PageContext::Body;
    }
    const ast::Node* node = ast::node_if(e);
    if (!node) {
      document = false;
      continue;
    }
    const std::string_view name = node->start_tag().name.content;
    if (renders_as_body(name)) {
      const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value);
      if (with_body && stack.size() < 64) stack.push_back({&with_body->body->elements, 0});
      continue;
    }
    if (name == "y-fill" || name == "y-slot") {
      document = false;
      continue;
    }
    if (ascii_iequals(name, "html")) return document && stack.size() == 1 ? PageContext::Document : PageContext::Body;
    if (ascii_iequals(name, "tr")) return PageContext::TableBody;
    if (ascii_iequals(name, "td") || ascii_iequals(name, "th")) return PageContext::Row;
    if (ascii_iequals(name, "col")) return PageContext::ColumnGroup;
    if (ascii_iequals(name, "option") || ascii_iequals(name, "optgroup")) return PageContext::Select;
    if (has_trait(name, kTablePart)) return PageContext::Table;
    return PageContext::Body;
  }
  return PageContext::Body;
}

// A page in the making: its span of the template text, the spans it writes otherwise, and the
// template elements whose bodies it holds, by template offset (unsorted).
struct Part {
  Page page;
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<Substitution> subs;
  std::vector<std::pair<uint32_t, int64_t>> parents;
};

// Writes the part's page in one pass and records where the template's offsets land in it.
bool write_page(std::string_view text, Part& part) {
  Page& page = part.page;
  std::stable_sort(part.subs.begin(), part.subs.end(), [](const Substitution& a, const Substitution& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  page.text.reserve(part.end - part.start);
  uint32_t cursor = part.start;
  page.anchors.emplace_back(part.start, 0);
  for (const Substitution& s : part.subs) {
    if (s.start < cursor) continue;  // inside one already written (a comment in a value)
    if (s.end > part.end || s.start > s.end) return false;
    page.text.append(text.substr(cursor, s.start - cursor));
    page.anchors.emplace_back(s.start, static_cast<uint32_t>(page.text.size()));
    page.text.append(s.text);
    cursor = s.end;
    page.anchors.emplace_back(s.end, static_cast<uint32_t>(page.text.size()));
  }
  page.text.append(text.substr(cursor, part.end - cursor));
  auto to_page = [&](uint32_t t) {
    auto it = std::upper_bound(page.anchors.begin(), page.anchors.end(), std::pair<uint32_t, uint32_t>{t, UINT32_MAX});
    --it;  // the first anchor is the part's start
    return it->second + (t - it->first);
  };
  for (Site& site : page.sites) site.page_offset = to_page(site.range.start);
  for (uint32_t& e : page.expressions) e = to_page(e);
  page.parents.reserve(part.parents.size() + 1);
  page.parents.emplace_back(0, kRoot);
  for (const auto& [t, parent] : part.parents) page.parents.emplace_back(to_page(t), parent);
  std::stable_sort(page.parents.begin(), page.parents.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

// Each `{# … #}` of the tree goes to the innermost part that holds it. Parts are made in the
// order of their starts, and nest.
void place_comments(const ast::Template& tree, std::vector<Part>& parts) {
  std::vector<std::pair<uint32_t, uint32_t>> comments;
  for (const ast::Comment& c : tree.comments)
    if (c.token.content.starts_with("{#")) comments.emplace_back(start_of(c.token), end_of(c.token));
  if (parts.size() > 1) std::stable_sort(comments.begin(), comments.end());
  std::vector<size_t> open{0};
  size_t next = 1;
  for (const auto& [start, end] : comments) {
    for (; next < parts.size() && parts[next].start <= start; ++next) {
      while (open.size() > 1 && parts[open.back()].end <= parts[next].start) open.pop_back();
      open.push_back(next);
    }
    while (open.size() > 1 && parts[open.back()].end <= start) open.pop_back();
    parts[open.back()].subs.push_back({start, end, ""});
  }
}

}  // namespace

std::optional<std::vector<Page>> build_pages(std::string_view text, const ast::Template& tree, Reading reading) {
  std::deque<std::string> owned;  // replacement texts made here
  std::vector<Part> parts(1);
  parts[0].end = static_cast<uint32_t>(text.size());
  parts[0].page.context = landing(tree.elements, true);
  parts[0].page.items = &tree.elements;
  struct Where {
    int64_t parent = kRoot;  // the site whose body holds it
    size_t part = 0;
  };
  // Comments inside tags become one blank: `<p{# c #}id=x>` must not read as `<pid=x>`.
  // They come first, so that the sort keeps them before the same comment of the tree's list.
  const bool fits = walk_in_order(tree, Where{}, [&](const ast::TemplateElement& e, Where where,
                                                     Inner<Where>& inner) {
    Part& part = parts[where.part];
    if (const ast::Expr* expr = ast::expr_if(e)) {
      if (!valid_token(expr->token, text.size())) return false;
      part.page.has_expressions = true;
      part.page.expressions.push_back(start_of(expr->token));
      part.subs.push_back({start_of(expr->token), end_of(expr->token),
                           reading == Reading::Text ? kNeutralText : std::string_view()});
      return true;
    }
    const ast::Node* node = ast::node_if(e);
    if (!node) return true;
    const ast::HtmlStartTag& tag = node->start_tag();
    if (!valid_token(tag.token, text.size())) return false;
    const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value);
    if (with_body && !valid_token(with_body->end_tag.token, text.size())) return false;
    if (renders_as_body(tag.name.content)) {
      part.subs.push_back({start_of(tag.token), end_of(tag.token), {}});
      if (with_body) {
        part.subs.push_back({start_of(with_body->end_tag.token), end_of(with_body->end_tag.token), {}});
        inner.body = &*with_body->body;
        inner.payload = where;
      }
      return true;
    }
    const auto index = static_cast<int64_t>(part.page.sites.size());
    Site site{{start_of(tag.token), end_of(tag.token)}, 0, tag.name.content, where.parent, false};
    tag_substitutions(tag, part.subs);
    if (with_body) {
      site.range.end = end_of(with_body->end_tag.token);
      for (const ast::Comment& c : with_body->end_tag.comments)
        part.subs.push_back({start_of(c.token), end_of(c.token), " "});
      inner.body = &*with_body->body;
      inner.payload = {index, where.part};
      part.parents.emplace_back(end_of(tag.token), index);
      part.parents.emplace_back(start_of(with_body->end_tag.token), where.parent);
    } else {
      site.self_closed = tag.is_self_closing;
      // A component written self-closed renders where the template closes it.
      if (tag.is_self_closing && tag.name.content.starts_with("y-") && tag.token.content.ends_with("/>")) {
        owned.push_back("></" + std::string(tag.name.content) + ">");
        part.subs.push_back({end_of(tag.token) - 2, end_of(tag.token), owned.back()});
      }
    }
    part.page.sites.push_back(site);
    if (with_body && body_lands_elsewhere(tag.name.content)) {
      const PageContext context = landing(with_body->body->elements, false);
      if (context != PageContext::Body) {
        // A page of its own; this one holds the element empty.
        Part body;
        body.start = end_of(tag.token);
        body.end = start_of(with_body->end_tag.token);
        if (body.start > body.end) return false;
        body.page.context = context;
        body.page.items = &with_body->body->elements;
        part.subs.push_back({body.start, body.end, {}});
        inner.payload = {kRoot, parts.size()};
        parts.push_back(std::move(body));  // `part` ends here
      }
    }
    return true;
  });
  if (!fits) return std::nullopt;
  place_comments(tree, parts);
  std::vector<Page> pages;
  pages.reserve(parts.size());
  for (Part& part : parts) {
    if (!write_page(text, part)) return std::nullopt;
    pages.push_back(std::move(part.page));
  }
  return pages;
}

// The template offset of a page offset.
uint32_t template_offset(const Page& page, uint32_t p) {
  // Anchors are sorted by both fields; the last one at or before `p`.
  auto it = std::upper_bound(page.anchors.begin(), page.anchors.end(), p,
                             [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.second; });
  --it;
  return it->first + (p - it->second);
}

// The template element whose body holds the page at `p` (kRoot for the top).
int64_t parent_at(const Page& page, uint32_t p) {
  auto it = std::upper_bound(page.parents.begin(), page.parents.end(), p,
                             [](uint32_t v, const std::pair<uint32_t, int64_t>& a) { return v < a.first; });
  --it;
  return it->second;
}

}  // namespace velto::template_formatter::browser
