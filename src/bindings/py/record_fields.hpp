#pragma once
// Record classes from one field table: the constructor's signature and its text signature,
// the conversion of the arguments, the getters, the printed form and __match_args__ of a
// class all come from the same list, so a field cannot be added to one and missed in another.
//
// A table is a struct (its "traits") with:
//   using Held = ...;     the value the instances own (RecordClass<Held> names the class)
//   using Record = ...;   the struct whose members the fields are (often Held itself)
//   static constexpr const char* name = "X";       // class name, text signature, messages
//   static constexpr const char* doc = "...";      // the docstring after the text signature
//   static constexpr auto fields = std::make_tuple(field("a", &Record::a, "doc"), ...);
//       (or field("a", &Record::a, &Record::set_a, "doc") for a value behind accessors)
//   static const Record& record(const Held&);      // the fields' owner inside a Held
//   static void store(Record&&, Held&);            // a constructed Record into a Held
//   static void append_value(std::string&, const V&);  // for every field type V (repr)
// and optionally
//   static constexpr const char* repr_name = "X::Y";  // before "(" in the printed form (name)
//   static constexpr bool match_args = true;          // give the class __match_args__ (false)
// RecordBase<T> gives record() and store() for Held == Record. Names and docstrings are
// static text (CPython keeps the pointers).

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/py/args.hpp"
#include "bindings/py/classes.hpp"
#include "bindings/py/convert.hpp"

