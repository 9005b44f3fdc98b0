#include "template_formatter/tree_model.hpp"

#include <gumbo.h>

#include <algorithm>

#include "support/ascii.hpp"

namespace velto::template_formatter::page {

using html::has_trait;
using html::html_element;
using html::HtmlElement;
using namespace html;  // the element traits

namespace {

uint32_t traits_of(std::string_view n) {
  const HtmlElement* e = html_element(n);
  return e ? e->traits : 0;
}

bool one_of(std::string_view n, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

bool heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// The kinds (bits of Bound) of an element: `handed` is the name the builder is handed, `own`
// the element's own name (both lower case).
uint32_t kinds_of(std::string_view handed, std::string_view own, Ns ns, uint32_t own_traits) {
  uint32_t k = 0;
  auto set = [&](Bound b) { k |= 1u << b; };
  if (ns != Ns::Html) {
    set(kForeignElement);
    const bool mathml_boundary = ns == Ns::MathMl && one_of(own, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    const bool svg_boundary = ns == Ns::Svg && one_of(own, {"foreignobject", "desc", "title"});
    if (mathml_boundary || svg_boundary) {
      for (Bound b : {kScope, kListScope, kButtonScope, kSpecial, kItemStop}) set(b);
      // The builder leaves SVG title out of its special elements.
      if (own != "title") set(kBuilderSpecial);
    }
    return k;
  }
  set(kHtmlElement);
  const uint32_t traits = own_traits;
  if (traits & kButtonScopeEnd) {
    for (Bound b : {kScope, kListScope, kButtonScope}) set(b);
  }
  if (own == "ol" || own == "ul") set(kListScope);
  if (own == "button") set(kButtonScope);
  if (own == "html" || own == "table" || own == "template") set(kTableScope);
  if (traits & kSpecialElement) {
    set(kSpecial);
    if (own != "address" && own != "div" && own != "p") set(kItemStop);
  }
  // The builder's main is not special (the stand-in of dialog).
  const uint32_t handed_traits = handed == own ? traits : traits_of(handed);
  if ((handed_traits & kSpecialElement) && handed != "main") set(kBuilderSpecial);
  if (heading(own)) set(kHeading);
  if (gumbo_tagn_enum(handed.data(), static_cast<unsigned>(handed.size())) == GUMBO_TAG_UNKNOWN) set(kUnknown);
  return k;
}

void repeat_end_tag(std::string& out, std::string_view name, size_t times) {
  for (size_t i = 0; i < times; ++i) {
    out += "</";
    out += name;
    out += '>';
  }
}

}  // namespace

std::vector<uint32_t>& list_of(NameIndex& index, std::string_view n) {
  auto it = index.find(n);
  if (it == index.end()) it = index.emplace(std::string(n), std::vector<uint32_t>{}).first;
  return it->second;
}

TreeModel::TreeModel(PageContext context, size_t limit, bool scripting)
    : limit_(limit), document_(context == PageContext::Document), quirks_(document_), scripting_(scripting) {
  switch (context) {
    case PageContext::Table: base_ = Mode::Table; break;
    case PageContext::TableBody: base_ = Mode::TableBody; break;
    case PageContext::Row: base_ = Mode::Row; break;
    case PageContext::ColumnGroup: base_ = Mode::ColumnGroup; break;
    case PageContext::Select: base_ = Mode::Select; break;
    default: base_ = Mode::Body; break;
  }
  segments_.push_back({0, -1, -1, {}, {}});
  stack_.reserve(std::min<size_t>(limit, 4096) + 8);
}

int32_t TreeModel::innermost(const NameIndex& index, std::string_view n) {
  const auto it = index.find(n);
  return it == index.end() || it->second.empty() ? -1 : static_cast<int32_t>(it->second.back());
}

void TreeModel::text(std::string_view t, bool marked) {
  if (t.empty()) return;
  const bool blank = std::all_of(t.begin(), t.end(), [](char c) { return is_space(c); });
  if (!blank) past_head_ = true;
  if (mode() == Mode::ColumnGroup && current_is("colgroup") && !blank) pop();
  const Mode m = mode();
  if (m == Mode::Select || m == Mode::SelectInTable || m == Mode::ColumnGroup || in_foreign()) return;
  // A table's text re-opens them only where it is foster-parented (all but white space).
  if (fosters(m) && blank && !marked) return;
  reconstruct();
}

bool TreeModel::foster_text() const {
  const Mode m = mode();
  if ((m != Mode::Table && m != Mode::TableBody && m != Mode::Row) || stack_.empty()) return false;
  const Open& o = stack_.back();
  if (o.ns != Ns::Html) return integration();  // in foreign content text is inserted as it is
  return !one_of(o.name, {"table", "tbody", "tfoot", "thead", "tr", "template"});
}

void TreeModel::start_tag(const Tag& tag, uint32_t at) {
  text_kind = 0;
  real = {};
  hidden = false;
  written = tag.name;
  replacement.clear();
  at_ = at;
  const std::string& n = tag.name;
  drop = base_ == Mode::Select && (n == "select" || n == "input" || n == "keygen" || n == "textarea") &&
         !open_html("select");
  if (drop) return;
  process_start(tag, 0);
  if (listed_ > longest_list_) {
    // The list at its longest: its oldest entry is where re-opened copies start to multiply.
    longest_list_ = listed_;
    for (const Segment& s : segments_) {
      if (s.head >= 0) {
        growth_at_ = list_[static_cast<size_t>(s.head)].at;
        break;
      }
    }
  }
}

std::string TreeModel::end_tag(const std::string& name) {
  drop = (!document_ && (name == "html" || name == "body" || name == "head")) ||
         (table_part_page() && name == "template" && !open_html("template")) ||
         (base_ == Mode::Select && name == "select" && !open_html("select"));
  replacement.clear();
  if (drop) return name;
  return process_end(name);
}

bool TreeModel::integration() const {
  const Open& o = stack_.back();
  return o.html_integration || o.text_integration;
}

bool TreeModel::current_is(std::string_view n) const {
  return !stack_.empty() && stack_.back().ns == Ns::Html && stack_.back().name == n;
}

void TreeModel::push(std::string name, Ns ns, Mode mode, bool html_integration, bool text_integration,
                     std::string_view real_name) {
  const auto at = static_cast<int32_t>(stack_.size());
  const std::string_view own = real_name.empty() ? std::string_view(name) : real_name;
  const uint32_t kinds = kinds_of(name, own, ns, ns == Ns::Html ? traits_of(own) : 0);
  Open o{{}, real_name, ns, html_integration, text_integration, mode, {}, nullptr, nullptr, -1, kinds};
  for (size_t b = 0; b < kBoundCount; ++b)
    o.below[b] = (kinds >> b) & 1u ? at : (stack_.empty() ? -1 : stack_.back().below[b]);
  if (ns == Ns::Html) {
    o.handed = &list_of(html_handed_, name);
    o.handed->push_back(static_cast<uint32_t>(at));
  }
  o.own = &list_of(any_own_, own);
  o.own->push_back(static_cast<uint32_t>(at));
  o.name = std::move(name);
  o.depth = depth_above();
  stack_.push_back(std::move(o));
}

void TreeModel::pop() {
  if (stack_.empty()) return;
  unindex(stack_.back());
  stack_.pop_back();
}

void TreeModel::unindex(const Open& o) {
  if (o.handed) o.handed->pop_back();
  o.own->pop_back();
  const auto at = static_cast<int32_t>(stack_.size() - 1);
  if (o.entry >= 0 && static_cast<size_t>(o.entry) < list_.size() && list_[static_cast<size_t>(o.entry)].open_at == at)
    list_[static_cast<size_t>(o.entry)].open_at = -1;
}

void TreeModel::push_moved(Open&& o) {
  const auto at = static_cast<int32_t>(stack_.size());
  for (size_t b = 0; b < kBoundCount; ++b)
    o.below[b] = (o.kinds >> b) & 1u ? at : (stack_.empty() ? -1 : stack_.back().below[b]);
  if (o.handed) o.handed->push_back(static_cast<uint32_t>(at));
  o.own->push_back(static_cast<uint32_t>(at));
  if (o.entry >= 0 && static_cast<size_t>(o.entry) < list_.size() && list_[static_cast<size_t>(o.entry)].alive &&
      list_[static_cast<size_t>(o.entry)].open_at < 0)
    list_[static_cast<size_t>(o.entry)].open_at = at;
  o.depth = depth_above() + o.gap;
  stack_.push_back(std::move(o));
}

void TreeModel::pop_to(size_t k) {
  while (stack_.size() > k) pop();
}

void TreeModel::remove_at(size_t k) {
  auto place = [](std::vector<uint32_t>& v, size_t at) { return std::lower_bound(v.begin(), v.end(), at); };
  Open& gone = stack_[k];
  if (gone.handed) gone.handed->erase(place(*gone.handed, k));
  gone.own->erase(place(*gone.own, k));
  if (gone.entry >= 0 && list_[static_cast<size_t>(gone.entry)].open_at == static_cast<int32_t>(k))
    list_[static_cast<size_t>(gone.entry)].open_at = -1;
  // The element above it stays where it is in the DOM, inside it.
  if (k + 1 < stack_.size()) stack_[k + 1].gap += gone.gap + 1;
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
  for (size_t i = k; i < stack_.size(); ++i) {
    Open& o = stack_[i];
    if (o.handed) *place(*o.handed, i + 1) = static_cast<uint32_t>(i);
    *place(*o.own, i + 1) = static_cast<uint32_t>(i);
    if (o.entry >= 0 && list_[static_cast<size_t>(o.entry)].open_at == static_cast<int32_t>(i + 1))
      list_[static_cast<size_t>(o.entry)].open_at = static_cast<int32_t>(i);
    for (size_t b = 0; b < kBoundCount; ++b)
      o.below[b] = (o.kinds >> b) & 1u ? static_cast<int32_t>(i) : (i == 0 ? -1 : stack_[i - 1].below[b]);
  }
}

// ---------------------------------------------------------------------------------------
// Start tags.

void TreeModel::close_p() {
  const int32_t p = innermost(html_handed_, "p");
  if (p >= 0 && p > std::max(last(kButtonScope), last(kForeignElement))) pop_to(static_cast<size_t>(p));
}

void TreeModel::close_ruby_parts(bool keep_rtc) {
  const int32_t ruby = innermost(html_handed_, "ruby");
  if (ruby < 0 || ruby < std::max(last(kScope), last(kForeignElement))) return;
  pop_implied(keep_rtc);
}

void TreeModel::pop_implied(bool keep_rtc) {
  static constexpr std::string_view kImplied[] = {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
  while (!stack_.empty() && stack_.back().ns == Ns::Html &&
         std::find(std::begin(kImplied), std::end(kImplied), stack_.back().name) != std::end(kImplied) &&
         !(keep_rtc && stack_.back().name == "rtc"))
    pop();
}

void TreeModel::close_item(std::initializer_list<std::string_view> kinds) {
  int32_t item = -1;
  for (std::string_view kind : kinds) item = std::max(item, innermost(html_handed_, kind));
  if (item >= 0 && item >= std::max(last(kItemStop), last(kForeignElement))) pop_to(static_cast<size_t>(item));
}

Mode TreeModel::mode_of_html_element(std::string_view n, Mode outer) const {
  if (n == "table") return Mode::Table;
  if (n == "tbody" || n == "thead" || n == "tfoot") return Mode::TableBody;
  if (n == "tr") return Mode::Row;
  if (n == "td" || n == "th") return Mode::Cell;
  if (n == "caption") return Mode::Caption;
  if (n == "colgroup") return Mode::ColumnGroup;
  if (n == "template") return Mode::Template;
  if (n == "select") return table_like(outer) ? Mode::SelectInTable : Mode::Select;
  return outer;
}

void TreeModel::push_html(const std::string& n, std::string_view real_name) {
  push(n, Ns::Html, mode_of_html_element(n, mode()), false, false, real_name);
}

void TreeModel::process_start(const Tag& tag, int depth) {
  if (depth > 8) return;  // every reprocessing pops first; the guard only bounds the loop
  const std::string& n = tag.name;
  // Once anything but the html element has started, a head is implied or open: a head start
  // tag after it is ignored.
  if (n != "html" && n != "head") past_head_ = true;
  // Foreign content: a start tag that breaks out closes the foreign elements first.
  if (!stack_.empty() && stack_.back().ns != Ns::Html) {
    const Open& top = stack_.back();
    const bool mathml_text = top.text_integration && !stays_mathml_in_text_integration_point(n);
    const bool svg_in_annotation = top.ns == Ns::MathMl && top.name == "annotation-xml" && n == "svg";
    if (!top.html_integration && !mathml_text && !svg_in_annotation) {
      const bool breaks_out =
          has_trait(n, kBreaksOutOfForeign) ||
          (n == "font" && std::any_of(tag.kept.begin(), tag.kept.end(),
                                      [](const Attribute& a) { return is_breakout_font_attribute(a.name); }));
      if (!breaks_out) {
        start_foreign(tag, top.ns);
        return;
      }
      while (!stack_.empty() && stack_.back().ns != Ns::Html && !integration()) pop();
    }
  }
  const HtmlElement* e = html_element(n);
  const uint32_t traits = e ? e->traits : 0;
  const Mode m = mode();
  // An HTML element: its stand-in, whatever the model makes of the tag.
  const std::string_view stand_in = gumbo_stand_in(n, scripting_);
  written = stand_in.empty() ? n : std::string(stand_in);
  // In a template the tree builder ignores a form's end tag; a section ends where it is written,
  // and like a form it is special where list items close.
  if (n == "form" && open_html("template")) {
    // A table drops it there.
    if (fosters(m)) {
      drop = true;
      return;
    }
    written = "section";
  }
  real = written != n ? e->name : std::string_view();

  // The first start tag in a template but head content sets the mode of its content for
  // good; head content is read by the head's rules, in the template's mode.
  const bool head_content = n != "noscript" && is_one_of(written, {"base", "basefont", "bgsound", "link", "meta",
                                                                     "noframes", "script", "style", "template", "title"});
  if (m == Mode::Template && !head_content) {
    Mode content = Mode::Body;
    if (n == "caption" || n == "colgroup" || n == "tbody" || n == "tfoot" || n == "thead") content = Mode::Table;
    if (n == "col") content = Mode::ColumnGroup;
    if (n == "tr") content = Mode::TableBody;
    if (n == "td" || n == "th") content = Mode::Row;
    // Only the innermost template's: a template that holds it keeps its own mode.
    for (size_t k = stack_.size(); k-- > 0 && stack_[k].mode == Mode::Template;) {
      stack_[k].mode = content;
      if (stack_[k].name == "template") break;
    }
    if (stack_.empty()) base_ = content;
    if (n == "noscript" && scripting_) {
      // As the first tag of a template's content, noscript sets the body mode, where
      // noframes, head content, would keep the template's; iframe is raw text there as
      // noscript is (with scripting; without, noscript is an element as any other).
      written = "iframe";
      push_html(written, real);
      text_kind = kRawTextElement;
      text_name = n;
      return;
    }
    process_start(tag, depth + 1);
    return;
  }
  if (m == Mode::Select || m == Mode::SelectInTable) {
    if (m == Mode::SelectInTable && is_one_of(n, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"})) {
      if (pop_past("select")) process_start(tag, depth + 1);
      return;
    }
    if (n == "option") {
      if (current_is("option")) pop();
      push_html(n);
    } else if (n == "optgroup") {
      if (current_is("option")) pop();
      if (current_is("optgroup")) pop();
      push_html(n);
    } else if (n == "hr") {
      // The builder drops an hr in a select; its end tags close what the hr closes.
      drop = true;
      if (current_is("option")) {
        pop();
        replacement += "</option>";
      }
      if (current_is("optgroup")) {
        pop();
        replacement += "</optgroup>";
      }
    } else if (n == "select") {
      pop_past("select");
    } else if (n == "input" || n == "keygen" || n == "textarea") {
      if (pop_past("select")) process_start(tag, depth + 1);
    } else if (n == "script") {
      push_html(n);
      text_kind = kScriptElement;
      text_name = n;
    } else if (n == "template") {
      push_html(n);
      insert_marker();
    }
    return;  // the tree builder drops every other tag in a select
  }

  // Table parts, where they belong.
  if (m == Mode::ColumnGroup && n != "col" && n != "template" && n != "html") {
    if (current_is("colgroup")) {
      pop();
      process_start(tag, depth + 1);
    }
    return;
  }
  if (n == "form" && !open_html("template")) {
    // Outside templates the builder keeps the form it inserted last until a form end tag:
    // while it does, a form start tag is ignored and closes nothing. A table takes the form
    // as an empty element. The ignored tag is not handed on: the builder reads a table part's
    // page inside a template, where it keeps no form.
    if (form_pointer_) {
      drop = true;
      return;
    }
    form_pointer_ = true;
    if (fosters(m)) {
      // It is handed as the one start tag that the builder inserts and ends at once in a table
      // wherever it stands: in a table part's page, read inside a template, a form is dropped.
      written = "input";
      real = e->name;
      hidden = true;
      return;
    }
  }
  if ((traits & kTablePart) || n == "table") {
    if ((m == Mode::Cell || m == Mode::Caption) && n != "table") {
      // The cell or caption ends first, with what it holds, where it is in table scope; else
      // the tag is ignored.
      if (close_in_table_scope(m == Mode::Cell ? std::initializer_list<std::string_view>{"td", "th"}
                                               : std::initializer_list<std::string_view>{"caption"})) {
        clear_to_marker();
        process_start(tag, depth + 1);
      }
      return;
    } else if (m == Mode::Row && n != "td" && n != "th" && n != "table") {
      // The row ends, with what a table foster-parented inside it, where it is in table scope.
      if (close_in_table_scope({"tr"})) process_start(tag, depth + 1);
      return;
    } else if (m == Mode::TableBody && n != "tr" && n != "td" && n != "th" && n != "table") {
      if (close_in_table_scope({"tbody", "thead", "tfoot"})) process_start(tag, depth + 1);
      return;
    }
    if (fosters(m)) {
      if (n == "table") {
        // The open table closes first if it is in table scope; with none there (a fragment of
        // a table, or a template's content in a table), the tag is dropped.
        if (close_in_table_scope({"table"})) process_start(tag, depth + 1);
        return;
      }
      // What a table foster-parented ends first, back to the table, section or row (or the
      // template that holds them).
      const std::string_view context = m == Mode::Table ? "table" : m == Mode::Row ? "tr" : "tbody";
      int32_t k = std::max({innermost(html_handed_, context), innermost(html_handed_, "template"),
                            innermost(html_handed_, "html")});
      if (m == Mode::TableBody) k = std::max({k, innermost(html_handed_, "thead"), innermost(html_handed_, "tfoot")});
      pop_to(static_cast<size_t>(k + 1));
      // Implied parents: a row needs a section, a cell a row, a col a colgroup.
      if (m == Mode::Table && (n == "tr" || n == "td" || n == "th")) push_html("tbody");
      if ((m == Mode::Table || m == Mode::TableBody) && (n == "td" || n == "th")) push_html("tr");
      if (m == Mode::Table && n == "col") push_html("colgroup");
      if (n == "col") return;
      push_html(n);
      if (n == "td" || n == "th" || n == "caption") insert_marker();
      return;
    }
    if (n != "table") return;  // table parts outside a table are dropped
  }

  // HTML content in the body, and what a table foster-parents.
  // A frameset in content is ignored, or else replaces the body and all it holds: either way
  // nothing opens where the model would count it.
  if (n == "frameset") return;
  if (n == "html" || n == "body" || n == "head") {
    // A fragment's context holds them already; a document opens each once.
    if (!document_ || open_html(n) || (n == "head" && past_head_)) return;
    push_html(n);
    return;
  }
  if (n == "svg" || n == "math") {
    reconstruct();
    if (!tag.self_closing)
      push(n, n == "svg" ? Ns::Svg : Ns::MathMl, mode());
    return;
  }
  if (n == "button") {
    // A button in scope ends first, with all it holds.
    const int32_t k = innermost(html_handed_, "button");
    if (k >= 0 && k >= std::max(last(kScope), last(kForeignElement))) pop_to(static_cast<size_t>(k));
  }
  if (n == "li") close_item({"li"});
  if (n == "dd" || n == "dt") close_item({"dd", "dt"});
  if ((traits & kClosesParagraph) && !(n == "table" && quirks_)) close_p();
  if (n == "rb" || n == "rtc" || n == "rp" || n == "rt") close_ruby_parts(n == "rp" || n == "rt");
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6' && !stack_.empty() &&
      stack_.back().ns == Ns::Html && has_heading_name(stack_.back().name))
    pop();
  if (n == "option" || n == "optgroup") {
    if (current_is("option")) pop();
  }
  if (n == "a" && newest_entry("a") >= 0) {
    // An active a ends first, as its end tag would; if its entry stays, it leaves the list
    // and the stack.
    adopt(n);
    if (const int64_t entry = newest_entry("a"); entry >= 0) {
      const int32_t open = list_[static_cast<size_t>(entry)].open_at;
      remove_newest_entry(static_cast<size_t>(entry));
      if (open >= 0) remove_at(static_cast<size_t>(open));
    }
  }
  if (n == "nobr") {
    // One in scope ends first, as its end tag would.
    reconstruct();
    if (const int32_t open = innermost(html_handed_, "nobr"); open >= 0 && open >= last(kScope)) {
      adopt(n);
      reconstruct();
    }
  }
  const uint32_t written_traits = written == n ? traits : traits_of(written);
  // The builder re-opens the active formatting elements before every element but blocks,
  // head content, raw text elements, table parts, a table's hidden input and a few of its own.
  const bool table_input = n == "input" && fosters(m) &&
                           attribute(tag, "type") && support::ascii_iequals(attribute(tag, "type")->value, "hidden");
  if (written == "xmp" ||
      (!(written_traits & (kClosesParagraph | kTablePart)) && !table_input &&
       !is_one_of(written, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "title",
                            "template", "html", "body", "head", "frameset", "frame", "textarea", "iframe", "noembed",
                            "rb", "rp", "rt", "rtc", "param", "source", "track"})))
    reconstruct();
  if (traits & kVoidElement) return;
  push_html(written, real);
  if (traits & kFormattingElement) add_formatting(tag, at_);
  if (n == "applet" || n == "marquee" || n == "object" || n == "template") insert_marker();
  text_kind = written_traits & (kRcdataElement | kRawTextElement | kScriptElement | kPlaintextElement);
  if (!scripting_ && n == "noscript") text_kind = 0;  // the table has it as scripting reads it
  if (text_kind) text_name = n;
}

bool TreeModel::has_heading_name(std::string_view n) { return heading(n); }

bool TreeModel::is_one_of(std::string_view n, std::initializer_list<std::string_view> names) {
  return one_of(n, names);
}

void TreeModel::start_foreign(const Tag& tag, Ns ns) {
  const std::string& n = tag.name;
  if (const std::string_view renamed = gumbo_renamed_foreign(n, ns); !renamed.empty()) {
    written = "velto-" + n;
    real = renamed;
  }
  if (tag.self_closing) return;
  const Attribute* encoding = ns == Ns::MathMl ? attribute(tag, "encoding") : nullptr;
  const bool html_integration = is_html_integration_point(ns, n, encoding ? encoding->value : std::string_view());
  const bool text_integration = is_mathml_text_integration_point(ns, n);
  push(written, ns, mode(), html_integration, text_integration, real);
}

int32_t TreeModel::in_table_scope(std::initializer_list<std::string_view> names) const {
  int32_t k = -1;
  for (std::string_view n : names) k = std::max(k, innermost(html_handed_, n));
  return k >= 0 && k >= last(kTableScope) ? k : -1;
}

bool TreeModel::close_in_table_scope(std::initializer_list<std::string_view> names) {
  const int32_t k = in_table_scope(names);
  if (k < 0) return false;
  pop_to(static_cast<size_t>(k));
  return true;
}

// The end tags of tables in the modes of tables: each ends its element where it is in table
// scope, and a table's, a section's or a row's ends the row, cell or caption it stands in first;
// the others are ignored there.
std::string TreeModel::end_table_part(const std::string& name, Mode m) {
  const bool section = name == "tbody" || name == "thead" || name == "tfoot";
  switch (m) {
    case Mode::Table:
      if (name == "table") close_in_table_scope({"table"});
      return name;
    case Mode::TableBody:
      if (section) close_in_table_scope({name});
      if (name == "table" && close_in_table_scope({"tbody", "thead", "tfoot"})) return process_end(name);
      return name;
    case Mode::Row:
      if (name == "tr") close_in_table_scope({"tr"});
      if ((name == "table" || (section && in_table_scope({name}) >= 0)) && close_in_table_scope({"tr"}))
        return process_end(name);
      return name;
    case Mode::Cell:
      if (name == "td" || name == "th") {
        if (close_in_table_scope({name})) clear_to_marker();
        return name;
      }
      if ((name == "table" || name == "tr" || section) && in_table_scope({name}) >= 0 &&
          close_in_table_scope({"td", "th"})) {
        clear_to_marker();
        return process_end(name);
      }
      return name;
    case Mode::Caption:
      if ((name == "caption" || name == "table") && close_in_table_scope({"caption"})) {
        clear_to_marker();
        if (name == "table") return process_end(name);
      }
      return name;
    default:
      return name;
  }
}

bool TreeModel::pop_past(std::string_view n) {
  const int32_t k = innermost(html_handed_, n);
  if (k < 0) return false;
  pop_to(static_cast<size_t>(k));
  return true;
}

// ---------------------------------------------------------------------------------------
// End tags.

std::string TreeModel::process_end(const std::string& name) {
  if (name == "head" || name == "body" || name == "html" || name == "br") past_head_ = true;
  // In foreign content an end tag closes the innermost foreign element of its name, if the
  // foreign elements at the top hold one; else the HTML rules take it. They take it on an empty
  // stack too: the list may hold entries there, which `</br>` re-opens and an end tag removes.
  if (!stack_.empty() && stack_.back().ns != Ns::Html) {
    if (is_breakout_end_tag(name)) {
      // They end the foreign content, as breakout start tags do; the tree builder keeps
      // it open, so it is handed the end tags.
      while (!stack_.empty() && stack_.back().ns != Ns::Html && !integration()) {
        replacement += "</" + stack_.back().name + ">";
        pop();
      }
    } else {
      const int32_t k = innermost(any_own_, name);
      if (k >= 0 && k > last(kHtmlElement)) {
        std::string handed = stack_[static_cast<size_t>(k)].name;
        pop_to(static_cast<size_t>(k));
        return handed;
      }
    }
  }
  const Mode m = mode();
  if (m == Mode::ColumnGroup && name != "template") {
    // An end tag but the group's own and col's ends the column group, and the table's rules
    // take it; with no group open (a template holds the columns) it is ignored.
    if (name == "col" || !current_is("colgroup")) return name;
    pop();
    return name == "colgroup" ? name : process_end(name);
  }
  if (m == Mode::Select || m == Mode::SelectInTable) {
    // A script's text ends at its end tag, and the script with it.
    if (name == "script" && current_is("script")) {
      pop();
      return name;
    }
    if (name == "option" && current_is("option")) pop();
    if (name == "optgroup") {
      if (current_is("option") && stack_.size() > 1 && stack_[stack_.size() - 2].name == "optgroup") pop();
      if (current_is("optgroup")) pop();
    }
    if (name == "select") pop_past("select");
    if (m == Mode::SelectInTable && in_table_scope({name}) >= 0 &&
        (name == "caption" || name == "table" || name == "tbody" || name == "tfoot" || name == "thead" ||
         name == "tr" || name == "td" || name == "th")) {
      // The builder is handed the select's end tag first: the tag that the rules read next
      // may be another's (a foreign element's of the name, as its stand-in), which the select
      // would ignore.
      pop_past("select");
      replacement += "</select>";
      return process_end(name);
    }
    if (name == "template") end_template();
    return name;
  }
  if (name == "template") {
    end_template();
    return name;
  }
  if (name == "html" || name == "body" || name == "head") return name;
  if (name == "br") {
    reconstruct();  // and a br
    return name;
  }
  if (name == "form") {
    const int32_t form = innermost(any_own_, "form");
    if (form >= 0 && stack_[static_cast<size_t>(form)].name == "section")  // a form in a template ends as a block
      return close_to(form >= last(kScope) ? form : -1, name);
    if (open_html("template")) {
      if (current_is("form")) pop();
      return name;
    }
    // The form the builder keeps ends, if it is in scope: the builder closes the elements an
    // end tag implies, and takes the form off its stack. What the form holds stays open inside
    // it in the DOM.
    const bool kept = form_pointer_;
    form_pointer_ = false;
    const bool in_scope = form >= 0 && form >= last(kScope) && stack_[static_cast<size_t>(form)].ns == Ns::Html;
    if (table_part_page()) {
      // A table part's page is read inside a template, where the builder ends the form in
      // scope only if it is current once the elements the end tag implies are closed: else
      // the form stays open, with what follows inside it.
      if (in_scope) {
        pop_implied(false);
        if (current_is("form")) pop();
      }
      return name;
    }
    if (kept && in_scope) {
      pop_implied(false);
      remove_at(static_cast<size_t>(form));
    }
    return name;
  }
  const uint32_t traits = traits_of(name);
  if (traits & kFormattingElement) {
    adopt(name);
    return name;
  }
  if (((traits & kTablePart) || name == "table") && table_like(m)) return end_table_part(name, m);
  if ((traits & kTablePart) || name == "table") {
    // Elsewhere they end the innermost element of the name reached across elements that are
    // not special; a table's end tag ends the table in table scope. They are handed as they are.
    const int32_t k = innermost(any_own_, name);
    if (k >= 0 && stack_[static_cast<size_t>(k)].ns == Ns::Html &&
        k >= last(name == "table" ? kTableScope : kSpecial)) {
      pop_to(static_cast<size_t>(k));
      if (name == "td" || name == "th" || name == "caption") clear_to_marker();
    }
    return name;
  }
  // Blocks, items and headings close what is open inside them, up to where their scope ends.
  const bool block = (traits & kClosesParagraph) || name == "button" || name == "applet" || name == "marquee" ||
                     name == "object";
  if (!block) return end_other(name);
  const Bound scope = name == "li" ? kListScope : name == "p" ? kButtonScope : kScope;
  int32_t k = heading(name) ? last(kHeading) : innermost(any_own_, name);
  if (k >= 0 && (k < last(scope) || stack_[static_cast<size_t>(k)].ns != Ns::Html)) k = -1;
  // `</p>` with no p in scope inserts one, as a p start tag would: with nothing re-opened.
  if (k < 0 && name == "p") return name;
  std::string out = close_to(k, name);
  if (k >= 0 && (name == "applet" || name == "marquee" || name == "object")) clear_to_marker();
  return out;
}

std::string TreeModel::close_to(int32_t k, const std::string& name) {
  if (k < 0) {
    // The standard ignores the tag; where the builder would not (it reads a name it does not
    // know as ending any element it does not know, a stand-in's as ending the elements of its
    // name, and an applet's across more), it is left out.
    drop = name == "form" || builder_pops(name);
    return name;
  }
  // The builder is handed the end tag of the name it was handed, and pops to the innermost
  // element it hands that name (to the innermost element of any name it does not know, for one
  // it does not know): one end tag for each of those at or above `k`. Foreign elements above
  // close first by their own end tags, which the builder would otherwise match by name.
  const Open& target = stack_[static_cast<size_t>(k)];
  const std::string w = heading(name) ? name : target.name;
  if (w != name && stack_.back().ns != Ns::Html)
    for (size_t i = stack_.size(); i-- > 0 && stack_[i].ns != Ns::Html;) repeat_end_tag(replacement, stack_[i].name, 1);
  size_t same = 0;
  if (gumbo_tagn_enum(w.data(), static_cast<unsigned>(w.size())) == GUMBO_TAG_UNKNOWN) {
    for (int32_t i = last(kUnknown); i >= k; i = i > 0 ? stack_[static_cast<size_t>(i) - 1].below[kUnknown] : -1)
      ++same;
  } else {
    const std::vector<uint32_t>& handed = *target.handed;
    for (size_t i = handed.size(); i-- > 0 && handed[i] >= static_cast<uint32_t>(k);) ++same;
  }
  repeat_end_tag(replacement, w, same > 0 ? same - 1 : 0);
  pop_to(static_cast<size_t>(k));
  return w;
}

bool TreeModel::builder_pops(const std::string& name) const {
  if (gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN)
    return last(kUnknown) >= 0 && last(kUnknown) >= last(kBuilderSpecial);
  Bound stop = kBuilderSpecial;
  if (name == "applet" || name == "marquee" || name == "object") {
    stop = kTableScope;
  } else if (name == "li") {
    stop = kListScope;
  } else if (has_trait(name, kClosesParagraph) || name == "button") {
    stop = kScope;
  }
  const int32_t t = innermost(html_handed_, name);
  return t >= 0 && t >= last(stop);
}

std::string TreeModel::end_other(const std::string& n) {
  // The innermost HTML element of this name, across elements that are not special.
  int32_t k = innermost(any_own_, n);
  if (k >= 0 && (k < last(kSpecial) || stack_[static_cast<size_t>(k)].ns != Ns::Html)) k = -1;
  return close_to(k, n);
}

void TreeModel::end_template() {
  if (!open_html("template")) return;
  pop_past("template");
  clear_to_marker();
  // The builder finds the mode again from the elements open, past options and groups: a
  // select is in a table only if a table holds it nearer than any template, whatever held the
  // tag that opened it.
  size_t k = stack_.size();
  while (k > 0 && stack_[k - 1].ns == Ns::Html && one_of(stack_[k - 1].name, {"option", "optgroup"})) --k;
  if (k > 0 && stack_[k - 1].ns == Ns::Html && stack_[k - 1].name == "select") {
    const int32_t table = innermost(html_handed_, "table");
    const Mode m = table >= 0 && table > innermost(html_handed_, "template") ? Mode::SelectInTable : Mode::Select;
    for (size_t i = k - 1; i < stack_.size(); ++i) stack_[i].mode = m;
  }
}

}  // namespace velto::template_formatter::page
