// Diagnostics of the platform layers: one whole line on standard error that begins with the name
// of the component that reports it ("ActivityKit: the extension failed"), so the modules' lines on
// standard output stay clean and a reader can tell who spoke. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Writes "<component>: <message>" as one line on standard error.
void reportDiagnostic(std::string_view component, std::string_view message);

// The line reportDiagnostic writes, without its line end, for a writer that must not take the
// stream's lock (a process ending from a signal while another thread may hold it).
std::string diagnosticLine(std::string_view component, std::string_view message);

}  // namespace foundation
