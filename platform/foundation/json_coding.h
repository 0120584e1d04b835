// The JSON coder: the one implementation of the keyed encoder and decoder (coding.h).
//
// Objects keep the order in which keys were written; dates are coded as numbers of seconds since
// the reference date 2001-01-01 00:00:00 UTC. A 64-bit integer read takes a JSON number only when
// its value is a whole number in range. JSONEncoder and JSONDecoder are stateless and thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/coding.h"

namespace foundation {

class JSONEncoder {
 public:
  // The JSON text of the value, without white space.
  template <typename T>
  ErrorOr<std::string> encode(const T& value) const {
    auto root = makeRootEncoder();
    TRY(coding_detail::encodeInto(*root, value));
    return finish(*root);
  }

 private:
  static std::unique_ptr<Encoder> makeRootEncoder();
  static ErrorOr<std::string> finish(Encoder& root);
};

class JSONDecoder {
 public:
  // Fails with a "not in the correct format" error when the text is not JSON.
  template <typename T>
  ErrorOr<T> decode(std::string_view text) const {
    auto root = TRY(makeRootDecoder(text));
    return coding_detail::decodeFrom<T>(*root);
  }

 private:
  static ErrorOr<std::unique_ptr<Decoder>> makeRootDecoder(std::string_view text);
};

}  // namespace foundation
