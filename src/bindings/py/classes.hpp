#pragma once
// Heap classes over PyType_FromSpec and the protocol the module's value classes share:
// instances that own one native value (or share one immutable record), read-only getters,
// the comparison slot, printed representations, and class objects created once on first use.
//
// A class is described by a ClassSpec (full name "builtins.X", docstring with an optional
// "X(sig)\n--\n\n" head, slots, getters) and owned by a ClassObject, whose get() creates it
// on first use. A value type T becomes a record class by specialising RecordClass<T>:
//   template <> struct RecordClass<Token> {
//     static constexpr const char* name = "Token";
//     static PyTypeObject* type();               // the class object (throws on failure)
//   };
// after which Convert<T> (bindings/py/convert.hpp) takes instances of the class (copying the
// value) and turns values into new instances. With SharesRecord<T> the instances share their
// records and a union type may define `static Ref wrap(std::shared_ptr<const T>)` to pick
// the variant class.

#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/once.hpp"

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velto::bindings::py {

// ---- instances ----------------------------------------------------------------------

// Classes whose instances own their value hold it in place (Instance<T>). Classes of
// immutable records that are read out of one another opt into SharesRecord<T>: their
// instances hold a std::shared_ptr<const T> that may alias into the record of the object it
// was read from, so a read costs the objects it returns and never copies what lies below.
// Nothing changes a record once an instance holds it (every attribute is read-only), so
// sharing cannot be seen: an object read from another behaves as a copy taken at the read.
template <class T>
struct SharesRecord : std::false_type {};

template <class T>
struct Instance {
  PyObject_HEAD
  T value;
};

template <class T>
struct SharedRecordInstance {
  PyObject_HEAD
  std::shared_ptr<const T> value;
};

template <class T>
using InstanceOf =
    std::conditional_t<SharesRecord<T>::value, SharedRecordInstance<T>, Instance<T>>;

template <class T>
constexpr int instance_size() {
  return static_cast<int>(sizeof(InstanceOf<T>));
}

// The value of an instance: for a shared record, read-only.
template <class T>
decltype(auto) value_of(PyObject* obj) {
  if constexpr (SharesRecord<T>::value) {
    return static_cast<const T&>(*reinterpret_cast<SharedRecordInstance<T>*>(obj)->value);
  } else {
    return (reinterpret_cast<Instance<T>*>(obj)->value);
  }
}

// The owning pointer of a shared record's instance.
template <class T>
const std::shared_ptr<const T>& record_of(PyObject* obj) {
  static_assert(SharesRecord<T>::value);
  return reinterpret_cast<SharedRecordInstance<T>*>(obj)->value;
}

// A new instance of `type` (allocated through its allocation slot) holding `init`: the
// value itself, or for a shared record its owning pointer.
template <class T, class Init>
Ref emplace_instance(PyTypeObject* type, Init&& init) {
  allocfunc alloc = type->tp_alloc ? type->tp_alloc : PyType_GenericAlloc;
  Ref obj = Ref::steal(alloc(type, 0));
  if (!obj) {
    raise_pending_or_system_error();
    return {};
  }
  auto* inst = reinterpret_cast<InstanceOf<T>*>(obj.get());
  using Member = decltype(inst->value);
  new (&inst->value) Member(std::forward<Init>(init));
  return obj;
}

// A new instance of `type` holding `value`.
template <class T>
Ref new_instance(PyTypeObject* type, T&& value) {
  using V = std::decay_t<T>;
  if constexpr (SharesRecord<V>::value) {
    // Allocated before the instance, so a failed allocation releases the record.
    auto record = std::make_shared<const V>(std::forward<T>(value));
    return emplace_instance<V>(type, std::move(record));
  } else {
    return emplace_instance<V>(type, std::forward<T>(value));
  }
}

// A new instance of `type` sharing `record`.
template <class T>
Ref new_shared_instance(PyTypeObject* type, std::shared_ptr<const T> record) {
  return emplace_instance<T>(type, std::move(record));
}

template <class T>
void dealloc_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  using Member = decltype(InstanceOf<T>::value);
  reinterpret_cast<InstanceOf<T>*>(self)->value.~Member();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

// ---- class objects --------------------------------------------------------------------

struct ClassSpec {
  const char* full_name = nullptr;  // a static text "builtins.X": CPython keeps the pointer
  const char* doc = nullptr;        // static text, or null
  int basicsize = 0;
  bool subclassable = false;  // only union base classes accept subclasses
  bool instantiable = true;   // false: calling the class raises TypeError
  std::vector<PyType_Slot> slots;
  PyGetSetDef* getset = nullptr;  // static, terminated by a null entry
};

// Builds the class. Its __doc__ is None when the docstring has nothing after its text
// signature.
Ref create_class(const ClassSpec& spec, PyObject* base);

// Sets a class attribute on a class being filled in; on failure raises RuntimeError "An
// error occurred while initializing class attribute {class}.{attr}" with the cause.
int set_class_attribute(PyObject* type, const char* attr, Ref value);

// Owner of one class object. `create` builds the class (new reference or null with an
// error); `fill` adds its class attributes once it is stored (re-entrant: the creating
// thread asking again receives the stored class at once).
class ClassObject {
 public:
  ClassObject(const char* name, Ref (*create)(), int (*fill)(PyObject*) = nullptr)
      : name_(name), create_(create), fill_(fill) {}

  // For registration: the class, or null with RuntimeError "An error occurred while
  // initializing class {name}" (the failure as its cause).
  PyTypeObject* get_or_error();
  // Everywhere else: a failure is reported through the unraisable hook and becomes the
  // internal failure "failed to create type object for `{name}`".
  PyTypeObject* get();

 private:
  const char* name_;
  Ref (*create_)();
  int (*fill_)(PyObject*);
  OnceObject cell_;
};

// ---- record classes ---------------------------------------------------------------------

template <class T>
struct RecordClass;

template <class T, class = void>
struct HasWrap : std::false_type {};
template <class T>
struct HasWrap<T, std::void_t<decltype(RecordClass<T>::wrap(std::declval<std::shared_ptr<const T>>()))>>
    : std::true_type {};

template <class T>
struct Convert<T, std::void_t<decltype(RecordClass<T>::name)>> {
  // Accepts an instance of the class (or a subclass); the held value is copied.
  static bool from(PyObject* obj, T& out) {
    if (!PyObject_TypeCheck(obj, RecordClass<T>::type())) {
      raise_cast_error(obj, RecordClass<T>::name);
      return false;
    }
    out = value_of<T>(obj);
    return true;
  }
  static Ref to(T&& value) {
    if constexpr (SharesRecord<T>::value) {
      return to_shared(std::make_shared<const T>(std::move(value)));
    } else {
      return new_instance(RecordClass<T>::type(), std::move(value));
    }
  }
  static Ref to(const T& value) { return to(T(value)); }
  // A new instance sharing `value`, a part of the record that `owner` keeps alive.
  static Ref to_view(const RecordOwner& owner, const T& value)
    requires SharesRecord<T>::value
  {
    return to_shared(std::shared_ptr<const T>(owner, &value));
  }
  static Ref to_shared(std::shared_ptr<const T> record)
    requires SharesRecord<T>::value
  {
    if constexpr (HasWrap<T>::value) {
      return RecordClass<T>::wrap(std::move(record));
    } else {
      return new_shared_instance(RecordClass<T>::type(), std::move(record));
    }
  }
};

// The borrowed value of `obj` when it is an instance of T's class, else null.
template <class T>
const T* instance_value(PyObject* obj) {
  if (!PyObject_TypeCheck(obj, RecordClass<T>::type())) return nullptr;
  return &value_of<T>(obj);
}

// ---- slots --------------------------------------------------------------------------------

// Getter slot: Read(value) returns a copy of one field, converted to a new object.
template <class T, auto Read>
PyObject* getter(PyObject* self, void*) {
  return guard([&] {
    auto copy = Read(value_of<T>(self));
    return Convert<decltype(copy)>::to(std::move(copy)).release();
  });
}

// Getter slot: Field(value) returns a reference to one field, converted to a new object
// that shares it when the class shares its records, else from a copy of it.
template <class T, auto Field>
PyObject* field_getter(PyObject* self, void*) {
  return guard([&] {
    const auto& field = Field(value_of<T>(self));
    if constexpr (SharesRecord<T>::value) {
      return view_to(RecordOwner(record_of<T>(self)), field).release();
    } else {
      return Convert<std::decay_t<decltype(field)>>::to(field).release();
    }
  });
}

// Representation slot: Text(value) returns the printed form.
template <class T, std::string (*Text)(const T&)>
PyObject* repr_slot(PyObject* self) {
  return guard([&] { return text_to(Text(value_of<T>(self))).release(); });
}

// Comparison slot of the value classes: == compares the native values, != negates the
// interpreter's full ==, ordering is NotImplemented.
template <class T>
PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> PyObject* {
    switch (op) {
      case Py_EQ: {
        const T* left = instance_value<T>(self);
        const T* right = instance_value<T>(other);
        if (!left || !right) Py_RETURN_NOTIMPLEMENTED;
        return Ref::borrow(*left == *right ? Py_True : Py_False).release();
      }
      case Py_NE: {
        Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
        if (!eq) return nullptr;
        int truth = PyObject_IsTrue(eq.get());
        if (truth < 0) return nullptr;
        return Ref::borrow(truth ? Py_False : Py_True).release();
      }
      case Py_LT:
      case Py_LE:
      case Py_GT:
      case Py_GE:
        Py_RETURN_NOTIMPLEMENTED;
      default:
        internal_failure("invalid compareop");
    }
  });
}

// Constructor slot: binds the arguments by `sig`, converts them into a T with
// Build(sig, bound, out) (false: error set) and moves it into a new instance of the class
// actually called.
template <class T, const Signature& (*Sig)(), bool (*Build)(const Signature&, PyObject**, T&)>
PyObject* new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    const Signature& sig = Sig();
    std::vector<PyObject*> bound(sig.size());
    if (!sig.bind(args, kwargs, bound.data())) return nullptr;
    T value{};
    if (!Build(sig, bound.data(), value)) return nullptr;
    return new_instance(type, std::move(value)).release();
  });
}

}  // namespace velto::bindings::py
