/*
 * Reduces a template to a DocumentProjection, a tree of bodies whose items (nodes, text,
 * expressions, template comments) are separated by gaps. Each gap is either structural (white
 * space whose text is dropped) or kept exactly, and the projection also holds attribute values
 * projected by kind and the document's comments sorted by kind and content. The Projector parses
 * the text or takes a parsed tree, then walks each element body through open_body, leaf or
 * node_tags, and close_body. It checks every token's span against the source and keeps the first
 * error in its FirstError base. A DepthCounter bounds the recursion through bodies and
 * template-valued attributes. The equality operators let structural gaps match whatever white
 * space they held, and debug_text renders a projection in a `Name { field: value }` notation.
 */
#include "template_formatter/projection.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <variant>

#include "pyformat/pyformat.hpp"
#include "support/ascii.hpp"
#include "support/depth_guard.hpp"
#include "support/quoted.hpp"
#include "template_formatter/classification.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/text.hpp"
#include "template_formatter/walk.hpp"

namespace velto::template_formatter {

// ---- equality ------------------------------------------------------------------------------

bool operator==(const GapProjection& a, const GapProjection& b) {
  // Two structural gaps are equal whatever white space they came from, since close_body leaves
  // their text empty; an exact gap equals only an exact gap with the same text.
  return a.structural == b.structural && (a.structural || a.text == b.text);
}

bool operator==(const AttrValueProjection& a, const AttrValueProjection& b) {
  // Only the fields that the shared kind uses are compared, which are the ones attribute() or
  // project_python fill for that kind.
  if (a.kind != b.kind) return false;
  using K = AttrValueProjection::Kind;
  switch (a.kind) {
    case K::None: return true;
    case K::Exact: return a.text == b.text;
    case K::Template:
      // Both documents absent counts as equal and one absent as unequal; when both are present
      // they are compared in depth.
      return a.prefix == b.prefix && a.suffix == b.suffix && bool(a.document) == bool(b.document) &&
             (!a.document || *a.document == *b.document);
    case K::Python: return a.text == b.text && a.comments == b.comments;
    case K::FillData: return a.whole == b.whole && a.fields == b.fields && a.rest == b.rest;
  }
  // Reached only with a kind value outside the enumerators.
  return false;
}

bool operator==(const AttrProjection& a, const AttrProjection& b) {
  // The quote character is part of the comparison, so writing a value with other quotes counts as
  // a difference.
  return a.key == b.key && a.kind == b.kind && a.quote_char == b.quote_char && a.value == b.value;
}

bool operator==(const StartTagProjection& a, const StartTagProjection& b) {
  // Attributes are compared in tag order, and item_order also fixes where the tag's comments sit
  // among them.
  return a.name == b.name && a.attrs == b.attrs && a.item_order == b.item_order &&
         a.is_self_closing == b.is_self_closing;
}

bool operator==(const NodeProjection& a, const NodeProjection& b) {
  // The bodies are owned through pointers, so they are compared by presence and then by content,
  // not by address.
  return a.start_tag == b.start_tag && a.end_tag == b.end_tag && bool(a.body) == bool(b.body) &&
         (!a.body || *a.body == *b.body);
}

bool operator==(const BodyItemProjection& a, const BodyItemProjection& b) {
  // Items of different kinds never compare their text, so a Text and an Expr holding the same
  // string stay unequal.
  if (a.kind != b.kind) return false;
  return a.kind == BodyItemProjection::Kind::Node ? a.node == b.node : a.text == b.text;
}

bool operator==(const BodyProjection& a, const BodyProjection& b) {
  // close_body makes one more gap than items, so equal item lists with different gap counts cannot
  // occur from one walk.
  return a.items == b.items && a.gaps == b.gaps;
}

bool operator==(const DocumentProjection& a, const DocumentProjection& b) {
  // document_comments sorts comments by kind and content, so a comment that moves in the source
  // but keeps its text still compares equal.
  return a.body == b.body && a.comments == b.comments;
}

// ---- text form -----------------------------------------------------------------------------

namespace {

// Writes values in the derived debugging notation: `Name { field: value, .. }`,
// `Variant(value)`, `[a, b]`, `(a, b)`, `Some(x)`, quoted texts and characters; in the
// pretty form every field or element on its own line, followed by a comma.
class DebugWriter {
 public:
  // In compact form the output is `Name { a: x, b: y }`; in pretty form it is `Name {\n    a: x,\n
  // b: y,\n}`, indented four spaces per nesting level.
  explicit DebugWriter(bool pretty) : pretty_(pretty) {}
  // Moves the buffer out, leaving the writer empty.
  std::string take() { return std::move(out_); }

