/*
 * Converts values to and from JSON text through encoder and decoder containers, and reports
 * failures as errors that carry a dotted coding path such as "a.b[2]". Encoding writes into a tree
 * of Node objects: the root encoder owns that tree, and each nested encoder or container holds a
 * reference to the node it fills, and finish() then serializes the tree in the order the keys were
 * first written. Decoding first parses the whole text with a SAX builder into a JSON value owned
 * by the root decoder. The containers then read that value by reference, so every decoder and
 * container must be dropped before the root decoder is.
 */
#include "platform/foundation/json_coding.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/json_text.h"
#include "platform/foundation/text.h"

namespace foundation {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// The localized texts users see. The debug text comes from describe() and names the failing path.
constexpr const char* kMissing = "The data couldn\u2019t be read because it is missing.";
constexpr const char* kCorrupt =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
constexpr const char* kInvalid =
    "The data couldn\u2019t be written because it isn\u2019t in the correct format.";

// For example, kind "valueNotFound", path "a.b" and detail "x" give "valueNotFound at 'a.b': x".
// An empty path is shown as "<root>".
std::string describe(std::string_view kind, std::string_view codingPath, std::string_view detail) {
  std::string text(kind);
  text += " at '";
  text += codingPath.empty() ? std::string_view("<root>") : codingPath;
  text += "': ";
  text += detail;
  return text;
}

// Joins a key onto a path: "" and "name" give "name", and "a" and "b" give "a.b".
std::string childPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Appends a list index: "items" and 2 give "items[2]". At the root, "" and 0 give "[0]".
std::string elementPath(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

}  // namespace

Error valueNotFoundError(std::string_view codingPath, std::string_view detail) {
  return Error(kCocoaErrorDomain, CocoaError::coderValueNotFound, kMissing,
               describe("valueNotFound", codingPath, detail));
}

Error dataCorruptedError(std::string_view codingPath, std::string_view detail) {
  return Error(kCocoaErrorDomain, CocoaError::coderReadCorrupt, kCorrupt,
               describe("dataCorrupted", codingPath, detail));
}

Error invalidValueError(std::string_view codingPath, std::string_view detail) {
  return Error(kCocoaErrorDomain, CocoaError::coderInvalidValue, kInvalid,
               describe("invalidValue", codingPath, detail));
}

// ---- Encoding -------------------------------------------------------------------------------
//
// The encoder builds its own tree with stable node addresses (nested encoders point into it
// while their parent goes on growing) and turns it into JSON at the end.

namespace {

// Each child is held by a unique_ptr, so a child node keeps its address while its parent's vectors
// grow. That lets a nested encoder keep a plain reference to it.
struct Node {
  enum class Kind { empty, scalar, object, array } kind = Kind::empty;
  OrderedJson scalar;
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> members;
  std::vector<std::unique_ptr<Node>> elements;

  // Writing a key a second time resets that key's existing node and returns it. The later value
  // replaces the earlier one but keeps its original position, so keys are never duplicated in the
  // output.
  Node& member(std::string_view key) {
    kind = Kind::object;
    for (auto& [name, node] : members) {
      if (name == key) {
        *node = Node();
        return *node;
      }
    }
    members.emplace_back(std::string(key), std::make_unique<Node>());
    return *members.back().second;
  }

  // Writes the node as JSON text. Strings are escaped here; numbers and booleans are written by
  // the JSON library, so they read back exactly.
  void write(std::string& out) const {
    switch (kind) {
      case Kind::empty:
        // A keyed or unkeyed container sets its node's kind when it is made. Only a nested encoder
        // that never asked for a container leaves its node empty.
        out += "{}";  // A nested value that wrote nothing: an empty object.
        return;
      case Kind::scalar:
        if (scalar.is_string()) {
          appendJSONString(out, scalar.get_ref<const std::string&>());
        } else {
          out += scalar.dump();
        }
        return;
      case Kind::object: {
        out += '{';
        bool first = true;
        for (const auto& [name, node] : members) {
          if (!first) out += ',';
          first = false;
          appendJSONString(out, name);
          out += ':';
          node->write(out);
        }
        out += '}';
        return;
      }
      case Kind::array: {
        out += '[';
        for (size_t i = 0; i < elements.size(); ++i) {
          if (i) out += ',';
          elements[i]->write(out);
        }
        out += ']';
        return;
      }
    }
  }
};

class NodeEncoder;

// The constructor marks the node as an object. A keyed container that encodes nothing still writes
// "{}".
class NodeKeyedEncodingContainer final : public KeyedEncodingContainerBase {
 public:
  NodeKeyedEncodingContainer(Node& node, std::string path) : node_(node), path_(std::move(path)) {
    node_.kind = Node::Kind::object;
  }

