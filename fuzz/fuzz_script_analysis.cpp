// Fuzz target of the script analyses: browser snippets in both modes and component scripts.
// Any input must give a result (never a crash); a successful browser analysis reports
// ranges inside the snippet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "template_parser/script/script_analysis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace script = velto::template_parser::script;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (script::BrowserMode mode : {script::BrowserMode::Expression, script::BrowserMode::Statement}) {
    script::BrowserAnalysis r = script::analyze_browser_source(text, mode);
    for (const script::FreeIdentifierRange& id : r.identifiers)
      if (!r.ok || id.start >= id.end || id.end > size) std::abort();
  }
  script::ComponentSourceFacts facts = script::analyze_component_script(text);
  for (const script::ScopeWrite& w : facts.scope_writes)
    if (!facts.ok || w.key_end > size || w.value_end > size) std::abort();
  return 0;
}