  void text(std::string_view s) { support::append_quoted(out_, s); }
  void raw(std::string_view s) { out_ += s; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void character(char32_t c) {
    out_ += '\'';
    support::append_escaped_char(out_, c, '\'');
    out_ += '\'';
  }

  // A record: `fields` calls field() for each.
  template <class F>
  void record(std::string_view name, F&& fields) {
    // Each open record pushes a flag to first_, so that compact output puts ", " before every
    // field but its first, even across nested records.
    out_ += name;
    out_ += pretty_ ? " {\n" : " { ";
    ++level_;
    first_.push_back(true);
    fields();
    first_.pop_back();
    --level_;
    // The pretty closing brace goes at the record's own level, one level left of its fields, which
    // field() indented after the increment above.
    if (pretty_) {
      indent();
      out_ += '}';
    } else {
      out_ += " }";
    }
  }
  template <class F>
  void field(std::string_view name, F&& value) {
    // In pretty form every field starts a fresh indented line and ends with ",\n", so no separator
    // is needed before it.
    if (pretty_) {
      indent();
    } else if (!first_.back()) {
      out_ += ", ";
    }
    first_.back() = false;
    out_ += name;
    out_ += ": ";
    value();
    if (pretty_) out_ += ",\n";
  }

  // A sequence of `count` elements between `open` and `close`; `element(i)` writes one.
  template <class F>
  void sequence(char open, char close, size_t count, F&& element) {
    // An empty sequence is written as just `open` and `close` in both forms, e.g. "[]", with no
    // line break in the pretty form.
    out_ += open;
    if (count == 0) {
      out_ += close;
      return;
    }
    // With two elements the compact form is "[a, b]" and the pretty form is "[\n    a,\n
    // b,\n]".
    if (pretty_) out_ += '\n';
    ++level_;
    for (size_t i = 0; i < count; ++i) {
      if (pretty_) {
        indent();
      } else if (i) {
        out_ += ", ";
      }
      element(i);
      if (pretty_) out_ += ",\n";
    }
    --level_;
    if (pretty_) indent();
    out_ += close;
  }
  template <class F>
  void tuple_variant(std::string_view name, F&& value) {
    // A one-element sequence, so the pretty form puts the value on its own line as well: "Some(\n
    // x,\n)".
    out_ += name;
    sequence('(', ')', 1, [&](size_t) { value(); });
  }
  template <class T, class F>
  void list(const std::vector<T>& items, F&& element) {
    sequence('[', ']', items.size(), [&](size_t i) { element(items[i]); });
  }
  template <class T, class F>
  void optional(const std::optional<T>& v, F&& value) {
    // An absent value is the bare word None; a present one is Some(value).
    if (!v) {
      out_ += "None";
      return;
    }
    tuple_variant("Some", [&] { value(*v); });
  }

 private:
  // level_ is raised by both record() and sequence(), so each nesting adds four spaces.
  void indent() { out_.append(static_cast<size_t>(level_) * 4, ' '); }
  bool pretty_;
  int level_ = 0;
  // One flag per record currently open; the flag is true until that record's first field is
  // written.
  std::vector<bool> first_;
  std::string out_;
};

// Values outside the enumerators fall back to "Static".
std::string_view attr_kind_name(ast::HtmlAttrKind kind) {
  switch (kind) {
    case ast::HtmlAttrKind::Static: return "Static";
    case ast::HtmlAttrKind::Expression: return "Expression";
    case ast::HtmlAttrKind::Template: return "Template";
    case ast::HtmlAttrKind::Meta: return "Meta";
  }
  return "Static";
}

std::string_view comment_kind_name(CommentKind kind) {
  switch (kind) {
    case CommentKind::Template: return "Template";
    case CommentKind::Html: return "Html";
    case CommentKind::Python: return "Python";
  }
  return "Python";
}

// Declared ahead because a Template attribute value holds a nested DocumentProjection, so the two
// writers recurse into each other.
void write(DebugWriter& w, const DocumentProjection& d);

void write(DebugWriter& w, const AttrValueProjection& v) {
  using K = AttrValueProjection::Kind;
  // Shared writer for string elements of lists and optionals.
  const auto text = [&](const std::string& s) { w.text(s); };
  switch (v.kind) {
    // The None kind is written bare, while every other kind carries its name and contents.
    case K::None: w.raw("None"); return;
    case K::Exact: w.tuple_variant("Exact", [&] { w.text(v.text); }); return;
    case K::Template:
      w.record("Template", [&] {
        w.field("prefix", [&] { w.text(v.prefix); });
        w.field("document", [&] {
          if (v.document) write(w, *v.document);
          else w.raw("None");
        });
        w.field("suffix", [&] { w.text(v.suffix); });
      });
      return;
    case K::Python:
      w.record("Python", [&] {
        w.field("syntax", [&] { w.text(v.text); });
        w.field("comments", [&] { w.list(v.comments, text); });
      });
      return;
    case K::FillData:
      w.record("FillData", [&] {
        w.field("whole", [&] { w.optional(v.whole, text); });
        w.field("fields", [&] {
          w.list(v.fields, [&](const std::pair<std::string, std::string>& f) {
            // Each field is written as a two-element tuple (source text, target text).
            w.sequence('(', ')', 2, [&](size_t i) { w.text(i == 0 ? f.first : f.second); });
          });
        });
        w.field("rest", [&] { w.optional(v.rest, text); });
      });
      return;
  }
}

// Declared ahead because node bodies and body items recurse into each other.
void write(DebugWriter& w, const BodyProjection& b);

void write(DebugWriter& w, const StartTagProjection& s) {
  w.record("StartTagProjection", [&] {
    w.field("name", [&] { w.text(s.name); });
    w.field("attrs", [&] {
      w.list(s.attrs, [&](const AttrProjection& a) {
        w.record("AttrProjection", [&] {
          w.field("key", [&] { w.text(a.key); });
          w.field("kind", [&] { w.raw(attr_kind_name(a.kind)); });
          w.field("quote_char", [&] { w.optional(a.quote_char, [&](char32_t c) { w.character(c); }); });
          w.field("value", [&] { write(w, a.value); });
        });
      });
    });
    w.field("item_order", [&] {
      w.list(s.item_order, [&](const StartTagItemProjection& i) {
        // A comment entry carries the comment's text; an attribute entry carries only its key,
        // since its value is in attrs.
        w.tuple_variant(i.is_comment ? "Comment" : "Attr", [&] { w.text(i.text); });
      });
    });
    w.field("is_self_closing", [&] { w.boolean(s.is_self_closing); });
  });
}

void write(DebugWriter& w, const NodeProjection& n) {
  w.record("NodeProjection", [&] {
    w.field("start_tag", [&] { write(w, n.start_tag); });
    w.field("end_tag", [&] {
      w.optional(n.end_tag, [&](const EndTagProjection& e) {
        w.record("EndTagProjection", [&] {
          w.field("name", [&] { w.text(e.name); });
          w.field("source", [&] { w.text(e.source); });
          w.field("comments", [&] { w.list(e.comments, [&](const std::string& c) { w.text(c); }); });
        });
      });
    });
    w.field("body", [&] {
      // The body is held by pointer, not optional, so None and Some are written here by hand.
      if (!n.body) {
        w.raw("None");
        return;
      }
      w.tuple_variant("Some", [&] { write(w, *n.body); });
    });
  });
}

void write(DebugWriter& w, const BodyProjection& b) {
  w.record("BodyProjection", [&] {
    w.field("items", [&] {
      w.list(b.items, [&](const BodyItemProjection& item) {
        switch (item.kind) {
          case BodyItemProjection::Kind::Node: w.tuple_variant("Node", [&] { write(w, item.node); }); break;
          case BodyItemProjection::Kind::Expr: w.tuple_variant("Expr", [&] { w.text(item.text); }); break;
          case BodyItemProjection::Kind::Text: w.tuple_variant("Text", [&] { w.text(item.text); }); break;
          case BodyItemProjection::Kind::TemplateComment:
            w.tuple_variant("TemplateComment", [&] { w.text(item.text); });
            break;
        }
      });
    });
    w.field("gaps", [&] {
      w.list(b.gaps, [&](const GapProjection& g) {
        // A structural gap is written bare, because its text is not kept.
        if (g.structural) w.raw("Structural");
        else w.tuple_variant("Exact", [&] { w.text(g.text); });
      });
    });
  });
}

void write(DebugWriter& w, const DocumentProjection& d) {
  w.record("DocumentProjection", [&] {
    w.field("body", [&] { write(w, d.body); });
    w.field("comments", [&] {
      w.list(d.comments, [&](const CommentProjection& c) {
        w.record("CommentProjection", [&] {
          w.field("kind", [&] { w.raw(comment_kind_name(c.kind)); });
          w.field("content", [&] { w.text(c.content); });
        });
      });
    });
  });
}

}  // namespace

// Each call uses a fresh writer, so nothing carries over between calls.
std::string debug_text(const DocumentProjection& projection, bool pretty) {
  DebugWriter w(pretty);
  write(w, projection);
  return w.take();
}

// leaf() uses the compact form of this to turn an expression's projection into item text.
std::string debug_text(const AttrValueProjection& value, bool pretty) {
  DebugWriter w(pretty);
  write(w, value);
  return w.take();
}

// ---- projection ----------------------------------------------------------------------------

namespace {

template <class T>
using PResult = ProjectionResult<T>;
using PStatus = ProjectionResult<support::Unit>;

// Wraps the error as the failing side of a ProjectionResult.
support::Err<ProjectionError> pfail(ProjectionError e) { return support::make_err(std::move(e)); }

// Blankness of text items and gaps is the HTML white-space test.
bool is_ascii_space_text(std::string_view text) { return is_html_blank(text); }

// A span fails when it is reversed, reaches past the source, or either end splits a UTF-8
// character; the error reports the label, both ends and the source size.
PStatus test_span(std::string_view source, size_t start, size_t end, std::string_view label) {
  if (start > end || end > source.size() || !is_char_boundary(source, start) || !is_char_boundary(source, end))
    return pfail(ProjectionError::invalid_span(label, start, end, source.size()));
  return support::Unit{};
}

// After the span test, the source bytes must equal the token's content; e.g. a token at 3..7 must
// hold exactly source[3..7].
PStatus test_token(std::string_view source, const ast::Token& token, std::string_view label) {
  if (auto ok = test_span(source, token.start_index(), token.end_index(), label); !ok) return ok;
  if (source.substr(token.start_index(), token.end_index() - token.start_index()) != token.content)
    return pfail(ProjectionError::span_mismatch(label, token.start_index(), token.end_index(), source.size()));
  return support::Unit{};
}

// Too deep a nesting is reported as a parse failure, carrying the message of
// nesting_too_deep_error.
ProjectionError too_deep() {
  ProjectionError e;
  e.kind = ProjectionError::Kind::ParseFailed;
  e.text = nesting_too_deep_error().message;
  return e;
}

// The projection recurses once per element body and nested document. As in the walk, the
// recursive functions keep small frames: the first error is stored in the projector, and
// each level's work is done in helpers that return before the recursion.
// The `{# #}` comments of one parsed tree ordered by start, so that each body finds the
// comments within its range by binary search instead of reading the tree's whole list.
struct TreeComments {
  // Only comments whose text begins "{#" are kept; a stable sort keeps list order among comments
  // with the same start.
  explicit TreeComments(std::span<const ast::Comment> comments) {
    for (const ast::Comment& c : comments)
      if (c.token.content.size() >= 2 && c.token.content.starts_with("{#")) by_start.push_back(&c);
    std::stable_sort(by_start.begin(), by_start.end(), [](const ast::Comment* a, const ast::Comment* b) {
      return a->token.start_index() < b->token.start_index();
    });
  }
  // Pointers into the tree's comment list, so the tree must outlive this object.
  std::vector<const ast::Comment*> by_start;
};

// An item held with its source span until close_body has added the body's own comments, sorted
// everything and checked the order; the layout classes come from classify_body_layout, and
// template comments keep Transparent for both.
struct PendingItem {
  BodyItemProjection item;
  size_t start = 0;
  size_t end = 0;
  LayoutClass leading = LayoutClass::Transparent;
  LayoutClass trailing = LayoutClass::Transparent;
};

// Every helper returns false once an error is recorded in the FirstError base; the walk stops at
// the first failure, and only that error is reported.
class Projector : public FirstError<ProjectionError> {
 public:
  // One counter is shared by all bodies and nested template documents of a run, so the depth limit
  // covers both kinds of recursion.
  explicit Projector(support::DepthCounter& depth) : depth_(depth) {}

