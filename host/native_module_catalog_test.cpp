#include "host/native_module_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/modules/app_context.h"
#include "platform/modules/published_modules.h"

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
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(context->modules()[i].className, types[i].first.className);  // catalog order
  }
  EXPECT_EQ(context->modules().back().name, "VxCloudSync");
}

TEST(NativeModuleCatalogTest, FrameworkLoadRegistersItsOwnSubscriberThenTheCatalogsInOrder) {
  modules::resetFrameworkLoadForTesting();
  modules::ensureFrameworkLoaded();
  modules::ensureFrameworkLoaded();  // once only
  const auto& registered = modules::SubscriberRegistry::shared().subscribers();
  ASSERT_EQ(registered.size(), 6u);
  EXPECT_FALSE(std::dynamic_pointer_cast<modules::published::DecliningSubscriber>(registered[0]));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<modules::published::FileTransferEventsSubscriber>(registered[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<modules::published::LinkRouterSubscriber>(registered[2]));
  EXPECT_TRUE(std::dynamic_pointer_cast<modules::published::NoticeSubscriber>(registered[3]));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<modules::published::HomeShortcutsSubscriber>(registered[4]));
  EXPECT_TRUE(std::dynamic_pointer_cast<modules::published::LaunchCoverSubscriber>(registered[5]));
  const auto& handlers = modules::SubscriberRegistry::shared().handlers();
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0].first, modules::published::kBundleUpdatesPackageName);
  modules::resetFrameworkLoadForTesting();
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
