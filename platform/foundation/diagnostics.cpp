/*
 * Builds the "component: message" line and writes it to standard error through writeLine.
 */
#include "platform/foundation/diagnostics.h"

#include <cstdio>
#include <string>

#include "platform/foundation/line_output.h"

namespace foundation {

std::string diagnosticLine(std::string_view component, std::string_view message) {
  std::string line;
  // Reserves the component, the two bytes of ": " and the message, so the appends never
  // reallocate.
  line.reserve(component.size() + 2 + message.size());
  line.append(component).append(": ").append(message);
  return line;
}

void reportDiagnostic(std::string_view component, std::string_view message) {
  writeLine(stderr, diagnosticLine(component, message));
}

}  // namespace foundation
