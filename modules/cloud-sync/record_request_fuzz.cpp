// Fuzz target for the request texts of the record push (or, built with KOURTLY_FUZZ_PULL, the
// pull): the input is the text the bundle passes. Every input gets exactly one reply, a rejection
// with one of the function's codes or an answer; JSON text never holds a raw NUL byte, so a text
// with one is refused as text that cannot be decoded. The push runs on a device without network, so
// no input reaches the database; the pull on an empty database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"

#ifdef KOURTLY_FUZZ_PULL
constexpr const char* kName = "pull";
#else
constexpr const char* kName = "push";
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto device =
      std::filesystem::temp_directory_path() / (std::string("kourtly-record-") + kName + "-fuzz");
  std::filesystem::remove_all(device);
  std::filesystem::create_directories(device);
  device::Device::select(device.string());
#ifndef KOURTLY_FUZZ_PULL
  if (!device::Device::current().writeSettingForTesting("network", "false")) std::abort();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const bool holdsNul = text.find('\0') != std::string::npos;
  int replies = 0;
  bool known = true;
  auto reply = [&](moduleframework::ValueOrRejection answer) {
    ++replies;
    if (!answer) {
      const std::string& code = answer.error().code;
      bool undecodable = code == cloud_sync::kErrInvalidJson || code == cloud_sync::kErrDecodeJson;
      known = undecodable || (!holdsNul && (code == cloud_sync::kErrCloudKitPush ||
                                            code == cloud_sync::kErrCloudKitPull));
    } else {
      known = !holdsNul;
    }
  };
#ifdef KOURTLY_FUZZ_PULL
  cloud_sync::pullRecordChanges("iCloud.fuzz.records", std::move(text), reply);
#else
  cloud_sync::pushRecordChanges("iCloud.fuzz.records", std::move(text), reply);
#endif
  dispatch::waitUntilIdle();
  if (replies != 1 || !known) std::abort();
  return 0;
}
