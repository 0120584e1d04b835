/*
 * Adapts a UIApplication to the HostApplication interface by forwarding each call to it.
 * pendingWorkChanged becomes a wake-up, so the application checks its pending-work sources again.
 * The adapter holds only a reference, so the application must outlive the returned object.
 */
#include "platform/scripthost/host_application.h"

#include "platform/uikit/ui_application.h"

namespace scripthost {
namespace {

class UIApplicationHost final : public HostApplication {
 public:
  explicit UIApplicationHost(uikit::UIApplication& application) : application_(application) {}
  int addPendingWorkSource(std::function<bool()> hasPendingWork) override {
    return application_.addPendingWorkSource(std::move(hasPendingWork));
  }
  void removePendingWorkSource(int token) override { application_.removePendingWorkSource(token); }
  void pendingWorkChanged() override { application_.wakeUp(); }
  void terminateWithStatus(int status) override { application_.terminateWithStatus(status); }

 private:
  uikit::UIApplication& application_;
};

}  // namespace

std::shared_ptr<HostApplication> hostApplicationOf(uikit::UIApplication& application) {
  return std::make_shared<UIApplicationHost>(application);
}

}  // namespace scripthost
