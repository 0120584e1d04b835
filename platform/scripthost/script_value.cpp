#include "platform/scripthost/script_value.h"

#include <cstring>
#include <vector>

#include "platform/foundation/text.h"

namespace scripthost {

using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

ProtectedValue::ProtectedValue(JSContextRef context, JSValueRef value)
    : context_(value ? context : nullptr), value_(value) {
  if (value_) JSValueProtect(context_, value_);
}

ProtectedValue::ProtectedValue(ProtectedValue&& other) noexcept
    : context_(other.context_), value_(other.value_) {
  other.context_ = nullptr;
  other.value_ = nullptr;
}

ProtectedValue& ProtectedValue::operator=(ProtectedValue&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = other.context_;
    value_ = other.value_;
    other.context_ = nullptr;
    other.value_ = nullptr;
  }
  return *this;
}

void ProtectedValue::reset() {
  if (value_) JSValueUnprotect(context_, value_);
  context_ = nullptr;
  value_ = nullptr;
}

namespace {

// Bounds of one value passed from the script to native code. The depth guards the script
// thread's stack; the size bounds what one call may make the app allocate.
constexpr int kMaxDepth = 200;
constexpr size_t kMaxValues = 1'000'000;
constexpr size_t kMaxTextUnits = 64 * 1024 * 1024;

// Text that JSStringCreateWithUTF8CString takes as it is: ASCII with no NUL (the call reads a C
// string), made into a string of 8-bit characters.
bool passesAsCString(std::string_view text) {
  return foundation::asciiPrefixLength(text) == text.size() &&
         std::memchr(text.data(), 0, text.size()) == nullptr;
}

// Longer ASCII text is made in pieces of this many characters and joined by the engine: the
// engine widens its C-string argument to UTF-16 while it checks it, so one piece at a time keeps
// that scratch copy small.
constexpr size_t kPieceLength = 64 * 1024;

JSValueRef asciiStringToScript(JSContextRef context, std::string_view text) {
  std::string piece;
  auto makePiece = [&](std::string_view part) {
    piece.assign(part);
    JSStringRef string = JSStringCreateWithUTF8CString(piece.c_str());
    JSValueRef value = JSValueMakeString(context, string);
    JSStringRelease(string);
    return value;
  };
  if (text.size() <= kPieceLength) return makePiece(text);
  // The pieces are protected while they are only held here, then handed to a function that
  // concatenates them with the language's own operator (which a bundle cannot replace).
  std::vector<ProtectedValue> held;
  std::vector<JSValueRef> pieces;
  held.reserve(text.size() / kPieceLength + 1);
  pieces.reserve(held.capacity());
  for (size_t at = 0; at < text.size(); at += kPieceLength) {
    pieces.push_back(held.emplace_back(context, makePiece(text.substr(at, kPieceLength))).get());
  }
  JSObjectRef list = JSObjectMakeArray(context, pieces.size(), pieces.data(), nullptr);
  held.clear();
  ScriptString parameter("p");
  JSStringRef parameters[] = {parameter};
  ScriptString body("let s = ''; for (let i = 0; i < p.length; i++) s += p[i]; return s;");
  JSObjectRef join =
      JSObjectMakeFunction(context, nullptr, 1, parameters, body, nullptr, 1, nullptr);
  JSValueRef argument = list;
  JSValueRef joined =
      join ? JSObjectCallAsFunction(context, join, nullptr, 1, &argument, nullptr) : nullptr;
  if (joined && JSValueIsString(context, joined)) return joined;
  // Only when the engine runs out of memory; the text then goes the long way.
  std::u16string utf16(text.begin(), text.end());
  JSStringRef string =
      JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(utf16.data()), utf16.size());
  JSValueRef value = JSValueMakeString(context, string);
  JSStringRelease(string);
  return value;
}

JSValueRef getProperty(JSContextRef context, JSObjectRef object, const char* name) {
  ScriptString key(name);
  return JSObjectGetProperty(context, object, key, nullptr);
}

foundation::Error conversionError(std::string message) {
  return foundation::Error("ScriptHost", ScriptHostError::noPlainValueForm, std::move(message));
}

// A value beyond the conversion's bounds: told as it is, without the path to where it was met.
foundation::Error boundsError(std::string message) {
  return foundation::Error("ScriptHost", ScriptHostError::beyondBounds, std::move(message));
}