  ErrorOr<void> encodeString(std::string_view key, std::string_view value) override {
    // Text that is not valid UTF-8 is refused here, before the tree is touched. The error's path
    // points at the key.
    if (!utf8DataWithoutLossyConversion(value)) {
      return invalidValueError(childPath(path_, key), "String is not valid UTF-8.");
    }
    return put(key, OrderedJson(std::string(value)));
  }
  ErrorOr<void> encodeInt64(std::string_view key, int64_t value) override {
    return put(key, OrderedJson(value));
  }
  ErrorOr<void> encodeDouble(std::string_view key, double value) override {
    // JSON has no NaN or infinity, so these values fail instead of writing text that could not be
    // read back.
    if (!std::isfinite(value)) {
      return invalidValueError(childPath(path_, key), "Unable to encode a non-finite number.");
    }
    return put(key, OrderedJson(value));
  }
  ErrorOr<void> encodeBool(std::string_view key, bool value) override {
    return put(key, OrderedJson(value));
  }
  // A date is stored as its seconds since the reference date, as a JSON number. The decoders read
  // it back the same way.
  ErrorOr<void> encodeDate(std::string_view key, Date value) override {
    return encodeDouble(key, value.timeIntervalSinceReferenceDate());
  }
  std::unique_ptr<Encoder> superEncoder(std::string_view key) override;
  std::unique_ptr<UnkeyedEncodingContainerBase> nestedUnkeyedContainer(
      std::string_view key) override;

 private:
  // Turns the key's node into a scalar. Any nested object or list written earlier under the same
  // key is discarded by member().
  ErrorOr<void> put(std::string_view key, OrderedJson value) {
    Node& child = node_.member(key);
    child.kind = Node::Kind::scalar;
    child.scalar = std::move(value);
    return {};
  }
  Node& node_;
  std::string path_;
};

class NodeUnkeyedEncodingContainer final : public UnkeyedEncodingContainerBase {
 public:
  // Marks the node as a list. Elements are added only through nestedEncoder(), each into a fresh
  // node.
  NodeUnkeyedEncodingContainer(Node& node, std::string path) : node_(node), path_(std::move(path)) {
    node_.kind = Node::Kind::array;
  }
  std::unique_ptr<Encoder> nestedEncoder() override;

 private:
  Node& node_;
  std::string path_;
};

// A plain value written into its node (an element of a list).
class NodeSingleValueEncodingContainer final : public SingleValueEncodingContainerBase {
 public:
  NodeSingleValueEncodingContainer(Node& node, std::string path)
      : node_(node), path_(std::move(path)) {}
  ErrorOr<void> encodeString(std::string_view value) override {
    if (!utf8DataWithoutLossyConversion(value)) {
      return invalidValueError(path_, "String is not valid UTF-8.");
    }
    return put(OrderedJson(std::string(value)));
  }
  ErrorOr<void> encodeInt64(int64_t value) override { return put(OrderedJson(value)); }
  ErrorOr<void> encodeDouble(double value) override {
    if (!std::isfinite(value))
      return invalidValueError(path_, "Unable to encode a non-finite number.");
    return put(OrderedJson(value));
  }
  ErrorOr<void> encodeBool(bool value) override { return put(OrderedJson(value)); }
  ErrorOr<void> encodeDate(Date value) override {
    return encodeDouble(value.timeIntervalSinceReferenceDate());
  }

