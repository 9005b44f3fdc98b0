/*
 * Tests ast::List<T> mainly by running the same steps on a List and a std::vector that start from
 * the same elements, then requiring that both end with equal sizes, contents, ends and equality.
 * Further tests check exact capacities, the empty and moved-from states, and index checking in
 * at(). The last test uses an element type whose copies can be made to fail: it requires that a
 * failed copy or allocation leaves the list's elements and the count of live elements unchanged.
 * Fragile keeps that count and its failure switch in static members shared by every case, so each
 * case must reset the switch after its step.
 */
#include "template_parser/ast/list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ast = velto::template_parser::ast;

namespace {

using Strings = std::vector<std::string>;
using List = ast::List<std::string>;

// The list object is one pointer wide, so its size and capacity cannot be fields stored beside
// that pointer.
static_assert(sizeof(List) == sizeof(void*));
// With non-throwing moves, a std::vector of lists moves its lists when it grows instead of copying
// them.
static_assert(std::is_nothrow_move_constructible_v<List> && std::is_nothrow_move_assignable_v<List>);

// Long enough to live on the heap, so that a lost or doubled element shows under the sanitizers.
std::string item(int i) { return "element number " + std::to_string(i) + " of the list"; }

// items(n) yields item(0) to item(n-1) in order, so items(3) equals the first three elements of
// items(5).
Strings items(int n) {
  Strings out;
  for (int i = 0; i < n; ++i) out.push_back(item(i));
  return out;
}

// Each case runs the same steps on a List and on a std::vector, which must end up equal.
struct Case {
  // Printed with each failed expectation to identify the case.
  const char* name;
  Strings start;
  // on_list and on_vector hold the same lambda, built once for each container type.
  std::function<void(List&)> on_list;
  std::function<void(Strings&)> on_vector;
};

template <class F>
Case both(const char* name, Strings start, F steps) {
  // The generic lambda `steps` is stored twice: std::function fixes its argument once as List& and
  // once as Strings&, so each case's steps are written only once.
  return Case{name, std::move(start), steps, steps};
}

TEST(List, BehavesAsAVector) {
  const Case cases[] = {
      both("empty", {}, [](auto&) {}),
      both("one", {}, [](auto& c) { c.push_back(item(0)); }),
      both("many", items(5), [](auto& c) { c.emplace_back(item(9)); }),
      both("growth", {}, [](auto& c) { for (int i = 0; i < 100; ++i) c.push_back(item(i)); }),
      both("growth from its own element", items(1),
           [](auto& c) { for (int i = 0; i < 9; ++i) c.push_back(c.front()); }),
      both("copy", items(3),
           [](auto& c) {
             // Copy construction, a change to the copy alone, then copy assignment over the
             // shorter original.
             auto copy = c;
             copy.push_back(item(7));
             c = copy;
           }),
      both("move", items(3),
           [](auto& c) {
             // Leaves c moved-from, then assigns it a value again, which must work.
             auto moved = std::move(c);
             c = std::move(moved);
           }),
      both("self copy", items(3), [](auto& c) { c = *&c; }),
      both("erase front", items(4), [](auto& c) { c.erase(c.begin()); }),
      both("erase back", items(4), [](auto& c) { c.erase(c.end() - 1); }),
      both("erase middle range", items(6), [](auto& c) { c.erase(c.begin() + 1, c.begin() + 4); }),
      both("erase everything", items(3), [](auto& c) { c.erase(c.begin(), c.end()); }),
      both("erase nothing", items(3), [](auto& c) { c.erase(c.begin() + 1, c.begin() + 1); }),
      both("insert front", items(3), [](auto& c) { c.insert(c.begin(), item(8)); }),
      both("insert back", items(3), [](auto& c) { c.insert(c.end(), item(8)); }),
      both("insert into empty", {}, [](auto& c) { c.insert(c.begin(), item(8)); }),
      both("insert its own element", items(3), [](auto& c) { c.insert(c.begin(), c.back()); }),
      both("insert range front", items(3),
           [](auto& c) {
             // Four elements go in front of three, giving a list of seven.
             const Strings more = items(4);
             c.insert(c.begin(), more.begin(), more.end());
           }),
      both("insert range middle", items(3),
           [](auto& c) {
             const Strings more = items(2);
             c.insert(c.begin() + 1, more.begin(), more.end());
           }),
      both("insert moved range back", items(2),
           [](auto& c) {
             Strings more = items(3);
             c.insert(c.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
           }),
      both("insert empty range", items(2),
           [](auto& c) {
             const Strings none;
             c.insert(c.begin(), none.begin(), none.end());
           }),
      both("insert its own range", items(3),
           [](auto& c) {
             // The range is copied first because std::vector's range insert does not allow
             // iterators into the vector itself.
             auto copy = c;
             c.insert(c.begin() + 1, copy.begin(), copy.end());
           }),
      both("pop back", items(3), [](auto& c) { c.pop_back(); }),
      both("resize larger", items(2), [](auto& c) { c.resize(5); }),
      both("resize smaller", items(5), [](auto& c) { c.resize(2); }),
      both("clear then reuse", items(5),
           [](auto& c) {
             c.clear();
             c.push_back(item(3));
           }),
      both("reserve keeps the elements", items(3), [](auto& c) { c.reserve(50); }),
  };
  for (const Case& k : cases) {
    // The list is built from the vector of starting elements, so both containers begin equal.
    List list(k.start);
    Strings vector = k.start;
    k.on_list(list);
    k.on_vector(vector);
    ASSERT_EQ(list.size(), vector.size()) << k.name;
    EXPECT_EQ(list.empty(), vector.empty()) << k.name;
    // Whatever the growth policy, capacity never falls below size.
    EXPECT_GE(list.capacity(), list.size()) << k.name;
    // The list converts to a span over its own elements, which is compared here as a second view
    // of its contents.
    const std::span<const std::string> view = list;
    EXPECT_EQ(Strings(view.begin(), view.end()), vector) << k.name;
    // A list compares directly with a vector of the same element type.
    EXPECT_TRUE(list == vector) << k.name;
    if (!vector.empty()) {
      EXPECT_EQ(list.front(), vector.front()) << k.name;
      EXPECT_EQ(list.back(), vector.back()) << k.name;
    }
  }
}

TEST(List, EqualityComparesElementsInOrder) {
  struct EqualityCase {
    Strings a;
    Strings b;
    bool equal;
  };
  const EqualityCase cases[] = {
      {{}, {}, true},
      {items(3), items(3), true},
      {items(3), items(2), false},
      {{}, items(1), false},
      {{"a", "b"}, {"b", "a"}, false},
      {{"a", "b"}, {"a", "c"}, false},
  };
  for (const EqualityCase& k : cases) {
    // Compared in both orders, so the expected result must hold symmetrically.
    EXPECT_EQ(List(k.a) == List(k.b), k.equal) << k.a.size() << " / " << k.b.size();
    EXPECT_EQ(List(k.b) == List(k.a), k.equal) << k.a.size() << " / " << k.b.size();
  }
}

// A finished tree holds no spare capacity: a list made from a known count is exact.
TEST(List, BuiltListsAreExactInSize) {
  // The vector's spare capacity of 64 must not reach the list: the list built from it has capacity
  // 3.
  Strings spare = items(3);
  spare.reserve(64);
  const List list(std::move(spare));
  EXPECT_EQ(list.capacity(), 3u);
  // A copy is also exact, with capacity equal to size.
  EXPECT_EQ(List(list).capacity(), 3u);
  const Strings five = items(5);
  // An empty range gives capacity 0, with nothing allocated.
  EXPECT_EQ(List(five.begin() + 1, five.begin() + 1).capacity(), 0u);
  List reserved;
  // Four push_backs after reserve(4) must fit in the reserved space, so the capacity stays at 4.
  reserved.reserve(4);
  for (int i = 0; i < 4; ++i) reserved.push_back(item(i));
  EXPECT_EQ(reserved.capacity(), 4u);
  List shrunk(items(3));
  // These pushes may grow the capacity past 5, and shrink_to_fit brings it back to the size.
  shrunk.push_back(item(3));
  shrunk.push_back(item(4));
  shrunk.shrink_to_fit();
  EXPECT_EQ(shrunk.capacity(), 5u);
  EXPECT_TRUE(shrunk == List(items(5)));

  const List empty;
  // An empty list has no storage at all, so data() is null and begin() equals end().
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.begin(), empty.end());
  List moved_from(items(2));
  const List taken(std::move(moved_from));
  EXPECT_TRUE(moved_from.empty());  // NOLINT: a moved-from list is empty
  EXPECT_EQ(taken.size(), 2u);
  // Unlike a vector's, a list's move onto itself keeps its elements.
  List self(items(2));
  // Moving through a reference to the same object makes a self-move.
  List& same = self;
  self = std::move(same);
  EXPECT_TRUE(self == List(items(2)));
}

TEST(List, AtChecksTheIndex) {
  const List list(items(2));
  EXPECT_EQ(list.at(1), item(1));
  // Index 2 is one past the end of a two-element list.
  EXPECT_THROW((void)list.at(2), std::out_of_range);
  EXPECT_THROW((void)List().at(0), std::out_of_range);
}

// An element whose copy fails on demand, counting the live ones, so that a failed step shows
// both what it left in the list and whether it lost or leaked an element.
struct Fragile {
  // Number of Fragile objects constructed and not yet destroyed, across all cases.
  static inline int live = 0;
  // Copies allowed before one throws: at 0 the next copy fails, at 1 the second copy fails, and so
  // on.
  static inline int copies_left = std::numeric_limits<int>::max();
  int value = 0;

