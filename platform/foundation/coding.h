// Keyed coding: the abstract encoder and decoder that coded values are written to and read from.
//
// A value type T takes part by offering `ErrorOr<void> encode(Encoder&) const` and
// `static ErrorOr<T> decode(Decoder&)`. A key set K is an enum with `std::string_view
// stringValue(K)` found by argument-dependent lookup. Writes keep key order; every read is
// required: a missing key, a null or a value of another kind fails with a decoding error.
// Encoders and decoders belong to the thread that made them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/cocoa_error.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"

namespace foundation {

// The decoding errors, with the platform's localized descriptions.
Error valueNotFoundError(std::string_view codingPath, std::string_view detail);
Error dataCorruptedError(std::string_view codingPath, std::string_view detail);
Error invalidValueError(std::string_view codingPath, std::string_view detail);

class Encoder;
class Decoder;

// One plain value (an element of a list of strings, say).
class SingleValueEncodingContainerBase {
 public:
  virtual ~SingleValueEncodingContainerBase() = default;
  virtual ErrorOr<void> encodeString(std::string_view value) = 0;
  virtual ErrorOr<void> encodeInt64(int64_t value) = 0;
  virtual ErrorOr<void> encodeDouble(double value) = 0;
  virtual ErrorOr<void> encodeBool(bool value) = 0;
  virtual ErrorOr<void> encodeDate(Date value) = 0;
};

class SingleValueDecodingContainerBase {
 public:
  virtual ~SingleValueDecodingContainerBase() = default;
  virtual ErrorOr<std::string> decodeString() = 0;
  virtual ErrorOr<int64_t> decodeInt64() = 0;
  virtual ErrorOr<double> decodeDouble() = 0;
  virtual ErrorOr<bool> decodeBool() = 0;
  virtual ErrorOr<Date> decodeDate() = 0;
};

class UnkeyedEncodingContainerBase {
 public:
  virtual ~UnkeyedEncodingContainerBase() = default;
  // An encoder for the next element.
  virtual std::unique_ptr<Encoder> nestedEncoder() = 0;
};

class KeyedEncodingContainerBase {
 public:
  virtual ~KeyedEncodingContainerBase() = default;
  virtual ErrorOr<void> encodeString(std::string_view key, std::string_view value) = 0;
  virtual ErrorOr<void> encodeInt64(std::string_view key, int64_t value) = 0;
  virtual ErrorOr<void> encodeDouble(std::string_view key, double value) = 0;
  virtual ErrorOr<void> encodeBool(std::string_view key, bool value) = 0;
  virtual ErrorOr<void> encodeDate(std::string_view key, Date value) = 0;
  // An encoder for a nested value under the key.
  virtual std::unique_ptr<Encoder> superEncoder(std::string_view key) = 0;
  virtual std::unique_ptr<UnkeyedEncodingContainerBase> nestedUnkeyedContainer(
      std::string_view key) = 0;
};

class UnkeyedDecodingContainerBase {
 public:
  virtual ~UnkeyedDecodingContainerBase() = default;
  virtual size_t count() const = 0;
  virtual bool isAtEnd() const = 0;
  // A decoder for the next element; moves past it.
  virtual std::unique_ptr<Decoder> nextDecoder() = 0;
};

class KeyedDecodingContainerBase {
 public:
  virtual ~KeyedDecodingContainerBase() = default;
  virtual bool contains(std::string_view key) const = 0;
  // Whether the key is present and holds null.
  virtual bool decodeNil(std::string_view key) const = 0;
  virtual ErrorOr<std::string> decodeString(std::string_view key) = 0;
  virtual ErrorOr<int64_t> decodeInt64(std::string_view key) = 0;
  virtual ErrorOr<double> decodeDouble(std::string_view key) = 0;
  virtual ErrorOr<bool> decodeBool(std::string_view key) = 0;
  virtual ErrorOr<Date> decodeDate(std::string_view key) = 0;
  // A decoder for the value under the key (which must be present and not null).
  virtual ErrorOr<std::unique_ptr<Decoder>> superDecoder(std::string_view key) = 0;
  virtual ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>> nestedUnkeyedContainer(
      std::string_view key) = 0;
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() = 0;
  virtual std::unique_ptr<UnkeyedEncodingContainerBase> unkeyedContainer() = 0;
  virtual std::unique_ptr<SingleValueEncodingContainerBase> singleValueContainer() = 0;

  template <typename Key>
  class KeyedContainer;
  // The keyed container for the key set `Key`.
  template <typename Key>
  KeyedContainer<Key> container();
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual ErrorOr<std::unique_ptr<KeyedDecodingContainerBase>> keyedContainer() = 0;
  virtual ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>> unkeyedContainer() = 0;
  virtual std::unique_ptr<SingleValueDecodingContainerBase> singleValueContainer() = 0;

