// Layout classes of body elements, control chains across white space and comments, and
// body classes by tag name.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/classification.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::parse;
using velto::template_formatter::testing::run_on_small_stack;
using velto::template_formatter::testing::with_body_at;

char class_letter(LayoutClass c) { return "BIST"[static_cast<int>(c)]; }

// One word per element: "c" for a control tag name, the leading and trailing classes
// (Block, Inline, SelfClosingControl, Transparent) and the control kind's digit.
std::string describe(const std::vector<BodyItemLayout>& layouts) {
  std::string out;
  for (const BodyItemLayout& l : layouts) {
    if (!out.empty()) out += ' ';
    if (l.is_control_tag) out += 'c';
    out += class_letter(l.leading);
    out += class_letter(l.trailing);
    out += std::to_string(static_cast<int>(l.control));
  }
  return out;
}

std::string classify_top(const std::string& text) {
  return describe(classify_body_layout(parse(text).elements, std::nullopt));
}

TEST(ClassifyBodyLayout, ElementsTextsAndExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"<div>a</div>", "BB5"},
      {"<span>a</span>", "II5"},
      {"<DIV>a</DIV>", "BB5"},
      {"<option>a</option>", "II5"},
      {"{{ x }}", "II5"},
      {"text", "II5"},
      {"<p></p>  <p></p>", "BB5 TB5 BB5"},
      {"<p></p><!-- note --><p></p>", "BB5 TB5 BB5"},
      {"<!DOCTYPE html>", "BB5"},
      {"<?xml version=\"1.0\"?>", "BB5"},
      {"<hr/>", "BB5"},
      // Control attributes make chains too; an unclosed one turns inline.
      {"<div y-if=\"a\"></div>", "II0"},
      {"<div y-if=\"a\"></div><div y-else></div>", "BB0 BB2"},
      // A loop on a conditional makes it transparent at its start, so the chain is inline.
      {"<div y-if=\"a\" y-for=\"x in xs\"></div><div y-else></div>", "II0 II2"},
      {"<span y-for=\"x in xs\"></span>", "II3"},
      {"<y-if cond=\"a\"/>", "cII0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_top(text), expected) << text;
}

TEST(ClassifyBodyLayout, TextRulesDependOnTheParent) {
  const auto tree = parse("<div><!DOCTYPE html>\n<p></p></div>");
  const auto& body = with_body_at(tree, 0).body->elements;
  EXPECT_EQ(describe(classify_body_layout(body, "div")), "II5 TB5 BB5");
}

TEST(ClassifyBodyLayout, SelectAndOptgroupMakeOptionsBlock) {
  const auto tree = parse("<select><option>a</option><optgroup><option>b</option></optgroup></select>");
  const auto& select = with_body_at(tree, 0).body->elements;
  EXPECT_EQ(describe(classify_body_layout(select, "select")), "BB5 BB5");
  EXPECT_EQ(describe(classify_body_layout(select, "SELECT")), "BB5 BB5");
  const auto& optgroup = std::get<ast::Node::WithBody>(ast::as_node(select[1]).value);
  EXPECT_EQ(describe(classify_body_layout(optgroup.body->elements, "optgroup")), "BB5");
  EXPECT_EQ(describe(classify_body_layout(optgroup.body->elements, "div")), "II5");
}