  explicit Fragile(int v) : value(v) { ++live; }
  Fragile(const Fragile& o) : value(o.value) {
    // The test uses the post-decrement, so with copies_left at 1 the first copy passes and the
    // second throws; a failed copy never adds to live.
    if (copies_left-- == 0) throw std::runtime_error("copy failed");
    ++live;
  }
  Fragile(Fragile&& o) noexcept : value(o.value) { ++live; }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) noexcept = default;
  ~Fragile() { --live; }
  bool operator==(const Fragile&) const = default;
};

TEST(List, AFailedStepLeavesTheListAsItWas) {
  using Fragiles = ast::List<Fragile>;
  struct FailureCase {
    const char* name;
    int copies_before_failure;
    std::function<void(Fragiles&)> step;
  };
  const std::vector<Fragile> three{Fragile(1), Fragile(2), Fragile(3)};
  // Each list starts full at capacity 3. "copy of the list" fails on the second of three copies.
  // "copy assignment" fails on the third. "push back" and "insert front" must reallocate, and
  // their first copy fails. "insert range" fails on the second of three copies. The reserve case
  // copies nothing and expects std::bad_alloc.
  const FailureCase cases[] = {
      {"copy of the list", 1, [](Fragiles& l) { Fragiles copy(l); }},
      {"copy assignment", 2, [](Fragiles& l) { l = Fragiles(l); }},
      {"push back when full", 0, [](Fragiles& l) { l.push_back(l.front()); }},
      {"insert front", 0, [](Fragiles& l) { l.insert(l.begin(), l.back()); }},
      {"insert range", 1, [&](Fragiles& l) { l.insert(l.begin() + 1, three.begin(), three.end()); }},
      {"reserve past the address space", std::numeric_limits<int>::max(),
       [](Fragiles& l) { l.reserve(std::numeric_limits<size_t>::max() / 2); }},
  };
  for (const FailureCase& k : cases) {
    Fragiles list;
    // Exactly three elements fill the reserved space, so any added element forces a reallocation.
    list.reserve(3);
    for (int i = 1; i <= 3; ++i) list.emplace_back(i);
    // Counts the three elements of `three` and the list's three elements, which must be all that
    // remain after the step.
    const int live_before = Fragile::live;
    Fragile::copies_left = k.copies_before_failure;
    bool threw = false;
    try {
      k.step(list);
    } catch (const std::runtime_error&) {
      threw = true;
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Reset before the expectations, because building Fragiles(three) copies elements and must not
    // throw.
    Fragile::copies_left = std::numeric_limits<int>::max();
    EXPECT_TRUE(threw) << k.name;
    // An unchanged count shows that no element leaked or was destroyed twice.
    EXPECT_EQ(Fragile::live, live_before) << k.name;
    EXPECT_TRUE(list == Fragiles(three)) << k.name;
  }
}

}  // namespace
