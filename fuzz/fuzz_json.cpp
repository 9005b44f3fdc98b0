// The JSON reader on arbitrary bytes: it must fail cleanly or give a value that the writer
// writes back and the reader reads again to the same bytes. Records are read from the same
// input with both unknown-key policies.

#include "support/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velto::support::json;

namespace {

constexpr std::string_view kFields[] = {"name", "count", "kind", "items"};
constexpr std::string_view kWords[] = {"short", "long"};

bool read_item(Reader& r, const RecordShape& shape) {
  std::string name;
  int32_t count = 0;
  size_t kind = 0;
  return r.read_record(shape, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_string(name);
      case 1: return r.read_i32(count);
      case 2: return r.read_enum(kWords, kind);
      default: return r.read_seq("a sequence", [&](Reader& r, size_t) { return read_item(r, shape); });
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse(text);
  if (value) {
    std::string once;
    Writer w(once);
    write_value(w, *value);
    if (!w.ok()) std::abort();
    auto again = parse(once);
    if (!again) std::abort();
    std::string twice;
    Writer w2(twice);
    write_value(w2, *again);
    if (twice != once) std::abort();
  }
  for (UnknownKeys policy : {UnknownKeys::Reject, UnknownKeys::Skip}) {
    RecordShape shape{"Item", kFields, 0b0011, policy};
    Reader r(text);
    if (read_item(r, shape)) r.finish();
    if (r.failed() && r.error().line == 0) std::abort();  // every reading error has a position
  }
  return 0;
}
