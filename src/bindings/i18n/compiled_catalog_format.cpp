// CompiledCatalog's formatting methods: numbers, percentages, currencies, dates, times,
// date-times, relative times, lists and units through the catalog's format profiles.
// Integer arguments follow the catalog classes' rules: anything the index protocol takes
// (bool included, float and str refused), the module's own narrowing raising OverflowError
// "out of range integral type conversion attempted", the interpreter's message where its
// own read overflows (epoch seconds, a negative nanosecond).

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bindings/i18n/compiled_catalog_values.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

namespace velto::bindings {

namespace i18n_binding {

// Integer arguments, each its own type so that its range rule stays with it.
struct YearArg {  // signed 32-bit: year, offset_seconds
  int32_t value = 0;
};
struct FieldArg {  // unsigned 8-bit: month, day, hour, minute, second
  uint8_t value = 0;
};
struct NanosecondArg {  // unsigned 64-bit, narrowed to 32
  uint32_t value = 0;
};
struct EpochArg {  // signed 64-bit
  int64_t value = 0;
};

}  // namespace i18n_binding

namespace py {

namespace {

// The interpreter's signed 64-bit read of anything its index protocol takes.
bool i64_from(PyObject* obj, int64_t& out) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return false;
  long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

// Read signed, then narrowed by the module: negative values of unsigned fields included.
template <class T>
bool narrowed_from(PyObject* obj, T& out) {
  int64_t v = 0;
  if (!i64_from(obj, v)) return false;
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

}  // namespace

template <>
struct Convert<i18n_binding::YearArg> {
  static bool from(PyObject* obj, i18n_binding::YearArg& out) { return narrowed_from(obj, out.value); }
};
template <>
struct Convert<i18n_binding::FieldArg> {
  static bool from(PyObject* obj, i18n_binding::FieldArg& out) { return narrowed_from(obj, out.value); }
};
template <>
struct Convert<i18n_binding::NanosecondArg> {
  static bool from(PyObject* obj, i18n_binding::NanosecondArg& out) { return u32_from(obj, out.value); }
};
template <>
struct Convert<i18n_binding::EpochArg> {
  static bool from(PyObject* obj, i18n_binding::EpochArg& out) { return i64_from(obj, out.value); }
};

}  // namespace py

namespace i18n_binding {

namespace cat = i18n::catalog;

PyObject* format_number(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::format_number, 3>(catalog, args);
}

PyObject* format_percent(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::format_percent, 3>(catalog, args);
}

PyObject* format_currency(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::format_currency, 4>(catalog, args);
}

PyObject* format_date(const LoadedCatalog& catalog, py::MethodArgs args) {
  py::TextView locale, profile;
  YearArg year;
  FieldArg month, day;
  if (!args.convert(locale, profile, year, month, day)) return nullptr;
  return text_or_raise(
      cat::format_date(catalog.formats, locale.text, profile.text, year.value, month.value, day.value));
}

PyObject* format_time(const LoadedCatalog& catalog, py::MethodArgs args) {
  py::TextView locale, profile;
  FieldArg hour, minute, second;
  NanosecondArg nanosecond;
  if (!args.convert(locale, profile, hour, minute, second, nanosecond)) return nullptr;
  return text_or_raise(cat::format_time(catalog.formats, locale.text, profile.text, hour.value, minute.value,
                                        second.value, nanosecond.value));
}

PyObject* format_datetime(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale, profile, time_zone;
  YearArg year, offset_seconds;
  FieldArg month, day, hour, minute, second;
  NanosecondArg nanosecond;
  EpochArg epoch_seconds;
  if (!args.convert(locale, profile, year, month, day, hour, minute, second, nanosecond, time_zone, offset_seconds,
                    epoch_seconds))
    return nullptr;
  return text_or_raise(cat::format_datetime(catalog.formats, locale, profile, year.value, month.value, day.value,
                                            hour.value, minute.value, second.value, nanosecond.value, time_zone,
                                            offset_seconds.value, epoch_seconds.value));
}

PyObject* format_relative_time(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::format_relative_time, 4>(catalog, args);
}

PyObject* format_list(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale, profile;
  std::vector<std::string> values;
  if (!args.convert(locale, profile, values)) return nullptr;
  return text_or_raise(cat::format_list(catalog.formats, locale, profile, values));
}

PyObject* format_unit(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::format_unit, 4>(catalog, args);
}

}  // namespace i18n_binding

}  // namespace velto::bindings
