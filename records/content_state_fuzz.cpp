// Fuzz target for a coded content state of one kind (CONTENT_STATE names the type): whatever
// the text, decoding fails cleanly or gives a value that codes again to an equal value with an
// equal hash. JSON text never holds a raw NUL byte, so a text with one never decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/json_coding.h"
#include "records/live_activity_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using State = CONTENT_STATE;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = foundation::JSONDecoder().decode<State>(text);
  if (!decoded) return 0;
  if (text.find('\0') != std::string_view::npos) std::abort();
  auto encoded = foundation::JSONEncoder().encode(*decoded);
  if (!encoded) std::abort();
  auto again = foundation::JSONDecoder().decode<State>(*encoded);
  if (!again || !(*again == *decoded) || again->hashValue() != decoded->hashValue()) std::abort();
  return 0;
}