 private:
  // Overwrites whatever kind the node had. The last encode call on a single-value container wins.
  ErrorOr<void> put(OrderedJson value) {
    node_.kind = Node::Kind::scalar;
    node_.scalar = std::move(value);
    return {};
  }
  Node& node_;
  std::string path_;
};

// Writes into a node owned by an enclosing tree. Each container it hands out refers to that same
// node, so asking for a second container writes over the first one's kind.
class NodeEncoder final : public Encoder {
 public:
  NodeEncoder(Node& node, std::string path) : node_(node), path_(std::move(path)) {}
  std::unique_ptr<SingleValueEncodingContainerBase> singleValueContainer() override {
    return std::make_unique<NodeSingleValueEncodingContainer>(node_, path_);
  }
  std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() override {
    return std::make_unique<NodeKeyedEncodingContainer>(node_, path_);
  }
  std::unique_ptr<UnkeyedEncodingContainerBase> unkeyedContainer() override {
    return std::make_unique<NodeUnkeyedEncodingContainer>(node_, path_);
  }

 private:
  Node& node_;
  std::string path_;
};

// The root encoder owns its tree.
class RootNodeEncoder final : public Encoder {
 public:
  // The root path is empty, so errors at the top level read "<root>".
  std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() override {
    return std::make_unique<NodeKeyedEncodingContainer>(root, "");
  }
  std::unique_ptr<UnkeyedEncodingContainerBase> unkeyedContainer() override {
    return std::make_unique<NodeUnkeyedEncodingContainer>(root, "");
  }
  std::unique_ptr<SingleValueEncodingContainerBase> singleValueContainer() override {
    return std::make_unique<NodeSingleValueEncodingContainer>(root, "");
  }
  Node root;
};

// The nested encoder refers to the member's node, which stays valid after later keys are added
// because member() returns the node behind a unique_ptr.
std::unique_ptr<Encoder> NodeKeyedEncodingContainer::superEncoder(std::string_view key) {
  return std::make_unique<NodeEncoder>(node_.member(key), childPath(path_, key));
}

std::unique_ptr<UnkeyedEncodingContainerBase> NodeKeyedEncodingContainer::nestedUnkeyedContainer(
    std::string_view key) {
  return std::make_unique<NodeUnkeyedEncodingContainer>(node_.member(key), childPath(path_, key));
}

// The new element's index is its position after the push: the first call on path "items" encodes
// into "items[0]".
std::unique_ptr<Encoder> NodeUnkeyedEncodingContainer::nestedEncoder() {
  node_.elements.push_back(std::make_unique<Node>());
  return std::make_unique<NodeEncoder>(*node_.elements.back(),
                                       elementPath(path_, node_.elements.size() - 1));
}

}  // namespace

std::unique_ptr<Encoder> JSONEncoder::makeRootEncoder() {
  return std::make_unique<RootNodeEncoder>();
}

// The root must be the encoder that makeRootEncoder() returned, because it is cast to that type to
// reach its tree.
ErrorOr<std::string> JSONEncoder::finish(Encoder& root) {
  std::string text;
  static_cast<RootNodeEncoder&>(root).root.write(text);
  return text;
}

// ---- Decoding -------------------------------------------------------------------------------

namespace {

// Used only in error messages. The three number kinds are reported alike.
const char* kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

// Null is reported as a missing value and any other wrong kind as corrupt data, matching the codes
// the lookups use.
Error typeMismatch(const std::string& path, std::string_view expected, const Json& found) {
  if (found.is_null()) {
    return valueNotFoundError(path,
                              "Expected " + std::string(expected) + " but found null instead.");
  }
  return dataCorruptedError(
      path, "Expected " + std::string(expected) + " but found " + kindName(found) + " instead.");
}

ErrorOr<int64_t> readInt64(const Json& value, const std::string& path) {
  // The library reports unsigned numbers as integers too, so signed numbers are taken first and
  // unsigned ones are excluded here.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<int64_t>();
  }
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    // Unsigned storage is used for positive texts above the signed range. For example,
    // 9223372036854775808 ends here and fails.
    if (u > static_cast<uint64_t>(INT64_MAX)) {
      return dataCorruptedError(path, "Number " + value.dump() + " does not fit in Int64.");
    }
    return static_cast<int64_t>(u);
  }
  // A number such as 2.5 or 1e30 reaches this branch, while 2.0 arrives as an integer from
  // TreeBuilder.
  if (value.is_number_float()) {
    // The parser stored every number whose text is exactly a whole number in range as an
    // integer, so what is left here has a fraction or lies outside the range.
    return dataCorruptedError(path, "Number " + value.dump() + " does not fit in Int64.");
  }
  return typeMismatch(path, "an integer", value);
}

