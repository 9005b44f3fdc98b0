/*
 * Turns a method's text signature into the Signature that binds its arguments, named
 * "Class.method()", with "$self" dropped and each "name=default" parameter made optional.
 */
#include "bindings/py/methods.hpp"

#include <string_view>
#include <vector>

namespace velto::bindings::py {

TextSignature::TextSignature(const char* class_name, const char* text_signature) {
  std::string_view text(text_signature);
  size_t open = text.find('(');
  if (open == std::string_view::npos || text.back() != ')')
    internal_failure(std::string("malformed text signature ") + text_signature);
  // The text between the parentheses: for "f($self, a)" (size 11, open 1) this is substr(2, 8),
  // giving "$self, a".
  std::string_view list = text.substr(open + 1, text.size() - open - 2);
  std::vector<Param> params;
  while (!list.empty()) {
    size_t comma = list.find(", ");
    std::string_view item = list.substr(0, comma);
    // With no further ", " the item just taken was the last, so the list empties and the loop
    // ends.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
    if (item == "$self") continue;
    size_t eq = item.find('=');
    names_.emplace_back(item.substr(0, eq));
    params.push_back({names_.back().c_str(), eq == std::string_view::npos ? Param::Required : Param::Optional});
  }
  if (params.size() > detail::kMaxParams) internal_failure(std::string("too many parameters in ") + text_signature);
  std::string callable = std::string(class_name) + "." + std::string(text.substr(0, open)) + "()";
  sig_.emplace(callable.c_str(), std::move(params));
}

}  // namespace velto::bindings::py
