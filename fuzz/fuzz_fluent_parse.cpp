// The Fluent parser on arbitrary bytes, and the resolver over what it parsed. Checks that
// every slice and error range lies within the source, that errors and Junk entries pair up,
// that the stored JSON form of every message and term reads back to the same text, and that
// formatting every message stays within its bounds.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fluent/json_form.hpp"
#include "fluent/parser.hpp"
#include "fluent/resolver.hpp"

using namespace velto::fluent;
namespace json = velto::support::json;

namespace {

void check_slice(const SourceSlice& s, size_t size) {
  if (s.start() > s.end() || s.end() > size) std::abort();
}

template <class Entity, class Write, class Read>
void check_round_trip(const Entity& e, Write write, Read read) {
  std::string once;
  json::Writer w(once);
  write(w, e);
  if (!w.ok()) return;  // too deep for the JSON layer: a clean error
  json::Reader r(once);
  Entity back;
  if (!read(r, back) || !r.finish()) std::abort();
  std::string twice;
  json::Writer w2(twice);
  write(w2, back);
  if (twice != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseResult parsed = parse(text);
  size_t junk = 0;
  for (const Entry& e : parsed.resource.body) {
    if (const Junk* j = std::get_if<Junk>(&e)) {
      check_slice(j->content, size);
      ++junk;
    } else if (const Message* m = std::get_if<Message>(&e)) {
      check_slice(m->id.name, size);
      if (!m->value && m->attributes.empty()) std::abort();
      check_round_trip(*m, json_form::write_message, json_form::read_message);
    } else if (const Term* t = std::get_if<Term>(&e)) {
      check_slice(t->id.name, size);
      check_round_trip(*t, json_form::write_term, json_form::read_term);
    }
  }
  if (junk != parsed.errors.size()) std::abort();
  for (const ParseError& err : parsed.errors)
    if (err.start > err.end || err.end > size || err.junk_end > size) std::abort();

  Bundle bundle(parse_language_id("en").value());
  bundle.set_use_isolating(false);
  (void)bundle.add_function("F", [](std::span<const FluentValue> p, NamedValues) {
    return p.empty() ? FluentValue::error() : p[0];
  });
  auto resource = std::make_shared<Resource>(std::move(parsed.resource));
  (void)bundle.add_resource(resource);
  FluentArgs args;
  args.set("x", FluentValue::string("X"));
  args.set("n", FluentValue::number_from_text("1"));
  for (const Entry& e : resource->body) {
    const Message* m = std::get_if<Message>(&e);
    if (!m || !m->value) continue;
    std::vector<ResolverError> errors;
    std::string out = bundle.format_pattern(*m->value, &args, errors);
    // At most kMaxPlaceables placeables, each no longer than the source per level.
    if (out.size() > (size + 16) * (kMaxPlaceables + 2) * 4) std::abort();
  }
  return 0;
}
