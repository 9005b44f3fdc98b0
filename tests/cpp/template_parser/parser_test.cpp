// The parser through its entry: positions, nesting, analysis of expressions and loop
// clauses, attributes and failures.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <tuple>

#include "template_parser/lang/backend.hpp"
#include "template_parser/parser/attributes.hpp"
#include "template_parser/parser/context.hpp"
#include "template_parser/parser/fragments.hpp"
#include "template_parser/parser/line_cursor.hpp"
#include "template_parser/parser/parse.hpp"
#include "template_parser/parser/tree_access.hpp"
#include "template_parser/builder_harness.hpp"
#include "concat.hpp"

namespace {

namespace tp = velto::template_parser;
using tp::parser::parse_template_source;
using Language = tp::lang::TemplateLanguage;
using tp::parser::TemplateParseError;

using Tok = std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t>;
// Flattens a token into its text, start and end byte offsets, and 1-based line and column, so
// whole lists compare with one EXPECT_EQ and print readably when they differ.
Tok tok(const tp::ast::Token& t) {
  return {std::string(t.content), t.start_index(), t.end_index(), t.line_col().first, t.line_col().second};
}
std::vector<Tok> toks(const std::vector<tp::ast::Token>& ts) {
  std::vector<Tok> out;
  for (const auto& t : ts) out.push_back(tok(t));
  return out;
}

// Parses with the given language, or none at all; on failure it records a non-fatal failure with
// the rendered error and returns an empty template, so the test goes on and fails only on its own
// expectations.
tp::ast::Template parse_ok(const std::string& src, std::optional<Language> lang = std::nullopt) {
  auto r = parse_template_source(src, lang, nullptr);
  if (!r) {
    ADD_FAILURE() << src << " -> " << tp::parser::display_parse_error(r.error());
    return {};
  }
  return std::move(*r);
}

// What a failed parse left behind: the bare message for comparing, and the full diagnostic for
// codes and spans.
struct Failure {
  std::string message;  // the text after " = "
  tp::parser::ParseDiagnostic diagnostic;
};

// The mirror of parse_ok: a parse that succeeds is recorded as a failure and gives an empty
// Failure, so later checks see empty values instead of crashing.
Failure parse_fail(const std::string& src, std::optional<Language> lang = std::nullopt) {
  auto r = parse_template_source(src, lang, nullptr);
  if (r) {
    ADD_FAILURE() << src << " parsed";
    return {};
  }
  Failure f;
  f.diagnostic = tp::parser::parse_error_to_diagnostic(r.error());
  const std::string& m = f.diagnostic.message;
  // Syntax errors are rendered with their source excerpt and end in a "  = message" line (see
  // PositionAndSpanRendering), so the last " = " marks where the bare message starts; other kinds
  // carry only the "Parse error: " prefix, which is cut instead.
  const size_t eq = m.rfind(" = ");
  f.message = r.error().kind == TemplateParseError::Kind::Syntax && eq != std::string::npos
                  ? m.substr(eq + 3)
                  : m.substr(std::string("Parse error: ").size());
  return f;
}

// at() throws on an index past the end, and the element is dereferenced as a node, so callers must
// pass the index of a node.
const tp::ast::Node& node_at(const tp::ast::Template& t, size_t i) {
  return *tp::ast::node_if(t.elements.at(i));
}

TEST(Parser, EmptyTemplate) {
  // Each backend and the unspecified language must give a template whose lists are all empty.
  for (std::optional<Language> lang : {std::optional(Language::Python), std::optional(Language::Php),
                                       std::optional(Language::JavaScript), std::optional(Language::Go),
                                       std::optional(Language::Rust), std::optional<Language>()}) {
    auto t = parse_ok("", lang);
    EXPECT_TRUE(t.elements.empty() && t.comments.empty() && t.used_variables.empty() &&
                t.slots.empty());
  }
}

TEST(Parser, ExpressionVariablesAndPositions) {
  auto t = parse_ok("\n\n      {{ a +\n  b }}");
  EXPECT_EQ(toks(t.used_variables),
            (std::vector<Tok>{{"a", 11, 12, 3, 10}, {"b", 17, 18, 4, 3}}));
  auto u = parse_ok("a\r\n{{ b }}\xC3\xA9{{ c }}");
  EXPECT_EQ(toks(u.used_variables),
            (std::vector<Tok>{{"b", 6, 7, 2, 4}, {"c", 15, 16, 2, 12}}));
}

TEST(Parser, LoopClauses) {
  // The prefix <y-for each=" is 13 bytes, so the bound "item" spans 13..17 at column 14.
  auto t = parse_ok("<y-for each=\"item in items\">{{ item }}{{ y }}</y-for>");
  const auto& n = node_at(t, 0);
  EXPECT_EQ(toks(tp::parser::node_introduced_variables(n)),
            (std::vector<Tok>{{"item", 13, 17, 1, 14}}));
  // "item" is bound by the loop, so only "y" from the body and "items" from the clause remain; the
  // body's use comes before the clause's, as in used_lists below.
  EXPECT_EQ(toks(t.used_variables),
            (std::vector<Tok>{{"y", 41, 42, 1, 42}, {"items", 21, 26, 1, 22}}));
}

TEST(Parser, LoopClauseCompareNfkcForms) {
  // The condition reads the loop variable under another spelling of the same name.
  auto t = parse_ok("<y-for each=\"\xEF\xAC\x81 in xs if fi\">{{ fi }}</y-for>");
  // The condition's "fi" reads the loop variable, so only "xs" is used; the three-byte name before
  // it makes byte 20 column 19.
  EXPECT_EQ(toks(t.used_variables), (std::vector<Tok>{{"xs", 20, 22, 1, 19}}));
}

// Renders contents as "[a,b]", with no spaces, so expected strings stay short.
std::string names(const std::vector<tp::ast::Token>& ts) {
  std::string out = "[";
  for (const auto& t : ts) out.append(out.size() > 1 ? "," : "").append(t.content);
  return out + "]";
}

// Every list in document order: a node's body's, then the node's after its tag name, then the
// template's own.
std::string used_lists(const tp::ast::Template& t) {
  // Builds "(body) tag[node list] " per node, recursing into bodies, and ends with the template's
  // own list, so one string shows every level's list and its order.
  std::string out;
  for (const auto& e : t.elements) {
    const tp::ast::Node* n = tp::ast::node_if(e);
    if (!n) continue;
    // Only nodes that own a body get the parenthesised part; "<br>" shows just its tag and list.
    if (const tp::ast::Template* body = tp::parser::node_body(*n)) {
      out += velto::testing::concat("(", used_lists(*body), ") ");
    }
    out += std::string(tp::parser::node_start_tag(*n).name.content) +
           names(tp::parser::node_used_variables(*n)) + " ";
  }
  return out + names(t.used_variables);
}

TEST(Parser, UsedVariablesOfEveryNodeAndBody) {
  // Each pair is a source and the used_lists string expected for it.
  const std::pair<std::string, std::string> cases[] = {
      {"{{ x }}{{ x }}", "[x,x]"},  // duplicates stay, in order
      {"<p y-title=\"a\">{{ b }}</p>", "([b]) p[b,a] [b,a]"},  // body first, then attributes
      {"<br y-title=\"a\">", "br[a] [a]"},
      {"<y-Badge y-label=\"u.role\"/>{{ v }}", "y-Badge[u] [u,v]"},
      {"<title>{{ t }}</title>", "([t]) title[t] [t]"},
      {"<p></p>", "([]) p[] []"},
      // Bound names leave the loop node's list, the body keeps them.
      {"<y-for each=\"x in xs\">{{ x }}{{ y }}</y-for>", "([x,y]) y-for[y,xs] [y,xs]"},
      {"<y-for each=\"a in as_\"><y-for each=\"b in a.bs\">{{ a }}{{ b }}{{ c }}</y-for>"
       "</y-for>",
       "(([a,b,c]) y-for[a,c,a] [a,c,a]) y-for[c,as_] [c,as_]"},
      // A looping element binds for its other attributes too, not for its control flow.
      {"<li y-for=\"i in xs\" y-title=\"i + z\">{{ i }}</li>", "([i]) li[xs,z] [xs,z]"},
      {"<li y-for=\"i in xs\" y-if=\"k\">{{ w }}</li>", "([w]) li[w,xs,k] [w,xs,k]"},
      // Names compare in NFKC form whichever side is not ASCII.
      {"<y-for each=\"\xEF\xAC\x81 in xs\">{{ fi }}{{ \xEF\xAC\x81 }}{{ f }}</y-for>",
       "([fi,\xEF\xAC\x81,f]) y-for[f,xs] [f,xs]"},
      {"<y-for each=\"fi in xs\">{{ \xEF\xAC\x81 }}{{ \xC3\xA9 }}</y-for>",
       "([\xEF\xAC\x81,\xC3\xA9]) y-for[\xC3\xA9,xs] [\xC3\xA9,xs]"},
      {"<y-for each=\"b, a, c in xs\">{{ a }}{{ b }}{{ c }}{{ d }}</y-for>",
       "([a,b,c,d]) y-for[d,xs] [d,xs]"},
  };
  // The source is streamed on failure so the failing case is named.
  for (const auto& [src, expected] : cases) {
    EXPECT_EQ(used_lists(parse_ok(src)), expected) << src;
  }
}

// The paths of the lists of `t` (at any depth) that hold spare room: the parser makes each
// list once, at its final size, so a list that grew as it was built shows here.
template <class List>
void check_exact(const List& list, const std::string& path, std::vector<std::string>& loose) {
  // A list whose capacity exceeds its size grew while it was built; the entry records "path
  // size/capacity" so the offending list can be found.
  if (list.capacity() != list.size()) {
    loose.push_back(path + " " + std::to_string(list.size()) + "/" +
                    std::to_string(list.capacity()));
  }
}

// Walks every list the test knows of, at each depth, extending the path with "[i]", "@key" and the
// list name so each reported entry points at one list.
void loose_lists(const tp::ast::Template& t, const std::string& path,
                 std::vector<std::string>& loose) {
  check_exact(t.elements, path + ".elements", loose);
  check_exact(t.comments, path + ".comments", loose);
  check_exact(t.used_variables, path + ".used_variables", loose);
  check_exact(t.slots, path + ".slots", loose);
  for (size_t i = 0; i < t.elements.size(); ++i) {
    const std::string at = path + "[" + std::to_string(i) + "]";
    // An expression element carries its own variable and comment lists besides the template's.
    if (const tp::ast::Expr* x = tp::ast::expr_if(t.elements[i])) {
      check_exact(x->used_variables, at + ".used_variables", loose);
      check_exact(x->comments, at + ".comments", loose);
    }
    const tp::ast::Node* n = tp::ast::node_if(t.elements[i]);
    if (!n) continue;
    const tp::ast::HtmlStartTag& tag = tp::parser::node_start_tag(*n);
    check_exact(tag.attrs, at + ".attrs", loose);
    check_exact(tag.comments, at + ".start_tag.comments", loose);
    for (const tp::ast::HtmlAttr& a : tag.attrs) {
      const std::string attr = at + "@" + std::string(a.key.content);
      check_exact(a.comments, attr + ".comments", loose);
      check_exact(a.used_variables, attr + ".used_variables", loose);
      // Only a fill's data attribute with a pattern has fields to check.
      if (a.fill_data_pattern) check_exact(a.fill_data_pattern->fields, attr + ".fields", loose);
    }
    // A self-closing or void node has no end tag, so its comments are skipped.
    if (const tp::ast::HtmlEndTag* end = tp::parser::node_end_tag(*n))
      check_exact(end->comments, at + ".end_tag.comments", loose);
    check_exact(tp::parser::node_used_variables(*n), at + ".used_variables", loose);
    check_exact(tp::parser::node_introduced_variables(*n), at + ".introduced_variables", loose);
    check_exact(tp::parser::node_comments(*n), at + ".comments", loose);
    // Bodies recurse with the element's path, so nested lists read like "root[0][2].comments".
    if (const tp::ast::Template* body = tp::parser::node_body(*n)) loose_lists(*body, at, loose);
  }
}

TEST(Parser, EveryListIsMadeAtItsFinalSize) {
  // Five copies give every comment list several entries, from template comments, HTML comments,
  // expression comments and comments inside start and end tags.
  std::string many_comments;
  for (int i = 0; i < 5; ++i) many_comments += "{# a #}<!-- b -->{{ x # c }}<p {# d #}></p {# e #}>";
  const std::string cases[] = {
      many_comments,
      "<div>" + many_comments + "<section>" + many_comments + "</section></div>",
      // Slots of several depths, of a nested template and of a body, and their order.
      "<div><y-slot name=\"x\"><y-slot name=\"y\"/><y-slot name=\"u\"/></y-slot>"
      "<p y-c=\"<><y-slot name='z'/><y-slot/></>\"><y-slot name=\"w\"/></p></div><y-slot name=\"v\"/>",
      // Loop clauses, plain and not, and looping elements.
      "<y-for each=\"a in xs if a for b in a.ys if b and c\"><i>{{ a }}{{ b }}{{ d }}</i></y-for>"
      "<y-for each=\"x in xs if x > y\">{{ x }}</y-for>"
      "<li y-for=\"(k, v) in d.items()\" y-title=\"k + w\">{{ k }}{{ v }}</li>",
      // Fills: destructured, whole, with a fallback before or after the data.
      "<y-C><y-fill name=\"r\" fallback=\"fb\" data=\"{ a, b as c, **rest }\">{{ a }}{{ c }}</y-fill>"
      "<y-fill name=\"s\" data=\"whole\" fallback=\"f2\">{{ whole }}</y-fill></y-C>",
      // Text containers, raw blocks, tag comments and expression comments.
      "<script {# s #}>{{ a # c }}{# d #}x{{ b }}</script><textarea>{{ b }}</textarea>"
      "<y-raw {# r #}>x</y-raw {# q #}><div {# a #} {# b #} class=\"x\" {# c #}></div {# d #}>"
      "<y-if cond=\"p # why\">{{ q }}</y-if><br y-title=\"t # t\">",
  };
  // An empty result means every list in the tree had exactly the capacity it needed.
  for (const std::string& src : cases) {
    std::vector<std::string> loose;
    loose_lists(parse_ok(src), "root", loose);
    EXPECT_EQ(loose, std::vector<std::string>{}) << src;
  }
}

TEST(Parser, Failures) {
  struct Case {
    const char* src;
    const char* message;
    uint32_t start, end;
  };
  // Start and end are byte offsets of the span the diagnostic points at.
  const Case cases[] = {
      {"</p>", "Unexpected closing tag '</p>': no matching opening tag", 0, 4},
      {"<div><span></div>", "Mismatched tags: expected closing tag '</span>', found '</div>'", 11,
       17},
      {"<div><span>", "Unclosed tag <span>: expected </span> before end of template", 5, 11},
      {"<y-for each=\"item, item in pairs\"></y-for>",
       "Cannot define variable 'item' more than once in a '<y-for>' clause. Use a distinct name "
       "for each loop target.",
       19, 23},
      {"<y-for each=\"[a, b] in pairs\"></y-for>",
       "Failed to parse 'each' attribute: Invalid expression type in loop variable: expected "
       "variable name, tuple, or starred expression, but found: a list",
       13, 28},
      {"<y-for></y-for>", "Tag '<y-for>' must have an 'each' attribute.", 0, 7},
  };
  // Each check streams the source, so a failing case is named.
  for (const Case& c : cases) {
    Failure f = parse_fail(c.src);
    EXPECT_EQ(f.message, c.message) << c.src;
    EXPECT_EQ(f.diagnostic.start_index, c.start) << c.src;
    EXPECT_EQ(f.diagnostic.end_index, c.end) << c.src;
  }
}

TEST(Parser, DeepNestingIsRefused) {
  std::string deep;
  // 100000 unclosed "<div>" tags of 5 bytes each.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  Failure f = parse_fail(deep);
  EXPECT_EQ(f.diagnostic.code, "velto.parse.syntax");
  // The refusal is a positioned syntax error at byte 2500 = 500 × 5, the start of the 501st
  // "<div>", rather than a descent through all 100000 levels.
  EXPECT_EQ(f.diagnostic.start_index, 500u * 5);
}

TEST(Parser, AttributeKinds) {
  auto t = parse_ok(
      "<y-Card class=\"a b\" disabled data-x=abc y-if=\"user.ok\" y-ab=1 #y-key=\"item.id\" "
      "#y-ignore y-header=\"<>Hi {{ name }}</>\" y-body='<b>{{ z }}</b>'/>");
  const auto& tag = tp::parser::node_start_tag(node_at(t, 0));
  // Nine attributes: "class", "disabled", "data-x", "y-if", "y-ab", the two "#" ones, "y-header"
  // and "y-body".
  ASSERT_EQ(tag.attrs.size(), 9u);
  using K = tp::ast::HtmlAttrKind;
  // Plain HTML attributes are Static, "y-" ones Expression, "#"-prefixed ones Meta, and values
  // holding markup in "<>...</>" or tags are Template.
  const K kinds[] = {K::Static,     K::Static, K::Static,   K::Expression, K::Expression,
                     K::Meta,       K::Meta,   K::Template, K::Template};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(tag.attrs[i].kind, kinds[i]) << i;
  // The value keeps its quotes, bytes 14..19 after the 8-byte "<y-Card " and "class="; the inner
  // value is the text between them.
  EXPECT_EQ(tok(*tag.attrs[0].value), (Tok{"\"a b\"", 14, 19, 1, 15}));
  EXPECT_EQ(tok(*tag.attrs[0].inner_value), (Tok{"a b", 15, 18, 1, 16}));
  EXPECT_EQ(tag.attrs[0].quote_char, U'"');
  // A bare attribute has no value at all.
  EXPECT_FALSE(tag.attrs[1].value);
  // An unquoted value is its own inner value and has no quote character.
  EXPECT_EQ(tok(*tag.attrs[2].value), tok(*tag.attrs[2].inner_value));
  EXPECT_FALSE(tag.attrs[2].quote_char);
  // Expression, Meta and Template attributes each list the names they read, with positions within
  // the whole template.
  EXPECT_EQ(toks(tag.attrs[3].used_variables), (std::vector<Tok>{{"user", 46, 50, 1, 47}}));
  EXPECT_EQ(toks(tag.attrs[5].used_variables), (std::vector<Tok>{{"item", 70, 74, 1, 71}}));
  EXPECT_EQ(toks(tag.attrs[7].used_variables), (std::vector<Tok>{{"name", 107, 111, 1, 108}}));
  // The single-quoted template value still yields its one name, "z".
  EXPECT_EQ(tag.attrs[8].used_variables.size(), 1u);
  std::vector<std::string> names;
  for (const auto& v : t.used_variables) names.emplace_back(v.content);
  // The template's list takes the attributes' names in attribute order.
  EXPECT_EQ(names, (std::vector<std::string>{"user", "item", "name", "z"}));
}

TEST(Parser, FillData) {
  // The fill binds its fallback name and destructures the slot data into "a", "c" and "rest".
  auto t = parse_ok(
      "<y-Card><y-fill name=\"x\" fallback=\"fb\" data=\"{ a, b as c, **rest }\">"
      "{{ a }}{{ c }}{{ rest }}{{ fb }}{{ q }}</y-fill></y-Card>");
  const auto& card = node_at(t, 0);
  const auto& fill = node_at(*tp::parser::node_body(card), 0);
  std::vector<std::string> introduced;
  for (const auto& v : tp::parser::node_introduced_variables(fill)) introduced.emplace_back(v.content);
  // The fallback name comes first, then the pattern's targets in order.
  EXPECT_EQ(introduced, (std::vector<std::string>{"fb", "a", "c", "rest"}));
  const auto& data = tp::parser::node_start_tag(fill).attrs[2];
  ASSERT_TRUE(data.fill_data_pattern);
  const auto& p = *data.fill_data_pattern;
  EXPECT_FALSE(p.whole);
  // "**rest" is kept apart from the fields, so only "a" and "b as c" count.
  ASSERT_EQ(p.fields.size(), 2u);
  // For "b as c" the source is the slot-data field read and the target the name bound; both
  // positions are absolute in the template.
  EXPECT_EQ(tok(p.fields[1].source), (Tok{"b", 50, 51, 1, 51}));
  EXPECT_EQ(tok(p.fields[1].target), (Tok{"c", 55, 56, 1, 56}));
  EXPECT_EQ(tok(*p.rest), (Tok{"rest", 60, 64, 1, 61}));
  // Every name read in the fill's body is bound there except "q", so only "q" reaches the
  // template.
  EXPECT_EQ(toks(t.used_variables), (std::vector<Tok>{{"q", 103, 104, 1, 104}}));

  struct Case {
    const char* data;
    const char* message;
  };
  // Each data value that the fill must refuse, with the exact message.
  const Case bad[] = {
      {"{ **rest, a }", "The '**rest' binding must be the last item in a <y-fill> data binding."},
      {"{ a, a as b }", "Cannot read slot-data field 'a' more than once in a <y-fill> data binding."},
      {"{ a as x, b as x }", "Cannot define variable 'x' more than once in a <y-fill> data binding."},
      {"{ a, **a }", "Cannot define variable 'a' more than once in a <y-fill> data binding."},
      {"{ class }", "<y-fill> data bindings require valid Python identifiers, got \"class\"."},
      {"None", "<y-fill> data bindings require valid Python identifiers, got \"None\"."},
      {"{ a, b", "Invalid <y-fill> data binding. Use a variable name or one-level destructuring "
                 "such as '{ root_attrs, table_attrs as inner_table_attrs, **rest }'."},
  };
  for (const Case& c : bad) {
    // The rules and messages are the same under the PHP backend, Python identifiers included.
    for (Language lang : {Language::Python, Language::Php}) {
      Failure f = parse_fail(std::string("<y-Card><y-fill name=\"x\" data=\"") + c.data +
                                 "\"></y-fill></y-Card>",
                             lang);
      EXPECT_EQ(f.message, c.message) << c.data;
    }
  }
}

// The quick test for plain ASCII names must accept only what the Python parser reads as one
// name spanning the whole text (soft keywords, dunder names and builtins included).
// Whether a body holds fills is known while it is built: a fill counts directly and inside
// control-flow tags at any depth, nowhere else.
TEST(Parser, FillsAreFoundThroughControlFlowOnly) {
  struct Case {
    const char* body;
    bool contains_fills;
  };
  const Case cases[] = {
      {"<y-fill name=\"a\"></y-fill>", true},
      {"<y-if cond=\"x\"><y-for each=\"i in x\"><y-fill name=\"a\"></y-fill></y-for></y-if>",
       true},
      {"<y-if cond=\"x\"><y-if cond=\"y\"></y-if></y-if>", false},
      {"<y-if cond=\"x\"/>", false},
      {"<div>text</div>", false},
  };
  for (const Case& c : cases) {
    auto t = parse_ok(std::string("<y-Card>") + c.body + "</y-Card>");
    // A failed parse was already recorded by parse_ok and gives an empty template, so the variant
    // access below is skipped.
    if (t.elements.empty()) continue;
    // std::get throws if the component's node is not the body-bearing alternative.
    const auto& card = std::get<tp::ast::Node::WithBody>(node_at(t, 0).value);
    EXPECT_EQ(card.contains_fills, c.contains_fills) << c.body;
  }
  // A fill inside a plain element is not the component's, and may not stand there.
  Failure f = parse_fail("<y-Card><div><y-fill name=\"a\"></y-fill></div></y-Card>");
  // A fill under a plain element fails the parse, instead of just leaving contains_fills false.
  EXPECT_NE(f.message.find("cannot be inside '<div>'"), std::string::npos) << f.message;
  // Found two levels down, the fills make the component reject loose text beside them.
  f = parse_fail("<y-Card>loose<y-if cond=\"x\"><y-if cond=\"y\"><y-fill name=\"a\">"
                 "</y-fill></y-if></y-if></y-Card>");
  // The fills are found through two levels of "<y-if>", so the loose text beside them is refused.
  EXPECT_NE(f.message.find("Text cannot appear next to '<y-fill>' tags"), std::string::npos)
      << f.message;
}

TEST(FillData, PlainNameShortcutAgreesWithThePythonParser) {
  const char* names[] = {"a", "_", "__", "_1", "x9", "Z", "__debug__", "__import__", "match",
                         "case", "type", "print", "len", "self", "True", "False", "None",
                         "class", "await", "async", "lambda", "not", "if", "yield", "9a", "",
                         "a-b", "a b", "a.b", "\xC3\xA9t\xC3\xA9", "\xEF\xBD\x98"};
  for (const char* name : names) {
    const std::string_view n = name;
    // A name counts as parsed when the backend gives exactly one used variable spanning the whole
    // text, with no comments and no assignments.
    auto analysis = tp::lang::python_backend().parse_expression(n);
    const bool parsed_as_name = analysis && analysis->comments.empty() &&
                                analysis->assigned_variables.empty() &&
                                analysis->used_variables.size() == 1 &&
                                analysis->used_variables[0].content == n &&
                                analysis->used_variables[0].start_index() == 0 &&
                                analysis->used_variables[0].end_index() == n.size();
    // One direction: anything the shortcut accepts must parse as a name.
    if (tp::parser::is_plain_ascii_identifier(n)) {
      EXPECT_TRUE(parsed_as_name) << name;
    }
    // The cast keeps isdigit defined for bytes above 127; this marks the texts made only of ASCII
    // letters, digits and "_" that do not start with a digit.
    const bool ascii_name = !n.empty() && !std::isdigit(static_cast<unsigned char>(n[0])) &&
                            n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_") == std::string_view::npos;
    // Other direction: among such ASCII texts, any the parser reads as a whole name must pass the
    // shortcut; non-ASCII names are not required of it.
    if (ascii_name && parsed_as_name) {
      EXPECT_TRUE(tp::parser::is_plain_ascii_identifier(n)) << name;
    }
  }
}

TEST(ParseErrors, SpansOutsideTheSourceBecomeValueErrors) {
  tp::parser::ParseContext ctx;
  // Four bytes: "a" at 0, a two-byte character at 1..2 and "z" at 3.
  ctx.source = tp::ast::SourceText::copy_of("a\xC3\xA9z");
  ctx.text = *ctx.source;
  struct Case {
    uint32_t start, end;
    bool positioned;
  };
  // Spans that stay positioned run forward within the text with both ends on character boundaries;
  // a start or end inside the two-byte character, a reversed span or an end past the text gives a
  // value error, while the empty span at the end is allowed.
  const Case cases[] = {{0, 1, true}, {1, 3, true}, {2, 3, false}, {1, 2, false},
                        {3, 1, false}, {0, 9, false}, {4, 4, true}};
  for (const Case& c : cases) {
    auto e = tp::parser::error_at("M", c.start, c.end, ctx);
    EXPECT_EQ(e.kind == TemplateParseError::Kind::Syntax, c.positioned) << c.start << ".." << c.end;
  }
  // Offsets move by the context's byte offset, saturating instead of wrapping.
  ctx.byte_offset = 0xFFFFFFF0u;
  // 0xFFFFFFF0 + 0x20 does not fit in 32 bits, and the error comes back as a value error with no
  // position.
  EXPECT_EQ(tp::parser::error_at("M", 0x20, 0x20, ctx).kind, TemplateParseError::Kind::Value);

  auto d = tp::parser::parse_error_to_diagnostic(TemplateParseError::value("X"));
  EXPECT_EQ(d.code, "velto.parse.value");
  EXPECT_EQ(d.message, "Parse error: X");
  // A value error has no span, so every position field is empty and the repr prints None for each.
  EXPECT_FALSE(d.start_index || d.end_index || d.start_line || d.start_column || d.end_line ||
               d.end_column);
  EXPECT_EQ(tp::parser::parse_diagnostic_repr(d),
            "ParseDiagnostic(code=\"velto.parse.value\", start_index=None, end_index=None, "
            "start_line=None, start_column=None, end_line=None, end_column=None)");
}

TEST(ParseErrors, PositionAndSpanRendering) {
  auto at = tp::parser::positioned_error_at("M", 4, "<div");
  EXPECT_EQ(tp::parser::display_parse_error(at),
            "Parse error:  --> 1:5\n  |\n1 | <div\n  |     ^---\n  |\n  = M");
  auto one = tp::parser::parse_error_to_diagnostic(tp::parser::positioned_error("M", 1, 2, "abc"));
  // A one-byte span renders as a single caret under its character.
  EXPECT_NE(one.message.find("\n  |  ^\n"), std::string::npos) << one.message;
  EXPECT_EQ(one.start_index, 1u);
  EXPECT_EQ(one.end_index, 2u);
}

TEST(Fragments, Classifiers) {
  using tp::parser::is_void_element;
  using tp::parser::template_fragment_body;
  // Void element names match regardless of case, and only whole names match.
  EXPECT_TRUE(is_void_element("BR"));
  EXPECT_TRUE(is_void_element("Img"));
  EXPECT_FALSE(is_void_element("brx"));
  EXPECT_FALSE(is_void_element(""));
  // The "<>...</>" wrapper may have surrounding spaces; start and end are the body's offsets in
  // the whole text, here bytes 4..6.
  auto body = template_fragment_body("  <>ab</>  ");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->body, "ab");
  EXPECT_EQ(body->start, 4u);
  EXPECT_EQ(body->end, 6u);
  // An empty body still counts as a fragment; a missing "</>" or another tag does not.
  EXPECT_TRUE(template_fragment_body("<></>"));
  EXPECT_FALSE(template_fragment_body("<>"));
  EXPECT_FALSE(template_fragment_body("<x>"));
  EXPECT_FALSE(template_fragment_body("<>x"));
}

