/*
 * Builds the Python class CompiledCatalog, which Python code cannot construct. Each instance wraps
 * one LoadedCatalog and is made only by new_compiled_catalog. The method bodies live in the topic
 * files. The table here gives each body its Python name and text signature through the method and
 * noargs helpers, and three getters expose the schema version and two revision strings. The class
 * object is created lazily by compiled_catalog_class. Both type accessors and the
 * SharedClass<LoadedCatalog>::type specialization reach it through that function.
 */
#include "bindings/i18n/compiled_catalog.hpp"

#include "bindings/py/classes.hpp"

namespace velto::bindings::i18n_binding {

namespace {

constexpr const char kDoc[] = "Immutable checked project catalog and runtime.";

// The helper fixes the instance type to LoadedCatalog, so each table line names only the body, its
// Python name and its signature.
template <py::MethodBody<LoadedCatalog> Body>
PyMethodDef method(const char* name, const char* text_signature) {
  return py::fastcall_method<LoadedCatalog, Body>(name, text_signature);
}

// This helper is the same, for bodies that take no arguments beyond self.
template <py::NoargsMethodBody<LoadedCatalog> Body>
PyMethodDef noargs(const char* name, const char* text_signature) {
  return py::noargs_method<LoadedCatalog, Body>(name, text_signature);
}

PyObject* schema_version(const LoadedCatalog&) { return PyLong_FromLong(1); }  // the only schema that loads
// A new str is built from the stored revision on every attribute read; nothing is cached on the
// instance.
PyObject* revision(const LoadedCatalog& catalog) { return py::text_to(catalog.revision).release(); }
PyObject* formats_revision(const LoadedCatalog& catalog) { return py::text_to(catalog.formats_revision).release(); }

// Built with the class, before any call (building a method records its binding rules).
PyMethodDef* method_table() {
  // The text signatures also drive argument binding, so editing one changes what callers may pass.
  // The defaults count too: args_json="{}" and attribute=None make those arguments optional. The
  // order of the lines is the class's method order.
  static PyMethodDef methods[] = {
      noargs<&artifact_json>("artifact_json", "artifact_json($self)"),
      method<&browser_artifact_json>("browser_artifact_json", "browser_artifact_json($self, locale, request_json)"),
      method<&browser_parser_artifact_json>("browser_parser_artifact_json", "browser_parser_artifact_json($self, locale)"),
      method<&format>("format", "format($self, locale, message_id, args_json=\"{}\", attribute=None)"),
      method<&resolve_json>("resolve_json", "resolve_json($self, locale, message_id, args_json=\"{}\", attribute=None)"),
      method<&resolve_rich_json>(
          "resolve_rich_json", "resolve_rich_json($self, locale, message_id, args_json, slot_names_json, attribute=None)"),
      method<&format_number>("format_number", "format_number($self, locale, profile, value)"),
      method<&parse_number_json>("parse_number_json", "parse_number_json($self, locale, profile, input)"),
      method<&format_percent>("format_percent", "format_percent($self, locale, profile, value)"),
      method<&parse_percent_json>("parse_percent_json", "parse_percent_json($self, locale, profile, input)"),
      method<&format_currency>("format_currency", "format_currency($self, locale, profile, value, currency)"),
      method<&format_date>("format_date", "format_date($self, locale, profile, year, month, day)"),
      method<&parse_date_json>("parse_date_json", "parse_date_json($self, locale, profile, input)"),
      method<&parse_date_segments_json>(
          "parse_date_segments_json",
          "parse_date_segments_json($self, locale, profile, year, month, day)"),
      method<&format_time>("format_time", "format_time($self, locale, profile, hour, minute, second, nanosecond)"),
      method<&parse_time_json>("parse_time_json", "parse_time_json($self, locale, profile, input)"),
      method<&parse_time_segments_json>(
          "parse_time_segments_json",
          "parse_time_segments_json($self, locale, profile, hour, minute, second, day_period)"),
      method<&format_datetime>(
          "format_datetime",
          "format_datetime($self, locale, profile, year, month, day, hour, minute, second, nanosecond, "
          "time_zone, offset_seconds, epoch_seconds)"),
      method<&parse_datetime_json>("parse_datetime_json", "parse_datetime_json($self, locale, profile, input)"),
      method<&parse_datetime_segments_json>(
          "parse_datetime_segments_json",
          "parse_datetime_segments_json($self, locale, profile, year, month, day, hour, minute, second, day_period)"),
      method<&format_relative_time>("format_relative_time",
                                    "format_relative_time($self, locale, profile, value, unit)"),
      method<&format_list>("format_list", "format_list($self, locale, profile, values)"),
      method<&format_unit>("format_unit", "format_unit($self, locale, profile, value, unit)"),
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

PyGetSetDef* getter_table() {
  // The getters are read-only, with no setters. The five-null entry ends the table.
  static PyGetSetDef getters[] = {
      py::shared_getter<LoadedCatalog, &schema_version>("schema_version"),
      py::shared_getter<LoadedCatalog, &revision>("revision"),
      py::shared_getter<LoadedCatalog, &formats_revision>("formats_revision"),
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return getters;
}

py::Ref create_compiled_catalog_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins.CompiledCatalog";
  spec.doc = kDoc;
  spec.basicsize = sizeof(py::SharedInstance<LoadedCatalog>);
  // No Py_tp_new slot is given, so calling CompiledCatalog() from Python fails. Instances come
  // from new_compiled_catalog alone.
  spec.instantiable = false;
  spec.slots = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_shared_instance<LoadedCatalog>)},
      {Py_tp_methods, method_table()},
  };
  // The getters go in through the spec's getset field rather than a slot.
  spec.getset = getter_table();
  return py::create_class(spec, nullptr);
}

py::ClassObject& compiled_catalog_class() {
  // The first caller triggers create_compiled_catalog_class, and later calls reuse the same
  // object.
  static py::ClassObject cls("CompiledCatalog", create_compiled_catalog_class);
  return cls;
}

}  // namespace

// This body lives outside the anonymous namespace because the header declares it with the other
// method bodies. It converts the stored artifact text anew on each call.
PyObject* artifact_json(const LoadedCatalog& catalog) { return py::text_to(catalog.artifact_json).release(); }

PyTypeObject* compiled_catalog_type_object_or_error() { return compiled_catalog_class().get_or_error(); }
// Unlike the _or_error form, a failure to create the class is turned into the binding layer's
// internal failure instead of a null return.
PyTypeObject* compiled_catalog_type_object() { return compiled_catalog_class().get(); }

py::Ref new_compiled_catalog(LoadedCatalog&& catalog) {
  // The catalog is moved into the new instance. When the class object cannot be created, the
  // internal failure is thrown by the type lookup.
  return py::new_shared_instance<LoadedCatalog>(compiled_catalog_type_object(), std::move(catalog));
}

}  // namespace velto::bindings::i18n_binding

namespace velto::bindings::py {

// This defines out of line the type() that the header specialization declares. It lets the
// shared-instance machinery find CompiledCatalog for LoadedCatalog.
PyTypeObject* SharedClass<i18n::catalog::LoadedCatalog>::type() {
  return i18n_binding::compiled_catalog_type_object();
}

}  // namespace velto::bindings::py
