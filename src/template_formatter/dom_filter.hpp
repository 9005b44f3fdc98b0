#pragma once
// When the output needs no parse: the test that lets the browser DOM check skip it.

#include "template_formatter/gumbo_dom.hpp"

namespace velto::template_formatter::browser {

// Whether the DOM of `dom` is the template's own tree, so that any change of white space
// between the template's items builds the same DOM (dom_filter.cpp says why).
bool dom_is_the_template(const Dom& dom);

// Whether the page of `dom`, read with its `{{ … }}` as text, builds the elements that it
// builds with them empty, so that the empty reading needs no parse once the reading as text
// of the input and of the output agree (dom_filter.cpp says why).
bool empty_reading_builds_these_elements(const Dom& dom);

}  // namespace velto::template_formatter::browser