TEST(LineColAtOffset, LineFeedOnly) {
  struct Case {
    std::string_view text;
    uint32_t offset;
    std::pair<uint32_t, uint32_t> want;
  } cases[] = {
      {"a\nbc", 3, {2, 2}},  {"a\rbc", 3, {1, 4}},       {"ab", 99, {1, 3}},
      {"\xC3\xA9x", 1, {1, 1}}, {"\xC3\xA9x", 2, {1, 2}},
  };
  for (const Case& c : cases) {
    const velto::support::LineIndex lines(c.text, velto::support::LineBreaks::LfOnly);
    EXPECT_EQ(tp::lang::line_col_at_offset(lines, c.text, c.offset), c.want) << c.text;
  }
}

}  // namespace

namespace {

// The cursor answers exactly as the index does, for offsets in and out of order, near and
// far, on short and long lines, inside multi-byte characters and past the end.
TEST(LineCursor, AnswersAsTheIndexForAnyOrderOfOffsets) {
  // Characters of two, three and four bytes, an empty line, and a line of over 1600 bytes.
  std::string text = "ab\ncé€😀\n\n";
  text += std::string(1000, 'x') + "é" + std::string(600, 'y') + "\nlast";
  const velto::support::LineIndex index(text, velto::support::LineBreaks::LfOnly);
  tp::parser::LineCursor cursor(text, index);
  std::vector<uint32_t> offsets;
  // Every offset forwards, through two past the end.
  for (uint32_t i = 0; i <= text.size() + 2; ++i) offsets.push_back(i);
  // Then backwards in steps of 7, stopping before the unsigned value would wrap.
  for (uint32_t i = static_cast<uint32_t>(text.size()); i >= 7; i -= 7) offsets.push_back(i);
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    // A linear congruential sequence; unsigned overflow wraps modulo 2^32, so the offsets are the
    // same on every run.
    x = x * 1103515245u + 12345u;
    offsets.push_back(x % static_cast<uint32_t>(text.size() + 3));
  }
  // Hand-picked jumps back and forth, near and far, after the long run.
  for (uint32_t o : {5u, 1500u, 6u, 1700u, 1400u, 1401u, 1658u, 1659u, 4u, 0u}) offsets.push_back(o);
  for (uint32_t o : offsets) {
    ASSERT_EQ(cursor.line_col(o), index.line_col(o)) << o;
  }
}

}  // namespace

