#include "bindings/i18n/compile_error.hpp"

#include "bindings/exceptions.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"

#include <cstring>

namespace velto::bindings {

py::Ref i18n_compile_error_from_diagnostic(i18n::format::I18nDiagnostic diagnostic) {
  py::Ref exc = new_exception(i18n_compile_error_type(), diagnostic.message);
  if (!exc) return py::fetch_error();
  if (set_code_attribute(exc.get(), diagnostic.code) < 0 ||
      set_str_attribute(exc.get(), "diagnostic_json", i18n::format::diagnostic_json(diagnostic)) < 0)
    return py::fetch_error();
  return exc;
}

std::nullptr_t raise_diagnostic(i18n::format::I18nDiagnostic diagnostic) {
  if (diagnostic.broken_invariant) py::internal_failure(std::move(diagnostic.message));
  return raise_exception(i18n_compile_error_from_diagnostic(std::move(diagnostic)));
}

namespace {

// One well-formed UTF-8 character of two or three bytes at s[i] (a non-ASCII lead byte):
// its code point and length, or length 0 for anything else (four bytes, broken, surrogate).
inline size_t decode_short(const unsigned char* s, size_t i, size_t n, uint32_t& cp) {
  unsigned char b = s[i];
  if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
    cp = (uint32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
    cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  return 0;
}

// Two passes for a long text: one finds the width, a second writes the characters.
py::Ref long_result_text_to(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t chars = 0;
  uint32_t max = 0;
  for (size_t i = 0; i < n;) {
    size_t run = i;
    while (i < n && s[i] < 0x80) ++i;  // ASCII runs are most of the text
    chars += i - run;
    if (i == n) break;
    uint32_t cp;
    size_t len = decode_short(s, i, n, cp);
    if (!len) return py::text_to(text);
    i += len;
    max = cp > max ? cp : max;
    ++chars;
  }
  if (max < 0x80) return py::ascii_text_to(text);
  py::Ref str = py::Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(chars), static_cast<Py_UCS4>(max)));
  if (!str) return str;
  // The characters, checked above, in the str's own width.
  auto write = [&]<class Unit>(Unit* out) {
    for (size_t i = 0; i < n;) {
      unsigned char b = s[i];
      if (b < 0x80) {
        *out++ = b;
        i += 1;
      } else if (b < 0xE0) {
        *out++ = static_cast<Unit>((uint32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F));
        i += 2;
      } else {
        *out++ = static_cast<Unit>((uint32_t(b & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
        i += 3;
      }
    }
  };
  void* data = PyUnicode_DATA(str.get());
  if (PyUnicode_KIND(str.get()) == PyUnicode_1BYTE_KIND) {
    write(static_cast<Py_UCS1*>(data));
  } else {
    write(static_cast<Py_UCS2*>(data));  // at most three bytes a character: within U+FFFF
  }
  return str;
}

}  // namespace

py::Ref result_text_to(std::string_view text) {
  // Catalog results are short and mostly ASCII with a few isolation marks (U+2068/U+2069):
  // past the leading ASCII run, one pass decodes into a buffer of UTF-16 units and finds the
  // width, and the str takes a copy in its own width; the interpreter's decoder takes the
  // general path on the first non-ASCII byte. Anything but well-formed UTF-8 of at most
  // three bytes a character goes to the interpreter, which words the errors.
  constexpr size_t kShort = 256;
  if (text.size() > kShort) return long_result_text_to(text);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return py::ascii_text_to(text);
  Py_UCS2 units[kShort];
  for (size_t k = 0; k < i; ++k) units[k] = s[k];
  size_t chars = i;
  uint32_t max = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      units[chars++] = s[i++];
      continue;
    }
    uint32_t cp;
    size_t len = decode_short(s, i, n, cp);
    if (!len) return py::text_to(text);
    i += len;
    max = cp > max ? cp : max;
    units[chars++] = static_cast<Py_UCS2>(cp);
  }
  py::Ref str = py::Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(chars), static_cast<Py_UCS4>(max)));
  if (!str) return str;
  void* data = PyUnicode_DATA(str.get());
  if (PyUnicode_KIND(str.get()) == PyUnicode_1BYTE_KIND) {
    auto* out = static_cast<Py_UCS1*>(data);
    for (size_t k = 0; k < chars; ++k) out[k] = static_cast<Py_UCS1>(units[k]);
  } else {
    std::memcpy(data, units, chars * sizeof(Py_UCS2));
  }
  return str;
}

PyObject* text_or_raise(i18n::format::I18nResult<std::string> result) {
  if (!result) return raise_diagnostic(std::move(result).error());
  return result_text_to(*result).release();
}

}  // namespace velto::bindings