// Walks one script value into a plain value, within the bounds: nesting, the number of values
// and the amount of text. The bounds are checked before anything large is made (a sparse list
// of 2^32 - 1 holes fails at once), and they count what would be made, so members that share
// one object are counted each time they appear.
class Converter {
 public:
  explicit Converter(JSContextRef context) : context_(context) {}

  foundation::ErrorOr<Value> convert(JSValueRef value, int depth) {
    if (depth > kMaxDepth) {
      return boundsError("the value is nested more than " + std::to_string(kMaxDepth) +
                         " levels deep (or contains itself)");
    }
    TRY(count(1, 0));
    switch (JSValueGetType(context_, value)) {
      case kJSTypeUndefined:
      case kJSTypeNull:
        return Value();
      case kJSTypeBoolean:
        return Value(JSValueToBoolean(context_, value));
      case kJSTypeNumber:
        return Value(JSValueToNumber(context_, value, nullptr));
      case kJSTypeString:
        return Value(TRY(string(value)));
      case kJSTypeSymbol:
        return conversionError("a symbol has no plain-value form");
      case kJSTypeObject:
        return object(value, depth);
      default:
        return conversionError("a BigInt has no plain-value form");
    }
  }

  // The exception the script raised while its value was read (a getter or a Proxy trap), if any.
  JSValueRef thrown() const { return thrown_; }

 private:
  foundation::ErrorOr<void> count(size_t values, size_t textUnits) {
    values_ += values;
    textUnits_ += textUnits;
    if (values_ > kMaxValues) return tooManyValues();
    if (textUnits_ > kMaxTextUnits) {
      return boundsError("the value is too large to pass: more than " +
                         std::to_string(kMaxTextUnits) + " characters of text");
    }
    return {};
  }
  static foundation::Error tooManyValues() {
    return boundsError("the value is too large to pass: more than " + std::to_string(kMaxValues) +
                       " values");
  }

  foundation::ErrorOr<std::string> string(JSValueRef value) {
    JSStringRef string = JSValueToStringCopy(context_, value, nullptr);
    if (!string) return std::string();
    auto counted = count(0, JSStringGetLength(string));
    std::string text = counted ? textOfScriptString(string) : std::string();
    JSStringRelease(string);
    if (!counted) return counted.error();
    return text;
  }

  // Reading members runs script (getters, Proxy traps); what it throws ends the conversion.
  foundation::Error threw(std::string what, JSValueRef exception) {
    thrown_ = exception;
    return conversionError(what + " threw " + stringFromScript(context_, exception));
  }

  foundation::ErrorOr<Value> object(JSValueRef value, int depth) {
    JSObjectRef object = JSValueToObject(context_, value, nullptr);
    if (JSObjectIsFunction(context_, object)) {
      return conversionError("a function has no plain-value form");
    }
    if (JSValueIsArray(context_, value)) {
      double length = JSValueToNumber(context_, getProperty(context_, object, "length"), nullptr);
      // A list makes one value per index, holes included: refuse it before making any.
      if (!(length <= static_cast<double>(kMaxValues - values_))) return tooManyValues();
      ValueList list;
      for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
        JSValueRef exception = nullptr;
        JSValueRef element = JSObjectGetPropertyAtIndex(context_, object, i, &exception);
        if (exception) return threw("reading list element " + std::to_string(i), exception);
        auto converted = convert(element, depth + 1);
        if (!converted) return converted;
        list.push_back(std::move(converted.value()));
      }
      return Value(std::move(list));
    }
    // The enumerable members and their values, read by the script itself so that a throwing
    // getter or Proxy trap surfaces here as an exception rather than staying pending.
    JSValueRef exception = nullptr;
    JSValueRef argument = object;
    JSValueRef pairs =
        JSObjectCallAsFunction(context_, membersFunction(), nullptr, 1, &argument, &exception);
    if (exception) return threw("reading its members", exception);
    JSObjectRef pairList = JSValueToObject(context_, pairs, nullptr);
    double length = JSValueToNumber(context_, getProperty(context_, pairList, "length"), nullptr);
    unsigned members = static_cast<unsigned>(length) / 2;
    ValueMap map;
    for (unsigned i = 0; i < members; ++i) {
      JSValueRef name = JSObjectGetPropertyAtIndex(context_, pairList, 2 * i, nullptr);
      JSValueRef member = JSObjectGetPropertyAtIndex(context_, pairList, 2 * i + 1, nullptr);
      if (JSValueIsUndefined(context_, member)) continue;  // undefined members are absent
      std::string key = TRY(string(name));
      auto converted = convert(member, depth + 1);
      if (!converted && converted.error().hasCode(ScriptHostError::beyondBounds)) return converted;
      if (!converted) {
        return conversionError("member \"" + key +
                               "\": " + converted.error().localizedDescription());
      }
      map.emplace(std::move(key), std::move(converted.value()));
    }
    return Value(std::move(map));
  }

  // (object) => [name, value, name, value, ...] for its enumerable string-keyed members, own and
  // inherited, as for...in lists them. Made once per conversion.
  JSObjectRef membersFunction() {
    if (!members_) {
      ScriptString parameter("o");
      JSStringRef parameters[] = {parameter};
      ScriptString body("const pairs = []; for (const k in o) pairs.push(k, o[k]); return pairs;");
      members_ = JSObjectMakeFunction(context_, nullptr, 1, parameters, body, nullptr, 1, nullptr);
    }
    return members_;
  }

  JSContextRef context_;
  JSObjectRef members_ = nullptr;
  JSValueRef thrown_ = nullptr;
  size_t values_ = 0;
  size_t textUnits_ = 0;
};

}  // namespace

