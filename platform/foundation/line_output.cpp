/*
 * Writes one whole line and flushes it while holding the stream's lock.
 */
#include "platform/foundation/line_output.h"

namespace foundation {

void writeLine(std::FILE* stream, std::string_view line) {
  flockfile(stream);
  fwrite(line.data(), 1, line.size(), stream);
  fputc('\n', stream);
  fflush(stream);
  funlockfile(stream);
}

}  // namespace foundation
