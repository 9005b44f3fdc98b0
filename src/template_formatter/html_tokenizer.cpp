#include "template_formatter/html_tokenizer.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "html/elements.hpp"
#include "html/tokenizer.hpp"
#include "support/ascii.hpp"

namespace velto::template_formatter::page {

namespace {

// FNV-1a over the attributes by name, the first of each name kept, as the tokenizer keeps it.
std::string attribute_digest(std::vector<std::pair<std::string, std::string_view>>& all) {
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
  };
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && all[i].first == all[i - 1].first) continue;
    mix(all[i].first);
    mix(all[i].second);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = kHex[h & 0xF];
  return out;
}

bool names(std::string_view written, std::string_view lower) { return support::ascii_iequals(written, lower); }

// Whether tree construction reads this attribute of the tag.
bool read_by_tree_builder(std::string_view tag, std::string_view attr) {
  if (tag == "input") return names(attr, "type");
  if (tag == "font") return html::is_breakout_font_attribute(attr);
  if (tag == "annotation-xml") return names(attr, "encoding");
  return false;
}

}  // namespace

// Reads the tag that starts at `html[i]` (`<` followed by a letter, or `</` and a letter) as
// the tokenizer's tag states do (html::scan_start_tag, which html_transform reads tags with);
// returns the position after it (the end of `html` when it does not end: the tokenizer then
// emits nothing).
size_t read_tag(std::string_view html, size_t i, Tag& tag, bool& complete) {
  complete = false;
  tag.end = html[i + 1] == '/';
  tag.kept.clear();
  tag.digest.clear();
  const html::StartTagScan scan = html::scan_start_tag(html, static_cast<uint32_t>(i + (tag.end ? 1 : 0)), tag.spans);
  tag.name = support::ascii_lowercase(html.substr(i + (tag.end ? 2 : 1), scan.name_end - i - (tag.end ? 2 : 1)));
  tag.self_closing = scan.self_closing;
  if (!scan.closed) return html.size();
  const bool formatting = !tag.end && html::has_trait(tag.name, html::kFormattingElement);
  std::vector<std::pair<std::string, std::string_view>> all;
  for (const html::AttributeSpan& a : tag.spans) {
    const std::string_view name = html.substr(a.name_begin, a.name_end - a.name_begin);
    const std::string_view value =
        a.has_value ? html.substr(a.value_begin, a.value_end - a.value_begin) : std::string_view();
    if (!tag.end && read_by_tree_builder(tag.name, name)) tag.kept.push_back({name, value});
    if (formatting) all.emplace_back(support::ascii_lowercase(name), value);
  }
  if (formatting && !all.empty()) tag.digest = attribute_digest(all);
  complete = true;
  return scan.end;
}

const Attribute* attribute(const Tag& tag, std::string_view name) {
  for (const Attribute& a : tag.kept)
    if (names(a.name, name)) return &a;
  return nullptr;
}

// The end of raw text or RCDATA: `</name` followed by a space, `/` or `>`.
bool ends_raw_text(std::string_view html, size_t i, std::string_view name) {
  return html.substr(i, 2) == "</" && html::tag_name_at(html, i + 2, name, false);
}

// The end of script data from `i`, as the tokenizer's escaped and double-escaped states read
// it: the position of the `</script` that ends it, or the end of `html`.
size_t script_data_end(std::string_view html, size_t i) {
  return html::find_script_end(html, static_cast<uint32_t>(i), false);
}

namespace {

// ---------------------------------------------------------------------------------------
// The document's mode. The tree builder decides it from exact public identifiers only; it is
// decided here as the standard does, and the builder handed a doctype of that mode.

constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

}  // namespace

// Whether the doctype `<!DOCTYPE …>` (its bytes after `<!DOCTYPE`, up to and without the `>`,
// `closed` when the `>` was there) puts the document in quirks mode, as the tokenizer's
// doctype states and the initial insertion mode decide.
bool doctype_is_quirks(std::string_view d, bool closed) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < d.size() && is_space(d[i])) ++i;
  };
  skip_space();
  if (i == d.size()) return true;  // no name
  const size_t name_start = i;
  while (i < d.size() && !is_space(d[i])) ++i;
  const std::string name = support::ascii_lowercase(d.substr(name_start, i - name_start));
  std::optional<std::string> public_id, system_id;
  bool force = !closed;
  // A quoted identifier after a keyword; false when none stands there (a bogus doctype).
  auto quoted = [&](std::optional<std::string>& id) {
    skip_space();
    if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return false;
    const char q = d[i++];
    const size_t end = d.find(q, i);
    if (end == std::string_view::npos) {  // ended by `>`: the id so far, and quirks
      id = support::ascii_lowercase(d.substr(i));
      force = true;
      i = d.size();
      return true;
    }
    id = support::ascii_lowercase(d.substr(i, end - i));
    i = end + 1;
    return true;
  };
  skip_space();
  if (i < d.size()) {
    const std::string keyword = support::ascii_lowercase(d.substr(i, 6));
    i += std::min<size_t>(6, d.size() - i);
    if (keyword == "public") {
      if (!quoted(public_id)) force = true;
      else if (!force) {
        skip_space();
        if (i < d.size() && !quoted(system_id)) force = true;
      }
    } else if (keyword == "system") {
      if (!quoted(system_id)) force = true;
    } else {
      force = true;
    }
  }
  if (force || name != "html") return true;
  if (public_id) {
    const std::string& p = *public_id;
    if (p == "-//w3o//dtd w3 html strict 3.0//en//" || p == "-/w3c/dtd html 4.0 transitional/en" || p == "html")
      return true;
    for (std::string_view prefix : kQuirksPublicPrefixes)
      if (std::string_view(p).starts_with(prefix)) return true;
    if (!system_id && (std::string_view(p).starts_with("-//w3c//dtd html 4.01 frameset//") ||
                       std::string_view(p).starts_with("-//w3c//dtd html 4.01 transitional//")))
      return true;
  }
  return system_id && *system_id == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";
}

}  // namespace velto::template_formatter::page
