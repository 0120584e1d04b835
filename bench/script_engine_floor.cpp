/*
 * Installs and calls global functions straight through the JavaScriptCore C API on the context's
 * global engine context, with no module framework in between. defineBareAdder turns a native
 * callback into a named global function. callGlobalFunction looks a global up by name, calls it
 * with one number and converts the result back to a double. Every engine call here passes no
 * exception out-parameter.
 */
#include "bench/script_engine_floor.h"

namespace floors {
namespace {

JSValueRef bareAdd(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                   const JSValueRef argv[], JSValueRef*) {
  // A missing argument counts as 0, so bareAdd(5) answers 5; any other value goes through the
  // engine's own number conversion.
  double a = argc > 0 ? JSValueToNumber(context, argv[0], nullptr) : 0;
  double b = argc > 1 ? JSValueToNumber(context, argv[1], nullptr) : 0;
  return JSValueMakeNumber(context, a + b);
}

}  // namespace

void defineBareAdder(scripthost::ScriptContext& context, const char* name) {
  JSGlobalContextRef js = context.jsContext();
  JSStringRef jsName = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), jsName,
                      JSObjectMakeFunctionWithCallback(js, jsName, bareAdd),
                      kJSPropertyAttributeNone, nullptr);
  // Released only after both uses: the property name on the global object and the function's own
  // name.
  JSStringRelease(jsName);
}

double callGlobalFunction(scripthost::ScriptContext& context, const char* name, double argument) {
  JSGlobalContextRef js = context.jsContext();
  JSStringRef jsName = JSStringCreateWithUTF8CString(name);
  JSObjectRef function = JSValueToObject(
      js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), jsName, nullptr), nullptr);
  // Released as soon as the lookup is done; the call below needs only the function object.
  JSStringRelease(jsName);
  JSValueRef count = JSValueMakeNumber(js, argument);
  JSValueRef result = JSObjectCallAsFunction(js, function, nullptr, 1, &count, nullptr);
  return JSValueToNumber(js, result, nullptr);
}

}  // namespace floors
