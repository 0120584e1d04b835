// The published packages' native modules, application-event subscribers and host-delegate
// handler that the app lists in its catalog. Here they are stand-ins: each module's definition
// carries its name and nothing more, and each subscriber answers false to every callback it
// implements. Stateless; safe from any thread the framework uses them on.
#pragma once

#include <string>
#include <vector>

#include "platform/moduleframework/app_delegate_subscriber.h"
#include "platform/moduleframework/module.h"

namespace moduleframework::published {

// A module whose definition is its name alone.
class NamedStandInModule : public Module {
 public:
  NamedStandInModule(std::weak_ptr<AppContext> context, std::string name)
      : Module(std::move(context)), name_(std::move(name)) {}
  ModuleDefinition moduleDefinition() override { return ModuleDefinition(name_); }

 private:
  std::string name_;
};

// storage shared with app extensions (app-group preference values, widget reload)
class GroupStorageModule : public NamedStandInModule {
 public:
  explicit GroupStorageModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "GroupStorage") {}
};

// web view for web-rendered components
class WebContentViewModule : public NamedStandInModule {
 public:
  explicit WebContentViewModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "WebContentView") {}
};

// network fetch
class NetworkFetchModule : public NamedStandInModule {
 public:
  explicit NetworkFetchModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NetworkFetch") {}
};

// application information
class AppFactsModule : public NamedStandInModule {
 public:
  explicit AppFactsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AppFacts") {}
};

// assets
class AssetCatalogModule : public NamedStandInModule {
 public:
  explicit AssetCatalogModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AssetCatalog") {}
};

// audio
class SoundPlaybackModule : public NamedStandInModule {
 public:
  explicit SoundPlaybackModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "SoundPlayback") {}
};

// blur view
class BlurBackdropModule : public NamedStandInModule {
 public:
  explicit BlurBackdropModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "BlurBackdrop") {}
};

// clipboard
class PasteboardAccessModule : public NamedStandInModule {
 public:
  explicit PasteboardAccessModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "PasteboardAccess") {}
};

// app constants
class BuildConstantsModule : public NamedStandInModule {
 public:
  explicit BuildConstantsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "BuildConstants") {}
};

// contacts
class AddressBookModule : public NamedStandInModule {
 public:
  explicit AddressBookModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AddressBook") {}
};

// a contact-access button
class AddressBookAccessButtonModule : public NamedStandInModule {
 public:
  explicit AddressBookAccessButtonModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AddressBookAccessButton") {}
};

// contacts (newer interface)
class AddressBookNextModule : public NamedStandInModule {
 public:
  explicit AddressBookNextModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AddressBookNext") {}
};

// cryptography
class CryptoDigestModule : public NamedStandInModule {
 public:
  explicit CryptoDigestModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "CryptoDigest") {}
};

// AES cryptography
class AesCipherModule : public NamedStandInModule {
 public:
  explicit AesCipherModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AesCipher") {}
};

// device information
class DeviceFactsModule : public NamedStandInModule {
 public:
  explicit DeviceFactsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "DeviceFacts") {}
};

// document picker
class DocumentChooserModule : public NamedStandInModule {
 public:
  explicit DocumentChooserModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "DocumentChooser") {}
};

// a stable client identifier of the installation
class InstallIdentityModule : public NamedStandInModule {
 public:
  explicit InstallIdentityModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "InstallIdentity") {}
};

// file system
class FileAccessModule : public NamedStandInModule {
 public:
  explicit FileAccessModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "FileAccess") {}
};

// file system (older interface)
class FileAccessLegacyModule : public NamedStandInModule {
 public:
  explicit FileAccessLegacyModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "FileAccessLegacy") {}
};

// font loading
class FontRegistryModule : public NamedStandInModule {
 public:
  explicit FontRegistryModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "FontRegistry") {}
};

// font utilities
class FontToolsModule : public NamedStandInModule {
 public:
  explicit FontToolsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "FontTools") {}
};

// haptics
class HapticFeedbackModule : public NamedStandInModule {
 public:
  explicit HapticFeedbackModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "HapticFeedback") {}
};

// image view
class PictureViewModule : public NamedStandInModule {
 public:
  explicit PictureViewModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "PictureView") {}
};

// image manipulation
class PictureEditorModule : public NamedStandInModule {
 public:
  explicit PictureEditorModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "PictureEditor") {}
};

// image picker
class PictureChooserModule : public NamedStandInModule {
 public:
  explicit PictureChooserModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "PictureChooser") {}
};

