#pragma once
// The Python back end, the one language that analyses expressions and renders compiled
// values; `new_language_backend` hands it out for `TemplateLanguage::Python`.

#include <memory>

#include "template_parser/lang/backend.hpp"

namespace velto::template_parser::lang {

std::shared_ptr<const LanguageBackend> make_python_backend();

}  // namespace velto::template_parser::lang
