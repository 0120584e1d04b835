#include "platform/moduleframework/published_modules.h"

#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace moduleframework::published {

namespace {

// A published module's stand-in: its definition is its name alone.
class NamedStandInModule : public Module {
 public:
  NamedStandInModule(std::weak_ptr<AppContext> context, std::string name)
      : Module(std::move(context)), name_(std::move(name)) {}
  ModuleDefinition moduleDefinition() override { return ModuleDefinition(name_); }

 private:
  std::string name_;
};

// The published modules' names in catalog order, each with the kind of module it is.
constexpr std::string_view kModuleNames[] = {
    "GroupStorage",      // storage shared with app extensions (app-group values, widget reload)
    "WebContentView",    // web view for web-rendered components
    "NetworkFetch",      // network fetch
    "AppFacts",          // application information
    "AssetCatalog",      // assets
    "SoundPlayback",     // audio
    "BlurBackdrop",      // blur view
    "PasteboardAccess",  // clipboard
    "BuildConstants",    // app constants
    "AddressBook",       // contacts
    "AddressBookAccessButton",   // a contact-access button
    "AddressBookNext",           // contacts (newer interface)
    "CryptoDigest",              // cryptography
    "AesCipher",                 // AES cryptography
    "DeviceFacts",               // device information
    "DocumentChooser",           // document picker
    "InstallIdentity",           // a stable client identifier of the installation
    "FileAccess",                // file system
    "FileAccessLegacy",          // file system (older interface)
    "FontRegistry",              // font loading
    "FontTools",                 // font utilities
    "HapticFeedback",            // haptics
    "PictureView",               // image view
    "PictureEditor",             // image manipulation
    "PictureChooser",            // image picker
    "ScreenAwake",               // keep the screen awake
    "LinearBlendView",           // linear gradient view
    "LinkRouter",                // linking
    "LocaleInfo",                // localization
    "MeshBlendView",             // mesh gradient view
    "NoticeBackground",          // notifications: background
    "NoticeBadge",               // notifications: badge
    "NoticeCategories",          // notifications: categories
    "NoticeEventEmitter",        // notifications: event emitter
    "NoticeHandler",             // notifications: handler
    "NoticePermissions",         // notifications: permissions
    "NoticePresentation",        // notifications: presentation
    "NoticePushToken",           // notifications: push token
    "NoticeScheduler",           // notifications: scheduler
    "NoticeServerRegistration",  // notifications: server registration
    "PrintService",              // printing
    "HomeShortcuts",             // home-screen quick actions
    "AlternateIcon",             // app icon
    "KeychainVault",             // secure storage
    "ShareSheet",                // sharing
    "LaunchCover",               // splash screen
    "SqlStore",                  // SQLite database
    "RatingPrompt",              // store review
    "SystemGlyphs",              // system symbols
    "SystemChrome",              // system UI (background colour)
    "BundleUpdates",             // over-the-air updates
    "VideoPlayback",             // video
    "InAppBrowser",              // in-app web browser
};

}  // namespace

std::vector<ModuleType> moduleTypes() {
  std::vector<ModuleType> types;
  types.reserve(std::size(kModuleNames));
  for (std::string_view name : kModuleNames) {
    types.push_back({std::string(name) + "Module",
                     [name](std::weak_ptr<AppContext> context) -> std::shared_ptr<Module> {
                       return std::make_shared<NamedStandInModule>(std::move(context),
                                                                   std::string(name));
                     }});
  }
  return types;
}

std::vector<SubscriberType> subscriberTypes() {
  return {
      SubscriberType::of<FileTransferEventsSubscriber>("FileTransferEventsSubscriber"),
      SubscriberType::of<LinkRouterSubscriber>("LinkRouterSubscriber"),
      SubscriberType::of<NoticeSubscriber>("NoticeSubscriber"),
      SubscriberType::of<HomeShortcutsSubscriber>("HomeShortcutsSubscriber"),
      SubscriberType::of<LaunchCoverSubscriber>("LaunchCoverSubscriber"),
  };
}

}  // namespace moduleframework::published
