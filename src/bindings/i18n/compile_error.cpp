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

// The characters of `s`, UTF-8 of at most three bytes a character, written in the str's
// width; false at the first byte that is not well-formed such UTF-8.
template <class Unit>
bool write_units(const unsigned char* s, size_t n, Unit* out) {
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      *out++ = b;
      ++i;
    } else if (b < 0xE0) {
      if (b < 0xC2 || i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
      *out++ = static_cast<Unit>((uint32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if (b == 0xE2 && i + 2 < n && s[i + 1] == 0x81 && (s[i + 2] & 0xFE) == 0xA8) {
      *out++ = static_cast<Unit>(0x2068 | (s[i + 2] & 1));  // an isolation mark, the usual three bytes
      i += 3;
    } else {  // below 0xF0: the caller has seen every byte
      if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
      uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      *out++ = static_cast<Unit>(cp);
      i += 3;
    }
  }
  return true;
}

}  // namespace

py::Ref result_text_to(std::string_view text) {
  // Catalog results are mostly ASCII with a few isolation marks (U+2068/U+2069). One pass
  // counts the characters (the bytes that do not continue one) and finds the largest byte,
  // which gives the str's width: a lead byte below 0xC4 starts a character below U+0100, one
  // from 0xC4 to 0xEF a character of U+0100 to U+FFFF (a byte from 0xF0 on, four bytes or
  // broken, is the interpreter's). A second pass writes the characters
  // straight into the str. Anything but well-formed UTF-8 of at most three bytes a character
  // goes to the interpreter, which words the errors.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Eight bytes a step: the high bits, the continuation bytes (10xxxxxx) and the bytes from
  // 0xC4 and from 0xF0 on, as the high bit of each byte (no sum carries into the next byte).
  constexpr uint64_t kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
  uint64_t high = 0, wide = 0, four = 0;
  size_t continuing = 0;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t word = 0;
    if (n - i >= 8) {
      std::memcpy(&word, s + i, 8);
    } else {
      for (size_t k = n; k-- > i;) word = (word << 8) | s[k];  // the last bytes, in the same order
    }
    uint64_t top = word & kHigh;
    if (!top) continue;
    high |= top;
    // One bit a byte, summed into the top byte by the multiplication (at most 8).
    continuing += static_cast<size_t>((((top & ~(word << 1)) >> 7) * 0x0101010101010101ull) >> 56);
    wide |= ((word & kLow) + 0x3C3C3C3C3C3C3C3Cull) & top;
    four |= ((word & kLow) + 0x1010101010101010ull) & top;
  }
  if (!high) return py::ascii_text_to(text);
  if (four) return py::text_to(text);
  const bool narrow = !wide;  // then a well-formed text has only characters below U+0100
  py::Ref str = py::Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(n - continuing), narrow ? 0xFF : 0xFFFF));
  if (!str) return str;
  void* data = PyUnicode_DATA(str.get());
  if (narrow ? write_units(s, n, static_cast<Py_UCS1*>(data)) : write_units(s, n, static_cast<Py_UCS2*>(data)))
    return str;
  str.reset();
  return py::text_to(text);
}

PyObject* text_or_raise(i18n::format::I18nResult<std::string> result) {
  if (!result) return raise_diagnostic(std::move(result).error());
  return result_text_to(*result).release();
}

}  // namespace velto::bindings
