/*
 * Pins down what the catalog hands the framework: the fifty-seven modules in order with the names
 * they register under, the five event subscribers, the single host handler, the entitlements, and
 * the catalog's lookup by class name. One test also loads the framework twice and checks the
 * shared subscriber registry, resetting that load before and after so other tests start unloaded.
 * The tables here are the expected values, so reordering the catalog means changing them too.
 */
#include "host/native_module_catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/moduleframework/app_context.h"
#include "platform/moduleframework/published_modules.h"

namespace host {
namespace {

// Every position of the catalog: its module type (class name) and the name the framework
// registers it under (its definition's name), so a type left out, doubled, swapped or made by the
// wrong class shows at its position.
struct Position {
  // One-based, checked against the array index so the table cannot drift out of order.
  size_t position;
  // The type's class name, as the catalog reports it.
  const char* className;
  // The name the registered module carries, which comes from its moduleDefinition.
  const char* registeredName;
};
// Positions one through fifty-three are the published modules, and fifty-four through fifty-seven
// are the app's own.
constexpr Position kPositions[] = {
    {1, "GroupStorageModule", "GroupStorage"},          // storage shared with app extensions
    {2, "WebContentViewModule", "WebContentView"},      // web view
    {3, "NetworkFetchModule", "NetworkFetch"},          // network fetch
    {4, "AppFactsModule", "AppFacts"},                  // application information
    {5, "AssetCatalogModule", "AssetCatalog"},          // assets
    {6, "SoundPlaybackModule", "SoundPlayback"},        // audio
    {7, "BlurBackdropModule", "BlurBackdrop"},          // blur view
    {8, "PasteboardAccessModule", "PasteboardAccess"},  // clipboard
    {9, "BuildConstantsModule", "BuildConstants"},      // app constants
    {10, "AddressBookModule", "AddressBook"},           // contacts
    {11, "AddressBookAccessButtonModule", "AddressBookAccessButton"},  // contact-access button
    {12, "AddressBookNextModule", "AddressBookNext"},                  // contacts (newer interface)
    {13, "CryptoDigestModule", "CryptoDigest"},                        // cryptography
    {14, "AesCipherModule", "AesCipher"},                              // AES cryptography
    {15, "DeviceFactsModule", "DeviceFacts"},                          // device information
    {16, "DocumentChooserModule", "DocumentChooser"},                  // document picker
    {17, "InstallIdentityModule", "InstallIdentity"},                  // installation identifier
    {18, "FileAccessModule", "FileAccess"},                            // file system
    {19, "FileAccessLegacyModule", "FileAccessLegacy"},      // file system (older interface)
    {20, "FontRegistryModule", "FontRegistry"},              // font loading
    {21, "FontToolsModule", "FontTools"},                    // font utilities
    {22, "HapticFeedbackModule", "HapticFeedback"},          // haptics
    {23, "PictureViewModule", "PictureView"},                // image view
    {24, "PictureEditorModule", "PictureEditor"},            // image manipulation
    {25, "PictureChooserModule", "PictureChooser"},          // image picker
    {26, "ScreenAwakeModule", "ScreenAwake"},                // keep awake
    {27, "LinearBlendViewModule", "LinearBlendView"},        // linear gradient view
    {28, "LinkRouterModule", "LinkRouter"},                  // linking
    {29, "LocaleInfoModule", "LocaleInfo"},                  // localization
    {30, "MeshBlendViewModule", "MeshBlendView"},            // mesh gradient view
    {31, "NoticeBackgroundModule", "NoticeBackground"},      // notifications: background
    {32, "NoticeBadgeModule", "NoticeBadge"},                // badge
    {33, "NoticeCategoriesModule", "NoticeCategories"},      // categories
    {34, "NoticeEventEmitterModule", "NoticeEventEmitter"},  // event emitter
    {35, "NoticeHandlerModule", "NoticeHandler"},            // handler
    {36, "NoticePermissionsModule", "NoticePermissions"},    // permissions
    {37, "NoticePresentationModule", "NoticePresentation"},  // presentation
    {38, "NoticePushTokenModule", "NoticePushToken"},        // push token
    {39, "NoticeSchedulerModule", "NoticeScheduler"},        // scheduler
    {40, "NoticeServerRegistrationModule", "NoticeServerRegistration"},  // server registration
    {41, "PrintServiceModule", "PrintService"},                          // printing
    {42, "HomeShortcutsModule", "HomeShortcuts"},                        // quick actions
    {43, "AlternateIconModule", "AlternateIcon"},                        // app icon
    {44, "KeychainVaultModule", "KeychainVault"},                        // secure storage
    {45, "ShareSheetModule", "ShareSheet"},                              // sharing
    {46, "LaunchCoverModule", "LaunchCover"},                            // splash screen
    {47, "SqlStoreModule", "SqlStore"},                                  // SQLite database
    {48, "RatingPromptModule", "RatingPrompt"},                          // store review
    {49, "SystemGlyphsModule", "SystemGlyphs"},                          // system symbols
    {50, "SystemChromeModule", "SystemChrome"},                          // system UI
    {51, "BundleUpdatesModule", "BundleUpdates"},                        // over-the-air updates
    {52, "VideoPlaybackModule", "VideoPlayback"},                        // video
    {53, "InAppBrowserModule", "InAppBrowser"},                          // in-app web browser
    {54, "LiveActivityControlModule", "LiveActivityControl"},
    {55, "VxAccessibilityModule", "VxAccessibility"},
    {56, "VxAlarmKitModule", "VxAlarmKit"},
    {57, "VxCloudSyncModule", "VxCloudSync"},
};

TEST(NativeModuleCatalogTest, ListsFiftySevenUnnamedModulesInTheirOrder) {
  NativeModuleCatalog catalog;
  auto types = catalog.moduleTypes();
  // A missing or doubled type fails here, before the per-position loop runs.
  ASSERT_EQ(types.size(), std::size(kPositions));
  auto context = moduleframework::AppContext::create(catalog);
  // Registering through a real context checks the names the definitions give, not just the class
  // names.
  context->registerModules(catalog);
  ASSERT_EQ(context->modules().size(), std::size(kPositions));
  for (size_t i = 0; i < std::size(kPositions); ++i) {
    const Position& expected = kPositions[i];
    SCOPED_TRACE("position " + std::to_string(expected.position));
    // This guards the table itself: position n must sit at index n-1.
    EXPECT_EQ(expected.position, i + 1);
    EXPECT_EQ(types[i].first.className, expected.className);
    // An empty name means the framework uses the definition's own name, which is checked below.
    EXPECT_FALSE(types[i].second.has_value());  // known by its definition's name
    EXPECT_EQ(context->modules()[i].className, expected.className);
    EXPECT_EQ(context->modules()[i].name, expected.registeredName);
  }
}

TEST(NativeModuleCatalogTest, FrameworkLoadRegistersItsOwnSubscriberThenTheCatalogsInOrder) {
  // The framework load is process-wide, so it is reset first to make the registry start empty.
  moduleframework::resetFrameworkLoadForTesting();
  moduleframework::ensureFrameworkLoaded();
  // A second load must add nothing, or the count below would be twelve instead of six.
  moduleframework::ensureFrameworkLoaded();  // once only
  const auto& registered = moduleframework::SubscriberRegistry::shared().subscribers();
  // Six entries: the framework's own subscriber first, then the catalog's five in the catalog's
  // order.
  ASSERT_EQ(registered.size(), 6u);
  // The first entry is the framework's own and must not be one of the published declining
  // subscribers.
  EXPECT_FALSE(
      std::dynamic_pointer_cast<moduleframework::published::DecliningSubscriber>(registered[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<moduleframework::published::FileTransferEventsSubscriber>(
      registered[1]));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<moduleframework::published::LinkRouterSubscriber>(registered[2]));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<moduleframework::published::NoticeSubscriber>(registered[3]));
  EXPECT_TRUE(std::dynamic_pointer_cast<moduleframework::published::HomeShortcutsSubscriber>(
      registered[4]));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<moduleframework::published::LaunchCoverSubscriber>(registered[5]));
  // The catalog's one host-delegate handler is registered under the bundle-updates package name.
  const auto& handlers = moduleframework::SubscriberRegistry::shared().handlers();
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0].first, moduleframework::published::kBundleUpdatesPackageName);
  // The load is reset again so later tests do not see it as already done.
  moduleframework::resetFrameworkLoadForTesting();
}

