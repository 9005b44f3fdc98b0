#include "template_formatter/tree_model.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace velto::template_formatter::page {

using html::has_trait;
using html::html_element;
using html::HtmlElement;
using namespace html;  // the element traits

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
}

void TreeModel::text(std::string_view t) {
  if (mode() == Mode::ColumnGroup && current_is("colgroup") &&
      !std::all_of(t.begin(), t.end(), [](char c) { return is_space(c); }))
    pop();
}

void TreeModel::start_tag(const Tag& tag) {
  text_kind = 0;
  real = {};
  written = tag.name;
  replacement.clear();
  const std::string& n = tag.name;
  drop = base_ == Mode::Select && (n == "select" || n == "input" || n == "keygen" || n == "textarea") &&
         !open_html("select");
  if (!drop) process_start(tag, 0);
}

std::string TreeModel::end_tag(const std::string& name) {
  std::string out = name;
  drop = (!document_ && (name == "html" || name == "body" || name == "head")) ||
         (base_ != Mode::Body && base_ != Mode::Select && !document_ && name == "template" && !open_html("template")) ||
         (base_ == Mode::Select && name == "select" && !open_html("select"));
  if (drop) return out;
  replacement.clear();
  if (!gumbo_stand_in(name).empty() || name == "form" || gumbo_misread_integration_point(name, Ns::Svg).size() ||
      gumbo_misread_integration_point(name, Ns::MathMl).size()) {
    // The stand-in's end tag where the element it ends is an HTML one.
    for (size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].real == name || (stack_[k].real.empty() && stack_[k].name == name)) {
        if (stack_[k].real == name && (stack_[k].ns == Ns::Html || stack_[k].name.starts_with("velto-")))
          out = stack_[k].name;
        break;
      }
  }
  process_end(out);
  return out;
}

bool TreeModel::open_html(std::string_view n) const {
  for (size_t k = stack_.size(); k-- > 0;)
    if (stack_[k].ns == Ns::Html && stack_[k].name == n) return true;
  return false;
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
  stack_.push_back({std::move(name), real_name, ns, html_integration, text_integration, mode});
}

void TreeModel::pop() {
  if (!stack_.empty()) stack_.pop_back();
}

void TreeModel::pop_to(size_t k) {
  while (stack_.size() > k) stack_.pop_back();
}

void TreeModel::add_formatting(const Tag& tag) {
  std::string attrs = tag.digest;
  for (const Attribute& a : tag.kept) {
    attrs += support::ascii_lowercase(a.name);
    attrs += '\0';
    attrs += a.value;
    attrs += '\0';
  }
  // Three of a kind since the last marker: the earliest one leaves the list.
  size_t same = 0, earliest = list_.size();
  for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
    if (list_[k].name == tag.name && list_[k].attrs == attrs) {
      ++same;
      earliest = k;
    }
  if (same >= 3) list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(earliest));
  list_.push_back({tag.name, std::move(attrs)});
}

void TreeModel::clear_to_marker() {
  while (!list_.empty()) {
    const bool marker = list_.back().name.empty();
    list_.pop_back();
    if (marker) return;
  }
}

void TreeModel::close_p() {
  for (size_t k = stack_.size(); k-- > 0;) {
    const Open& o = stack_[k];
    if (o.ns != Ns::Html) return;
    if (o.name == "p") {
      pop_to(k);
      return;
    }
    if (o.name == "button" || has_trait(o.name, kButtonScopeEnd)) return;
  }
}

