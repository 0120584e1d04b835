// The record push and pull of VxCloudSync: the module's two promise bodies hand the request
// text to the push or pull (record_push.h, record_pull.h) and settle the promise with its reply.
#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "modules/cloud-sync/storage_scope.h"
#include "modules/cloud-sync/vx_cloud_sync_module.h"

namespace cloud_sync {
namespace {

RecordReply settling(moduleframework::Promise promise) {
  return [promise = std::move(promise)](moduleframework::ValueOrRejection answer) {
    promise.settle(std::move(answer));
  };
}

}  // namespace

// A request that is not a text cannot become data either.
void VxCloudSyncModule::pushRecordChanges(const moduleframework::Arguments& arguments,
                                          moduleframework::Promise promise) {
  const std::string* request = arguments[0].ifString();
  if (!request) return promise.reject(kErrInvalidJson, kCouldNotConvertPayload);
  cloud_sync::pushRecordChanges(std::string(iCloudContainerIdentifier()), *request,
                                settling(std::move(promise)));
}

void VxCloudSyncModule::pullRecordChanges(const moduleframework::Arguments& arguments,
                                          moduleframework::Promise promise) {
  const std::string* request = arguments[0].ifString();
  if (!request) return promise.reject(kErrInvalidJson, kCouldNotConvertPayload);
  cloud_sync::pullRecordChanges(std::string(iCloudContainerIdentifier()), *request,
                                settling(std::move(promise)));
}

}  // namespace cloud_sync
