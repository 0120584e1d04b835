// A running 64-bit hasher (XXH3 streaming state) with a random seed per process.
//
// Feed words and texts, then finish once to get one 64-bit word. Hash values are only
// meaningful within one process. A Hasher is a plain value used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace foundation {

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void combine(uint64_t word);
  void combine(int64_t word) { combine(static_cast<uint64_t>(word)); }
  // Feeds the bit pattern of the double, with -0.0 fed as 0.0 so that equal values hash equal.
  void combine(double value);
  // Feeds the canonical (NFC) form of a text, so canonically equivalent texts hash equal.
  void combineText(std::string_view text);
  void combineBytes(const void* data, size_t size);

  uint64_t finalize();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace foundation
