/*
 * Builds the template_parser module constants from fixed tables of names: three frozensets and a
 * read-only mapping from each structural tag to a frozenset of the attributes it accepts. Every
 * builder makes new objects on each call. On any CPython failure a builder returns an empty Ref
 * with the Python error left pending.
 */
#include "bindings/template_parser/constants.hpp"

#include <span>
#include <string_view>

namespace velto::bindings::template_parser {

using py::Ref;

namespace {

using Names = std::span<const std::string_view>;

constexpr std::string_view kVoidElements[] = {"area", "base",  "br",   "col",    "embed",
                                              "hr",   "img",   "input", "link",  "meta",
                                              "param", "source", "track", "wbr"};
constexpr std::string_view kReservedTags[] = {"y-if",    "y-elif", "y-else", "y-for",
                                              "y-empty", "y-raw",  "y-fill", "y-slot"};
constexpr std::string_view kDirectives[] = {"y-if",    "y-elif",      "y-else",    "y-for",
                                            "y-empty", "y-bind",      "#y-key",    "#y-ignore",
                                            "$y-props", "y-$y-props"};

// These one-name tables give a span to the rows of kStructural below.
constexpr std::string_view kCond[] = {"cond"};
constexpr std::string_view kEach[] = {"each"};
constexpr std::string_view kFillAttrs[] = {"name", "y-name", "data", "fallback", "y-bind"};
constexpr std::string_view kSlotAttrs[] = {"name",   "y-name", "required", "y-required",
                                           "y-bind", "y-if",   "y-elif",   "y-else",
                                           "y-for",  "y-empty"};

// A tag with an empty span maps to an empty frozenset; for example, "y-else" and "y-raw" accept no
// attributes.
struct StructuralRow {
  std::string_view tag;
  Names attributes;
};

// Each row becomes one key of the mapping, in this order.
constexpr StructuralRow kStructural[] = {
    {"y-if", kCond},    {"y-elif", kCond}, {"y-else", {}},         {"y-for", kEach},
    {"y-empty", {}},    {"y-raw", {}},     {"y-fill", kFillAttrs}, {"y-slot", kSlotAttrs},
};

// The size is passed explicitly, so the view needs no null terminator; the bytes are decoded as
// UTF-8.
Ref text(std::string_view s) {
  return Ref::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// PyFrozenSet_New(nullptr) gives an empty frozenset, which CPython allows PySet_Add to fill while
// no other code holds it. A repeated name simply collapses.
Ref frozenset_of(Names names) {
  Ref set = Ref::steal(PyFrozenSet_New(nullptr));
  if (!set) return {};
  for (std::string_view n : names) {
    Ref item = text(n);
    if (!item || PySet_Add(set.get(), item.get()) < 0) return {};
  }
  return set;
}

}  // namespace

Ref html_void_elements() { return frozenset_of(kVoidElements); }
Ref reserved_tag_names() { return frozenset_of(kReservedTags); }
Ref velto_directive_names() { return frozenset_of(kDirectives); }

// The dict is filled first, then wrapped in types.MappingProxyType, so Python code can read the
// mapping but cannot add or replace tags. Its values are frozensets, so they cannot be changed
// either.
Ref structural_tag_attribute_names() {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return {};
  for (const StructuralRow& row : kStructural) {
    Ref key = text(row.tag);
    Ref value = frozenset_of(row.attributes);
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return {};
  }
  // The types module is imported at call time to reach MappingProxyType; an import failure leaves
  // its error pending.
  Ref types_name = Ref::steal(PyUnicode_FromString("types"));
  if (!types_name) return {};
  Ref types = Ref::steal(PyImport_Import(types_name.get()));
  if (!types) return {};
  Ref proxy_type = Ref::steal(PyObject_GetAttrString(types.get(), "MappingProxyType"));
  if (!proxy_type) return {};
  return Ref::steal(PyObject_CallOneArg(proxy_type.get(), dict.get()));
}

}  // namespace velto::bindings::template_parser