// The exact whole number that a JSON number text (one the parser read as a float) stands for,
// when it is one in the 64-bit range: "2.0" and "-92233720368547758.08e2" are, "2.5" and
// "-9223372036854775809" are not. Works on the digits, so no rounding to a double decides it.
std::optional<int64_t> exactInt64(std::string_view text) {
  // Collects every digit, of both the integer and the fraction part, into one string. Each
  // fraction digit lowers the exponent by one, so "12.34" becomes digits "1234" with exponent -2.
  size_t i = 0;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string digits;
  long long exponent = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits += text[i];
      --exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long long written = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // The written exponent is capped at 10^9 so the sum cannot overflow. Any capped exponent
      // already rules the number in as zero or out of range.
      written = std::min<long long>(written * 10 + (text[i] - '0'), 1'000'000'000);
    }
    exponent += negativeExponent ? -written : written;
  }
  // Anything left unread (or no digits at all) means the text was not a plain number.
  if (i != text.size() || digits.empty()) return std::nullopt;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;  // Zero, whatever its exponent or sign.
  // Leading zeros are dropped so digit counts measure magnitude: "007.50" becomes digits "750"
  // with exponent -2.
  digits.erase(0, first);
  // digits * 10^exponent: a whole number only when the digits that a negative exponent cuts off
  // are all zeros.
  if (exponent < 0) {
    // After the leading zeros are gone, the first digit is nonzero. Cutting off every digit
    // therefore leaves a nonzero fraction, as with "0.5", whose digits "5" have exponent -1.
    if (static_cast<unsigned long long>(-exponent) >= digits.size()) return std::nullopt;
    size_t keep = digits.size() - static_cast<size_t>(-exponent);
    // For example, "2.50" gives digits "250" with exponent -2. It keeps "2", but the cut digits
    // "50" are not all zero, so it fails; "2.00" would yield 2.
    if (digits.find_first_not_of('0', keep) != std::string::npos) return std::nullopt;
    digits.resize(keep);
  } else {
    // More than 19 digits cannot fit in 64 bits. For example, "1e19" would need 20 digits and
    // fails, while "1e18" becomes "1" followed by 18 zeros.
    if (digits.size() + static_cast<unsigned long long>(exponent) > 19) return std::nullopt;
    digits.append(static_cast<size_t>(exponent), '0');
  }
  // At most 19 digits now; compare with 2^63 - 1 (or 2^63 for a negative number) as text.
  const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
  // With equal lengths, comparing the strings compares the numbers. For example,
  // "-92233720368547758.08e2" has digits "9223372036854775808" with exponent 0, which equals the
  // negative limit and is accepted.
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return std::nullopt;
  }
  uint64_t magnitude = std::stoull(digits);
  if (!negative) return static_cast<int64_t>(magnitude);
  // The magnitude 2^63 cannot be negated as an int64_t, so the minimum value is returned directly.
  return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

// The limit counts open objects and lists. 512 levels parse, and opening a 513th ends the parse.
constexpr size_t kMaxNesting = 512;