namespace {

// The builder's outcome on `text`, keeping the grammar's nodes to the end or not.
tp::testing::BuildOutcome build(const std::string& text, bool keep) {
  // The only difference between the two builds is whether grammar nodes are kept until the end.
  return tp::testing::build_with(text, [&](tp::parser::ParseContext& ctx) { ctx.keep_grammar_nodes = keep; });
}

// A large template gives back the grammar's nodes of the elements already built, a few MiB
// at a time: the tree and the first error must be those of a build that keeps them all.
TEST(Parser, LargeTemplatesBuildTheSameTreeWhileGivingBackGrammarNodes) {
  const std::string block =
      "{# c #}<div class=\"a {{ x }}\" y-if=\"a\"><p>{{ f(y, z[0]) }} t</p><br/>"
      "<y-card y-title=\"<b>{{ q }}</b>\">{{ w }}</y-card></div>\n<!-- h --><span y-else>e</span>\n";
  std::string big;
  while (big.size() < (size_t{5} << 20) / 2) big += block;  // nodes past the mapped size
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"parses", big},
      {"fails in the last element", big + "<p>{{ a </p>"},
      {"fails in a late element's scope", big + "<p y-for=\"x in xs\"><i y-for=\"x in ys\"></i></p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto given_back = build(c.text, false);
    const auto kept = build(c.text, true);
    // Giving back nodes must change neither the first error nor the presence of a tree.
    EXPECT_EQ(given_back.error, kept.error);
    ASSERT_EQ(given_back.tree.has_value(), kept.tree.has_value());
    if (kept.tree) {
      // The tree's equality operator compares the whole tree, so any difference in built content
      // fails.
      EXPECT_TRUE(*given_back.tree == *kept.tree);
    }
  }
}

}  // namespace
