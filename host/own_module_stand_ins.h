// Stand-ins for the app's own four modules until each is written: every definition carries the
// module's name and nothing more, so requireModule finds it. Stateless.
#pragma once

#include "platform/modules/module.h"

namespace host {

class LiveActivityControlModule : public modules::Module {
 public:
  using Module::Module;
  modules::ModuleDefinition moduleDefinition() override {
    return modules::ModuleDefinition("LiveActivityControl");
  }
};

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

class VxCloudSyncModule : public modules::Module {
 public:
  using Module::Module;
  modules::ModuleDefinition moduleDefinition() override {
    return modules::ModuleDefinition("VxCloudSync");
  }
};

}  // namespace host