// Builds the parsed tree as the library's own builder does, with two differences: a number whose
// text is exactly a whole number in the 64-bit range is kept as an integer (so reading it as
// Int64 never depends on a double's rounding), and nesting deeper than kMaxNesting ends the
// parse (the tree is later walked recursively).
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  // The library passes the number's original text, so the whole-number test works on the digits
  // rather than on the double the library parsed.
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (auto whole = exactInt64(text)) return add(*whole);
    return add(value);
  }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  // Returning false stops the parse, and sax_parse then reports failure.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  bool tooDeep() const { return tooDeep_; }

 private:
  // Puts the value where the parse stands: the root, the next element or the member of key_.
  Json* place(Json value) {
    // The first value becomes the root itself. Only one top-level value reaches here because the
    // parser rejects trailing content.
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    // Only the innermost open container grows. Pointers on the stack to outer containers stay
    // valid while their child is open, since an outer list gets no new element until that child
    // closes.
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated key in one object overwrites the earlier value, so the last occurrence wins.
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // The check comes before anything is placed, so an over-deep container never enters the tree
    // and tooDeep_ tells the caller why the parse stopped.
    if (stack_.size() >= kMaxNesting) {
      tooDeep_ = true;
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
  bool tooDeep_ = false;
};

class NodeDecoder;

class NodeKeyedDecodingContainer final : public KeyedDecodingContainerBase {
 public:
  NodeKeyedDecodingContainer(const Json& object, std::string path)
      : object_(object), path_(std::move(path)) {}

  // These two tests tell "absent" apart from "null". Every decode call below fails on either one
  // through lookup().
  bool contains(std::string_view key) const override { return object_.contains(key); }
  bool decodeNil(std::string_view key) const override {
    auto it = object_.find(key);
    return it != object_.end() && it->is_null();
  }

  ErrorOr<std::string> decodeString(std::string_view key) override {
    const Json& value = TRY(lookup(key));
    // A null value never reaches this check because lookup() reports it first, so a mismatch here
    // is always corrupt data.
    if (!value.is_string()) return typeMismatch(childPath(path_, key), "a string", value);
    return value.get<std::string>();
  }
  ErrorOr<int64_t> decodeInt64(std::string_view key) override {
    const Json& value = TRY(lookup(key));
    return readInt64(value, childPath(path_, key));
  }
  ErrorOr<double> decodeDouble(std::string_view key) override {
    const Json& value = TRY(lookup(key));
    // Integers are accepted too and converted to a double, so a key written with encodeInt64 can
    // be read as a double.
    if (!value.is_number()) return typeMismatch(childPath(path_, key), "a number", value);
    return value.get<double>();
  }
  ErrorOr<bool> decodeBool(std::string_view key) override {
    const Json& value = TRY(lookup(key));
    if (!value.is_boolean()) return typeMismatch(childPath(path_, key), "a boolean", value);
    return value.get<bool>();
  }
  ErrorOr<Date> decodeDate(std::string_view key) override {
    const Json& value = TRY(lookup(key));
    if (!value.is_number()) {
      return typeMismatch(childPath(path_, key), "a date (a number of seconds)", value);
    }
    return Date::fromTimeIntervalSinceReferenceDate(value.get<double>());
  }
  ErrorOr<std::unique_ptr<Decoder>> superDecoder(std::string_view key) override;
  ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>> nestedUnkeyedContainer(
      std::string_view key) override;

 private:
  // A missing key and a null value both fail as missing values, and both name the key in the
  // detail text.
  ErrorOr<std::reference_wrapper<const Json>> lookup(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end()) {
      return valueNotFoundError(childPath(path_, key),
                                "No value associated with key \"" + std::string(key) + "\".");
    }
    if (it->is_null()) {
      return valueNotFoundError(childPath(path_, key),
                                "Found null under key \"" + std::string(key) + "\".");
    }
    return std::cref(*it);
  }

  const Json& object_;
  std::string path_;
};

class NodeUnkeyedDecodingContainer final : public UnkeyedDecodingContainerBase {
 public:
  NodeUnkeyedDecodingContainer(const Json& array, std::string path)
      : array_(array), path_(std::move(path)) {}
  size_t count() const override { return array_.size(); }
  // nextDecoder() does not check the end itself. Callers test isAtEnd() first, because reading
  // past it throws std::out_of_range from at().
  bool isAtEnd() const override { return index_ >= array_.size(); }
  std::unique_ptr<Decoder> nextDecoder() override;

 private:
  const Json& array_;
  std::string path_;
  size_t index_ = 0;
};

// A plain value read from its node (an element of a list); null fails as a missing value.
class NodeSingleValueDecodingContainer final : public SingleValueDecodingContainerBase {
 public:
  NodeSingleValueDecodingContainer(const Json& value, std::string path)
      : value_(value), path_(std::move(path)) {}
  ErrorOr<std::string> decodeString() override {
    if (!value_.is_string()) return typeMismatch(path_, "a string", value_);
    return value_.get<std::string>();
  }
  ErrorOr<int64_t> decodeInt64() override {
    // Null is rejected here before readInt64 is called, and it is reported as a missing value.
    if (value_.is_null()) return typeMismatch(path_, "an integer", value_);
    return readInt64(value_, path_);
  }
  ErrorOr<double> decodeDouble() override {
    if (!value_.is_number()) return typeMismatch(path_, "a number", value_);
    return value_.get<double>();
  }
  ErrorOr<bool> decodeBool() override {
    if (!value_.is_boolean()) return typeMismatch(path_, "a boolean", value_);
    return value_.get<bool>();
  }
  ErrorOr<Date> decodeDate() override {
    if (!value_.is_number()) return typeMismatch(path_, "a date (a number of seconds)", value_);
    return Date::fromTimeIntervalSinceReferenceDate(value_.get<double>());
  }

