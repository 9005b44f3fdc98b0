// Entries of the html_transform submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/registry.hpp"
#include "html_transform/html_transform.hpp"
#include "support/ascii.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::bindings {

namespace {

using py::Ref;

// The first line and "--" form CPython's text-signature header, which becomes __text_signature__;
// only the text after the blank line is shown as the docstring.
constexpr const char kTransformHtmlDoc[] =
    "transform_html(html, root_attributes, all_attributes, *, check_end_names=False, "
    "track_added_attributes_for_tags_with_this_attribute=None)\n--\n\n"
    "Add attributes to the elements of an HTML fragment or document.\n"
    "\n"
    "Two transformations are applied:\n"
    "1. root_attributes are added to root-level (depth 0) elements only;\n"
    "2. all_attributes are added to every element.\n"
    "Each name is added as an empty attribute (name=\"\"). Optionally, the names added to\n"
    "each element that carries a given attribute are recorded, and end tags can be checked\n"
    "against their start tags.\n"
    "\n"
    "Args:\n"
    "    html (str): The HTML fragment or document.\n"
    "    root_attributes (Sequence[str]): Attribute names added to root-level elements.\n"
    "    all_attributes (Sequence[str]): Attribute names added to every element.\n"
    "    check_end_names (bool, optional): Whether every end tag must repeat the name of\n"
    "        the innermost open start tag. Defaults to False.\n"
    "    track_added_attributes_for_tags_with_this_attribute (str | None, optional): For\n"
    "        each element that carries this attribute, record the names added to it under\n"
    "        the attribute's value. Defaults to None (no tracking).\n"
    "\n"
    "Returns:\n"
    "    tuple[str, dict[str, list[str]]]: The transformed HTML, and the dict from each\n"
    "    tracked attribute value to the names added to that element (empty without\n"
    "    tracking).\n"
    "\n"
    "Raises:\n"
    "    ValueError: If the HTML is malformed or cannot be parsed, or if a name to add\n"
    "        cannot be an attribute name.\n"
    "\n"
    "Example:\n"
    "    >>> html, captured = transform_html(\n"
    "    ...     '<div data-id=\"123\"><p>Hello</p></div>',\n"
    "    ...     ['data-root-id'], ['data-v-123'],\n"
    "    ...     track_added_attributes_for_tags_with_this_attribute='data-id')\n"
    "    >>> captured\n"
    "    {'123': ['data-root-id', 'data-v-123']}";

constexpr const char kMarkHtmlDoc[] =
    "mark_html(html, root_attributes, placeholder_attr)\n--\n\n"
    "Mark an HTML fragment or document in one pass, without re-serializing it.\n"
    "\n"
    "Adds an empty attribute (name=\"\") for each of root_attributes to every root-level\n"
    "start tag, and cuts the text around placeholder elements: <template> elements that\n"
    "carry placeholder_attr and hold nothing but white space. Everything else is copied\n"
    "unchanged; malformed markup is treated as text and never raises.\n"
    "\n"
    "Args:\n"
    "    html (str): The HTML to mark.\n"
    "    root_attributes (Sequence[str]): Attribute names to add to root-level tags.\n"
    "    placeholder_attr (str): The attribute that marks placeholder elements.\n"
    "\n"
    "Returns:\n"
    "    tuple[list[str], list[tuple[str, str, list[str]]]]: (segments, placeholders).\n"
    "    Each placeholder is (id, placeholder_html, added_attributes): the value of\n"
    "    placeholder_attr, the placeholder's marked text through its end tag, and the\n"
    "    names added to it (root_attributes at root level, else none). segments always\n"
    "    has len(placeholders) + 1 entries, and the marked HTML is\n"
    "    segments[0] + placeholders[0][1] + segments[1] + ...\n"
    "\n"
    "Raises:\n"
    "    ValueError: If a name of root_attributes cannot be an attribute name.\n"
    "\n"
    "Example:\n"
    "    >>> mark_html('<div><template y-render-id=\"k2\"></template></div>',\n"
    "    ...           ['data-a'], 'y-render-id')\n"
    "    (['<div data-a=\"\">', '</div>'], [('k2', '<template y-render-id=\"k2\"></template>', [])])";

// True for an empty list. Only decides whether results can take the ASCII fast path in piece_text.
bool all_ascii(const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    if (!support::is_ascii_text(text)) return false;
  return true;
}

// The views point into `texts`, so each vector of names must outlive the options built from them.
// Both impls keep the vectors as locals until they return.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// The str of a piece of a result; made of ASCII input and names, it is copied straight in.
Ref piece_text(std::string_view text, bool ascii) {
  return ascii ? py::ascii_text_to(text) : py::text_to(text);
}

// Where a result's text is written: storage that each thread keeps for its next call, so that
// a page's result does not fault in fresh memory (a str of the first size, cut to length,
// would: the allocator maps a block that large afresh on every call). Only the text's own
// length is then copied into the str. Storage past a few MiB is given back. A call made while
// the thread's storage is in use (from a finalizer run while the strs are made) gets storage
// of its own. A text that outgrows the storage moves to a larger block.
class ResultText final : public html_transform::OutputStorage {
 public:
  // There are three cases. A nested call while the thread's scratch is in use gets its own block
  // (at least 1 byte). A scratch block that is already large enough is reused. Otherwise the old
  // block is freed before the larger one is allocated, so both are never held at once. For
  // example, calls of 10 000 and then 8 000 bytes share one 10 000-byte block, and a 20 000-byte
  // call replaces it.
  explicit ResultText(size_t size) {
    Scratch& scratch = thread_scratch();
    if (scratch.in_use) {
      own_.reset(new (std::nothrow) char[size ? size : 1]);
      if (!own_) {
        PyErr_NoMemory();
        return;
      }
      set_block({own_.get(), size});
      ok_ = true;
      return;
    }
    if (scratch.size < size) {
      scratch.bytes.reset();
      scratch.size = 0;
      scratch.bytes.reset(new (std::nothrow) char[size]);
      if (!scratch.bytes) {
        PyErr_NoMemory();
        return;
      }
      scratch.size = size;
    }
    scratch.in_use = true;
    uses_scratch_ = true;
    set_block({scratch.bytes.get(), scratch.size});
    ok_ = true;
  }
  // Frees the in-use flag for the next call. A scratch block grown past kKeptBytes is freed here,
  // so a single large page does not stay mapped for the thread's life. A private block is freed
  // with own_.
  ~ResultText() {
    if (!uses_scratch_) return;
    Scratch& scratch = thread_scratch();
    scratch.in_use = false;
    if (scratch.size > kKeptBytes) {
      scratch.bytes.reset();
      scratch.size = 0;
    }
  }
  ResultText(const ResultText&) = delete;
  ResultText& operator=(const ResultText&) = delete;

