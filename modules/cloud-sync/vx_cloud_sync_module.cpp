/*
 * Builds the VxCloudSync module definition from one synchronous function and eight promise
 * functions. The six file functions are wrapped by fileFunction. It copies each positional
 * argument as a string and spreads the strings into the body. If an argument is not a string, it
 * rejects the promise with a CloudStorageError that names the first such argument. The two record
 * functions are member functions reached through a weak handle of the module, so they alone depend
 * on its lifetime.
 */
#include "modules/cloud-sync/vx_cloud_sync_module.h"

#include <array>
#include <utility>

#include "modules/cloud-sync/backup_files.h"
#include "modules/cloud-sync/cloud_storage_error.h"

namespace cloud_sync {
namespace {

using moduleframework::Arguments;
using moduleframework::Promise;

// A promise body for a file function of N string arguments, matched by position.
template <size_t N, typename Body>
moduleframework::PromiseBody fileFunction(std::array<const char*, N> names, Body body) {
  return [names, body](const Arguments& arguments, Promise promise) {
    std::array<std::string, N> strings;
    for (size_t i = 0; i < N; ++i) {
      const std::string* text = arguments[i].ifString();
      if (!text) {
        promise.reject(
            CloudStorageError::unknown(std::string("Argument ") + names[i] + " must be a string")
                .rejection());
        // The check stops at the first bad argument and the body does not run. For
        // getAllBackupFiles, a number in position 1 rejects with "Argument scope must be a
        // string".
        return;
      }
      strings[i] = *text;
    }
    // std::apply passes strings[0] to strings[N-1] as the body's N parameters in order, so names
    // must list the parameters in that same order; whatever the body returns is handed to settle.
    promise.settle(std::apply(body, strings));
  };
}

}  // namespace

moduleframework::ModuleDefinition VxCloudSyncModule::moduleDefinition() {
  using Names2 = std::array<const char*, 2>;
  using Names3 = std::array<const char*, 3>;
  using Names4 = std::array<const char*, 4>;
  // The record functions reach the module through a weak handle: a call that runs once the
  // module is gone does nothing, and its promise is rejected as dropped.
  auto self = weakHandle(this);
  // The inner lambda holds only the member pointer and takes the module as its first parameter,
  // which the weak handle's bind is left to supply.
  auto recordFunction = [self](void (VxCloudSyncModule::*function)(const Arguments&, Promise)) {
    return moduleframework::PromiseBody(self.bind(
        [function](VxCloudSyncModule& module, const Arguments& arguments, Promise promise) {
          (module.*function)(arguments, std::move(promise));
        }));
  };
  return moduleframework::ModuleDefinition("VxCloudSync")
      .function("isCloudKitAvailable", [] { return isCloudKitAvailable(); })
      .promiseFunction("ensureBackupDirectoryExists",
                       fileFunction(Names2{"path", "scope"}, ensureBackupDirectoryExists))
      .promiseFunction("getAllBackupFiles",
                       fileFunction(Names2{"path", "scope"}, getAllBackupFiles))
      .promiseFunction("deleteBackupFile",
                       fileFunction(Names3{"path", "scope", "fileName"}, deleteBackupFile))
      .promiseFunction("deleteAllBackupFiles",
                       fileFunction(Names2{"path", "scope"}, deleteAllBackupFiles))
      .promiseFunction("writeFile",
                       fileFunction(Names4{"path", "scope", "fileName", "content"}, writeFile))
      .promiseFunction("readFile", fileFunction(Names3{"path", "scope", "fileName"}, readFile))
      .promiseFunction("pushRecordChanges", recordFunction(&VxCloudSyncModule::pushRecordChanges))
      .promiseFunction("pullRecordChanges", recordFunction(&VxCloudSyncModule::pullRecordChanges));
}

}  // namespace cloud_sync