  bool document(std::string_view text, DocumentProjection& out);
  bool parsed_document(std::string_view text, const ast::Template& tree, DocumentProjection& out);

 private:
  // Scratch for one body, allocated on the heap by body(); spans and layouts are indexed like the
  // body's elements.
  struct BodyWork {
    std::vector<ByteRange> spans;
    std::vector<BodyItemLayout> layouts;
    std::vector<PendingItem> pending;
  };

  bool body(std::string_view source, const ast::List<ast::TemplateElement>& elements, size_t start, size_t end,
            BodyClass parent_class, std::optional<std::string_view> parent_name, FlowContext flow,
            const TreeComments& comments, BodyProjection& out);
  [[gnu::noinline]] bool open_body(std::string_view source, const ast::List<ast::TemplateElement>& elements,
                                   size_t start, size_t end, std::optional<std::string_view> parent_name,
                                   FlowContext flow, BodyWork& work);
  [[gnu::noinline]] bool leaf(std::string_view source, const ast::TemplateElement& element, PendingItem& p);
  [[gnu::noinline]] bool node_tags(std::string_view source, const ast::Node& node, PendingItem& p);
  [[gnu::noinline]] bool close_body(std::string_view source, size_t start, size_t end, BodyClass parent_class,
                                    const TreeComments& comments, BodyWork& work, BodyProjection& out);
  [[gnu::noinline]] bool document_comments(std::string_view text, std::span<const ast::Comment> comments,
                                           DocumentProjection& out);
  [[gnu::noinline]] std::unique_ptr<ast::Template> parse(std::string_view text);
  bool start_tag(std::string_view source, const ast::HtmlStartTag& tag, StartTagProjection& out);
  bool attribute(std::string_view source, std::string_view tag_name, const ast::HtmlAttr& attr,
                 AttrProjection& out);
  [[gnu::noinline]] bool attribute_head(std::string_view source, const ast::HtmlAttr& attr);
  // On failure ok() records the error and `out` is left untouched.
  [[gnu::noinline]] bool python_value(std::string_view text, std::string_view label, AttrValueProjection& out) {
    auto v = project_python(text, label);
    if (!ok(v)) return false;
    out = std::move(*v);
    return true;
  }
  [[gnu::noinline]] bool token(std::string_view source, const ast::Token& t, std::string_view label) {
    return ok(test_token(source, t, label));
  }

