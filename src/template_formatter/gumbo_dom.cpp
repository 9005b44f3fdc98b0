#include "template_formatter/gumbo_dom.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "html/elements.hpp"

namespace velto::template_formatter::browser {

// ---------------------------------------------------------------------------------------
// The tree builder, on an arena that is released at once: its own teardown recurses on the
// depth of the DOM. The arena's chunks come from the check's budget.

class Arena {
 public:
  explicit Arena(Budget& budget) : budget_(budget) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* chunk : chunks_) std::free(chunk);
    budget_.give(taken_);
  }

  // Only called from inside the tree builder: a failure leaves it through `escape`.
  void* allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > room_) {
      const size_t chunk = std::max(size, kChunk);
      if (!budget_.take(chunk)) std::longjmp(escape, 1);
      taken_ += chunk;
      // Not zeroed: the builder sets every field of the records it allocates (a document's
      // quirks mode included, as the pages it reads are documents).
      void* block = std::malloc(chunk);
      if (!block || !keep(block)) std::longjmp(escape, 1);
      next_ = static_cast<char*>(block);
      room_ = chunk;
    }
    void* out = next_;
    next_ += size;
    room_ -= size;
    return out;
  }

  std::jmp_buf escape;

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kChunk = size_t{1} << 16;

  // Records a chunk without throwing through the tree builder's C frames.
  bool keep(void* block) {
    if (chunks_.size() == chunks_.capacity()) {
      std::vector<void*> grown;
      try {
        grown.reserve(chunks_.size() * 2 + 16);
      } catch (...) {
        std::free(block);
        return false;
      }
      grown.assign(chunks_.begin(), chunks_.end());
      chunks_.swap(grown);
    }
    chunks_.push_back(block);
    return true;
  }

  std::vector<void*> chunks_;
  Budget& budget_;
  size_t taken_ = 0;
  char* next_ = nullptr;
  size_t room_ = 0;
};

namespace {


extern "C" void* arena_allocate(void* arena, size_t size) { return static_cast<Arena*>(arena)->allocate(size); }
extern "C" void arena_release(void*, void*) {}

constexpr size_t kBytesPerByte = 512;
constexpr size_t kFixedBudget = size_t{32} << 20;

// The DOM of `html`, or null when it does not fit the arena. No object with a destructor
// lives between setjmp and the tree builder's return.
GumboOutput* parse_html(Arena& arena, const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;

  options.allocator = arena_allocate;
  options.deallocator = arena_release;
  options.userdata = &arena;
  options.max_errors = 0;  // the check needs the tree only
  if (setjmp(arena.escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

}  // namespace

Dom::Dom() = default;
Dom::~Dom() = default;

size_t check_budget(size_t template_bytes) { return kFixedBudget + kBytesPerByte * template_bytes; }

namespace {

// Whether text that renders as written holds a run of blanks that the page reader shortened
// (it takes a pre or a listing for closed where the builder keeps it open).
bool shortened_exact_text(const Dom& dom) {
  const std::vector<uint32_t>& shortened = dom.reading.shortened;
  const std::string& html = dom.reading.html;
  std::vector<std::pair<const GumboNode*, bool>> stack{{dom.output->document, false}};
  while (!stack.empty()) {
    auto [node, exact] = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
      const GumboStringPiece& t = node->v.text.original_text;
      if (!exact || t.data < html.data() || t.data > html.data() + html.size()) continue;
      const auto start = static_cast<uint32_t>(t.data - html.data());
      const auto it = std::lower_bound(shortened.begin(), shortened.end(), start);
      if (it != shortened.end() && *it < start + t.length) return true;
      continue;
    }
    if (is_element(node)) {
      const GumboElement& e = node->v.element;
      exact = exact || (e.tag_namespace == GUMBO_NAMESPACE_HTML &&
                        html::has_trait(gumbo_normalized_tagname(e.tag), html::kExactText));
    } else if (node->type != GUMBO_NODE_DOCUMENT) {
      continue;
    }
    const GumboVector& children = children_of(node);
    for (unsigned i = 0; i < children.length; ++i)
      stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), exact);
  }
  return false;
}

}  // namespace

ReadStatus read_dom(Page page, Dom& dom, Budget& budget, size_t limit) {
  dom.page = std::move(page);
  for (const bool shorten : {true, false}) {
    dom.output = nullptr;
    dom.arena.reset();
    dom.reading = read_page(dom.page.text, dom.page.context, limit, dom.page.scripting, dom.page.expressions,
                           shorten);
    if (dom.reading.too_deep) return ReadStatus::TooDeep;
    dom.arena = std::make_unique<Arena>(budget);
    dom.output = parse_html(*dom.arena, dom.reading.html);
    if (!dom.output) return ReadStatus::TooLarge;
    if (dom.reading.shortened.empty() || !dom.reading.exact_text || !shortened_exact_text(dom)) break;
  }
  return ReadStatus::Read;
}

uint32_t page_offset_of_html(const PageReading& reading, uint32_t h) {
  auto tag = std::upper_bound(reading.start_tags.begin(), reading.start_tags.end(), h,
                              [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.second; });
  auto run = std::upper_bound(reading.text_runs.begin(), reading.text_runs.end(), h,
                              [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.first; });
  uint32_t best_html = 0, page = 0;
  if (tag != reading.start_tags.begin()) {
    --tag;
    best_html = tag->second;
    page = tag->first;
  }
  if (run != reading.text_runs.begin()) {
    --run;
    if (run->first >= best_html) {
      best_html = run->first;
      page = run->second;  // a text node starts where its run does; escapes move what follows
    }
  }
  return page;
}

int64_t site_of(const Dom& dom, const GumboNode* node) {
  const GumboStringPiece& tag = node->v.element.original_tag;
  const std::string& html = dom.reading.html;
  if (tag.length < 2 || tag.data[1] == '/' || tag.data < html.data() || tag.data >= html.data() + html.size())
    return kNoSite;
  const auto h = static_cast<uint32_t>(tag.data - html.data());
  auto t = std::lower_bound(dom.reading.start_tags.begin(), dom.reading.start_tags.end(), h,
                            [](const std::pair<uint32_t, uint32_t>& a, uint32_t v) { return a.second < v; });
  if (t == dom.reading.start_tags.end() || t->second != h) return kNoSite;
  const uint32_t offset = t->first;
  const auto& sites = dom.page.sites;
  auto it = std::lower_bound(sites.begin(), sites.end(), offset,
                             [](const Site& s, uint32_t o) { return s.page_offset < o; });
  if (it == sites.end() || it->page_offset != offset) return kNoSite;
  return it - sites.begin();
}

}  // namespace velto::template_formatter::browser
