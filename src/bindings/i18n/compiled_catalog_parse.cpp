// CompiledCatalog's strict parsing methods: numbers, percentages, dates, times and
// date-times, as whole texts or (dates and times) as one text per field. Each returns the
// JSON text of its parse result; only a parse that cannot be set up raises I18nCompileError.

#include <optional>
#include <string>
#include <string_view>

#include "bindings/i18n/compiled_catalog_values.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

namespace velto::bindings::i18n_binding {

namespace {

namespace cat = i18n::catalog;

// None is a field not entered.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

PyObject* parse_number_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_number_json, 3>(catalog, args);
}
PyObject* parse_percent_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_percent_json, 3>(catalog, args);
}
PyObject* parse_date_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_date_json, 3>(catalog, args);
}
PyObject* parse_time_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_time_json, 3>(catalog, args);
}
PyObject* parse_datetime_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_datetime_json, 3>(catalog, args);
}

PyObject* parse_date_segments_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  return text_arguments_method<&cat::parse_date_segments_json, 5>(catalog, args);
}

PyObject* parse_time_segments_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale, profile, hour, minute;
  std::optional<std::string> second, day_period;
  if (!args.convert(locale, profile, hour, minute, second, day_period)) return nullptr;
  return text_or_raise(
      cat::parse_time_segments_json(catalog.formats, locale, profile, hour, minute, view(second), view(day_period)));
}

PyObject* parse_datetime_segments_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale, profile, year, month, day, hour, minute;
  std::optional<std::string> second, day_period;
  if (!args.convert(locale, profile, year, month, day, hour, minute, second, day_period)) return nullptr;
  return text_or_raise(cat::parse_datetime_segments_json(catalog.formats, locale, profile, year, month, day, hour,
                                                         minute, view(second), view(day_period)));
}

}  // namespace velto::bindings::i18n_binding