TEST(ClassifyBodyLayout, ControlTagsTakeTheirChildrensClasses) {
  const std::pair<const char*, const char*> cases[] = {
      // A closed chain takes the block classes of its branches.
      {"<y-if cond=\"a\">  <p>x</p>  </y-if><y-else><div></div></y-else>", "cBB0 cBB2"},
      // One branch inline makes the whole chain inline.
      {"<y-if cond=\"a\"><p/></y-if><y-else><span/></y-else>", "cII0 cII2"},
      // The missing else counts as a branch that is not block.
      {"<y-if cond=\"a\"><div></div></y-if>", "cII0"},
      {"<y-if cond=\"a\">  </y-if><y-else><p></p></y-else>", "cII0 cII2"},
      // Chains span white space and template and HTML comments.
      {"<y-for each=\"x in xs\"><div></div></y-for>\n<y-empty><div></div></y-empty>", "cBB3 TB5 cBB4"},
      {"<y-if cond=\"a\"><p></p></y-if> {# c #} <y-elif cond=\"b\"><p></p></y-elif>"
       "<y-else><p></p></y-else>",
       "cBB0 TB5 TB5 cBB1 cBB2"},
      // Text between branches is not part of the chain.
      {"<y-for each=\"x in xs\"><p></p></y-for>t", "cII3 II5"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_top(text), expected) << text;
}

// Element lists the parser would refuse: the classification still has an answer.
TEST(ClassifyBodyLayout, SplicedBodies) {
  auto elements = parse("<y-if cond=\"a\"><p></p></y-if><y-else><p></p></y-else>").elements;
  const auto comment = parse("<!-- h -->").elements;
  const auto stray_else = parse("<y-if cond=\"a\"></y-if><y-else><p></p></y-else>").elements;
  // An HTML comment inside a chain is passed over.
  elements.insert(elements.begin() + 1, comment[0]);
  EXPECT_EQ(describe(classify_body_layout(elements, std::nullopt)), "cBB0 TB5 cBB2");
  // A second y-else is a chain of its own and keeps its classes.
  elements.push_back(stray_else[1]);
  EXPECT_EQ(describe(classify_body_layout(elements, std::nullopt)), "cBB0 TB5 cBB2 cBB2");
  EXPECT_EQ(describe(classify_body_layout({}, std::nullopt)), "");
}

TEST(ClassifyBodyLayout, ChainsInsideControlBodiesAreResolvedFirst) {
  // The inner chain is closed and block, so the outer y-for is block on its own branch;
  // the outer chain has no y-empty and becomes inline.
  EXPECT_EQ(classify_top("<y-for each=\"x in xs\"><y-if cond=\"a\"><p></p></y-if>"
                         "<y-else><p></p></y-else></y-for><y-empty><p></p></y-empty>"),
            "cBB3 cBB4");
  EXPECT_EQ(classify_top("<y-for each=\"x in xs\"><y-if cond=\"a\"><p></p></y-if></y-for>"
                         "<y-empty><p></p></y-empty>"),
            "cII3 cII4");
}

// Script and style render nothing: inline where the flow puts them between inline content
// with no white space on either side, looking through what renders nothing.
TEST(ClassifyBodyLayout, ScriptAndStyleBetweenInlineContent) {
  const std::pair<const char*, const char*> cases[] = {
      {"a<script></script>b", "II5 II5 II5"},
      {"a <script></script>b", "II5 BB5 II5"},
      {"a<STYLE></STYLE>\nb", "II5 BB5 II5"},
      {"{{ a }}<style></style><b>c</b>", "II5 II5 II5"},
      {"a<script></script><!-- c --><style></style>b", "II5 II5 TB5 II5 II5"},
      {"<p>a</p><script></script>b", "BB5 BB5 II5"},
      {"a<pre></pre>b", "II5 BB5 II5"},
      {"a<script y-if=\"c\"></script><style y-else></style>b", "II5 II0 II2 II5"},
      // in control tags the scripts look out of the chain, past its other members
      {"a<y-if cond=\"c\"><script></script></y-if> <y-else><style></style></y-else>b", "II5 cII0 TB5 cII2 II5"},
      {"a<y-if cond=\"c\"><script></script><p></p></y-if><y-else><style></style><p></p></y-else>b",
       "II5 cBB0 cBB2 II5"},
      {"<y-if cond=\"c\"><script></script></y-if><y-else><style></style></y-else>b", "cBB0 cBB2 II5"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_top(text), expected) << text;
}

// Glued before and after, one digit each, per element: the flow around its body.
std::string describe_flows(const std::vector<BodyItemLayout>& layouts) {
  std::string out;
  for (const BodyItemLayout& l : layouts) {
    if (!out.empty()) out += ' ';
    out += l.body_flow.glued_before ? '1' : '0';
    out += l.body_flow.glued_after ? '1' : '0';
  }
  return out;
}

TEST(ClassifyBodyLayout, FlowAroundBodies) {
  const std::pair<const char*, const char*> cases[] = {
      // inline and control bodies render in this flow, block bodies do not
      {"a<b>x</b>c", "00 11 00"},
      {"a<div>x</div>c", "00 00 00"},
      {"a <y-if cond=\"c\">x</y-if>c", "00 01 00"},
      // a chain's members share the flow around the chain; a missing branch is looked past
      {"a<y-if cond=\"c\"><p></p></y-if>\n<y-else>x</y-else>b", "00 11 00 11 00"},
      {"a<y-if cond=\"d\"></y-if><span></span>", "00 11 10"},
      {"a<y-if cond=\"d\"><p></p></y-if><y-else></y-else><span></span>", "00 11 11 10"},
      {"a<y-if cond=\"d\"><p></p></y-if><y-else><p></p></y-else><span></span>", "00 11 11 00"},
      // a loop's body follows itself
      {"<y-for each=\"x in xs\">a</y-for>", "11"},
      {"<y-for each=\"x in xs\"><p></p></y-for>", "00"},
      {"<span y-for=\"x in xs\"></span>", "11"},
      {"<span y-if=\"c\" y-for=\"x in xs\"></span>", "11"},
      {"<span y-if=\"c\"></span>", "00"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(describe_flows(classify_body_layout(parse(text).elements, std::nullopt)), expected) << text;
  // The flow given for the body decides at its ends.
  const auto either = parse("<y-if cond=\"c\"><script></script></y-if><y-else><style></style></y-else>");
  EXPECT_EQ(describe(classify_body_layout(either.elements, "span", FlowContext{true, true})), "cII0 cII2");
  EXPECT_EQ(describe(classify_body_layout(either.elements, "span", FlowContext{true, false})), "cBB0 cBB2");
  EXPECT_EQ(describe(classify_body_layout(either.elements, "span", FlowContext{false, true})), "cBB0 cBB2");
}

TEST(ElementBodyClass, ByTagName) {
  const std::pair<const char*, BodyClass> cases[] = {
      {"pre", BodyClass::Preserved},      {"PRE", BodyClass::Preserved},
      {"Script", BodyClass::Preserved},   {"style", BodyClass::Preserved},
      {"TEXTAREA", BodyClass::Preserved}, {"y-raw", BodyClass::Preserved},
      {"Y-RAW", BodyClass::Inline},       {"y-if", BodyClass::Block},
      {"y-fill", BodyClass::Block},       {"y-empty", BodyClass::Block},
      {"Y-IF", BodyClass::Inline},        {"div", BodyClass::Block},
      {"Section", BodyClass::Block},      {"optgroup", BodyClass::Block},
      {"SELECT", BodyClass::Block},       {"option", BodyClass::Inline},
      {"span", BodyClass::Inline},        {"y-slot", BodyClass::Inline},
      {"", BodyClass::Inline},
      // shown preformatted by browsers (xmp and plaintext are raw text)
      {"xmp", BodyClass::Preserved},      {"LISTING", BodyClass::Preserved},
      {"PlainText", BodyClass::Preserved}, {"xmpx", BodyClass::Inline},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(element_body_class(name), expected) << name;
}

TEST(ControlTagKind, ExactNames) {
  EXPECT_EQ(control_tag_kind("y-if"), ControlTagKind::If);
  EXPECT_EQ(control_tag_kind("y-elif"), ControlTagKind::Elif);
  EXPECT_EQ(control_tag_kind("y-else"), ControlTagKind::Else);
  EXPECT_EQ(control_tag_kind("y-for"), ControlTagKind::For);
  EXPECT_EQ(control_tag_kind("y-empty"), ControlTagKind::Empty);
  EXPECT_EQ(control_tag_kind("Y-IF"), ControlTagKind::NotControl);
  EXPECT_EQ(control_tag_kind("y-ifx"), ControlTagKind::NotControl);
}

// y-if bodies nested `depth` deep around one <p/>.
ast::Template nested_control_tags(size_t depth) {
  ast::TemplateElement leaf;
  ast::Node p;
  ast::Node::SelfClosing sc;
  sc.start_tag.name.content = "p";
  p.value = std::move(sc);
  leaf.value = std::move(p);
  ast::Template body;
  body.elements.push_back(std::move(leaf));
  for (size_t i = 0; i < depth; ++i) {
    ast::Node::WithBody wb;
    wb.start_tag.name.content = "y-for";
    wb.body = std::move(body);
    ast::TemplateElement e;
    e.value = ast::Node{std::move(wb)};
    body = ast::Template();
    body.elements.push_back(std::move(e));
  }
  return body;
}

TEST(ClassifyBodyLayout, DeepControlNestingNeedsNoRecursion) {
  std::string result;
  run_on_small_stack([&] {
    const ast::Template tree = nested_control_tags(30000);
    result = describe(classify_body_layout(tree.elements, std::nullopt));
  });
  // Every level lacks its y-empty, so each turns inline.
  EXPECT_EQ(result, "cII3");
  const ast::Template shallow = nested_control_tags(1);
  EXPECT_EQ(describe(classify_body_layout(shallow.elements, std::nullopt)), "cII3");
}

}  // namespace
