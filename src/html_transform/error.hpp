#pragma once
// The failure of an html_transform entry point: a message for the caller to show as it stands
// ("syntax error: ...", "ill-formed document: ...", "invalid attribute name in ...", "html is
// too long: ...").

#include <string>

namespace velto::html_transform {

struct HtmlTransformError {
  std::string message;
};

}  // namespace velto::html_transform