void TreeModel::close_ruby_parts(bool keep_rtc) {
  bool ruby = false;
  for (size_t k = stack_.size(); k-- > 0;) {
    const Open& o = stack_[k];
    if (o.ns != Ns::Html || has_trait(o.name, kButtonScopeEnd)) break;
    if (o.name == "ruby") {
      ruby = true;
      break;
    }
  }
  if (!ruby) return;
  static constexpr std::string_view kImplied[] = {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
  while (!stack_.empty() && stack_.back().ns == Ns::Html &&
         std::find(std::begin(kImplied), std::end(kImplied), stack_.back().name) != std::end(kImplied) &&
         !(keep_rtc && stack_.back().name == "rtc"))
    pop();
}

void TreeModel::close_item(std::initializer_list<std::string_view> kinds) {
  for (size_t k = stack_.size(); k-- > 0;) {
    const Open& o = stack_[k];
    if (o.ns != Ns::Html) return;
    if (std::find(kinds.begin(), kinds.end(), o.name) != kinds.end()) {
      pop_to(k);
      return;
    }
    if (has_trait(o.name, kSpecialElement) && o.name != "address" && o.name != "div" && o.name != "p") return;
  }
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
  if (n == "form" && open_html("template")) written = "section";
  real = written != n ? e->name : std::string_view();

  if (m == Mode::Template) {
    // The first start tag in a template sets the mode of its content for good.
    Mode content = Mode::Body;
    if (n == "caption" || n == "colgroup" || n == "tbody" || n == "tfoot" || n == "thead") content = Mode::Table;
    if (n == "col") content = Mode::ColumnGroup;
    if (n == "tr") content = Mode::TableBody;
    if (n == "td" || n == "th") content = Mode::Row;
    for (size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].mode == Mode::Template) {
        stack_[k].mode = content;
      } else {
        break;
      }
    if (stack_.empty()) base_ = content;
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
  if ((traits & kTablePart) || n == "table") {
    Mode as = m;
    if ((m == Mode::Cell || m == Mode::Caption) && n != "table") {
      // The cell or caption closes first; with more open inside it, the model keeps that
      // open and counts the parts as a table would add them.
      if (current_is("td") || current_is("th") || current_is("caption")) {
        pop();
        clear_to_marker();
        process_start(tag, depth + 1);
        return;
      }
      as = Mode::Table;
    } else if (m == Mode::Row && n != "td" && n != "th" && n != "table") {
      if (current_is("tr")) {
        pop();
        process_start(tag, depth + 1);
      }
      return;
    } else if (m == Mode::TableBody && n != "tr" && n != "td" && n != "th" && n != "table") {
      if (current_is("tbody") || current_is("thead") || current_is("tfoot")) {
        pop();
        process_start(tag, depth + 1);
      }
      return;
    }
    if (as == Mode::Table || as == Mode::TableBody || as == Mode::Row) {
      if (n == "table") {
        // The open table closes first; with none open (a fragment of a table), the tag is
        // dropped.
        if (pop_past("table")) process_start(tag, depth + 1);
        return;
      }
      // Implied parents: a row needs a section, a cell a row, a col a colgroup.
      if (as == Mode::Table && (n == "tr" || n == "td" || n == "th")) push_html("tbody");
      if ((as == Mode::Table || as == Mode::TableBody) && (n == "td" || n == "th")) push_html("tr");
      if (as == Mode::Table && n == "col") push_html("colgroup");
      if (n == "col") return;
      push_html(n);
      if (n == "td" || n == "th" || n == "caption") insert_marker();
      return;
    }
    if (n != "table") return;  // table parts outside a table are dropped
  }

  // HTML content in the body, and what a table foster-parents.
  if (n == "html" || n == "body" || n == "head") {
    // A fragment's context holds them already; a document opens each once.
    if (!document_) return;
    for (const Open& o : stack_)
      if (o.name == n) return;
    push_html(n);
    return;
  }
  if (n == "svg" || n == "math") {
    if (!tag.self_closing)
      push(n, n == "svg" ? Ns::Svg : Ns::MathMl, mode());
    return;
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
  if (n == "a") remove_active("a");
  if (traits & kVoidElement) return;
  push_html(written, real);
  if (traits & kFormattingElement) add_formatting(tag);
  if (n == "applet" || n == "marquee" || n == "object" || n == "template") insert_marker();
  const HtmlElement* w = html_element(written);
  const uint32_t written_traits = w ? w->traits : 0;
  text_kind = written_traits & (kRcdataElement | kRawTextElement | kScriptElement | kPlaintextElement);
  if (!scripting_ && n == "noscript") text_kind = 0;  // the table has it as scripting reads it
  if (text_kind) text_name = n;
}

bool TreeModel::has_heading_name(std::string_view n) {
  return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

bool TreeModel::is_one_of(std::string_view n, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

void TreeModel::start_foreign(const Tag& tag, Ns ns) {
  const std::string& n = tag.name;
  if (const std::string_view misread = gumbo_misread_integration_point(n, ns); !misread.empty()) {
    written = "velto-" + n;
    real = misread;
  }
  if (tag.self_closing) return;
  const Attribute* encoding = ns == Ns::MathMl ? attribute(tag, "encoding") : nullptr;
  const bool html_integration = is_html_integration_point(ns, n, encoding ? encoding->value : std::string_view());
  const bool text_integration = is_mathml_text_integration_point(ns, n);
  push(written, ns, mode(), html_integration, text_integration, real);
}

void TreeModel::remove_active(std::string_view n) {
  for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
    if (list_[k].name == n) {
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
}

bool TreeModel::pop_past(std::string_view n) {
  for (size_t k = stack_.size(); k-- > 0;)
    if (stack_[k].ns == Ns::Html && stack_[k].name == n) {
      pop_to(k);
      return true;
    }
  return false;
}

void TreeModel::process_end(const std::string& n) {
  if (stack_.empty()) return;
  // In foreign content an end tag closes the innermost foreign element of its name, if the
  // foreign elements at the top hold one.
  if (stack_.back().ns != Ns::Html) {
    if (is_breakout_end_tag(n)) {
      // They end the foreign content, as breakout start tags do; the tree builder keeps
      // it open, so it is handed the end tags.
      while (!stack_.empty() && stack_.back().ns != Ns::Html && !integration()) {
        replacement += "</" + stack_.back().name + ">";
        pop();
      }
      if (stack_.empty()) return;
    } else {
      for (size_t k = stack_.size(); k-- > 0 && stack_[k].ns != Ns::Html;)
        if (support::ascii_iequals(stack_[k].name, n)) {
          pop_to(k);
          return;
        }
      return;  // the HTML rules then pop nothing the model holds
    }
  }
  const Mode m = mode();
  if (m == Mode::Select || m == Mode::SelectInTable) {
    if (n == "option" && current_is("option")) pop();
    if (n == "optgroup") {
      if (current_is("option") && stack_.size() > 1 && stack_[stack_.size() - 2].name == "optgroup") pop();
      if (current_is("optgroup")) pop();
    }
    if (n == "select") pop_past("select");
    if (m == Mode::SelectInTable && open_html(n) &&
        (n == "caption" || n == "table" || n == "tbody" || n == "tfoot" || n == "thead" || n == "tr" ||
         n == "td" || n == "th")) {
      pop_past("select");
      process_end(n);
    }
    if (n == "template") end_template();
    return;
  }
  if (n == "template") {
    end_template();
    return;
  }
  if (n == "html" || n == "body" || n == "head" || n == "br") return;
  if (n == "form") {
    // The builder takes the form off its stack and leaves open what it holds, which stays
    // inside the form in the DOM: the model keeps the form unless it is the current node.
    if (current_is("form")) pop();
    return;
  }
  const HtmlElement* e = html_element(n);
  const uint32_t traits = e ? e->traits : 0;
  if (traits & kFormattingElement) {
    end_formatting(n);
    return;
  }
  // Blocks, items and headings close what is open inside them, up to a scope boundary;
  // other end tags close the element they name only across elements that are not special.
  const bool in_scope = (traits & kClosesParagraph) || n == "button" || n == "applet" || n == "marquee" ||
                        n == "object";
  for (size_t k = stack_.size(); k-- > 0;) {
    const Open& o = stack_[k];
    if (o.ns != Ns::Html) return;
    if (o.name == n || (has_heading_name(n) && has_heading_name(o.name))) {
      const bool marker = n == "td" || n == "th" || n == "caption" || n == "applet" || n == "marquee" ||
                          n == "object" || n == "template";
      pop_to(k);
      if (marker) clear_to_marker();
      return;
    }
    if (in_scope ? has_trait(o.name, kButtonScopeEnd) || o.name == "button" || o.name == "ol" || o.name == "ul" ||
                       o.name == "select"
                 : has_trait(o.name, kSpecialElement))
      return;
  }
}

void TreeModel::end_template() {
  if (!open_html("template")) return;
  pop_past("template");
  clear_to_marker();
}

void TreeModel::end_formatting(const std::string& n) {
  size_t entry = list_.size();
  for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
    if (list_[k].name == n) {
      entry = k;
      break;
    }
  if (entry == list_.size()) {
    // Not active: the rule of other end tags.
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns != Ns::Html) return;
      if (o.name == n) {
        pop_to(k);
        return;
      }
      if (has_trait(o.name, kSpecialElement)) return;
    }
    return;
  }
  for (size_t k = stack_.size(); k-- > 0;) {
    const Open& o = stack_[k];
    if (o.ns == Ns::Html && o.name == n) {
      pop_to(k);
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
      return;
    }
    if (o.ns != Ns::Html || has_trait(o.name, kSpecialElement) || has_trait(o.name, kButtonScopeEnd)) return;
  }
  // Active but no longer open: the entry goes.
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
}

}  // namespace velto::template_formatter::page
