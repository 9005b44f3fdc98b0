#pragma once
// One reading of one text by the HTML tree builder (gumbo): the page, what the builder was
// handed, and the DOM it built, on an arena that draws on a budget; and the ways back from a
// node of the DOM to the page and the template.

#include <gumbo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "template_formatter/browser_page.hpp"
#include "template_formatter/gumbo_page.hpp"

namespace velto::template_formatter::browser {

// About a thousand open elements: past that the builder's scope scans would cost more than
// linear time.
constexpr size_t kMaxBrowserDepth = 1024;

enum class ReadStatus : uint8_t { Read, TooDeep, TooLarge };

// The memory that the DOMs of one check may hold at once: a fixed part and some hundred bytes
// per byte of the template's own text. Every DOM read against it takes its arena's chunks
// from it and gives them back when it goes, so that a page whose DOM grows faster than its
// text (formatting elements that every block re-opens) is refused instead of exhausting
// memory, however many readings the check makes.
class Budget {
 public:
  explicit Budget(size_t bytes) : left_(bytes) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  bool take(size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  void give(size_t bytes) { left_ += bytes; }
  size_t left() const { return left_; }

 private:
  size_t left_;
};

// The budget of a check of a template of `template_bytes` bytes: 32 MiB and 512 bytes a byte
// (documentation pages take 15 a byte for both their DOMs together), so 544 MiB for 1 MiB.
size_t check_budget(size_t template_bytes);

class Arena;

struct Dom {
  Dom();
  ~Dom();
  Dom(const Dom&) = delete;
  Dom& operator=(const Dom&) = delete;

  Page page;
  PageReading reading;
  std::unique_ptr<Arena> arena;
  const GumboOutput* output = nullptr;
};

// Reads `page` into `dom`: TooDeep when the model's count passes `limit`, TooLarge when the
// DOM outgrows what `budget` has left. The budget must outlive `dom`.
ReadStatus read_dom(Page page, Dom& dom, Budget& budget, size_t limit = kMaxBrowserDepth);

// The page offset of a place in what the builder was handed.
uint32_t page_offset_of_html(const PageReading& reading, uint32_t h);

// The site whose start tag made `node` (a re-opened copy keeps the tag of its original), or
// kNoSite for an element the parser implied or that the template holds as text.
int64_t site_of(const Dom& dom, const GumboNode* node);

inline bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

inline const GumboVector& children_of(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

}  // namespace velto::template_formatter::browser
