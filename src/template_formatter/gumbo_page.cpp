#include "template_formatter/gumbo_page.hpp"

#include <algorithm>

#include "support/ascii.hpp"
#include "template_formatter/html_tokenizer.hpp"
#include "template_formatter/text.hpp"
#include "template_formatter/tree_model.hpp"

namespace velto::template_formatter {

namespace {

using page::Attribute;
using page::is_space;
using page::Tag;
using page::doctype_is_quirks;
using page::ends_raw_text;
using page::read_tag;
using page::script_data_end;
using support::is_ascii_letter;

// Text with each `<` as a character reference. A `>` of text needs none: it ends nothing in
// the states text is read in, once no `<` can open a tag.
void append_escaped(std::string& out, std::string_view text) {
  for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<')) {
    out.append(text.substr(0, lt));
    out += "&lt;";
    text.remove_prefix(lt + 1);
  }
  out.append(text);
}

// The same, with each run of blanks written as its first blank when `collapse` is set (tree
// construction treats every blank alike, and the DOMs are compared with runs of blanks as
// one, but where text renders as written): `shortened` receives where each shortened run
// stands in `out`.
void append_text(std::string& out, std::string_view text, bool collapse, std::vector<uint32_t>& shortened) {
  if (!collapse) return append_escaped(out, text);
  size_t i = 0;
  while (i < text.size()) {
    size_t k = i;
    while (k < text.size() && text[k] != '<' && !is_html_space(text[k])) ++k;
    out.append(text.substr(i, k - i));
    if (k == text.size()) break;
    if (text[k] == '<') {
      out += "&lt;";
      i = k + 1;
      continue;
    }
    size_t end = k + 1;
    while (end < text.size() && is_html_space(text[end])) ++end;
    if (end > k + 1) shortened.push_back(static_cast<uint32_t>(out.size()));
    out += text[k];
    i = end;
  }
}

// As append_escaped, with white space as marks (marked_space_at).
void append_marked(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f') {
      out += "\xEE\x80";
      out += static_cast<char>(0x80 | c);
    } else {
      append_escaped(out, text.substr(i, 1));
    }
  }
}

void write_attribute(std::string& out, const Attribute& a) {
  out += ' ';
  out += support::ascii_lowercase(a.name);
  out += "=\"";
  for (char c : a.value) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  out += '"';
}


// A fragment is parsed as a document whose body holds its context element: the tree builder
// breaks out of SVG and MathML content in documents only. Tables and their parts are the
// content of a template element, where a first table part of the prefix's own sets the
// insertion mode as the context element would (a template's first start tag sets it for
// good, and the page's may be a slot's or a fill's); the page's tags that would close the
// context are left out, as a fragment's parser ignores them.
std::string_view context_prefix(PageContext context) {
  switch (context) {
    case PageContext::Body: return "<!DOCTYPE html><body>";
    case PageContext::Table: return "<!DOCTYPE html><template><tbody></tbody>";
    case PageContext::TableBody: return "<!DOCTYPE html><template><tr></tr>";
    case PageContext::Row: return "<!DOCTYPE html><template><td></td>";
    case PageContext::ColumnGroup: return "<!DOCTYPE html><template><col>";
    case PageContext::Select: return "<!DOCTYPE html><body><select>";
    case PageContext::Document: break;
  }
  return {};
}

}  // namespace

std::string_view gumbo_stand_in(std::string_view name, bool scripting) {
  if (!scripting && support::ascii_iequals(name, "noscript")) return {};
  struct StandIn {
    std::string_view name, stand_in;
  };
  static constexpr StandIn kStandIns[] = {
      {"dialog", "main"},       {"isindex", "velto-isindex"}, {"main", "section"},
      {"menuitem", "velto-menuitem"}, {"noscript", "noframes"},     {"search", "section"},
  };
  for (const StandIn& s : kStandIns)
    if (support::ascii_iequals(name, s.name)) return s.stand_in;
  return {};
}