 private:
  const Json& value_;
  std::string path_;
};

class NodeDecoder final : public Decoder {
 public:
  NodeDecoder(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}
  std::unique_ptr<SingleValueDecodingContainerBase> singleValueContainer() override {
    return std::make_unique<NodeSingleValueDecodingContainer>(value_, path_);
  }

  // Type checks happen when a container is requested, so a container that has been created always
  // wraps the expected kind.
  ErrorOr<std::unique_ptr<KeyedDecodingContainerBase>> keyedContainer() override {
    if (!value_.is_object()) return typeMismatch(path_, "a keyed container (an object)", value_);
    return std::unique_ptr<KeyedDecodingContainerBase>(
        std::make_unique<NodeKeyedDecodingContainer>(value_, path_));
  }
  ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>> unkeyedContainer() override {
    if (!value_.is_array()) return typeMismatch(path_, "a list", value_);
    return std::unique_ptr<UnkeyedDecodingContainerBase>(
        std::make_unique<NodeUnkeyedDecodingContainer>(value_, path_));
  }

 private:
  const Json& value_;
  std::string path_;
};

class RootNodeDecoder final : public Decoder {
 public:
  // value_ is declared before inner_, so it is moved in before inner_ takes a reference to it. The
  // decoder lives behind a unique_ptr, so that reference stays valid.
  explicit RootNodeDecoder(Json value) : value_(std::move(value)), inner_(value_, "") {}
  ErrorOr<std::unique_ptr<KeyedDecodingContainerBase>> keyedContainer() override {
    return inner_.keyedContainer();
  }
  ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>> unkeyedContainer() override {
    return inner_.unkeyedContainer();
  }
  std::unique_ptr<SingleValueDecodingContainerBase> singleValueContainer() override {
    return inner_.singleValueContainer();
  }

 private:
  Json value_;
  NodeDecoder inner_;
};

ErrorOr<std::unique_ptr<Decoder>> NodeKeyedDecodingContainer::superDecoder(std::string_view key) {
  const Json& value = TRY(lookup(key));
  // The nested decoder may wrap any kind of value. Its own container requests check the kind
  // later.
  return std::unique_ptr<Decoder>(std::make_unique<NodeDecoder>(value, childPath(path_, key)));
}

ErrorOr<std::unique_ptr<UnkeyedDecodingContainerBase>>
NodeKeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) {
  const Json& value = TRY(lookup(key));
  if (!value.is_array()) return typeMismatch(childPath(path_, key), "a list", value);
  return std::unique_ptr<UnkeyedDecodingContainerBase>(
      std::make_unique<NodeUnkeyedDecodingContainer>(value, childPath(path_, key)));
}

std::unique_ptr<Decoder> NodeUnkeyedDecodingContainer::nextDecoder() {
  // The index advances even if the caller never uses the decoder, so each call yields the next
  // element and its path.
  size_t index = index_++;
  return std::make_unique<NodeDecoder>(array_.at(index), elementPath(path_, index));
}

}  // namespace

ErrorOr<std::unique_ptr<Decoder>> JSONDecoder::makeRootDecoder(std::string_view text) {
  // A raw NUL in the input is refused before parsing and reported the same way as any other text
  // that is not JSON.
  if (holdsRawNul(text)) return dataCorruptedError("", "The given data was not valid JSON.");
  Json value;
  TreeBuilder builder(value);
  // A failed parse can come from bad syntax or from the nesting limit. Only the builder's tooDeep
  // flag tells them apart, so the depth case gets its own message.
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    if (builder.tooDeep()) {
      return dataCorruptedError("", "The given data is nested more than " +
                                        std::to_string(kMaxNesting) + " levels deep.");
    }
    return dataCorruptedError("", "The given data was not valid JSON.");
  }
  return std::unique_ptr<Decoder>(std::make_unique<RootNodeDecoder>(std::move(value)));
}

}  // namespace foundation
