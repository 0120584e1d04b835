// Stand-ins for the app's own modules that are not written yet: every definition carries the
// module's name and nothing more, so requireModule finds it. Stateless.
#pragma once

#include "platform/modules/module.h"

namespace host {

class VxAccessibilityModule : public modules::Module {
 public:
  using Module::Module;
  modules::ModuleDefinition moduleDefinition() override {
    return modules::ModuleDefinition("VxAccessibility");
  }
};

class VxAlarmKitModule : public modules::Module {
 public:
  using Module::Module;
  modules::ModuleDefinition moduleDefinition() override {
    return modules::ModuleDefinition("VxAlarmKit");
  }
};

}  // namespace host