std::string_view gumbo_renamed_foreign(std::string_view n, html::Namespace ns) {
  static constexpr std::string_view kMathMl[] = {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"};
  static constexpr std::string_view kSvg[] = {"foreignobject", "desc", "title"};
  // Where the builder resets the insertion mode it matches these by name, in any namespace
  // (body, head and table break out of foreign content).
  static constexpr std::string_view kModeNames[] = {"caption", "colgroup", "frameset", "html",  "select", "tbody",
                                                    "td",      "template", "tfoot",    "th",    "thead",  "tr"};
  if (ns == html::Namespace::Html) return {};
  for (std::string_view m : kModeNames)
    if (m == n) return m;
  if (ns == html::Namespace::Svg)
    for (std::string_view m : kMathMl)
      if (m == n) return m;
  if (ns == html::Namespace::MathMl)
    for (std::string_view m : kSvg)
      if (m == n) return m;
  return {};
}

PageReading read_page(std::string_view page, PageContext context, size_t limit, bool scripting,
                      const std::vector<uint32_t>& marks, bool collapse_blanks) {
  PageReading out;
  out.html.reserve(page.size() + page.size() / 8 + 32);
  out.html = context_prefix(context);
  out.prefix_size = static_cast<uint32_t>(out.html.size());
  out.marks.reserve(marks.size());
  page::TreeModel model(context, limit, scripting);
  // Runs of blanks are shortened but inside the elements whose text renders as written: their
  // raw text, and the content of a pre or a listing while one may be open (where one the
  // reader takes for closed holds a shortened run, read_dom reads the page again unshortened).
  size_t exact_open = 0;
  // Copies the text `page[from, to)`, escaped (its white space as marks where `marked`), and
  // finds the marks in it (those before it were not copied as text).
  auto copy = [&](size_t from, size_t to, bool exact, bool marked = false) {
    const bool collapse = collapse_blanks && !exact && exact_open == 0;
    auto append = [&](std::string_view text) {
      if (marked) return append_marked(out.html, text);
      append_text(out.html, text, collapse, out.shortened);
    };
    out.text_runs.emplace_back(static_cast<uint32_t>(out.html.size()), static_cast<uint32_t>(from));
    for (size_t k = out.marks.size(); k < marks.size() && marks[k] < to; k = out.marks.size()) {
      if (marks[k] < from) {
        out.marks.push_back(kNotText);
        continue;
      }
      append(page.substr(from, marks[k] - from));
      from = marks[k];
      out.marks.push_back(static_cast<uint32_t>(out.html.size()));
    }
    append(page.substr(from, to - from));
  };
  auto copy_text = [&](size_t from, size_t to) {
    if (to <= from) return;
    const bool marked = model.foster_text();
    model.text(page.substr(from, to - from), marked);
    out.most_counted = std::max(out.most_counted, model.count());
    // A `<` of text, escaped: what the reader leaves out or writes otherwise after it must not
    // make it a tag.
    copy(from, to, false, marked);
  };
  auto copy_raw = [&](size_t from, size_t to) {
    if (to <= from) return;
    copy(from, to, html::has_trait(model.text_name, html::kExactText));
  };
  Tag tag;
  size_t i = 0;
  size_t text_from = 0;
  bool seen_doctype = false;
  while (i < page.size()) {
    const size_t lt = page.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = page.substr(i);
    const bool end_tag = rest.size() > 2 && rest[1] == '/' && is_ascii_letter(rest[2]);
    if (rest.size() > 1 && (is_ascii_letter(rest[1]) || end_tag)) {
      bool complete = false;
      const size_t after = read_tag(page, i, tag, complete);
      copy_text(text_from, i);
      text_from = i = after;
      if (!complete) break;  // a tag cut off by the end of the page is dropped
      if (tag.end) {
        const std::string name = model.end_tag(tag.name);
        // `</p>` with no p open, and `</br>`, insert an element.
        if (name == "p" || name == "br") out.most_counted = std::max(out.most_counted, model.count() + 1);
        if (model.drop) continue;
        out.html += model.replacement;
        // The builder inserts the text that ends a form after it has taken the form off its
        // stack (`<form>x</form>` puts the `x` after the form, where a following blank then
        // joins it); an empty comment ends that text inside the form, and comments are not
        // compared.
        if (name == "form") out.html += "<!---->";
        if ((name == "pre" || name == "listing") && exact_open > 0) --exact_open;
        out.html += "</";
        out.html += name;
        out.html += '>';
        continue;
      }
      // A start tag inserts an element over what is open, void ones and implied parents
      // included.
      out.most_counted = std::max(out.most_counted, model.count() + 1);
      model.start_tag(tag, static_cast<uint32_t>(lt));
      out.most_counted = std::max(out.most_counted, model.count() + 1);
      out.growth_at = model.growth_at();
      if (model.over()) {
        out.too_deep = true;
        out.marks.resize(marks.size(), kNotText);
        out.too_deep_at = static_cast<uint32_t>(lt);
        return out;
      }
      if (model.drop) {
        out.html += model.replacement;
        continue;
      }
      out.start_tags.emplace_back(static_cast<uint32_t>(lt), static_cast<uint32_t>(out.html.size()));
      if (html::has_trait(model.written, html::kExactText)) {
        out.exact_text = true;
        if (model.written == "pre" || model.written == "listing") ++exact_open;
      }
      if (!model.real.empty())
        out.stand_ins.emplace_back(static_cast<uint32_t>(out.html.size()), model.real);
      if (model.real == "noscript") out.noscript = true;
      out.html += '<';
      out.html += model.written;
      if (model.hidden) out.html += " type=hidden";
      for (const Attribute& a : tag.kept) write_attribute(out.html, a);
      if (!tag.digest.empty()) write_attribute(out.html, {"v", tag.digest});
      if (tag.self_closing) out.html += '/';
      out.html += '>';
      if (model.text_kind) {
        // Raw text, read up to the element's end tag; written with its markup escaped, so
        // that the tree builder sees no tag the model has not seen.
        size_t end = page.size();
        if (model.text_kind & html::kScriptElement) {
          end = script_data_end(page, i);
        } else if (!(model.text_kind & html::kPlaintextElement)) {
          for (size_t k = page.find("</", i); k != std::string_view::npos; k = page.find("</", k + 2))
            if (ends_raw_text(page, k, model.text_name)) {
              end = k;
              break;
            }
        }
        copy_raw(i, end);
        text_from = i = end;
      }
      continue;
    }
    if (rest.starts_with("<!--")) {
      // A comment: `<!-->` and `<!--->` end at once; else the first `-->` or `--!>`.
      copy_text(text_from, i);
      size_t k = i + 4;
      if (k < page.size() && page[k] == '>') {
        k += 1;
      } else if (page.substr(k, 2) == "->") {
        k += 2;
      } else {
        size_t end = page.size();
        for (size_t d = page.find("--", k); d != std::string_view::npos; d = page.find("--", d + 1)) {
          if (d + 2 < page.size() && page[d + 2] == '>') {
            end = d + 3;
            break;
          }
          if (page.substr(d + 2, 2) == "!>") {
            end = d + 4;
            break;
          }
        }
        k = end;
      }
      out.html += "<!---->";
      text_from = i = k;
      continue;
    }
    if (rest.size() >= 9 && support::ascii_iequals(rest.substr(0, 9), "<!doctype")) {
      copy_text(text_from, i);
      const size_t close = page.find('>', i);
      const size_t k = close == std::string_view::npos ? page.size() : close + 1;
      // Only the document's first doctype counts; the builder is handed one of its mode.
      if (context == PageContext::Document && !seen_doctype) {
        const size_t body_end = close == std::string_view::npos ? page.size() : close;
        const bool quirks = doctype_is_quirks(page.substr(i + 9, body_end - (i + 9)), close != std::string_view::npos);
        model.set_quirks(quirks);
        out.html += quirks ? "<!DOCTYPE html PUBLIC \"HTML\">" : "<!DOCTYPE html>";
      }
      seen_doctype = true;
      text_from = i = k;
      continue;
    }
    if (rest.starts_with("<![CDATA[") && model.in_foreign()) {
      copy_text(text_from, i);
      const size_t close = page.find("]]>", i + 9);
      const size_t k = close == std::string_view::npos ? page.size() : close + 3;
      out.html += "<![CDATA[";
      append_escaped(out.html, page.substr(i + 9, (close == std::string_view::npos ? page.size() : close) - (i + 9)));
      out.html += "]]>";
      text_from = i = k;
      continue;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?' || rest[1] == '/')) {
      // `</>` is nothing; `<!…>`, `<?…>` and `</` before another character, bogus comments.
      copy_text(text_from, i);
      size_t k;
      if (rest.starts_with("</>")) {
        k = i + 3;
      } else {
        const size_t close = page.find('>', i + 2);
        k = close == std::string_view::npos ? page.size() : close + 1;
        out.html += "<!---->";
      }
      text_from = i = k;
      continue;
    }
    ++i;  // a `<` of text
  }
  copy_text(text_from, page.size());
  out.marks.resize(marks.size(), kNotText);
  return out;
}

}  // namespace velto::template_formatter