TEST(NativeModuleCatalogTest, SubscribersHandlerAndEntitlements) {
  NativeModuleCatalog catalog;
  std::vector<std::string> subscribers;
  // The subscriber class names are collected in the order the catalog returns them.
  for (const auto& type : catalog.appEventSubscriberTypes()) subscribers.push_back(type.className);
  EXPECT_EQ(subscribers,
            (std::vector<std::string>{"FileTransferEventsSubscriber", "LinkRouterSubscriber",
                                      "NoticeSubscriber", "HomeShortcutsSubscriber",
                                      "LaunchCoverSubscriber"}));
  auto handlers = catalog.hostDelegateHandlers();
  ASSERT_EQ(handlers.size(), 1u);
  // The handler type must be able to create an instance.
  EXPECT_TRUE(handlers[0].second.create());

  // The decoded entitlements hold exactly one app group, the build setting's value.
  EXPECT_EQ(catalog.codeSignEntitlements().appGroups,
            (std::vector<std::string>{KOURTLY_APP_GROUP_ID}));
  std::string text = NativeModuleCatalog::entitlementsText();
  // The text carries no spaces, tabs or line breaks.
  EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos);
}

TEST(NativeModuleCatalogTest, FrameworkFindsItByClassName) {
  // The lookup goes through the shared class registry, where the catalog's static registration
  // placed it.
  auto found = moduleframework::findModuleCatalog(runtime::ClassRegistry::shared(), "Kourtly", {});
  EXPECT_TRUE(std::dynamic_pointer_cast<NativeModuleCatalog>(found));
}

}  // namespace
}  // namespace host
