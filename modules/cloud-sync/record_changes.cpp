// The record push and pull of VxCloudSync. Not built yet: both reject at once.
#include "modules/cloud-sync/vx_cloud_sync_module.h"

namespace cloud_sync {

void VxCloudSyncModule::pushRecordChanges(const modules::Arguments&, modules::Promise promise) {
  promise.reject("ERR_UNKNOWN", "pushRecordChanges is not available yet");
}

void VxCloudSyncModule::pullRecordChanges(const modules::Arguments&, modules::Promise promise) {
  promise.reject("ERR_UNKNOWN", "pullRecordChanges is not available yet");
}

}  // namespace cloud_sync