// keep the screen awake
class ScreenAwakeModule : public NamedStandInModule {
 public:
  explicit ScreenAwakeModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "ScreenAwake") {}
};

// linear gradient view
class LinearBlendViewModule : public NamedStandInModule {
 public:
  explicit LinearBlendViewModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "LinearBlendView") {}
};

// linking
class LinkRouterModule : public NamedStandInModule {
 public:
  explicit LinkRouterModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "LinkRouter") {}
};

// localization
class LocaleInfoModule : public NamedStandInModule {
 public:
  explicit LocaleInfoModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "LocaleInfo") {}
};

// mesh gradient view
class MeshBlendViewModule : public NamedStandInModule {
 public:
  explicit MeshBlendViewModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "MeshBlendView") {}
};

// notifications: background
class NoticeBackgroundModule : public NamedStandInModule {
 public:
  explicit NoticeBackgroundModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeBackground") {}
};

// notifications: badge
class NoticeBadgeModule : public NamedStandInModule {
 public:
  explicit NoticeBadgeModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeBadge") {}
};

// notifications: categories
class NoticeCategoriesModule : public NamedStandInModule {
 public:
  explicit NoticeCategoriesModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeCategories") {}
};

// notifications: event emitter
class NoticeEventEmitterModule : public NamedStandInModule {
 public:
  explicit NoticeEventEmitterModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeEventEmitter") {}
};

// notifications: handler
class NoticeHandlerModule : public NamedStandInModule {
 public:
  explicit NoticeHandlerModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeHandler") {}
};

// notifications: permissions
class NoticePermissionsModule : public NamedStandInModule {
 public:
  explicit NoticePermissionsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticePermissions") {}
};

// notifications: presentation
class NoticePresentationModule : public NamedStandInModule {
 public:
  explicit NoticePresentationModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticePresentation") {}
};

// notifications: push token
class NoticePushTokenModule : public NamedStandInModule {
 public:
  explicit NoticePushTokenModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticePushToken") {}
};

// notifications: scheduler
class NoticeSchedulerModule : public NamedStandInModule {
 public:
  explicit NoticeSchedulerModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeScheduler") {}
};

// notifications: server registration
class NoticeServerRegistrationModule : public NamedStandInModule {
 public:
  explicit NoticeServerRegistrationModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "NoticeServerRegistration") {}
};

// printing
class PrintServiceModule : public NamedStandInModule {
 public:
  explicit PrintServiceModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "PrintService") {}
};

// home-screen quick actions
class HomeShortcutsModule : public NamedStandInModule {
 public:
  explicit HomeShortcutsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "HomeShortcuts") {}
};

// app icon
class AlternateIconModule : public NamedStandInModule {
 public:
  explicit AlternateIconModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "AlternateIcon") {}
};

// secure storage
class KeychainVaultModule : public NamedStandInModule {
 public:
  explicit KeychainVaultModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "KeychainVault") {}
};

// sharing
class ShareSheetModule : public NamedStandInModule {
 public:
  explicit ShareSheetModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "ShareSheet") {}
};

// splash screen
class LaunchCoverModule : public NamedStandInModule {
 public:
  explicit LaunchCoverModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "LaunchCover") {}
};

// SQLite database
class SqlStoreModule : public NamedStandInModule {
 public:
  explicit SqlStoreModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "SqlStore") {}
};

// store review
class RatingPromptModule : public NamedStandInModule {
 public:
  explicit RatingPromptModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "RatingPrompt") {}
};

// system symbols
class SystemGlyphsModule : public NamedStandInModule {
 public:
  explicit SystemGlyphsModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "SystemGlyphs") {}
};

// system UI (background colour)
class SystemChromeModule : public NamedStandInModule {
 public:
  explicit SystemChromeModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "SystemChrome") {}
};

// over-the-air updates
class BundleUpdatesModule : public NamedStandInModule {
 public:
  explicit BundleUpdatesModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "BundleUpdates") {}
};

// video
class VideoPlaybackModule : public NamedStandInModule {
 public:
  explicit VideoPlaybackModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "VideoPlayback") {}
};

// in-app web browser
class InAppBrowserModule : public NamedStandInModule {
 public:
  explicit InAppBrowserModule(std::weak_ptr<AppContext> c)
      : NamedStandInModule(std::move(c), "InAppBrowser") {}
};

// The 53 module types in catalog order.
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
