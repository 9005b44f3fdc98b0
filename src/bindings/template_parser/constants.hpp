#pragma once
// The module constants of the template_parser submodule.

#include "bindings/py/ref.hpp"

namespace velto::bindings::template_parser {

py::Ref html_void_elements();              // frozenset of the 14 void element names
py::Ref reserved_tag_names();              // frozenset of the 8 reserved control tags
py::Ref velto_directive_names();           // frozenset of the 10 directive names
py::Ref structural_tag_attribute_names();  // MappingProxyType: tag -> frozenset of attributes

}  // namespace velto::bindings::template_parser
