// The tag-rule tables, the name classes and the walks over fills that the parser's checks
// rest on, where Python cannot see them directly.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ascii.hpp"
#include "template_parser/parser/parse.hpp"
#include "template_parser/rules/attribute_checks.hpp"
#include "template_parser/rules/attribute_tests.hpp"
#include "template_parser/rules/builtin_rules.hpp"
#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/slots.hpp"
#include "template_parser/rules/tag_names.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace {

namespace tp = velto::template_parser;
namespace rules = tp::rules;
using Groups = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Parses with no second argument and a null third one. On failure it records a non-fatal failure
// and returns an empty template, so a later first_node call throws "no node" instead of the test
// reading a missing result.
tp::ast::Template parse_ok(const std::string& src) {
  auto r = tp::parser::parse_template_source(src, std::nullopt, nullptr);
  if (!r) {
    ADD_FAILURE() << src << " -> " << tp::parser::display_parse_error(r.error());
    return {};
  }
  return std::move(*r);
}

// Skips elements for which node_of gives null and returns the first one it accepts. Throwing when
// there is none turns an empty or failed parse into a reported test error rather than undefined
// access.
const tp::ast::Node& first_node(const tp::ast::Template& t) {
  for (const auto& e : t.elements)
    if (const auto* n = rules::node_of(e)) return *n;
  throw std::runtime_error("no node");
}

// Builds a start tag directly, without the parser, so attribute keys can be written in any case or
// form. Only keys beginning with "#y-" are marked Meta; every other key keeps the default kind.
tp::ast::HtmlStartTag start_tag(std::string name, std::vector<std::string> keys) {
  tp::ast::HtmlStartTag tag;
  tag.name.content = std::move(name);
  for (auto& k : keys) {
    tp::ast::HtmlAttr a;
    a.key.content = std::move(k);
    if (a.key.content.starts_with("#y-")) a.kind = tp::ast::HtmlAttrKind::Meta;
    tag.attrs.push_back(std::move(a));
  }
  return tag;
}

// Each row is compared field by field with exact equality, so an extra or reordered group fails.
// The loop also proves that no built-in row has required slots or slot-data fields.
TEST(BuiltinRules, TheTenRows) {
  struct Row {
    const char* tag;
    std::optional<Groups> allowed;
    Groups required;
    std::optional<Names> allowed_slots;
  };
  const Row rows[] = {
      {"y-if", Groups{{"cond"}}, {{"cond"}}, std::nullopt},
      {"y-elif", Groups{{"cond"}}, {{"cond"}}, std::nullopt},
      {"y-else", Groups{}, {}, std::nullopt},
      {"y-for", Groups{{"each"}}, {{"each"}}, std::nullopt},
      {"y-empty", Groups{}, {}, std::nullopt},
      {"y-raw", Groups{}, {}, std::nullopt},
      {"y-fill", Groups{{"name", "y-name"}, {"data"}, {"fallback"}}, {{"name", "y-name", "y-bind"}},
       std::nullopt},
      {"y-slot", std::nullopt, {}, std::nullopt},
      {"y-component", std::nullopt, {{"is", "y-is", "y-bind"}}, std::nullopt},
      {"y-element", std::nullopt, {{"is", "y-is", "y-bind"}}, Names{"default"}},
  };
  for (const Row& row : rows) {
    const rules::TagRules* r = rules::builtin_tag_rules(row.tag);
    ASSERT_NE(r, nullptr) << row.tag;
    EXPECT_EQ(r->allowed_attrs, row.allowed) << row.tag;
    EXPECT_EQ(r->required_attrs, row.required) << row.tag;
    EXPECT_EQ(r->allowed_slots, row.allowed_slots) << row.tag;
    EXPECT_TRUE(r->required_slots.empty()) << row.tag;
    EXPECT_TRUE(r->slot_data_fields.empty()) << row.tag;
  }
  // builtin_tag_rules is an exact lookup: "y-Component" misses here even though
  // builtin_rules_for_tag folds it. The empty name and the bare prefix "y-" also give null.
  for (const char* other : {"Y-if", "y-IF", "div", "y-Component", "", "y-"})
    EXPECT_EQ(rules::builtin_tag_rules(other), nullptr) << other;
}

