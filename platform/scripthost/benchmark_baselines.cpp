/*
 * Defines and calls global script functions directly through the engine's C API, with no module
 * framework in between. defineBareAdder installs bareAdd on the global object under the given
 * name. callGlobalFunction looks a global up by name, calls it with one number and converts the
 * result back to a double.
 */
#include "platform/scripthost/benchmark_baselines.h"

namespace scripthost::baselines {
namespace {

JSValueRef bareAdd(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                   const JSValueRef argv[], JSValueRef*) {
  // A missing argument counts as 0, and conversion exceptions are discarded by passing a null
  // exception pointer. So name(5) answers 5.
  double a = argc > 0 ? JSValueToNumber(context, argv[0], nullptr) : 0;
  double b = argc > 1 ? JSValueToNumber(context, argv[1], nullptr) : 0;
  return JSValueMakeNumber(context, a + b);
}

}  // namespace

void defineBareAdder(ScriptContext& context, const char* name) {
  JSGlobalContextRef js = context.jsContext();
  JSStringRef jsName = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), jsName,
                      JSObjectMakeFunctionWithCallback(js, jsName, bareAdd),
                      kJSPropertyAttributeNone, nullptr);
  // Engine strings are reference counted: each create here is matched by a release once the string
  // has been used.
  JSStringRelease(jsName);
}

double callGlobalFunction(ScriptContext& context, const char* name, double argument) {
  JSGlobalContextRef js = context.jsContext();
  JSStringRef jsName = JSStringCreateWithUTF8CString(name);
  JSObjectRef function = JSValueToObject(
      js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), jsName, nullptr), nullptr);
  JSStringRelease(jsName);
  JSValueRef count = JSValueMakeNumber(js, argument);
  // The call passes a null this and exactly one argument.
  JSValueRef result = JSObjectCallAsFunction(js, function, nullptr, 1, &count, nullptr);
  return JSValueToNumber(js, result, nullptr);
}

}  // namespace scripthost::baselines
