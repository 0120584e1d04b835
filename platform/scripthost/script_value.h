// Script values seen from native code: the conversions between script values and plain values,
// script strings made from and read into UTF-8 (WTF-8) text, and a handle that keeps one script
// value alive for native code.
//
// Not thread-safe: everything here is used on the thread of the context it is given (the script
// thread), and a handle is destroyed there while its context is alive.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

#include "platform/foundation/error_or.h"
#include "platform/moduleframework/value.h"

namespace scripthost {

// The codes of the script host's errors (domain "ScriptHost").
enum class ScriptHostError {
  noPlainValueForm = 1,  // a script value that does not convert to a plain value
  scriptThrew = 2,       // the script (or the root component) threw
  noRootComponent = 3,   // no root component of the name asked for
  beyondBounds = 4,      // a script value beyond the conversion's bounds (size, depth, length)
};

// A script value protected from the collector while the handle holds it, unprotected once when
// the handle goes or is assigned over. Move-only.
class ProtectedValue {
 public:
  ProtectedValue() = default;
  // Protects `value` (none: an empty handle).
  ProtectedValue(JSContextRef context, JSValueRef value);
  ~ProtectedValue() { reset(); }
  ProtectedValue(ProtectedValue&& other) noexcept;
  ProtectedValue& operator=(ProtectedValue&& other) noexcept;
  ProtectedValue(const ProtectedValue&) = delete;
  ProtectedValue& operator=(const ProtectedValue&) = delete;

  JSValueRef get() const { return value_; }
  // The value as an object; it must be one (a function, say).
  JSObjectRef object() const { return const_cast<JSObjectRef>(value_); }
  explicit operator bool() const { return value_ != nullptr; }
  void reset();

 private:
  JSContextRef context_ = nullptr;
  JSValueRef value_ = nullptr;
};

// An owned engine string made from UTF-8 (or WTF-8) text, for property names and scripts.
class ScriptString {
 public:
  explicit ScriptString(std::string_view text);
  ~ScriptString() { JSStringRelease(ref_); }
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;
  operator JSStringRef() const { return ref_; }

 private:
  JSStringRef ref_;
};

// A script string of the text. Text that is ASCII becomes a string of 8-bit characters without
// passing through UTF-16; other text is converted to UTF-16, a lone surrogate in WTF-8 kept as
// itself and a byte that is not UTF-8 as U+FFFD.
JSValueRef stringToScript(JSContextRef context, std::string_view text);
// The text of a script value converted to a string, as WTF-8: a lone surrogate keeps its
// three-byte form. A string of ASCII characters is read as it is, without a UTF-16 copy.
std::string stringFromScript(JSContextRef context, JSValueRef value);
// The same for an engine string.
std::string textOfScriptString(JSStringRef string);

// Conversions between script values and plain values, used by the binding and its tests.
// fromScript fails (with a TypeError message) for a function, a symbol, a BigInt, a value
// nested more than 200 levels deep (an object that contains itself among them) or one too
// large to pass (more than a million values, or 64 Mi characters of text, counted as they
// would be made); an undefined member of an object is left out, an undefined list element is
// null. When reading the value throws (a getter, a Proxy trap), the exception goes to
// `exception` as well.
foundation::ErrorOr<moduleframework::Value> valueFromScript(JSContextRef context, JSValueRef value,
                                                            JSValueRef* exception = nullptr);
JSValueRef valueToScript(JSContextRef context, const moduleframework::Value& value);

}  // namespace scripthost
