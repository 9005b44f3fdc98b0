#pragma once
// The error of writing a tree out as text (the printer, the comparable form).

#include <string>

namespace velto::pysyntax {

struct PrintError {
  std::string message;  // a description that never quotes the source
};

}  // namespace velto::pysyntax
