// VxCloudSync: the native module through which the script bundle keeps backup text files in the
// app's iCloud container (or, without one, the local documents folder) and pushes and pulls
// record changes with the user's private cloud database.
//
// isCloudKitAvailable is synchronous and runs on the script thread; the eight other functions
// are promise functions whose bodies run one at a time on the framework's shared serial queue.
// The module holds no state: every call works from its arguments and the platform's services.
#pragma once

#include <memory>

#include "platform/moduleframework/module.h"

namespace cloud_sync {

class VxCloudSyncModule : public moduleframework::Module {
 public:
  explicit VxCloudSyncModule(std::weak_ptr<moduleframework::AppContext> appContext)
      : Module(std::move(appContext)) {}
  moduleframework::ModuleDefinition moduleDefinition() override;

  // The record push and pull (record_changes.cpp). Each takes the request JSON text as its one
  // argument and settles `promise`; both start on the shared serial queue.
  void pushRecordChanges(const moduleframework::Arguments& arguments,
                         moduleframework::Promise promise);
  void pullRecordChanges(const moduleframework::Arguments& arguments,
                         moduleframework::Promise promise);
};

}  // namespace cloud_sync