ScriptString::ScriptString(std::string_view text) {
  if (passesAsCString(text)) {
    ref_ = JSStringCreateWithUTF8CString(std::string(text).c_str());
  } else {
    std::u16string utf16 = foundation::utf16FromWtf8(text);
    ref_ =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(utf16.data()), utf16.size());
  }
}

JSValueRef stringToScript(JSContextRef context, std::string_view text) {
  if (passesAsCString(text)) return asciiStringToScript(context, text);
  ScriptString string(text);
  return JSValueMakeString(context, string);
}

std::string textOfScriptString(JSStringRef string) {
  size_t length = JSStringGetLength(string);
  // A string of ASCII characters comes out of the engine's UTF-8 conversion as one byte each:
  // when the bytes fill the room for exactly that, they are the text. A lone surrogate stops that
  // conversion and any other character takes more bytes, so such text reads the long way.
  std::string text(length + 1, '\0');
  size_t written = JSStringGetUTF8CString(string, text.data(), text.size());
  if (written == length + 1 &&
      foundation::asciiPrefixLength(std::string_view(text.data(), length)) == length) {
    text.resize(length);
    return text;
  }
  text = std::string();
  const JSChar* characters = JSStringGetCharactersPtr(string);
  return foundation::wtf8FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(characters), length));
}

std::string stringFromScript(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (!string) return {};
  std::string text = textOfScriptString(string);
  JSStringRelease(string);
  return text;
}

foundation::ErrorOr<Value> valueFromScript(JSContextRef context, JSValueRef value,
                                           JSValueRef* exception) {
  Converter converter(context);
  auto converted = converter.convert(value, 0);
  if (!converted && exception && converter.thrown()) *exception = converter.thrown();
  return converted;
}

JSValueRef valueToScript(JSContextRef context, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return JSValueMakeNull(context);
    case Value::Kind::boolean:
      return JSValueMakeBoolean(context, *value.ifBool());
    case Value::Kind::number:
      return JSValueMakeNumber(context, *value.ifNumber());
    case Value::Kind::string:
      return stringToScript(context, *value.ifString());
    case Value::Kind::list: {
      // Elements are set one by one so each new value is reachable (on the stack or in the
      // array) whenever the collector runs.
      JSObjectRef array = JSObjectMakeArray(context, 0, nullptr, nullptr);
      unsigned index = 0;
      for (const Value& element : *value.ifList()) {
        JSValueRef converted = valueToScript(context, element);
        JSObjectSetPropertyAtIndex(context, array, index++, converted, nullptr);
      }
      return array;
    }
    case Value::Kind::map: {
      JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
      for (const auto& [key, member] : *value.ifMap()) {
        JSValueRef converted = valueToScript(context, member);
        ScriptString name(key);
        JSObjectSetProperty(context, object, name, converted, kJSPropertyAttributeNone, nullptr);
      }
      return object;
    }
  }
  return JSValueMakeUndefined(context);
}

}  // namespace scripthost
