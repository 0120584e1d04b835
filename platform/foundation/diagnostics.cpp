#include "platform/foundation/diagnostics.h"

#include <cstdio>
#include <string>

#include "platform/foundation/line_output.h"

namespace foundation {

std::string diagnosticLine(std::string_view component, std::string_view message) {
  std::string line;
  line.reserve(component.size() + 3 + message.size());
  line.append(component).append(": ").append(message).append("\n");
  return line;
}

void reportDiagnostic(std::string_view component, std::string_view message) {
  std::string line = diagnosticLine(component, message);
  line.pop_back();
  writeLine(stderr, line);
}

}  // namespace foundation