  // False (with the error set) when the storage could not be made.
  bool ok() const { return ok_; }

 private:
  // 4 << 20 bytes, i.e. 4 MiB.
  static constexpr size_t kKeptBytes = size_t{4} << 20;
  struct Scratch {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    bool in_use = false;
  };
  static Scratch& thread_scratch() {
    thread_local Scratch scratch;
    return scratch;
  }

  // The used bytes are copied out of the current block before the holder is replaced, because
  // replacing it frees that block. When the storage is the scratch, the thread's size is updated
  // too, so the next call sees the larger block and reuses it.
  std::span<char> enlarge(size_t used, size_t size) override {
    std::unique_ptr<char[]> bytes(new char[size]);
    if (used) std::memcpy(bytes.get(), block().data(), used);
    std::unique_ptr<char[]>& held = uses_scratch_ ? thread_scratch().bytes : own_;
    held = std::move(bytes);
    if (uses_scratch_) thread_scratch().size = size;
    return {held.get(), size};
  }

  std::unique_ptr<char[]> own_;
  bool ok_ = false;
  bool uses_scratch_ = false;
};

// The list of the names added to a tracked element: new lists of the strs made once.
Ref name_list(const std::vector<Ref>& strs, size_t from) {
  // Requires from <= strs.size(). PyList_SET_ITEM takes over one reference, so each str is
  // increfed first; `strs` keeps its own reference and the same str can go into many lists.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(strs.size() - from)));
  if (!list) return {};
  for (size_t i = from; i < strs.size(); ++i) {
    Py_INCREF(strs[i].get());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i - from), strs[i].get());
  }
  return list;
}

// Setting each element in turn gives what the transform promises: one key per distinct value
// where it first appeared, with the last element's names.
Ref tracked_dict(const std::vector<html_transform::TrackedView>& tracked,
                 const std::vector<std::string>& root_attributes,
                 const std::vector<std::string>& all_attributes) {
  // Every name is made into a str once and then shared. A root-level entry's list starts at 0
  // (root names, then all names); any other entry's list starts after the root names. For example,
  // with roots ["r"] and alls ["a","b"], a root element gets ["r","a","b"] and a nested one gets
  // ["a","b"]. A repeated value keeps its first position in the dict but takes the later list.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || tracked.empty()) return dict;
  std::vector<Ref> names;  // the root names, then the all names
  for (const auto* list : {&root_attributes, &all_attributes}) {
    for (const std::string& name : *list) {
      names.push_back(py::text_to(name));
      if (!names.back()) return {};
    }
  }
  for (const html_transform::TrackedView& entry : tracked) {
    Ref key = py::text_to(entry.value);
    Ref list = name_list(names, entry.root ? 0 : root_attributes.size());
    if (!key || !list || PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return {};
  }
  return dict;
}

// Binds the arguments, then sizes the output with transform_first_size and writes the transform
// straight into that storage. The output is turned into a str only after the transform has
// finished.
PyObject* transform_html_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  static const py::Signature sig(
      "transform_html()",
      {{"html"},
       {"root_attributes"},
       {"all_attributes"},
       {"check_end_names", py::Param::KeywordOnly},
       {"track_added_attributes_for_tags_with_this_attribute", py::Param::KeywordOnly}});
  PyObject* a[5];
  py::TextView html;  // a whole page: read in place, not copied
  std::vector<std::string> root_attributes, all_attributes;
  std::optional<bool> check_end_names;
  std::optional<std::string> tracked;
  if (!sig.bind(args, nargs, kwnames, a) ||
      !py::convert_args(sig, a, html, root_attributes, all_attributes, check_end_names, tracked))
    return nullptr;

  std::vector<std::string_view> roots = views(root_attributes), alls = views(all_attributes);
  html_transform::TransformOptions options;
  options.root_attributes = roots;
  options.all_attributes = alls;
  options.check_end_names = check_end_names.value_or(false);
  if (tracked) options.tracked_attribute = *tracked;
  // The first size is only a starting size; a longer result grows the block through enlarge.
  ResultText out(html_transform::transform_first_size(html.text, options));
  if (!out.ok()) return nullptr;
  auto result = html_transform::transform_html_into(html.text, options, out);
  // The transform's message becomes the ValueError text; out's destructor still releases the
  // scratch.
  if (!result) return py::raise(PyExc_ValueError, result.error().message);

  // block() is read only after the transform, since enlarge may have moved it. Only the first
  // result->size bytes are the output. The ASCII path needs the page and every added name to be
  // ASCII.
  Ref text = piece_text(std::string_view(out.block().data(), result->size),
                        html.ascii && all_ascii(root_attributes) && all_ascii(all_attributes));
  Ref captured = tracked_dict(result->tracked, root_attributes, all_attributes);
  if (!text || !captured) return nullptr;
  return PyTuple_Pack(2, text.get(), captured.get());
}

