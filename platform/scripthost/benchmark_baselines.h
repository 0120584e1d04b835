// The bare engine work that benchmarks set beside a native-module call: a global function made
// straight from an engine callback, with none of the module framework in between.
#pragma once

#include "platform/scripthost/script_context.h"

namespace scripthost::baselines {

// Defines the global function `name(a, b)` answering a + b, as a bare engine callback.
void defineBareAdder(ScriptContext& context, const char* name);
// Calls the global function `name` with one number and answers its result as a number.
double callGlobalFunction(ScriptContext& context, const char* name, double argument);

}  // namespace scripthost::baselines
