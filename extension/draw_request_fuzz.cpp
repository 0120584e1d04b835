// Fuzz target for the extension's draw requests: the input is what arrives on the standard input
// of the extension (one request a line). Every line gets exactly one answer line, which is JSON;
// a line holding a raw NUL byte is never JSON, so its answer is an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "extension/widgets.h"
#include "platform/device/device.h"
#include "platform/foundation/bundle.h"
#include "platform/widgetkit/draw_request_server.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto device = std::filesystem::temp_directory_path() / "kourtly-draw-request-fuzz";
  std::filesystem::create_directories(device);
  device::Device::select(device.string());
  foundation::Bundle::setMainForTesting(KOURTLY_EXTENSION_SOURCE_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const widgetkit::DrawRequestServer service(
      [] { return std::vector<widgetkit::Widget>(exportWidgets{}.body()); });
  std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  service.serve(in, out);
  std::istringstream requests(input), answers(out.str());
  std::string request, answer;
  while (std::getline(requests, request)) {
    if (!std::getline(answers, answer)) std::abort();
    if (request.find('\0') != std::string::npos && answer.rfind("{\"error\":", 0) != 0)
      std::abort();
  }
  if (std::getline(answers, answer)) std::abort();
  return 0;
}