// Same storage scheme as transform_html_impl. The marked text is then cut into count + 1 segments,
// one around each placeholder, so that joining them in order rebuilds it.
PyObject* mark_html_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("mark_html()",
                                 {{"html"}, {"root_attributes"}, {"placeholder_attr"}});
  PyObject* a[3];
  py::TextView html;  // a whole page: read in place, not copied
  std::string placeholder_attr;
  std::vector<std::string> root_attributes;
  if (!sig.bind(args, nargs, kwnames, a) ||
      !py::convert_args(sig, a, html, root_attributes, placeholder_attr))
    return nullptr;

  std::vector<std::string_view> roots = views(root_attributes);
  ResultText out(html_transform::mark_first_size(html.text, roots));
  if (!out.ok()) return nullptr;
  auto result = html_transform::mark_html_into(html.text, roots, placeholder_attr, out);
  if (!result) return py::raise(PyExc_ValueError, result.error().message);

  const bool ascii = html.ascii && all_ascii(root_attributes);
  const std::string_view marked(out.block().data(), result->size);
  const size_t count = result->placeholders.size();
  Ref segments = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count + 1)));
  Ref placeholders = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!segments || !placeholders) return nullptr;
  // Built once, then copied whole by the slice for each root-level placeholder, so every
  // placeholder gets a list of its own.
  Ref root_names = py::Convert<std::vector<std::string>>::to(std::vector<std::string>(root_attributes));
  if (!root_names) return nullptr;
  size_t from = 0;
  // Segment i runs from the end of the previous cut (or 0) to the start of cut i. The last segment
  // runs to the end of the text. In the docstring's example, the single cut splits the text into
  // '<div data-a="">', the template text, and '</div>'. PyList_SET_ITEM takes the released
  // reference.
  for (size_t i = 0; i <= count; ++i) {
    const size_t to = i < count ? result->placeholders[i].begin : marked.size();
    Ref segment = piece_text(marked.substr(from, to - from), ascii);
    if (!segment) return nullptr;
    PyList_SET_ITEM(segments.get(), static_cast<Py_ssize_t>(i), segment.release());
    if (i == count) break;
    const html_transform::PlaceholderCut& cut = result->placeholders[i];
    Ref id = py::text_to(cut.id);
    Ref text = piece_text(marked.substr(cut.begin, cut.end - cut.begin), ascii);
    Ref added = cut.root ? Ref::steal(PyList_GetSlice(root_names.get(), 0, PY_SSIZE_T_MAX))
                         : Ref::steal(PyList_New(0));
    if (!id || !text || !added) return nullptr;
    Ref item = Ref::steal(PyTuple_Pack(3, id.get(), text.get(), added.get()));
    if (!item) return nullptr;
    PyList_SET_ITEM(placeholders.get(), static_cast<Py_ssize_t>(i), item.release());
    // The next segment starts where this placeholder's text ended.
    from = cut.end;
  }
  return PyTuple_Pack(2, segments.get(), placeholders.get());
}

const PyMethodDef transform_html_def =
    py::function_def<&transform_html_impl>("transform_html", kTransformHtmlDoc);
const PyMethodDef mark_html_def = py::function_def<&mark_html_impl>("mark_html", kMarkHtmlDoc);

}  // namespace

// A function-local static, so the returned span stays valid for the whole process; the definitions
// it names are namespace-scope constants.
std::span<const Entry> html_transform_entries() {
  static const Entry entries[] = {
      function(transform_html_def),
      function(mark_html_def),
  };
  return entries;
}

}  // namespace velto::bindings
