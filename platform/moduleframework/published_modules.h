// The published packages' native modules, application-event subscribers and host-delegate
// handler that the app lists in its catalog. Here they are stand-ins: each module's definition
// carries its name and nothing more, and each subscriber answers false to every callback it
// implements. Stateless; safe from any thread the framework uses them on.
#pragma once

#include <vector>

#include "platform/moduleframework/app_delegate_subscriber.h"
#include "platform/moduleframework/module.h"

namespace moduleframework::published {

// The 53 published module types in catalog order. Each is a stand-in whose definition is its
// name alone ("GroupStorage"); its class name is that name with "Module" ("GroupStorageModule").
std::vector<ModuleType> moduleTypes();

// A subscriber that implements the launch, open-URL and continue-user-activity callbacks and
// answers false to each (calling its restoration handler with nothing).
class DecliningSubscriber : public AppDelegateSubscriber {
 public:
  std::optional<bool> applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication&, const std::optional<uikit::LaunchOptions>&) override {
    return false;
  }
  std::optional<bool> applicationOpenURL(uikit::UIApplication&, const foundation::URL&,
                                         const uikit::OpenURLOptions&) override {
    return false;
  }
  std::optional<bool> applicationContinueUserActivity(uikit::UIApplication&,
                                                      const uikit::NSUserActivity&,
                                                      uikit::RestorationHandler handler) override {
    if (handler) handler(std::nullopt);
    return false;
  }
};

// Events of background file transfers.
class FileTransferEventsSubscriber : public DecliningSubscriber {};
// Links.
class LinkRouterSubscriber : public DecliningSubscriber {};
// Notifications.
class NoticeSubscriber : public DecliningSubscriber {};
// Home-screen quick actions.
class HomeShortcutsSubscriber : public DecliningSubscriber {};
// The splash screen.
class LaunchCoverSubscriber : public DecliningSubscriber {};

// The five subscriber types in catalog order.
std::vector<SubscriberType> subscriberTypes();

// The over-the-air update package's host-delegate handler.
class BundleUpdatesHostHandler : public runtime::Object {};
inline constexpr const char* kBundleUpdatesPackageName = "bundle-updates";

}  // namespace moduleframework::published
