#pragma once
// Checks of the caller's inputs shared by both entry points: attribute names that are spliced
// into markup must be names HTML can hold, and offsets must fit in 32 bits.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velto::html_transform {

// An error message when `name` is empty or holds a character no attribute name may hold
// (white space and other controls, quotes, '>', '/', '=', noncharacters); nullopt otherwise.
// `argument` names the list the name came from.
std::optional<std::string> check_attribute_name(std::string_view name, std::string_view argument);

std::optional<std::string> check_attribute_names(std::span<const std::string_view> names,
                                                 std::string_view argument);

// An error message when `html` is too long for 32-bit offsets; nullopt otherwise.
std::optional<std::string> check_input_size(std::string_view html);

// The text spliced into a tag for each name: ` name=""` per name, in order.
std::string empty_attributes_text(std::span<const std::string_view> names);

}  // namespace velto::html_transform