namespace velto::bindings::py {

enum FieldFlag : unsigned {
  kFieldOptional = 1,     // the constructor may leave it out (text signature "name=None")
  kFieldNoneIsEmpty = 2,  // the constructor takes None for an empty value
  kFieldNotInRepr = 4,    // left out of the printed form
};

template <class Record, class V>
struct Field {
  const char* name;
  V Record::*member;
  const char* doc;
  unsigned flags;
};

template <class Record, class V>
constexpr Field<Record, V> field(const char* name, V Record::*member, const char* doc = nullptr,
                                 unsigned flags = 0) {
  return {name, member, doc, flags};
}

// A field read and written through member functions, for a record whose values are not
// plain members: field("a", &Record::a, &Record::set_a, "doc"). The read gives a copy, so
// the value must be one that converts without sharing the record (a number, a tuple).
template <class Record, class V>
struct AccessorField {
  const char* name;
  V (Record::*read)() const;
  void (Record::*write)(V);
  const char* doc;
  unsigned flags;
};

template <class Record, class V>
constexpr AccessorField<Record, V> field(const char* name, V (Record::*read)() const,
                                         void (Record::*write)(V), const char* doc = nullptr,
                                         unsigned flags = 0) {
  return {name, read, write, doc, flags};
}

// The identity accessors of a table whose instances hold the record itself.
template <class T>
struct RecordBase {
  using Held = T;
  using Record = T;
  static const T& record(const T& held) { return held; }
  static void store(T&& record, T& held) { held = std::move(record); }
};

namespace record_detail {

template <class Tr>
constexpr const char* repr_name() {
  if constexpr (requires { Tr::repr_name; }) {
    return Tr::repr_name;
  } else {
    return Tr::name;
  }
}

template <class Tr>
constexpr bool match_args() {
  if constexpr (requires { Tr::match_args; }) {
    return Tr::match_args;
  } else {
    return false;
  }
}

template <class Tr, class F>
void for_each_field(F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, Tr::fields);
}

template <class Record, class V>
const V& value_of_field(const Record& record, const Field<Record, V>& f) {
  return record.*(f.member);
}
template <class Record, class V>
V value_of_field(const Record& record, const AccessorField<Record, V>& f) {
  return (record.*(f.read))();
}

// Converts `obj` into `out` as the field's flags say.
template <class V>
bool convert_field(PyObject* obj, unsigned flags, V& out) {
  if (flags & kFieldNoneIsEmpty) {
    std::optional<V> value;
    if (!Convert<std::optional<V>>::from(obj, value)) return false;
    if (value) out = std::move(*value);
    return true;
  }
  return Convert<V>::from(obj, out);
}
template <class Record, class V>
bool build_field(PyObject* obj, const Field<Record, V>& f, Record& record) {
  return convert_field(obj, f.flags, record.*(f.member));
}
template <class Record, class V>
bool build_field(PyObject* obj, const AccessorField<Record, V>& f, Record& record) {
  V value{};
  if (!convert_field(obj, f.flags, value)) return false;
  (record.*(f.write))(std::move(value));
  return true;
}

template <class Tr, size_t I>
decltype(auto) read_field(const typename Tr::Held& held) {
  return value_of_field(Tr::record(held), std::get<I>(Tr::fields));
}

template <class Tr, size_t... I>
PyGetSetDef* getset(std::index_sequence<I...>) {
  static PyGetSetDef defs[] = {
      PyGetSetDef{std::get<I>(Tr::fields).name, &field_getter<typename Tr::Held, &read_field<Tr, I>>,
                  nullptr, std::get<I>(Tr::fields).doc, nullptr}...,
      PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return defs;
}

}  // namespace record_detail

// "X.__new__()" with one parameter per field.
template <class Tr>
const Signature& record_signature() {
  static const Signature sig = [] {
    std::vector<Param> params;
    record_detail::for_each_field<Tr>([&](const auto& f) {
      params.push_back({f.name, (f.flags & kFieldOptional) ? Param::Optional : Param::Required});
    });
    return Signature((std::string(Tr::name) + ".__new__()").c_str(), std::move(params));
  }();
  return sig;
}

// "builtins.X", the full name of the class.
template <class Tr>
const char* record_full_name() {
  static const std::string full_name = std::string("builtins.") + Tr::name;
  return full_name.c_str();
}

// "X(a, b, c=None)\n--\n\n" followed by the table's docstring.
template <class Tr>
const char* record_doc() {
  static const std::string doc = [] {
    std::string out = std::string(Tr::name) + "(";
    bool first = true;
    record_detail::for_each_field<Tr>([&](const auto& f) {
      if (!first) out += ", ";
      first = false;
      out += f.name;
      if (f.flags & kFieldOptional) out += "=None";
    });
    return out + ")\n--\n\n" + Tr::doc;
  }();
  return doc.c_str();
}

// Converts the bound arguments field by field into a Record (TypeErrors name the field).
template <class Tr>
bool record_build(const Signature& sig, PyObject** args, typename Tr::Held& out) {
  typename Tr::Record record{};
  size_t i = 0;
  bool ok = true;
  record_detail::for_each_field<Tr>([&](const auto& f) {
    PyObject* obj = args[i++];
    if (!ok || !obj) return;
    ok = record_detail::build_field(obj, f, record);
    if (!ok) arg_error(f.name);
  });
  if (!ok) return false;
  Tr::store(std::move(record), out);
  return true;
}

// "Name(a=..., b=...)", each value as the table's append_value prints it.
template <class Tr>
std::string record_repr(const typename Tr::Held& held) {
  const typename Tr::Record& record = Tr::record(held);
  std::string out = record_detail::repr_name<Tr>();
  out += '(';
  bool first = true;
  record_detail::for_each_field<Tr>([&](const auto& f) {
    if (f.flags & kFieldNotInRepr) return;
    if (!first) out += ", ";
    first = false;
    out += f.name;
    out += '=';
    Tr::append_value(out, record_detail::value_of_field(record, f));
  });
  out += ')';
  return out;
}

// The getters of the fields, in table order (a static array ending with a null entry).
template <class Tr>
PyGetSetDef* record_getset() {
  return record_detail::getset<Tr>(std::make_index_sequence<std::tuple_size_v<decltype(Tr::fields)>>{});
}

// Sets __match_args__ (the field names) on a class being filled in, when the table asks.
template <class Tr>
int set_record_match_args(PyObject* type) {
  if (!record_detail::match_args<Tr>()) return 0;
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(std::tuple_size_v<decltype(Tr::fields)>)));
  if (tuple) {
    Py_ssize_t i = 0;
    record_detail::for_each_field<Tr>([&](const auto& f) {
      if (!tuple) return;
      PyObject* s = PyUnicode_FromString(f.name);
      if (!s) {
        tuple.reset();
        return;
      }
      PyTuple_SET_ITEM(tuple.get(), i++, s);
    });
  }
  return set_class_attribute(type, "__match_args__", std::move(tuple));
}

}  // namespace velto::bindings::py
