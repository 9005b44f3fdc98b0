/*
 * Builds a TextCatalog from one FTL source and formats its messages. create turns the locale into
 * a resolver language id and parses the source. It then walks the entries in source order,
 * recording each message in entries_ and refusing anything that is not plain text. Only after
 * every entry has passed is the parsed resource handed to the bundle. format consults entries_
 * first and asks the bundle for a message or attribute only when it is recorded there.
 */
#include "i18n/catalog/text_catalog.hpp"

#include "fluent/parser.hpp"
#include "i18n/catalog/list_text.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <set>

namespace velto::i18n::catalog {

using format::canonicalize_locale_identifier;
using format::contains_bidi_control;

namespace {

using support::quoted;
using Checked = support::Result<support::Unit, std::string>;

// Gives ".title" for the attribute "title" and an empty string when there is none, so an error
// names the part as the quoted id followed by ".title".
std::string part_suffix(const std::optional<std::string_view>& attribute) {
  std::string suffix;
  if (attribute) suffix.append(".").append(*attribute);
  return suffix;
}

// The elements are checked in order: the first fault found is the one reported.
Checked check_pattern(const fluent::Pattern& pattern, const std::string& origin, std::string_view id,
                    std::optional<std::string_view> attribute) {
  for (const fluent::PatternElement& element : pattern.elements) {
    if (element.is_placeable)
      return support::make_err("unsupported Fluent expression in " + origin + ", message " + quoted(id) +
                               part_suffix(attribute) + "; TextCatalog accepts only text values and attributes");
    // Only text elements reach this scan, since a placeable has already returned above.
    if (contains_bidi_control(element.text.view()))
      return support::make_err("authored bidi-control character in " + origin + ", message " + quoted(id) +
                               part_suffix(attribute));
  }
  return support::Unit{};
}

// Every resolver error's text is joined inside brackets, so a format failure reports all of them
// rather than the first.
std::string resolver_errors(const std::vector<fluent::ResolverError>& errors) {
  return bracketed(errors, '[', ']', [](const fluent::ResolverError& e) { return e.text; });
}

}  // namespace

CatalogResult<TextCatalog> TextCatalog::create(std::string_view locale, std::string_view source, std::string origin) {
  auto tag = canonicalize_locale_identifier(locale);
  if (!tag)
    return catalog_error(ErrorKind::Locale, "invalid Fluent locale " + quoted(locale) + ": " + tag.error().message);
  // The tag is cleared of extensions after canonicalization, so the language id is parsed from the
  // tag without them.
  tag->extensions.clear();
  auto language = fluent::parse_language_id(tag->to_string());
  if (!language)
    return catalog_error(ErrorKind::Locale, "invalid Fluent locale " + quoted(locale) + ": " + language.error().message);

  fluent::ParseResult parsed = fluent::parse(source);
  // All parser errors are listed in the message, not only the first.
  if (!parsed.errors.empty())
    return catalog_error(ErrorKind::Source, "invalid Fluent source in " + origin + ": " +
                                                bracketed(parsed.errors, '[', ']', fluent::error_text));

  // The bundle starts empty and without functions; messages reach it only through add_resource
  // after the loop.
  TextCatalog catalog{fluent::Bundle(std::move(*language))};
  for (const fluent::Entry& entry : parsed.resource.body) {
    if (std::holds_alternative<fluent::StandaloneComment>(entry)) continue;
    if (std::holds_alternative<fluent::Junk>(entry))
      return catalog_error(ErrorKind::Source, "invalid Fluent source in " + origin + ": source contains a Junk entry");
    if (const auto* term = std::get_if<fluent::Term>(&entry))
      return catalog_error(ErrorKind::Source, "unsupported Fluent term " + quoted(term->id.name.view()) + " in " +
                                                  origin + "; use CatalogCompiler for linked terms");
    // std::get throws bad_variant_access for any entry kind not handled above.
    const fluent::Message& message = std::get<fluent::Message>(entry);
    std::string_view id = message.id.name.view();
    // Duplicates are found against the entries recorded so far, so the second "hello" in a source
    // fails while the first stays recorded.
    if (catalog.entries_.count(id))
      return catalog_error(ErrorKind::Source, "duplicate Fluent message ID " + quoted(id) + " in " + origin);
    if (message.value) {
      auto checked = check_pattern(*message.value, origin, id, std::nullopt);
      if (!checked) return catalog_error(ErrorKind::Source, std::move(checked.error()));
    }
    // has_value comes from the parsed message; attributes are filled once all attribute names have
    // been checked.
    TextCatalogEntry record{std::string(id), {}, message.value.has_value()};
    // The views point into parsed.resource, which is still alive here. They become owned strings
    // at the assign below, before the resource is moved into the bundle.
    std::set<std::string_view> names;
    for (const fluent::Attribute& attribute : message.attributes) {
      std::string_view name = attribute.id.name.view();
      if (!names.insert(name).second)
        return catalog_error(ErrorKind::Source,
                             "duplicate Fluent attribute " + quoted(name) + " on message " + quoted(id) + " in " +
                                 origin);
      auto checked = check_pattern(attribute.value, origin, id, name);
      if (!checked) return catalog_error(ErrorKind::Source, std::move(checked.error()));
    }
    // A std::set of string_view iterates in byte order, which is what lets format use
    // binary_search on this list.
    record.attributes.assign(names.begin(), names.end());
    std::string key = record.id;
    catalog.entries_.emplace(std::move(key), std::move(record));
  }

  // Any conflict text returned by the bundle fails the whole catalog.
  std::vector<std::string> conflicts =
      catalog.bundle_.add_resource(std::make_shared<const fluent::Resource>(std::move(parsed.resource)));
  if (!conflicts.empty())
    return catalog_error(ErrorKind::Source, "could not install Fluent source " + origin + ": " +
                                                bracketed(conflicts, '[', ']', [](const std::string& s) { return s; }));
  catalog.origin_ = std::move(origin);
  return catalog;
}

CatalogResult<std::string> TextCatalog::format(std::string_view message_id,
                                               std::optional<std::string_view> attribute) const {
  auto entry = entries_.find(message_id);
  // The bundle is asked only for ids recorded in entries_; an id missing from either gives the
  // same unknown-message error.
  const fluent::Message* message = entry == entries_.end() ? nullptr : bundle_.get_message(message_id);
  if (!message) return catalog_error(ErrorKind::Message, "unknown Fluent message ID " + quoted(message_id));
  const fluent::Pattern* pattern = nullptr;
  if (!attribute) {
    // Both the recorded flag and the bundle's message must have a main value.
    if (!entry->second.has_value || !message->value)
      return catalog_error(ErrorKind::Message, "message " + quoted(message_id) + " has no main value");
    pattern = &*message->value;
  } else {
    const std::vector<std::string>& names = entry->second.attributes;
    // The sorted name list answers membership. The scan then fetches the pattern itself from the
    // bundle's message.
    if (std::binary_search(names.begin(), names.end(), *attribute))
      for (const fluent::Attribute& a : message->attributes)
        if (a.id.name.view() == *attribute) pattern = &a.value;
    if (!pattern)
      return catalog_error(ErrorKind::Message,
                           "message " + quoted(message_id) + " has no attribute " + quoted(*attribute));
  }
  std::vector<fluent::ResolverError> errors;
  // Formatting takes no arguments (nullptr). Any collected resolver error fails the call, even
  // though text was produced.
  std::string text = bundle_.format_pattern(*pattern, nullptr, errors);
  if (!errors.empty())
    return catalog_error(ErrorKind::Message,
                         "could not format Fluent message " + quoted(message_id) + ": " + resolver_errors(errors));
  return text;
}

}  // namespace velto::i18n::catalog
