// Whole lines on a standard stream: each line is written and flushed under the stream's lock, so
// lines from different threads never interleave and stay in order with the other stream when
// both go to one pipe. Thread-safe.
#pragma once

#include <cstdio>
#include <string_view>

namespace foundation {

// Writes `line` and a line end to `stream` (stdout or stderr).
void writeLine(std::FILE* stream, std::string_view line);

}  // namespace foundation