  support::DepthCounter& depth_;
};

// The tree is allocated on the heap so it stays out of the recursive frames; a parse failure is
// recorded and null returned.
std::unique_ptr<ast::Template> Projector::parse(std::string_view text) {
  auto tree = parse_formatter_input(text);
  if (!tree) {
    failed(ProjectionError::parse_failed(tree.error()));
    return nullptr;
  }
  return std::make_unique<ast::Template>(std::move(*tree));
}

// Used both for the whole text and for the inner text of a template-valued attribute, which gives
// the second path of recursion.
bool Projector::document(std::string_view text, DocumentProjection& out) {
  std::unique_ptr<ast::Template> tree = parse(text);
  return tree && parsed_document(text, *tree, out);
}

bool Projector::parsed_document(std::string_view text, const ast::Template& tree, DocumentProjection& out) {
  const TreeComments comments(tree.comments);
  // The top body spans the whole text, with the Document class, no parent name and the default
  // flow.
  if (!body(text, tree.elements, 0, text.size(), BodyClass::Document, std::nullopt, {}, comments, out.body))
    return false;
  return document_comments(text, tree.comments, out);
}

bool Projector::document_comments(std::string_view text, std::span<const ast::Comment> comments,
                                  DocumentProjection& doc) {
  std::set<std::tuple<size_t, size_t, CommentKind, std::string_view>> taken;
  for (const ast::Comment& c : comments) {
    if (!token(text, c.token, "comment") || !token(text, c.value, "comment value")) return false;
    const CommentKind kind = comment_kind_of(c.token.content);
    // A second comment with the same span, kind and text is skipped, so a comment reached twice
    // counts once.
    if (!taken.emplace(c.token.start_index(), c.token.end_index(), kind, c.token.content).second) continue;
    std::string content;
    if (kind == CommentKind::Python) {
      std::string_view t = c.token.content;
      // A Python comment loses its leading '#' and the white space around it, e.g. "#   note "
      // gives "note"; other kinds are kept verbatim.
      if (t.starts_with('#')) t.remove_prefix(1);
      content = std::string(support::trim_white_space(t));
    } else {
      content = c.token.content;
    }
    doc.comments.push_back(CommentProjection{kind, std::move(content)});
  }
  // Sorting by kind and then content makes the list independent of where the comments sit.
  std::stable_sort(doc.comments.begin(), doc.comments.end(), [](const CommentProjection& a, const CommentProjection& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.content < b.content;
  });
  return true;
}

bool Projector::body(std::string_view source, const ast::List<ast::TemplateElement>& elements, size_t start,
                     size_t end, BodyClass parent_class, std::optional<std::string_view> parent_name,
                     FlowContext flow, const TreeComments& comments, BodyProjection& out) {
  // Each nested body takes one level of the shared counter, and exceeding the limit fails with
  // too_deep().
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return failed(too_deep());
  // The per-body vectors live on the heap, which keeps this recursive frame small.
  auto work = std::make_unique<BodyWork>();
  if (!open_body(source, elements, start, end, parent_name, flow, *work)) return false;
  for (size_t i = 0; i < elements.size(); ++i) {
    PendingItem& p = work->pending.emplace_back();
    p.start = work->spans[i].start;
    p.end = work->spans[i].end;
    p.leading = work->layouts[i].leading;
    p.trailing = work->layouts[i].trailing;
    const auto* node = ast::node_if(elements[i]);
    if (!node) {
      if (!leaf(source, elements[i], p)) return false;
      // Whitespace-only text yields no item; its bytes fall into a gap, which close_body requires
      // to be white space.
      if (p.item.kind == BodyItemProjection::Kind::Node) work->pending.pop_back();  // white space only
      continue;
    }
    if (!node_tags(source, *node, p)) return false;
    const auto* wb = std::get_if<ast::Node::WithBody>(&node->value);
    if (!wb) continue;
    // The name picks both the body's class and the parent name used to classify the inner layout.
    const std::string_view name = node->start_tag().name.content;
    p.item.node.body = std::make_unique<BodyProjection>();
    BodyProjection& inner = *p.item.node.body;
    // The inner body runs from the end of the start tag to the start of the end tag, and its flow
    // comes from this element's layout.
    if (!body(source, wb->body->elements, wb->start_tag.token.end_index(), wb->end_tag.token.start_index(),
              element_body_class(name), name, work->layouts[i].body_flow, comments, inner))
      return false;
  }
  return close_body(source, start, end, parent_class, comments, *work, out);
}

bool Projector::open_body(std::string_view source, const ast::List<ast::TemplateElement>& elements,
                          size_t start, size_t end, std::optional<std::string_view> parent_name, FlowContext flow,
                          BodyWork& work) {
  // The body's range must itself be a valid span before any element or gap inside it is read.
  if (!ok(test_span(source, start, end, "body"))) return false;
  work.spans.reserve(elements.size());
  for (const ast::TemplateElement& e : elements) work.spans.push_back(element_span(e));
  // The layouts give each element's leading and trailing class and the flow of its own body, all
  // of which close_body and the recursion need.
  work.layouts = classify_body_layout(elements, parent_name, flow);
  work.pending.reserve(elements.size());
  return true;
}

bool Projector::leaf(std::string_view source, const ast::TemplateElement& element, PendingItem& p) {
  // Text content is kept as written, so text items compare by their exact bytes.
  if (const auto* text = std::get_if<ast::Text>(&element.value)) {
    if (!token(source, text->token, "text")) return false;
    // White space only: no item (marked with the Node kind for the caller to drop).
    p.item.kind = is_ascii_space_text(text->token.content) ? BodyItemProjection::Kind::Node
                                                           : BodyItemProjection::Kind::Text;
    p.item.text = text->token.content;
    return true;
  }
  // Any element that is neither a node nor text is read as an expression.
  const ast::Expr& expr = ast::as_expr(element);
  if (!token(source, expr.token, "expression") || !token(source, expr.value, "expression value")) return false;
  AttrValueProjection python;
  if (!python_value(expr.value.content, "template expression", python)) return false;
  p.item.kind = BodyItemProjection::Kind::Expr;
  // The item text is the compact projection of the Python expression, so expressions compare by
  // their parsed syntax and comments rather than by their spelling.
  p.item.text = debug_text(python, false);
  return true;
}

bool Projector::node_tags(std::string_view source, const ast::Node& node, PendingItem& p) {
  p.item.kind = BodyItemProjection::Kind::Node;
  if (!start_tag(source, node.start_tag(), p.item.node.start_tag)) return false;
  const auto* wb = std::get_if<ast::Node::WithBody>(&node.value);
  if (!wb) return true;
  const ast::HtmlEndTag& et = wb->end_tag;
  if (!token(source, et.token, "end tag") || !token(source, et.name, "end tag name")) return false;
  std::vector<const ast::Comment*> end_comments;
  for (const ast::Comment& c : et.comments) end_comments.push_back(&c);
  // The end tag's comments are ordered by start position, and each one is checked before its text
  // is stored.
  std::stable_sort(end_comments.begin(), end_comments.end(), [](const ast::Comment* a, const ast::Comment* b) {
    return a->token.start_index() < b->token.start_index();
  });
  // The end tag keeps its name and its whole source text exactly.
  EndTagProjection end_tag{std::string(et.name.content), std::string(et.token.content), {}};
  for (const ast::Comment* c : end_comments) {
    if (!token(source, c->token, "end tag comment")) return false;
    end_tag.comments.emplace_back(c->token.content);
  }
  p.item.node.end_tag = std::move(end_tag);
  return true;
}

bool Projector::close_body(std::string_view source, size_t start, size_t end, BodyClass parent_class,
                           const TreeComments& comments, BodyWork& work, BodyProjection& out) {
  std::vector<PendingItem>& pending = work.pending;
  const std::vector<ByteRange>& spans = work.spans;
  // The body's own template comments: those in its range that no element holds.
  bool ordered = true;  // element spans in order and disjoint: the holder is found by search
  // The search below needs spans that are in order and disjoint; otherwise held() falls back to
  // checking every span.
  for (size_t i = 0; ordered && i < spans.size(); ++i)
    ordered = spans[i].start <= spans[i].end && (i == 0 || spans[i - 1].end <= spans[i].start);
  const auto held = [&](size_t cs, size_t ce) {
    if (!ordered)
      return std::any_of(spans.begin(), spans.end(), [&](const ByteRange& s) { return s.start <= cs && ce <= s.end; });
    // Finds the last span starting at or before cs. With spans 0..5 and 8..20, a comment at 10..12
    // is held by 8..20, while one at 5..7 ends after 5 and belongs to the body.
    auto after = std::upper_bound(spans.begin(), spans.end(), cs,
                                  [](size_t pos, const ByteRange& s) { return pos < s.start; });
    return after != spans.begin() && ce <= std::prev(after)->end;
  };
  std::vector<const ast::Comment*> own;
  // The first comment starting at or after the body start; comments that start inside the body but
  // end past its end are skipped.
  auto it = std::lower_bound(comments.by_start.begin(), comments.by_start.end(), start,
                             [](const ast::Comment* c, size_t pos) { return c->token.start_index() < pos; });
  for (; it != comments.by_start.end() && (*it)->token.start_index() <= end; ++it) {
    const size_t cs = (*it)->token.start_index(), ce = (*it)->token.end_index();
    if (ce <= end && !held(cs, ce)) own.push_back(*it);
  }
  // In the tree's list order, as the checks below report the first failure.
  std::sort(own.begin(), own.end(), std::less<const ast::Comment*>());
  std::set<std::tuple<size_t, size_t, std::string_view>> taken;
  for (const ast::Comment* comment : own) {
    const ast::Comment& c = *comment;
    const size_t cs = c.token.start_index(), ce = c.token.end_index();
    if (!taken.emplace(cs, ce, c.token.content).second) continue;
    if (!token(source, c.token, "template comment")) return false;
    PendingItem p;
    p.item.kind = BodyItemProjection::Kind::TemplateComment;
    p.item.text = c.token.content;
    p.start = cs;
    p.end = ce;
    pending.push_back(std::move(p));
  }
  // The stable sort keeps items with equal spans in the order they were added.
  std::stable_sort(pending.begin(), pending.end(), [](const PendingItem& a, const PendingItem& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  size_t running = start;
  // Items may touch but not overlap, and must end by the body end. For a body 0..10, items 2..5
  // and 4..8 fail at 4.
  for (const PendingItem& p : pending) {
    if (p.start < running) return failed(ProjectionError::body_order(p.start));
    running = p.end;
    if (running > end) return failed(ProjectionError::body_order(p.start));
  }
  // One item with an inline side, where its leading side is not transparent, keeps every gap of
  // this body exact.
  const bool inline_flag = std::any_of(pending.begin(), pending.end(), [](const PendingItem& p) {
    return p.leading != LayoutClass::Transparent &&
           (p.leading == LayoutClass::Inline || p.trailing == LayoutClass::Inline);
  });

  const size_t n = pending.size();
  out.gaps.reserve(n + 1);
  std::optional<LayoutClass> left;  // trailing class of the last non-transparent item so far
  // right[k] is the leading class of the first non-transparent item at or after k, with nothing
  // past the last item; gap k lies between items k-1 and k.
  std::vector<std::optional<LayoutClass>> right(n + 1);
  for (size_t k = n; k-- > 0;)
    right[k] = pending[k].leading != LayoutClass::Transparent ? std::optional<LayoutClass>(pending[k].leading)
                                                              : right[k + 1];
  for (size_t k = 0; k <= n; ++k) {
    if (k > 0) {
      const PendingItem& p = pending[k - 1];
      // left moves only past items whose two sides are both non-transparent.
      if (p.leading != LayoutClass::Transparent && p.trailing != LayoutClass::Transparent) left = p.trailing;
    }
    const size_t gs = k == 0 ? start : pending[k - 1].end;
    const size_t ge = k < n ? pending[k].start : end;
    if (!ok(test_span(source, gs, ge, "body gap"))) return false;
    const std::string_view gap = source.substr(gs, ge - gs);
    // A gap holding anything but white space is source that no item claims.
    if (!is_ascii_space_text(gap)) return failed(ProjectionError::unclaimed_gap(gs, ge));
    const bool empty = gap.empty();
    bool candidate = false;
    // Only Document and Block bodies have structural gaps: between two Block items, or at an end
    // next to a Block item. An empty gap at either end of a document stays exact, e.g.
    // "<div></div>\n<p></p>" with both tags Block gives gaps "", structural, "".
    if (parent_class == BodyClass::Document || parent_class == BodyClass::Block) {
      const bool doc = parent_class == BodyClass::Document;
      if (!left) {
        candidate = !(doc && empty) && right[k] == LayoutClass::Block;
      } else if (!right[k]) {
        candidate = !(doc && empty) && left == LayoutClass::Block;
      } else {
        candidate = left == LayoutClass::Block && right[k] == LayoutClass::Block;
      }
    }
    GapProjection g;
    g.structural = candidate && !inline_flag;
    // A structural gap keeps no text, which the gap equality ignores anyway.
    if (!g.structural) g.text = std::string(gap);
    out.gaps.push_back(std::move(g));
  }
  out.items.reserve(n);
  // Items are moved out only after every gap has been computed from their spans.
  for (PendingItem& p : pending) out.items.push_back(std::move(p.item));
  return true;
}

bool Projector::start_tag(std::string_view source, const ast::HtmlStartTag& tag, StartTagProjection& out) {
  if (!token(source, tag.token, "start tag") || !token(source, tag.name, "start tag name")) return false;
  out.name = tag.name.content;
  out.is_self_closing = tag.is_self_closing;
  std::vector<std::pair<size_t, StartTagItemProjection>> order;
  out.attrs.reserve(tag.attrs.size());
  for (const ast::HtmlAttr& attr : tag.attrs) {
    // Attributes are projected in the tag's list order, while item_order below records their
    // source order together with the comments.
    if (!attribute(source, tag.name.content, attr, out.attrs.emplace_back())) return false;
    order.emplace_back(attr.token.start_index(), StartTagItemProjection{false, std::string(attr.key.content)});
  }
  for (const ast::Comment& c : tag.comments) {
    if (!token(source, c.token, "start tag comment")) return false;
    // A comment lying within an attribute's span is left out of item_order.
    const bool in_attribute = std::any_of(tag.attrs.begin(), tag.attrs.end(), [&](const ast::HtmlAttr& a) {
      return a.token.start_index() <= c.token.start_index() && c.token.end_index() <= a.token.end_index();
    });
    if (!in_attribute) order.emplace_back(c.token.start_index(), StartTagItemProjection{true, std::string(c.token.content)});
  }
  // The stable sort keeps items with the same start in the order they were added.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [pos, item] : order) out.item_order.push_back(std::move(item));
  return true;
}

bool Projector::attribute_head(std::string_view source, const ast::HtmlAttr& attr) {
  if (!token(source, attr.token, "attribute") || !token(source, attr.key, "attribute key")) return false;
  if (attr.value && !token(source, *attr.value, "attribute value")) return false;
  // The value and the inner value are checked only when the attribute has them.
  return !attr.inner_value || token(source, *attr.inner_value, "attribute inner value");
}

bool Projector::attribute(std::string_view source, std::string_view tag_name, const ast::HtmlAttr& attr,
                          AttrProjection& out) {
  if (!attribute_head(source, attr)) return false;
  out.key = attr.key.content;
  out.kind = attr.kind;
  out.quote_char = attr.quote_char;
  // Without an inner value the attribute's value stays default-constructed.
  if (!attr.inner_value) return true;
  // Key and tag name are compared after ASCII lowercasing, so "Y-FOR" matches "y-for".
  const std::string key = support::ascii_lowercase(attr.key.content);
  const std::string tag = support::ascii_lowercase(tag_name);
  using K = AttrValueProjection::Kind;
  const auto& value = attr.inner_value->content;
  if (key == "y-for" || (tag == "y-for" && key == "each")) {
    // A generator expression; the line break lets a trailing comment end before the ")".
    return python_value("(None for " + value + "\n)", "y-for clause", out.value);
  }
  if (tag == "y-fill" && key == "data" && attr.fill_data_pattern) {
    const ast::FillDataPattern& p = *attr.fill_data_pattern;
    // Fill data is kept as the pattern's source texts, with no Python parse.
    out.value.kind = K::FillData;
    if (p.whole) out.value.whole = p.whole->content;
    if (p.rest) out.value.rest = p.rest->content;
    for (const ast::FillDataField& f : p.fields) out.value.fields.emplace_back(f.source.content, f.target.content);
    return true;
  }
  if (attr.kind == ast::HtmlAttrKind::Expression || key == "#y-key")
    return python_value(value, "attribute expression", out.value);
  if (attr.kind == ast::HtmlAttrKind::Template) {
    // The fragment wrapper and the white space around it are kept exactly.
    const TemplateFragment fragment = template_fragment(value);
    out.value.kind = K::Template;
    if (fragment.is_fragment) {
      out.value.prefix = value.substr(0, fragment.offset);
      out.value.suffix = value.substr(fragment.offset + fragment.inner.size());
    }
    out.value.document = std::make_unique<DocumentProjection>();
    // The inner text is parsed and projected as a document of its own, with spans relative to that
    // inner text.
    return document(fragment.inner, *out.value.document);
  }
  // Any other value is compared by its exact text.
  out.value.kind = K::Exact;
  out.value.text = value;
  return true;
}

}  // namespace

ProjectionResult<AttrValueProjection> project_python(std::string_view text, std::string_view label) {
  // Read as the template parser reads it, and as the formatter compared it.
  auto read = read_expression(text);
  // A read failure is reported under `label` with the reader's display text.
  if (!read) return pfail(ProjectionError::python_failed(label, read.error().display()));
  auto syntax = pyformat::comparable_text(read->tree);
  if (!syntax) return pfail(ProjectionError::python_failed(label, syntax.error().message));
  AttrValueProjection out;
  out.kind = AttrValueProjection::Kind::Python;
  out.text = std::move(*syntax);
  // Each comment of the expression is kept as its description, in the order the records give.
  for (const pyformat::CommentRecord& r : pyformat::comment_records(read->tree))
    out.comments.push_back(pyformat::comment_description(r));
  return out;
}

ProjectionResult<DocumentProjection> check_layout_contract(std::string_view text) {
  // Each run starts a fresh depth count bounded by kMaxFormatterDepth.
  support::DepthCounter depth(kMaxFormatterDepth);
  Projector projector(depth);
  DocumentProjection out;
  if (!projector.document(text, out)) return pfail(projector.take_error());
  return out;
}

// Takes an already parsed tree, skipping the parse; `text` must be the text it was parsed from,
// since every span is checked against it.
ProjectionResult<DocumentProjection> check_layout_contract(std::string_view text, const ast::Template& tree) {
  support::DepthCounter depth(kMaxFormatterDepth);
  Projector projector(depth);
  DocumentProjection out;
  if (!projector.parsed_document(text, tree, out)) return pfail(projector.take_error());
  return out;
}

}  // namespace velto::template_formatter
