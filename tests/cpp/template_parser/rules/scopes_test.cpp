// The scope rule as the tree builder gathers it, against the walk over the finished tree that
// it replaced: the same outcome, the same first error, for tricky templates and a generated
// corpus of loops, fills, nested template attributes and NFKC-equal names.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "template_parser/builder_harness.hpp"
#include "template_parser/rules/view_set.hpp"

namespace {

namespace tp = velto::template_parser;

using Outcome = tp::testing::BuildOutcome;

Outcome parse(const std::string& text, bool walk_scopes) {
  return tp::testing::build_with(text, [&](tp::parser::ParseContext& ctx) { ctx.walk_scopes = walk_scopes; });
}

// The builder's outcome, after checking that the walk gives the same.
std::string both_ways(const std::string& text) {
  const Outcome built = parse(text, false);
  const Outcome walked = parse(text, true);
  EXPECT_EQ(built.error, walked.error) << text;
  EXPECT_EQ(built.tree.has_value(), walked.tree.has_value()) << text;
  if (built.tree && walked.tree) {
    EXPECT_TRUE(*built.tree == *walked.tree) << text;
  }
  return built.error;
}

// Both ways give an error that shows `message`, or accept the template when it is empty.
void expect_first_error(const std::string& text, const std::string& message) {
  const std::string error = both_ways(text);
  if (message.empty()) {
    EXPECT_EQ(error, "") << text;
  } else {
    EXPECT_NE(error.find(message), std::string::npos) << text << "\n -> " << error;
  }
}

std::string taken(const std::string& name, const std::string& place) {
  return "Cannot define variable '" + name + "' in " + place +
         " - variable name is already taken. Variable shadowing is not allowed, use a "
         "different name.";
}

// Many names in one loop, so that the scope is past the size where it is scanned.
std::string wide_loop(const std::string& body) {
  std::string names;
  for (int i = 0; i < 20; ++i) names += (i ? ", v" : "v") + std::to_string(i);
  return "<y-for each=\"" + names + " in xs\">" + body + "</y-for>";
}

TEST(ScopeLog, TrickyTemplatesGiveTheWalksFirstError) {
  struct Case {
    std::string text;
    std::string message;  // what the first error shows; empty when the template is accepted
  };
  const Case cases[] = {
      // A context variable used after the loop that binds it comes first even when a later
      // tag shadows an enclosing one.
      {"<y-for each=\"q in xs\"></y-for>"
       "<y-for each=\"x in xs\"><y-for each=\"x in ys\"></y-for></y-for>{{ q }}",
       taken("q", "tag '<y-for>'")},
      {"<y-for each=\"x in xs\"><y-for each=\"x in ys\"></y-for></y-for>"
       "<y-for each=\"q in xs\"></y-for>{{ q }}",
       taken("x", "tag '<y-for>'")},
      // Siblings do not share a scope, parents do.
      {"<y-for each=\"x in xs\"></y-for><y-for each=\"x in ys\"></y-for>", ""},
      {"<y-for each=\"x in xs\"><div><p><y-for each=\"x in ys\"></y-for></p></div></y-for>",
       taken("x", "tag '<y-for>'")},
      {"<y-for each=\"x in xs\"><br><img><y-for each=\"y in ys\"></y-for></y-for>"
       "<y-for each=\"y in xs\"></y-for>",
       ""},
      // Names bound by a leaf (void, self-closing, text container) end with it.
      {"<div><img y-for=\"x in xs\"><y-for each=\"x in ys\"></y-for></div>", ""},
      {"<div><input y-for=\"x in xs\"/><y-for each=\"x in ys\"></y-for></div>", ""},
      {"<textarea y-for=\"x in xs\">{{ x }}</textarea><y-for each=\"x in ys\"></y-for>", ""},
      // NFKC-equal names.
      {"<y-for each=\"\xef\xac\x81 in xs\"><y-for each=\"fi in ys\"></y-for></y-for>",
       taken("fi", "tag '<y-for>'")},
      {"{{ \xef\xac\x81 }}<y-for each=\"fi in ys\"></y-for>", taken("fi", "tag '<y-for>'")},
      // A nested template attribute of a looping tag sees the tag's own names, unless the tag
      // is not looping.
      {"<li y-for=\"x in xs\" y-title=\"<><y-for each='x in ys'></y-for></>\"></li>",
       taken("x", "nested template attribute")},
      {"<div y-title=\"<><y-for each='x in ys'></y-for></>\"><y-for each=\"x in zs\"></y-for>"
       "</div>",
       ""},
      {"<y-for each=\"x in xs\"><div y-title=\"<><y-for each='x in ys'></y-for></>\"></div>"
       "</y-for>",
       taken("x", "nested template attribute")},
      {"{{ x }}<div y-title=\"<><y-for each='x in ys'></y-for></>\"></div>",
       taken("x", "nested template attribute")},
      // Names bound two nested templates down count in the outermost one.
      {"<y-for each=\"q in xs\"><div y-a='<><p y-b=\"<><y-C><y-fill name=a data=q></y-fill>"
       "</y-C></>\"></p></>'></div></y-for>",
       taken("q", "nested template attribute")},
      {"<div y-a='<><p y-b=\"<><y-C><y-fill name=a data=q></y-fill></y-C></>\"></p></>'></div>"
       "{{ q }}",
       taken("q", "nested template attribute")},
      // Fills bind names too, the fallback's with the data's.
      {"<y-C><y-fill name=\"a\" fallback=\"x\" data=\"x\"></y-fill></y-C>",
       "Cannot define variable 'x' more than once in tag '<y-fill>'"},
      {"<y-C><y-fill name=\"a\" fallback=\"q\" data=\"{ x as q }\"></y-fill></y-C>{{ q }}",
       taken("q", "tag '<y-fill>'")},
      {"<y-for each=\"i in xs\"><y-C><y-fill name=\"a\" data=\"{ v as i }\"></y-fill></y-C>"
       "</y-for>",
       taken("i", "tag '<y-fill>'")},
      // A wide scope, its index dropped once the loop closes.
      {wide_loop("<y-for each=\"v7 in ys\"></y-for>"), taken("v7", "tag '<y-for>'")},
      {wide_loop("<y-for each=\"w in ys\"><y-for each=\"v19 in zs\"></y-for></y-for>"),
       taken("v19", "tag '<y-for>'")},
      {wide_loop("") + "<y-for each=\"v3 in ys\"><y-for each=\"v4 in zs\"></y-for></y-for>", ""},
      {"<y-for each=\"a in xs\">" + wide_loop("<y-for each=\"a in ys\"></y-for>") + "</y-for>",
       taken("a", "tag '<y-for>'")},
      // Any error of the build comes before the scope rule.
      {"<y-for each=\"x in xs\"><y-for each=\"x in ys\"></y-for></y-for><div>",
       "Unclosed tag <div>"},
  };
  for (const Case& c : cases) expect_first_error(c.text, c.message);
}

// The small name sets keep their first names in place and hash the rest: a repeat is found on
// either side of that line, and in the parser's uses of them.
TEST(ViewSet, RepeatsAreFoundPastTheNamesKeptInPlace) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  for (size_t n = 1; n <= names.size(); ++n) {
    tp::rules::ViewSet set;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(set.insert(names[i])) << n;
    EXPECT_EQ(set.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_FALSE(set.insert(names[i])) << n << " " << i;
    EXPECT_EQ(set.size(), n);
    EXPECT_FALSE(set.contains("z"));
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(set.contains(names[i]));
  }
  std::string many;  // ten distinct names
  for (char c = 'a'; c < 'k'; ++c) many += std::string(c == 'a' ? "" : ", ") + c;
  const struct {
    std::string text, message;
  } cases[] = {
      {"<y-for each=\"" + many + ", j in xs\"></y-for>",
       "Cannot define variable 'j' more than once in a '<y-for>' clause"},
      {"<y-for each=\"" + many + ", \xef\xac\x81, fi in xs\"></y-for>",
       "Cannot define variable 'fi' more than once in a '<y-for>' clause"},
      {"<y-C><y-fill name=\"s\" data=\"{ " + many + ", j as z }\"></y-fill></y-C>",
       "Cannot read slot-data field 'j' more than once in a <y-fill> data binding."},
      {"<y-C><y-fill name=\"s\" data=\"{ " + many + ", z as c }\"></y-fill></y-C>",
       "Cannot define variable 'c' more than once in a <y-fill> data binding."},
      {"<y-C><y-fill name=\"s\" data=\"{ " + many + ", **e }\"></y-fill></y-C>",
       "Cannot define variable 'e' more than once in a <y-fill> data binding."},
      {"<y-C><y-fill name=\"s\" data=\"{ " + many + ", **z }\"></y-fill></y-C>", ""},
  };
  for (const auto& c : cases) expect_first_error(c.text, c.message);
}

// Random templates over a few names, some of them NFKC-equal, in loops, looping elements,
// fills and nested template attributes, with the names also used as context variables.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string tmpl() { return elements(0, false); }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  const char* name() {
    static const char* const kNames[] = {"x", "y", "i", "fi", "\xef\xac\x81", "\xc3\xa9",
                                         "e\xcc\x81"};
    return kNames[pick(std::size(kNames))];
  }
  std::string names() {
    std::string out = name();
    if (pick(4) == 0) out += std::string(", ") + name();
    return out;
  }
  std::string nested(int depth) {
    // Single-quoted, so that the template inside quotes with double quotes; one level further
    // down only an unquoted value is left, a fill's data.
    std::string out = "<>";
    for (size_t n = pick(3); n > 0; --n) {
      switch (pick(3)) {
        case 0:
          out += "<y-for each=\"" + names() + " in ys\">" + elements(depth + 1, true) +
                 "</y-for>";
          break;
        case 1:
          out += std::string("{{ ") + name() + " }}";
          break;
        default:
          out += std::string("<p y-b=\"<><y-C><y-fill name=a data=") + name() +
                 "></y-fill></y-C></>\"></p>";
      }
    }
    return out + "</>";
  }
  std::string attrs(int depth, bool in_nested) {
    std::string out;
    if (!in_nested && pick(3) == 0) out += " y-title='" + nested(depth) + "'";
    if (pick(4) == 0) out += " y-if=\"ok\"";
    return out;
  }
  std::string element(int depth, bool in_nested) {
    const std::string body = depth < 4 ? elements(depth + 1, in_nested) : "";
    switch (pick(9)) {
      case 0:
        return std::string("{{ ") + name() + " }}";
      case 1:
        return "<y-for each=\"" + names() + " in xs\">" + body + "</y-for>";
      case 2:
        return "<li y-for=\"" + names() + " in xs\"" + attrs(depth, in_nested) + ">" + body +
               "</li>";
      case 3:
        return "<div" + attrs(depth, in_nested) + ">" + body + "</div>";
      case 4: {
        // A fallback binds a name beside the data's.
        const std::string fallback = pick(3) == 0 ? std::string(" fallback=\"") + name() + "\"" : "";
        return "<y-C><y-fill name=\"a\"" + fallback + " data=\"" +
               std::string(pick(2) ? "{ v as " : "{ ") + name() + " }\">" + body +
               "</y-fill></y-C>";
      }
      case 5:
        return "<img y-for=\"" + names() + " in xs\"" + attrs(depth, in_nested) + ">";
      case 6:
        return "<input y-for=\"" + names() + " in xs\"" + attrs(depth, in_nested) + "/>";
      case 7:
        return "<textarea y-for=\"" + names() + " in xs\">{{ " + name() + " }}</textarea>";
      default:
        return "t ";
    }
  }
  std::string elements(int depth, bool in_nested) {
    std::string out;
    for (size_t n = pick(depth == 0 ? 5 : 3); n > 0; --n) out += element(depth, in_nested);
    return out;
  }

  std::mt19937 rng_;
};

TEST(ScopeLog, GeneratedTemplatesGiveTheWalksOutcome) {
  Generator gen(20261215);
  size_t accepted = 0, taken_in_tag = 0, taken_in_nested = 0, repeated = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string error = both_ways(gen.tmpl());
    accepted += error.empty();
    taken_in_tag += error.find("already taken") != std::string::npos &&
                    error.find("in tag '<") != std::string::npos;
    taken_in_nested += error.find("in nested template attribute") != std::string::npos;
    repeated += error.find("more than once in tag") != std::string::npos;
  }
  // The corpus reaches every outcome of the rule.
  EXPECT_GT(accepted, 100u);
  EXPECT_GT(taken_in_tag, 100u);
  EXPECT_GT(taken_in_nested, 20u);
  EXPECT_GT(repeated, 0u);
}

}  // namespace
