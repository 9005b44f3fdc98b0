// The compiler on trees the parser never produces (built directly or altered after a
// parse), its nesting bounds and its hand-off to the language back ends.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "template_parser/compiler/compile_nodes.hpp"
#include "template_parser/compiler/compile_template.hpp"
#include "template_parser/compiler/elements.hpp"
#include "template_parser/compiler/values.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/lang/py_value.hpp"
#include "template_parser/parser/parse.hpp"
#include "template_parser/parser/tree_access.hpp"
#include "small_stack.hpp"

namespace {

namespace tp = velto::template_parser;
namespace ast = tp::ast;
using tp::compiler::TemplateCompileError;
using tp::lang::PyValue;

// On failure it records a non-fatal failure and returns an empty template, so the test goes on
// with an empty tree instead of crashing on a missing result.
ast::Template parse_ok(const std::string& src) {
  auto r = tp::parser::parse_template_source(src, std::nullopt, nullptr);
  if (!r) {
    ADD_FAILURE() << src << " does not parse";
    return {};
  }
  return std::move(*r);
}

// node_if is dereferenced unchecked: the caller must know element i is a node, and at() throws
// when i is out of range.
ast::Node& node_at(ast::Template& t, size_t i) { return *tp::ast::node_if(t.elements.at(i)); }

ast::HtmlStartTag& start_tag(ast::Node& n) {
  // The generic lambda compiles only because every alternative of Node::value has a start_tag
  // member, so it reaches the tag whichever form the node has.
  return std::visit([](auto& v) -> ast::HtmlStartTag& { return v.start_tag; }, n.value);
}

// The body list as it is written into `generate_template()`.
std::string compiled(ast::Template t) {
  // The tree is taken by value and moved in, so a test can hand over a tree it has altered; an
  // error becomes text starting with "error: " for one comparison.
  auto r = tp::compiler::compile_template_nodes(std::move(t));
  if (!r) return "error: " + r.error().message;
  return std::string(r->view());
}

TemplateCompileError compile_error(ast::Template t) {
  auto r = tp::compiler::compile_template_nodes(std::move(t));
  // A successful compile is itself a failure here; the default error returned lets the caller's
  // checks run on and fail against it.
  if (r) {
    ADD_FAILURE() << "compiled: " << r->view();
    return {};
  }
  return r.error();
}

// Renames the first attribute of the first node.
ast::Template with_first_attribute_renamed(const std::string& src, const std::string& key) {
  ast::Template t = parse_ok(src);
  // Only the key's content changes; kind and value stay as parsed, which is how these tests reach
  // states the parser would refuse.
  start_tag(node_at(t, 0)).attrs.at(0).key.content = key;
  return t;
}

TEST(ControlAttributes, ValueOfAMarkerIsDropped) {
  // `<div y-else="ignored">` as the parser would never let it through.
  ast::Template t = parse_ok("<b y-if=\"a\">A</b><div data-x=\"ignored\">x</div>");
  // Element 0 is the b wrapped by y-if and element 1 the div, whose data-x attribute is turned
  // into a y-else marker still carrying a value.
  ast::HtmlAttr& attr = start_tag(node_at(t, 1)).attrs.at(0);
  attr.key.content = "y-else";
  attr.kind = ast::HtmlAttrKind::Expression;
  const std::string out = compiled(std::move(t));
  // The span (17, 46) is the div: the b tag takes characters 0 to 16 and the div is 29 long; it
  // sits in the IfNode whose variables are ("a",), with no trace of its value.
  EXPECT_NE(out.find("((17, 46,), (), [\"\"\"<div>x</div>\"\"\",], (),),), (\"a\",)),]"), std::string::npos) << out;
  EXPECT_EQ(out.find("ignored"), std::string::npos) << out;
}

TEST(ControlAttributes, WrapperTakesTheControlVariablesOffTheNode) {
  ast::Template t = parse_ok("<p y-if=\"a\" y-x=\"a\">x</p>");
  // The node reads `a` twice: the control attribute's token moves to the wrapper, the
  // other stays with the node and is listed after it.
  ASSERT_EQ(tp::parser::node_used_variables(node_at(t, 0)).size(), 2u);
  // The output lists ("a",) once for the wrapper and never the pair, so the control attribute's
  // token is moved off the node, not copied.
  const std::string out = compiled(std::move(t));
  EXPECT_NE(out.find("), (\"a\",)),]"), std::string::npos) << out;
  EXPECT_EQ(out.find("(\"a\", \"a\",)"), std::string::npos) << out;
}

TEST(ControlAttributes, StrayContinuationsBecomeComponents) {
  for (const char* name : {"y-elif", "y-else", "y-empty"}) {
    ast::Template t = parse_ok("<y-x></y-x>");
    // Renamed after parsing, each continuation has nothing before it to join; it is emitted as a
    // component named by its name minus the two-character prefix, with span (0, 11) covering all
    // of "<y-x></y-x>".
    start_tag(node_at(t, 0)).name.content = name;
    const std::string out = compiled(std::move(t));
    const std::string word = std::string(name).substr(2);
    EXPECT_EQ(out, "[ComponentNode(source, (0, 11,), (), [], (), \"\"\"" + word + "\"\"\", False),]");
  }
}

TEST(ControlAttributes, ContinuationJoinsAfterBlankTextOnly) {
  ast::Template t = parse_ok("<y-if cond=\"a\">A</y-if> \u00a0 <y-x></y-x>");
  // Element 1 is the text of a space, a no-break space and a space, so index 2 is the y-x tag.
  start_tag(node_at(t, 2)).name.content = "y-else";
  const std::string out = compiled(std::move(t));
  // The blank text is not emitted and the output opens with the IfNode, so the y-else joined the
  // y-if across whitespace that includes a no-break space.
  EXPECT_EQ(out.find("\"\"\" \u00a0 \"\"\""), std::string::npos) << out;
  EXPECT_EQ(out.rfind("[IfNode(", 0), 0u) << out;
}

TEST(DynamicTags, ElementWithFillsIsAComponent) {
  ast::Template t = parse_ok("<y-element is=\"div\" #y-ignore>x</y-element>");
  // Setting contains_fills turns the y-element into a ComponentNode with True as its flag; the
  // span (11, 19) is is="div", after the 11 characters of "<y-element ".
  tp::parser::set_contains_fills(node_at(t, 0), true);
  EXPECT_EQ(compiled(std::move(t)),
            "[ComponentNode(source, (0, 43,), (StaticHtmlAttr(source, (11, 19,), \"\"\"is\"\"\", "
            "\"\"\"div\"\"\", ()),), [\"\"\"x\"\"\",], (), \"\"\"element\"\"\", True, (\"element\", "
            "(\"morph\", \"ignore\",),)),]");
}

TEST(DynamicTags, InvalidNameIsShownEscaped) {
  ast::Template t = parse_ok("<y-element is=\"x\"></y-element>");
  // The new name holds a quote and a newline; the message shows it in double quotes with both
  // backslash-escaped.
  start_tag(node_at(t, 0)).attrs.at(0).inner_value->content = "a\"b\n";
  const TemplateCompileError e = compile_error(std::move(t));
  EXPECT_EQ(e.kind, TemplateCompileError::Kind::Syntax);
  EXPECT_EQ(e.message, "<y-element>: \"a\\\"b\\n\" is not a valid HTML tag name");
}

TEST(DynamicTags, BothFormsOfIsAreRefused) {
  // The parser refuses these first; the compiler keeps its own check.
  for (const char* tag : {"y-element", "y-Component"}) {
    const std::string name(tag);
    ast::Template t = parse_ok("<" + name + " is=\"a\" y-x=\"b\"></" + name + ">");
    // The second attribute is renamed to y-is after parsing, so the compiler sees both forms on
    // one tag, for an element and for a component alike.
    start_tag(node_at(t, 0)).attrs.at(1).key.content = "y-is";
    const TemplateCompileError e = compile_error(std::move(t));
    EXPECT_EQ(e.kind, TemplateCompileError::Kind::Syntax);
    EXPECT_EQ(e.message, "<" + name + "> accepts either 'is' or 'y-is', not both");
  }
}

TEST(DynamicTags, ValidTagNames) {
  // As these cases show, a name must begin with an ASCII letter and may go on with letters,
  // digits, hyphens, dots and underscores.
  for (const char* ok : {"a", "my-el", "x.y_z1", "H1"}) EXPECT_TRUE(tp::compiler::is_valid_tag_name(ok)) << ok;
  for (const char* bad : {"", "1x", "-a", "a b", "a>", "é"}) EXPECT_FALSE(tp::compiler::is_valid_tag_name(bad)) << bad;
}

TEST(MetaAttributes, InternalErrors) {
  struct Case {
    const char* src;
    const char* key;  // the first attribute renamed to this
    const char* message;
  } cases[] = {
      {"<p #y-ignore>x</p>", "#y-other",
       "Internal error: unexpected '#y-*' attribute '#y-other' reached the compiler (the parser "
       "accepts only '#y-key' and '#y-ignore')"},
      {"<p #y-ignore>x</p>", "#y-key", "Internal error: '#y-key' reached the compiler without its expression value"},
      {"<y-card #y-ignore></y-card>", "#y-other", "Internal error: unexpected '#y-*' attribute '#y-other' on component tag"},
      {"<y-card #y-ignore #y-key=\"k\"></y-card>", "#y-key", "Internal error: duplicate '#y-key' metadata on component tag"},
      {"<y-card #y-key=\"k\" #y-ignore></y-card>", "#y-ignore", "Internal error: duplicate '#y-ignore' metadata on component tag"},
      {"<y-if cond=\"a\"></y-if>", "#y-x", "Internal error: '#y-*' attribute '#y-x' reached ordinary attribute compilation"},
  };
  // Each case renames the first attribute and forces kind Meta, so the compiler meets metadata the
  // parser never yields: an unknown name, a key without a value, a duplicate, or meta on a y-if;
  // every one is a Value error.
  for (const Case& c : cases) {
    ast::Template t = with_first_attribute_renamed(c.src, c.key);
    ast::HtmlAttr& attr = start_tag(node_at(t, 0)).attrs.at(0);
    attr.kind = ast::HtmlAttrKind::Meta;
    const TemplateCompileError e = compile_error(std::move(t));
    EXPECT_EQ(e.kind, TemplateCompileError::Kind::Value) << c.src;
    EXPECT_EQ(e.message, c.message) << c.src;
  }
}

TEST(Components, NameMustHaveThePrefix) {
  ast::Template t = parse_ok("<y-card></y-card>");
  tp::compiler::CompileContext ctx;
  ast::Node node = std::move(node_at(t, 0));
  start_tag(node).name.content = "x-card";
  // compile_component_node is called directly on the node moved out of the tree, so the x-card
  // name reaches the prefix check without going through the template path.
  auto r = tp::compiler::compile_component_node(ctx, std::move(node), "range");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Component node must start with 'y-' prefix: x-card");
}

TEST(Attributes, NormalisedUniqueNames) {
  std::vector<ast::Token> tokens(4);
  tokens[0].content = "x";
  tokens[1].content = "\xef\xac\x81";  // the ligature fi
  tokens[2].content = "fi";
  tokens[3].content = "x";
  // Normalisation makes the ligature equal to plain fi, so the result keeps the first of each name
  // in order and the later fi and x add nothing.
  EXPECT_EQ(tp::compiler::normalized_unique_names(tokens), (std::vector<std::string>{"x", "fi"}));
}

// ---- text the generated source must carry safely ----------------------------------------

TEST(Escaping, EveryTextGoesThroughTheStringEscapes) {
  ast::Template t = parse_ok("<p title=\"v\" y-x=\"x\">t</p>");
  ast::Node& node = node_at(t, 0);
  ast::HtmlAttr& title = start_tag(node).attrs.at(0);
  title.key.content = "a\"\"\"b";
  // The length argument keeps the embedded NUL a C-string constructor would cut off; the expected
  // text shows backslash, quote, NUL and CR written as \\, \", \x00 and \r.
  title.inner_value->content = std::string("q\\\"\0\r", 5);
  // The body text gets a triple quote and a NUL, which would end or break a triple-quoted literal
  // if written raw.
  std::get<ast::Text>(tp::parser::node_body(node)->elements.at(0).value).token.content = std::string("\"\"\"\0", 4);
  EXPECT_EQ(compiled(std::move(t)),
            "[\"\"\"<p\"\"\", ElementAttrsNode(source, (0, 21,), (StaticHtmlAttr(source, (3, 12,), "
            "\"\"\"a\\\"\\\"\\\"b\"\"\", \"\"\"q\\\\\\\"\\x00\\r\"\"\", ()), ExprHtmlAttr(source, (13, 20,), "
            "\"\"\"y-x\"\"\", \"\"\"x\"\"\", (\"x\",)),), (\"x\",)), \"\"\">\\\"\\\"\\\"\\x00</p>\"\"\",]");
}

// ---- nesting -------------------------------------------------------------------------------

// `depth` nodes named `name`, each the only child of the one before, around a text.
ast::Template nested(const std::string& name, size_t depth) {
  // Built from the inside out: each pass wraps the current list in a WithBody node and makes that
  // the new one-element list, so depth 0 gives just the text.
  ast::Template inner;
  ast::Text text;
  text.token.content = "x";
  inner.elements.push_back(ast::TemplateElement{text});
  for (size_t i = 0; i < depth; ++i) {
    ast::Node::WithBody node;
    node.start_tag.name.content = name;
    node.end_tag.name.content = name;
    node.body = std::move(inner);
    inner = ast::Template();
    inner.elements.push_back(ast::TemplateElement{ast::Node{std::move(node)}});
  }
  return inner;
}

TEST(Nesting, PlainElementsNestWithoutRecursion) {
  const std::string out = compiled(nested("div", 999));
  // Each div adds 11 characters, <div> and </div>, inside one string; 1 is the text x and 9 are
  // the brackets, two triple quotes and the comma: 999 levels make 10999.
  EXPECT_EQ(out.size(), 999 * 11 + 1 + 9);
  // One more level is refused with an error instead of output.
  EXPECT_EQ(compile_error(nested("div", 1000)).message,
            "template nesting is too deep to compile: elements may be nested at most 1000 levels");
}

TEST(Nesting, DeepestAcceptedBodiesCompileOnASmallStack) {
  // Components and branches nested as deep as the bracket bound lets them recurse.
  velto::testing::run_on_small_stack([] {
    for (const char* name : {"y-card", "y-if"}) {
      // At 60 levels either a result or the nesting error is acceptable, but nothing else; 40
      // levels must compile.
      const std::string out = compiled(nested(name, 60));
      EXPECT_TRUE(out.starts_with("[") || out.starts_with("error: template nesting is too deep"))
          << name;
      EXPECT_EQ(compiled(nested(name, 40)).substr(0, 1), "[") << name;
    }
  });
}

TEST(Nesting, DeepComponentsAreRefusedBeforeTheyRecurse) {
  // Far deeper than any stack could recurse: the bracket bound stops the walk early.
  for (const char* name : {"y-card", "y-slot", "y-if"}) {
    // 100000 levels would exhaust any stack if walked recursively; the error must come from the
    // 200-bracket bound, as a Value error, for components, slots and branches alike.
    const TemplateCompileError e = compile_error(nested(name, 100000));
    EXPECT_EQ(e.kind, TemplateCompileError::Kind::Value);
    EXPECT_EQ(e.message,
              "template nesting is too deep: its generated Python source would nest more than 200 "
              "brackets, the most Python accepts")
        << name;
  }
}

// ---- the back ends ---------------------------------------------------------------------------

TEST(CompileTemplateSource, BackEndsWriteOrRefuse) {
  auto python = tp::lang::new_language_backend(tp::lang::TemplateLanguage::Python);
  // Python writes the body list into a generate_template function that returns it; Go is refused
  // with a Value error naming the language.
  auto ok = tp::compiler::compile_template_source(parse_ok("<p>hi</p>"), *python);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->view(), "def generate_template():\n    body = [\"\"\"<p>hi</p>\"\"\",]\n    return body\n");

  auto go = tp::lang::new_language_backend(tp::lang::TemplateLanguage::Go);
  auto refused = tp::compiler::compile_template_source(parse_ok("<p>hi</p>"), *go);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TemplateCompileError::Kind::Value);
  EXPECT_EQ(refused.error().message, "Go code generation is not yet implemented");

  // A compile failure is reported before the back end is asked.
  auto first = tp::compiler::compile_template_source(parse_ok("<y-element is=\"1x\"></y-element>"), *go);
  // The tag name 1x fails compilation with a Syntax error even under Go, so the compile error
  // comes before the back end's own refusal.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, TemplateCompileError::Kind::Syntax);
}

}  // namespace
