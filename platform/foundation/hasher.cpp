#include "platform/foundation/hasher.h"

// The state's layout is needed to hold it by value.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cstring>
#include <random>

#include "platform/foundation/text.h"

namespace foundation {
namespace {

uint64_t processSeed() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

}  // namespace

struct Hasher::State {
  XXH3_state_t xxh;
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  XXH3_64bits_reset_withSeed(&state_->xxh, processSeed());
}
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::combineBytes(const void* data, size_t size) {
  XXH3_64bits_update(&state_->xxh, data, size);
}

void Hasher::combine(uint64_t word) { combineBytes(&word, sizeof word); }

void Hasher::combine(double value) {
  if (value == 0) value = 0;  // -0.0 == 0.0, so both must feed the same bits.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  combine(bits);
}

void Hasher::combineText(std::string_view text) {
  std::string normal = nfc(text);
  // The length first keeps ("ab","c") and ("a","bc") apart.
  combine(static_cast<uint64_t>(normal.size()));
  combineBytes(normal.data(), normal.size());
}

uint64_t Hasher::finalize() { return XXH3_64bits_digest(&state_->xxh); }

}  // namespace foundation
