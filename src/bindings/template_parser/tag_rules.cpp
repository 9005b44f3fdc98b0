/*
 * Defines the Python class TagRules over a rules::TagRules record, and converts a dict of such
 * instances into a TagRulesMap. The constructor takes five optional arguments. Four are converted
 * by the generic argument conversion, while slot_data_fields goes through the same str-keyed dict
 * reader that the map conversion uses. Every attribute is read-only and converts the stored record
 * when read. The class object is created on first use by one function-local ClassObject, which
 * both tag_rules_type_object_or_error and RecordClass<TagRules>::type reach.
 */
#include "bindings/template_parser/tag_rules.hpp"

namespace velto::bindings::template_parser {

using velto::template_parser::rules::tag_rules_repr;
using velto::template_parser::rules::TagRules;
using velto::template_parser::rules::TagRulesMap;

namespace {

using Groups = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// The first line followed by "--" and a blank line is CPython's text-signature form, so it becomes
// the constructor's signature and stays out of the help text.
constexpr const char kDoc[] =
    "TagRules(allowed_attrs=None, required_attrs=..., allowed_slots=None, required_slots=..., "
    "slot_data_fields=...)\n"
    "--\n"
    "\n"
    "Attribute validation rules for special tags\n"
    "\n"
    "Used to define custom attribute validation rules for user-defined tags.\n"
    "\n"
    "**Examples:**\n"
    "\n"
    "```python\n"
    "rules = TagRules(\n"
    "    allowed_attrs=[[\"id\", \"y-id\"]],\n"
    "    required_attrs=[[\"id\", \"y-id\"]],\n"
    "    allowed_slots=[\"default\"],\n"
    "    required_slots=[\"default\"],\n"
    "    slot_data_fields={},\n"
    ")\n"
    "# Tags are looked up by their lower-case name, so key the rules in lower case:\n"
    "# a key with an upper-case letter never matches a tag.\n"
    "parse_template('<my-tag id=\"test\">...</my-tag>', user_rules={\"my-tag\": rules})\n"
    "```";

// These per-attribute docstrings are attached through kGetset below.
constexpr const char kAllowedAttrsDoc[] =
    "Allowed attributes. List of lists where inner lists mean \"one of\" (mutually exclusive).\n"
    "- `None`: any attribute is allowed\n"
    "- `[]`: no attribute is allowed\n"
    "- `[[\"y-name\", \"name\"]]`: the tag may have either `y-name` or `name`, but not both\n"
    "- `[[\"y-name\", \"name\"], [\"data\"]]`: the same, and it may also have `data`";

constexpr const char kRequiredAttrsDoc[] =
    "Required attributes. List of lists where inner lists mean \"one of\"\n"
    "(at least one from each inner list must be present).\n"
    "- `[]`: no attribute is required\n"
    "- `[[\"id\", \"y-id\"]]`: at least one of `id` or `y-id` must be present\n"
    "- `[[\"id\", \"y-id\", \"y-bind\"], [\"data\"]]`: one of `id`, `y-id` or `y-bind` must be "
    "present, and `data` may be present as well";

constexpr const char kAllowedSlotsDoc[] =
    "Allowed slot names (for `<y-fill>` tags).\n"
    "- `None`: any slot name is allowed\n"
    "- `[]`: no slot is allowed (the component cannot have fills)\n"
    "- `[\"default\", \"footer\"]`: only these two slots are allowed";

constexpr const char kRequiredSlotsDoc[] =
    "Required slot names.\n"
    "- `[]`: no slot is required\n"
    "- `[\"default\"]`: the default slot is required, either as an explicit "
    "`<y-fill name=\"default\">` or as body content\n"
    "- `[\"default\", \"footer\"]`: both slots are required";

constexpr const char kSlotDataFieldsDoc[] =
    "Statically known slot-data fields, keyed by slot name.\n"
    "- a missing slot key means the slot's data shape is unknown and is not checked\n"
    "- a present key with an empty list means the slot has a known empty shape\n"
    "- explicit fields in a direct `<y-fill data=\"{ ... }\">` binding must belong to the list "
    "of the effective statically named slot";

// A dict (or dict subclass) with str keys, its values converted as V, read in the dict's
// order from a snapshot of its items (a conversion may run code that changes the dict).
template <class V, class Map>
bool str_keyed_dict_from(PyObject* obj, Map& out) {
  // PyDict_Check also accepts dict subclasses; anything else fails with a cast error naming
  // "dict".
  if (!PyDict_Check(obj)) {
    py::raise_cast_error(obj, "dict");
    return false;
  }
  // PyDict_Items returns a new list of (key, value) tuples, so the loop walks a snapshot. The
  // original dict may change during a conversion without disturbing the iteration.
  py::Ref items = py::Ref::steal(PyDict_Items(obj));
  if (!items) return false;
  Map map;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    std::string key;
    V value;
    // Returns at the first key or value that fails to convert, leaving the error that conversion
    // set.
    if (!py::Convert<std::string>::from(PyTuple_GET_ITEM(item, 0), key) ||
        !py::Convert<V>::from(PyTuple_GET_ITEM(item, 1), value))
      return false;
    // If two keys ever converted to the same string, the later value would win.
    map.insert_or_assign(std::move(key), std::move(value));
  }
  // `out` is assigned only after every item has converted, so a failure leaves it as it was.
  out = std::move(map);
  return true;
}

const py::Signature& constructor_signature() {
  // Built once, on first call. All five parameters are optional, so TagRules() is valid and keeps
  // the record's default values.
  static const py::Signature sig("TagRules.__new__()", {{"allowed_attrs", py::Param::Optional},
                                                        {"required_attrs", py::Param::Optional},
                                                        {"allowed_slots", py::Param::Optional},
                                                        {"required_slots", py::Param::Optional},
                                                        {"slot_data_fields", py::Param::Optional}});
  return sig;
}

bool build_tag_rules(const py::Signature& sig, PyObject** args, TagRules& out) {
  if (!py::convert_args(sig, args, out.allowed_attrs, out.required_attrs, out.allowed_slots,
                        out.required_slots))
    return false;
  // slot_data_fields is not passed to convert_args but read here. A null args[4] means the
  // argument was absent and keeps the default. A bad value is reported under the parameter's name.
  if (args[4] && !str_keyed_dict_from<Names>(args[4], out.slot_data_fields))
    return py::arg_error("slot_data_fields");
  return true;
}

// Each reader returns a copy of its field, which the generic getter then converts.
std::optional<Groups> read_allowed_attrs(const TagRules& r) { return r.allowed_attrs; }
Groups read_required_attrs(const TagRules& r) { return r.required_attrs; }
std::optional<Names> read_allowed_slots(const TagRules& r) { return r.allowed_slots; }
Names read_required_slots(const TagRules& r) { return r.required_slots; }

PyObject* get_slot_data_fields(PyObject* self, void*) {
  return py::guard([&]() -> PyObject* {
    const TagRules& rules = py::value_of<TagRules>(self);
    // A new dict is built on every read, so changing it never reaches the record.
    py::Ref dict = py::Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [slot, names] : rules.slot_data_fields) {
      py::Ref key = py::text_to(slot);
      py::Ref value = py::Convert<Names>::to(names);
      // Stops at the first failed key, value or insert. The partly filled dict is then released
      // with its Ref.
      if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0)
        return nullptr;
    }
    return dict.release();
  });
}