  template <typename Key>
  class KeyedContainer;
  // The keyed container for the key set `Key`; fails when the value is not a keyed container.
  template <typename Key>
  ErrorOr<KeyedContainer<Key>> container();
};

// Encodes one value of a type: the scalars go through the container's own writes, lists as
// ordered sequences of their elements, and every other type through its own encode().
namespace coding_detail {
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
ErrorOr<void> encodeInto(Encoder& encoder, const T& value);

template <typename T>
ErrorOr<void> encodeUnder(KeyedEncodingContainerBase& c, std::string_view key, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return c.encodeString(key, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return c.encodeBool(key, value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return c.encodeInt64(key, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return c.encodeDouble(key, value);
  } else if constexpr (std::is_same_v<T, Date>) {
    return c.encodeDate(key, value);
  } else if constexpr (IsVector<T>::value) {
    auto list = c.nestedUnkeyedContainer(key);
    for (const auto& element : value) {
      auto elementEncoder = list->nestedEncoder();
      TRY(encodeInto(*elementEncoder, element));
    }
    return {};
  } else {
    auto nested = c.superEncoder(key);
    return value.encode(*nested);
  }
}

template <typename T>
inline constexpr bool isPlainValue =
    std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, double> || std::is_same_v<T, Date>;

template <typename T>
ErrorOr<void> encodeInto(Encoder& encoder, const T& value) {
  if constexpr (isPlainValue<T>) {
    auto c = encoder.singleValueContainer();
    if constexpr (std::is_same_v<T, std::string>) return c->encodeString(value);
    if constexpr (std::is_same_v<T, bool>) return c->encodeBool(value);
    if constexpr (std::is_same_v<T, int64_t>) return c->encodeInt64(value);
    if constexpr (std::is_same_v<T, double>) return c->encodeDouble(value);
    if constexpr (std::is_same_v<T, Date>) return c->encodeDate(value);
  } else {
    return value.encode(encoder);
  }
}

template <typename T>
ErrorOr<T> decodeFrom(Decoder& decoder) {
  if constexpr (isPlainValue<T>) {
    auto c = decoder.singleValueContainer();
    if constexpr (std::is_same_v<T, std::string>) return c->decodeString();
    if constexpr (std::is_same_v<T, bool>) return c->decodeBool();
    if constexpr (std::is_same_v<T, int64_t>) return c->decodeInt64();
    if constexpr (std::is_same_v<T, double>) return c->decodeDouble();
    if constexpr (std::is_same_v<T, Date>) return c->decodeDate();
  } else {
    return T::decode(decoder);
  }
}

template <typename T>
ErrorOr<T> decodeUnder(KeyedDecodingContainerBase& c, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) {
    return c.decodeString(key);
  } else if constexpr (std::is_same_v<T, bool>) {
    return c.decodeBool(key);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return c.decodeInt64(key);
  } else if constexpr (std::is_same_v<T, double>) {
    return c.decodeDouble(key);
  } else if constexpr (std::is_same_v<T, Date>) {
    return c.decodeDate(key);
  } else if constexpr (IsVector<T>::value) {
    auto list = TRY(c.nestedUnkeyedContainer(key));
    T result;
    result.reserve(list->count());
    while (!list->isAtEnd()) {
      auto elementDecoder = list->nextDecoder();
      result.push_back(TRY(decodeFrom<typename T::value_type>(*elementDecoder)));
    }
    return result;
  } else {
    auto nested = TRY(c.superDecoder(key));
    return T::decode(*nested);
  }
}
}  // namespace coding_detail

template <typename Key>
class Encoder::KeyedContainer {
 public:
  explicit KeyedContainer(std::unique_ptr<KeyedEncodingContainerBase> base)
      : base_(std::move(base)) {}
  template <typename T>
  ErrorOr<void> encode(const T& value, Key key) {
    return coding_detail::encodeUnder(*base_, stringValue(key), value);
  }

 private:
  std::unique_ptr<KeyedEncodingContainerBase> base_;
};

template <typename Key>
class Decoder::KeyedContainer {
 public:
  explicit KeyedContainer(std::unique_ptr<KeyedDecodingContainerBase> base)
      : base_(std::move(base)) {}
  bool contains(Key key) const { return base_->contains(stringValue(key)); }
  bool decodeNil(Key key) const { return base_->decodeNil(stringValue(key)); }
  template <typename T>
  ErrorOr<T> decode(Key key) {
    return coding_detail::decodeUnder<T>(*base_, stringValue(key));
  }

 private:
  std::unique_ptr<KeyedDecodingContainerBase> base_;
};

template <typename Key>
Encoder::KeyedContainer<Key> Encoder::container() {
  return KeyedContainer<Key>(keyedContainer());
}

template <typename Key>
ErrorOr<Decoder::KeyedContainer<Key>> Decoder::container() {
  auto base = TRY(keyedContainer());
  return KeyedContainer<Key>(std::move(base));
}

}  // namespace foundation
