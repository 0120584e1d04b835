// The floor of the script-host benchmarks: the bare engine work that they set beside a
// native-module call, a global function made straight from an engine callback with none of the
// module framework in between. On the thread that uses the script context.
#pragma once

#include "platform/scripthost/script_context.h"

namespace floors {

// Defines the global function `name(a, b)` answering a + b, as a bare engine callback.
void defineBareAdder(scripthost::ScriptContext& context, const char* name);
// Calls the global function `name` with one number and answers its result as a number.
double callGlobalFunction(scripthost::ScriptContext& context, const char* name, double argument);

}  // namespace floors