// Only the suffix is folded, and only for the two dynamic tags; the "y-" prefix must already be
// lowercase, so "Y-element" gives null.
TEST(BuiltinRules, DynamicTagsAreLookedUpInLowerCase) {
  EXPECT_EQ(rules::builtin_rules_for_tag("y-ELEMENT"), rules::builtin_tag_rules("y-element"));
  EXPECT_EQ(rules::builtin_rules_for_tag("y-Component"), rules::builtin_tag_rules("y-component"));
  EXPECT_EQ(rules::builtin_rules_for_tag("Y-element"), nullptr);
  EXPECT_EQ(rules::builtin_rules_for_tag("y-If"), nullptr);  // only the two dynamic tags fold
}

// Eight threads race on the first lookup. Every pointer they see must be identical and non-null,
// so the table is built once. If an earlier test already built it, the check still shows the
// pointer is stable.
TEST(BuiltinRules, FirstUseFromManyThreadsSeesOneTable) {
  std::vector<const rules::TagRules*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = rules::builtin_tag_rules("y-if"); });
  for (auto& t : threads) t.join();
  for (const auto* r : seen) EXPECT_EQ(r, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

// A null pointer means the tag continues nothing; a non-null one points at a set of string views.
// Matching is exact, so "Y-else" and "y-ELSE" get null.
TEST(ContinuationTags, ThreeEntries) {
  auto names = [](const char* tag) {
    std::set<std::string> out;
    if (const auto* set = rules::continuation_predecessors(tag))
      for (std::string_view n : *set) out.emplace(n);
    return out;
  };
  EXPECT_EQ(names("y-elif"), (std::set<std::string>{"y-if", "y-elif"}));
  EXPECT_EQ(names("y-else"), (std::set<std::string>{"y-if", "y-elif"}));
  EXPECT_EQ(names("y-empty"), (std::set<std::string>{"y-for"}));
  for (const char* other : {"y-if", "y-for", "Y-else", "y-ELSE", "div"})
    EXPECT_EQ(rules::continuation_predecessors(other), nullptr) << other;
}

// The set has exactly the five lowercase control-flow tags, and membership is case-sensitive.
TEST(ControlFlow, SetAndEffectiveName) {
  EXPECT_EQ(rules::control_flow_tags().size(), 5u);
  for (const char* n : {"y-if", "y-elif", "y-else", "y-for", "y-empty"})
    EXPECT_TRUE(rules::is_control_flow_tag(n)) << n;
  for (const char* n : {"Y-IF", "y-If", "y-raw", "y-fill", "if", ""})
    EXPECT_FALSE(rules::is_control_flow_tag(n)) << n;

  // Each case shows which attribute wins when several are present. y-if beats y-else and y-for,
  // y-for beats y-empty, and y-elif beats y-else. A tag that is itself control flow keeps its own
  // name, uppercase keys like "Y-IF" are ignored, and a tag with no such key returns its tag name.
  struct Case {
    const char* tag;
    std::vector<std::string> keys;
    const char* expected;
  } cases[] = {
      {"div", {"y-else", "y-if"}, "y-if"},
      {"div", {"y-for", "y-if"}, "y-if"},
      {"li", {"y-empty", "y-for"}, "y-for"},
      {"p", {"y-elif", "y-else"}, "y-elif"},
      {"y-for", {"y-if"}, "y-for"},
      {"div", {"class", "Y-IF"}, "div"},
      {"y-MyCard", {}, "y-MyCard"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules::effective_control_flow_name(start_tag(c.tag, c.keys)), c.expected) << c.tag;

  // Each name is wrapped in angle brackets and joined with ", "; an empty list gives the empty
  // string.
  const std::string_view two[] = {"y-if", "y-elif"};
  EXPECT_EQ(rules::format_predecessor_list(two), "<y-if>, <y-elif>");
  EXPECT_EQ(rules::format_predecessor_list({}), "");
}

// The "y-" prefix must be lowercase and the rest may be in any case. y-element and y-component are
// not reserved, and near misses such as "y-fil" or "y-ifx" are rejected.
TEST(TagNames, Classes) {
  for (const char* n : {"y-if", "y-IF", "y-Slot", "y-raw", "y-FILL", "y-empty"})
    EXPECT_TRUE(rules::is_reserved_tag_name(n)) << n;
  for (const char* n : {"Y-if", "y-element", "y-ifx", "y-", "y", "div", "y-component", "y-fil",
                        "y-ELSEX", "y-emptx", "y-slo", "y-row", "x-if", "y_if"})
    EXPECT_FALSE(rules::is_reserved_tag_name(n)) << n;
  // Every reserved name in any case, and nothing one letter off.
  for (std::string_view reserved : rules::kReservedTagNames) {
    // For "y-if" this gives "y-IF". Below, the last letter becomes 'z' (or 'a' when it already is
    // 'z'), giving "y-iz", which must not be reserved.
    const std::string upper = "y-" + velto::support::ascii_uppercase(reserved.substr(2));
    EXPECT_TRUE(rules::is_reserved_tag_name(reserved)) << reserved;
    EXPECT_TRUE(rules::is_reserved_tag_name(upper)) << upper;
    std::string off(reserved);
    off.back() = off.back() == 'z' ? 'a' : 'z';
    EXPECT_FALSE(rules::is_reserved_tag_name(off)) << off;
  }
  // Any lowercase "y-" name counts, even a bare "y-", including y-component itself. y-element,
  // fills, slots and reserved names are excluded in any case, as are names with the "Y-" prefix.
  for (const char* n : {"y-component", "y-Component", "y-MyCard", "y-x", "y-"})
    EXPECT_TRUE(rules::is_component_tag(n)) << n;
  for (const char* n : {"y-element", "y-Element", "y-ELEMENT", "y-fill", "y-Slot", "y-if", "div",
                        "Y-Card"})
    EXPECT_FALSE(rules::is_component_tag(n)) << n;
  // Client expressions start with "@", "x-on:" or "$y-", optionally behind a single "y-". The "y-"
  // is stripped only once, so "y-y-@click" fails, and matching is case-sensitive.
  for (const char* k : {"@click", "y-@click", "x-on:submit", "y-x-on:submit", "$y-props",
                        "y-$y-props"})
    EXPECT_TRUE(rules::is_client_expression_attribute(k)) << k;
  for (const char* k : {"x-bind:value", "y-", "$Y-props", "", "y-y-@click", "Y-@click"})
    EXPECT_FALSE(rules::is_client_expression_attribute(k)) << k;
}

// An uppercase "Y-" prefix always gets the component message, even for "Y-IF". A lowercase prefix
// with a reserved name in the wrong case gets the structural message. The end-tag flag only adds
// the slash in both spellings.
TEST(TagNames, Casing) {
  struct Case {
    const char* name;
    bool end;
    const char* message;  // empty: accepted
  } cases[] = {
      {"Y-Card", false,
       "Velto component tag prefixes are lowercase. Write '<y-Card>' instead of '<Y-Card>'."},
      {"Y-Card", true,
       "Velto component tag prefixes are lowercase. Write '</y-Card>' instead of '</Y-Card>'."},
      {"Y-IF", false,
       "Velto component tag prefixes are lowercase. Write '<y-IF>' instead of '<Y-IF>'."},
      {"y-IF", false,
       "Reserved Velto structural tags are lowercase. Write '<y-if>' instead of '<y-IF>'."},
      {"y-For", true,
       "Reserved Velto structural tags are lowercase. Write '</y-for>' instead of '</y-For>'."},
      {"Y-", false, "Velto component tag prefixes are lowercase. Write '<y->' instead of '<Y->'."},
      {"DIV", false, ""},
      {"y-MyCard", false, ""},
      {"y-ELEMENT", false, ""},
      {"y-for", false, ""},
      {"Y", false, ""},
  };
  for (const Case& c : cases) {
    // The token spans offsets 10 to 10 plus the name's length, so the checks below prove the error
    // covers exactly the tag name.
    tp::ast::Token name{c.name, 10, static_cast<uint32_t>(10 + std::string(c.name).size()), {1, 2}};
    auto r = rules::check_tag_name_casing(name, c.end);
    // An empty message is tested by its first character, which marks the cases that must be
    // accepted.
    if (!*c.message) {
      EXPECT_TRUE(r.ok()) << c.name;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().start, name.start_index());
    EXPECT_EQ(r.error().end, name.end_index());
  }
}

// As these cases show, the "is" key folds its case for y-element but must be lowercase for
// y-component. The tag's suffix folds only after a lowercase "y-" prefix. The "y-is" variant
// follows the same split.
TEST(AttributeTests, DynamicTagIs) {
  EXPECT_TRUE(rules::is_dynamic_tag_is_attribute("y-Element", "IS"));
  EXPECT_TRUE(rules::is_dynamic_tag_is_attribute("y-element", "iS"));
  EXPECT_FALSE(rules::is_dynamic_tag_is_attribute("y-component", "IS"));
  EXPECT_TRUE(rules::is_dynamic_tag_is_attribute("y-COMPONENT", "is"));
  EXPECT_FALSE(rules::is_dynamic_tag_is_attribute("Y-element", "is"));
  EXPECT_FALSE(rules::is_dynamic_tag_is_attribute("div", "is"));
  EXPECT_TRUE(rules::is_dynamic_tag_y_is_attribute("y-element", "y-IS"));
  EXPECT_FALSE(rules::is_dynamic_tag_y_is_attribute("y-element", "Y-is"));
  EXPECT_FALSE(rules::is_dynamic_tag_y_is_attribute("y-component", "y-IS"));
  EXPECT_TRUE(rules::is_dynamic_tag_y_is_attribute("y-component", "y-is"));
  EXPECT_FALSE(rules::is_dynamic_tag_y_is_attribute("y", "y-is"));
}

// The same eleven keys are filtered for a component and a non-component tag, and the original
// order is kept. y-bind, both "$y-props" forms and the Meta "#y-key" are dropped in both modes.
// Client event keys are dropped only for components, while "id", "y-" and the empty key always
// count.
TEST(AttributeTests, RuleCountedAttributes) {
  auto counted = [](bool component) {
    std::vector<std::string> keys;
    auto tag = start_tag("t", {"@click", "y-@click", "x-on:click", "y-x-on:click", "y-bind",
                               "$y-props", "y-$y-props", "#y-key", "id", "y-", ""});
    rules::for_each_rule_counted_attribute(tag.attrs, component,
                                           [&](const auto& a) { keys.emplace_back(a.key.content); });
    return keys;
  };
  EXPECT_EQ(counted(true), (std::vector<std::string>{"id", "y-", ""}));
  EXPECT_EQ(counted(false), (std::vector<std::string>{"@click", "y-@click", "x-on:click",
                                                      "y-x-on:click", "id", "y-", ""}));
}

// The looked-up name is lowercased but stored keys are not. So "MY-TAG" finds "my-tag", while the
// capitalised key "My-Other" can never be found. A 100-letter uppercase name folds the same way.
TEST(UserRules, LookupLowersTheTagName) {
  rules::TagRulesMap map;
  map["my-tag"].required_slots = {"a"};
  map["My-Other"].required_slots = {"b"};
  const std::string long_name(100, 'x');
  map[long_name].required_slots = {"c"};
  EXPECT_EQ(rules::find_user_rules(map, "MY-TAG"), &map["my-tag"]);
  EXPECT_EQ(rules::find_user_rules(map, "My-Other"), nullptr);
  EXPECT_EQ(rules::find_user_rules(map, std::string(100, 'X')), &map[long_name]);
  EXPECT_EQ(rules::find_user_rules(rules::TagRulesMap{}, "my-tag"), nullptr);
  // A built-in tag never reaches the caller's rules.
  map["y-if"].allowed_attrs = Groups{};
  // The exact built-in name "y-if" always resolves to the built-in table, even when the user map
  // has its own "y-if" entry. "y-IF" is not an exact built-in match, so it falls through to the
  // folded user lookup.
  EXPECT_EQ(rules::resolve_tag_rules("y-if", map), rules::builtin_tag_rules("y-if"));
  EXPECT_EQ(rules::resolve_tag_rules("y-IF", map), &map["y-if"]);
}

// Fills are returned in source order. Descending through y-if sets in_control_flow; passing
// through y-for also sets in_loop. The first key of each fill's start tag tells the two apart.
TEST(Fills, CollectedThroughControlFlowOnly) {
  auto t = parse_ok(
      "<y-C><y-if cond=\"a\"><y-fill name=\"x\"/></y-if>"
      "<y-for each=\"i in xs\"><y-if cond=\"i\"><y-fill y-name=\"i\"/></y-if></y-for></y-C>");
  const auto* body = rules::body_of(first_node(t));
  ASSERT_NE(body, nullptr);
  auto fills = rules::collect_fill_children(body->elements);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(rules::start_tag_of(*fills[0].fill).attrs[0].key.content, "name");
  EXPECT_FALSE(fills[0].in_loop);
  EXPECT_TRUE(fills[0].in_control_flow);
  EXPECT_EQ(rules::start_tag_of(*fills[1].fill).attrs[0].key.content, "y-name");
  EXPECT_TRUE(fills[1].in_loop);
  EXPECT_TRUE(fills[1].in_control_flow);

  // A fill's own body and other components' bodies are not searched.
  auto inner = parse_ok(
      "<y-C><y-fill name=\"q\"><y-Inner><y-fill name=\"z\"/></y-Inner></y-fill></y-C>");
  const auto* outer_body = rules::body_of(first_node(inner));
  ASSERT_NE(outer_body, nullptr);
  // Only the outer fill is found. The walk neither enters a fill's body nor the body of the nested
  // component, so "z" is not counted.
  auto direct = rules::collect_fill_children(outer_body->elements);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_FALSE(direct[0].in_loop);
  EXPECT_FALSE(direct[0].in_control_flow);
}

// Whitespace-only text, empty control-flow bodies and fills nested in control flow all pass. Any
// text, interpolation or element at any depth fails.
TEST(Fills, ContainsOnlyFills) {
  struct Case {
    const char* body;
    bool expected;
  } cases[] = {
      {"", true},
      {"<y-fill name=\"a\"/>  \n", true},
      {"<y-if cond=\"c\"> <y-fill name=\"a\"/> </y-if><y-else><y-for each=\"x in y\"></y-for></y-else>",
       true},
      {"<y-if cond=\"c\"><y-if cond=\"d\">x</y-if></y-if>", false},
      {"<y-if cond=\"c\"><y-if cond=\"d\"><p/></y-if></y-if>", false},
      {"{{ a }}", false},
      {"<p/>", false},
  };
  for (const Case& c : cases) {
    // Fills must stand in a component, other content anywhere.
    const bool fills = std::string(c.body).find("y-fill") != std::string::npos;
    auto t = parse_ok(fills ? std::string("<y-C>") + c.body + "</y-C>"
                            : std::string("<div>") + c.body + "</div>");
    // body_of is dereferenced unchecked, relying on each wrapper having a body.
    EXPECT_EQ(rules::contains_only_fills(*rules::body_of(first_node(t))), c.expected) << c.body;
  }
  // Exact, case-sensitive matching: "y-Fill" is rejected, and y-slot is neither a fill nor control
  // flow.
  EXPECT_TRUE(rules::is_fill_or_control_flow_tag("y-fill"));
  EXPECT_TRUE(rules::is_fill_or_control_flow_tag("y-empty"));
  EXPECT_FALSE(rules::is_fill_or_control_flow_tag("y-Fill"));
  EXPECT_FALSE(rules::is_fill_or_control_flow_tag("y-slot"));
}

// 450 nested y-if tags would exhaust a deep recursive walk. All three walks must still find the
// single fill and accept the body.
TEST(Fills, DeepControlFlowNestingDoesNotRecurse) {
  // The walks keep their own stack: a body nested to the parser's limit is fine.
  std::string src = "<y-C>";
  const int depth = 450;
  for (int i = 0; i < depth; ++i) src += "<y-if cond=\"c\">";
  src += "<y-fill name=\"a\"/>";
  for (int i = 0; i < depth; ++i) src += "</y-if>";
  src += "</y-C>";
  auto t = parse_ok(src);
  const auto* body = rules::body_of(first_node(t));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(rules::collect_fill_children(body->elements).size(), 1u);
  EXPECT_TRUE(rules::contains_only_fills(*body));
  EXPECT_TRUE(rules::check_fill_siblings(*body).ok());
}

// A default TagRules prints None for the two optionals and empty lists and maps for the rest.
// After filling in fields, the output shows Some(...) around the set value and string lists in
// double quotes. The slot-data keys print sorted ("a" before "b") even though "b" was inserted
// first.
TEST(TagRulesRepr, EveryForm) {
  rules::TagRules r;
  EXPECT_EQ(rules::tag_rules_repr(r),
            "TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, "
            "required_slots=[], slot_data_fields={})");
  r.allowed_attrs = Groups{{"id", "y-id"}};
  r.slot_data_fields["b"] = {"x"};
  r.slot_data_fields["a"] = {};
  EXPECT_EQ(rules::tag_rules_repr(r),
            "TagRules(allowed_attrs=Some([[\"id\", \"y-id\"]]), required_attrs=[], "
            "allowed_slots=None, required_slots=[], slot_data_fields={\"a\": [], \"b\": [\"x\"]})");
}

}  // namespace