// A null setter makes each attribute read-only. The all-null entry terminates the table.
PyGetSetDef kGetset[] = {
    {"allowed_attrs", &py::getter<TagRules, &read_allowed_attrs>, nullptr, kAllowedAttrsDoc,
     nullptr},
    {"required_attrs", &py::getter<TagRules, &read_required_attrs>, nullptr, kRequiredAttrsDoc,
     nullptr},
    {"allowed_slots", &py::getter<TagRules, &read_allowed_slots>, nullptr, kAllowedSlotsDoc,
     nullptr},
    {"required_slots", &py::getter<TagRules, &read_required_slots>, nullptr, kRequiredSlotsDoc,
     nullptr},
    {"slot_data_fields", &get_slot_data_fields, nullptr, kSlotDataFieldsDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::Ref create_tag_rules_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins.TagRules";
  spec.doc = kDoc;
  // The instance size is that of the wrapper holding the TagRules record.
  spec.basicsize = sizeof(py::Instance<TagRules>);
  // Construction parses arguments by constructor_signature and fills the record with
  // build_tag_rules. Deallocation and repr are given by the TagRules-typed helpers.
  spec.slots = {
      {Py_tp_new, reinterpret_cast<void*>(
                      &py::new_slot<TagRules, &constructor_signature, &build_tag_rules>)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<TagRules>)},
      {Py_tp_repr, reinterpret_cast<void*>(&py::repr_slot<TagRules, &tag_rules_repr>)},
  };
  spec.getset = kGetset;
  return py::create_class(spec, nullptr);
}

py::ClassObject& tag_rules_class() {
  // A function-local static, so create_tag_rules_class runs only when the class is first
  // requested.
  static py::ClassObject cls("TagRules", create_tag_rules_class);
  return cls;
}

}  // namespace

PyTypeObject* tag_rules_type_object_or_error() { return tag_rules_class().get_or_error(); }

bool tag_rules_map_from(PyObject* obj, TagRulesMap& out) {
  // Each dict value must convert as a TagRules, that is, be an instance of this class.
  return str_keyed_dict_from<TagRules>(obj, out);
}

}  // namespace velto::bindings::template_parser

namespace velto::bindings::py {

PyTypeObject* RecordClass<velto::template_parser::rules::TagRules>::type() {
  // Returns the same lazily created class object as tag_rules_type_object_or_error, through get()
  // rather than get_or_error().
  return template_parser::tag_rules_class().get();
}

}  // namespace velto::bindings::py
