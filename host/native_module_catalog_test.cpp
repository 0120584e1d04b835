#include "host/native_module_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/modules/app_context.h"

namespace host {
namespace {

TEST(NativeModuleCatalogTest, ListsFiftySevenUnnamedModulesWithTheOwnFourLast) {
  NativeModuleCatalog catalog;
  auto types = catalog.moduleTypes();
  ASSERT_EQ(types.size(), 57u);
  for (const auto& [type, name] : types) EXPECT_FALSE(name.has_value()) << type.className;
  std::vector<std::string> lastFour;
  for (size_t i = 53; i < 57; ++i) lastFour.push_back(types[i].first.className);
  EXPECT_EQ(lastFour,
            (std::vector<std::string>{"LiveActivityControlModule", "VxAccessibilityModule",
                                      "VxAlarmKitModule", "VxCloudSyncModule"}));

  // The framework registers all 57 under their definitions' names, the own four findable.
  auto context = modules::AppContext::create(catalog);
  context->registerModules(catalog);
  EXPECT_EQ(context->modules().size(), 57u);
  for (const char* name : {"LiveActivityControl", "VxAccessibility", "VxAlarmKit", "VxCloudSync"}) {
    EXPECT_TRUE(context->findModule(name)) << name;
  }
  EXPECT_EQ(context->modules().back().name, "VxCloudSync");
}

TEST(NativeModuleCatalogTest, SubscribersHandlerAndEntitlements) {
  NativeModuleCatalog catalog;
  std::vector<std::string> subscribers;
  for (const auto& type : catalog.appEventSubscriberTypes()) subscribers.push_back(type.className);
  EXPECT_EQ(subscribers,
            (std::vector<std::string>{"FileTransferEventsSubscriber", "LinkRouterSubscriber",
                                      "NoticeSubscriber", "HomeShortcutsSubscriber",
                                      "LaunchCoverSubscriber"}));
  auto handlers = catalog.hostDelegateHandlers();
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_TRUE(handlers[0].second.create());

  EXPECT_EQ(catalog.codeSignEntitlements().appGroups,
            (std::vector<std::string>{KOURTLY_APP_GROUP_ID}));
  std::string text = NativeModuleCatalog::entitlementsText();
  EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos);
}

TEST(NativeModuleCatalogTest, FrameworkFindsItByClassName) {
  auto found = modules::findModuleCatalog(runtime::ClassRegistry::shared(), "Kourtly", {});
  EXPECT_TRUE(std::dynamic_pointer_cast<NativeModuleCatalog>(found));
}

}  // namespace
}  // namespace host
