#pragma once
// Records written (and dispatched on when read) through one table of their fields: each field
// is its JSON key and the member that holds it, so one walk serves every record.
//
// A table is a std::tuple of Field, in the record's declared (and written) order:
//   constexpr auto kFields = std::tuple{json::field("path", &Span::path), ...};

#include "support/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace velto::support::json {

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// The keys of a table, for a RecordShape.
template <class Fields>
constexpr auto field_keys(const Fields& fields) {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; }, fields);
}

// Calls `each(field)` on the field at `index`; false when there is none.
template <class Fields, class Each>
bool visit_field(const Fields& fields, size_t index, Each&& each) {
  return std::apply(
      [&](const auto&... f) {
        bool ok = false;
        size_t i = 0;
        (void)((i++ == index && (ok = each(f), true)) || ...);
        return ok;
      },
      fields);
}

// The values the writer takes as they are: texts, unsigned numbers, booleans; an absent
// optional value is null.
inline void write_field_value(Writer& w, const std::string& v) { w.string(v); }
inline void write_field_value(Writer& w, const char* v) { w.string(v); }
inline void write_field_value(Writer& w, uint32_t v) { w.u64(v); }
inline void write_field_value(Writer& w, bool v) { w.boolean(v); }
template <class T>
void write_field_value(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_field_value(w, *v);
  } else {
    w.null();
  }
}

struct WriteFieldValue {
  template <class T>
  void operator()(Writer& w, const T& v) const {
    write_field_value(w, v);
  }
};

// `record` as one object of its fields in table order, each value through `value(writer, v)`.
template <class R, class Fields, class Value = WriteFieldValue>
void write_fields(Writer& w, const R& record, const Fields& fields, Value value = {}) {
  w.begin_object();
  std::apply([&](const auto&... f) { ((w.key(f.key), value(w, record.*f.member)), ...); }, fields);
  w.end_object();
}

}  // namespace velto::support::json
