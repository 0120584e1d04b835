#include "platform/moduleframework/published_modules.h"

namespace moduleframework::published {

std::vector<ModuleType> moduleTypes() {
  return {ModuleType::of<GroupStorageModule>("GroupStorageModule"),
          ModuleType::of<WebContentViewModule>("WebContentViewModule"),
          ModuleType::of<NetworkFetchModule>("NetworkFetchModule"),
          ModuleType::of<AppFactsModule>("AppFactsModule"),
          ModuleType::of<AssetCatalogModule>("AssetCatalogModule"),
          ModuleType::of<SoundPlaybackModule>("SoundPlaybackModule"),
          ModuleType::of<BlurBackdropModule>("BlurBackdropModule"),
          ModuleType::of<PasteboardAccessModule>("PasteboardAccessModule"),
          ModuleType::of<BuildConstantsModule>("BuildConstantsModule"),
          ModuleType::of<AddressBookModule>("AddressBookModule"),
          ModuleType::of<AddressBookAccessButtonModule>("AddressBookAccessButtonModule"),
          ModuleType::of<AddressBookNextModule>("AddressBookNextModule"),
          ModuleType::of<CryptoDigestModule>("CryptoDigestModule"),
          ModuleType::of<AesCipherModule>("AesCipherModule"),
          ModuleType::of<DeviceFactsModule>("DeviceFactsModule"),
          ModuleType::of<DocumentChooserModule>("DocumentChooserModule"),
          ModuleType::of<InstallIdentityModule>("InstallIdentityModule"),
          ModuleType::of<FileAccessModule>("FileAccessModule"),
          ModuleType::of<FileAccessLegacyModule>("FileAccessLegacyModule"),
          ModuleType::of<FontRegistryModule>("FontRegistryModule"),
          ModuleType::of<FontToolsModule>("FontToolsModule"),
          ModuleType::of<HapticFeedbackModule>("HapticFeedbackModule"),
          ModuleType::of<PictureViewModule>("PictureViewModule"),
          ModuleType::of<PictureEditorModule>("PictureEditorModule"),
          ModuleType::of<PictureChooserModule>("PictureChooserModule"),
          ModuleType::of<ScreenAwakeModule>("ScreenAwakeModule"),
          ModuleType::of<LinearBlendViewModule>("LinearBlendViewModule"),
          ModuleType::of<LinkRouterModule>("LinkRouterModule"),
          ModuleType::of<LocaleInfoModule>("LocaleInfoModule"),
          ModuleType::of<MeshBlendViewModule>("MeshBlendViewModule"),
          ModuleType::of<NoticeBackgroundModule>("NoticeBackgroundModule"),
          ModuleType::of<NoticeBadgeModule>("NoticeBadgeModule"),
          ModuleType::of<NoticeCategoriesModule>("NoticeCategoriesModule"),
          ModuleType::of<NoticeEventEmitterModule>("NoticeEventEmitterModule"),
          ModuleType::of<NoticeHandlerModule>("NoticeHandlerModule"),
          ModuleType::of<NoticePermissionsModule>("NoticePermissionsModule"),
          ModuleType::of<NoticePresentationModule>("NoticePresentationModule"),
          ModuleType::of<NoticePushTokenModule>("NoticePushTokenModule"),
          ModuleType::of<NoticeSchedulerModule>("NoticeSchedulerModule"),
          ModuleType::of<NoticeServerRegistrationModule>("NoticeServerRegistrationModule"),
          ModuleType::of<PrintServiceModule>("PrintServiceModule"),
          ModuleType::of<HomeShortcutsModule>("HomeShortcutsModule"),
          ModuleType::of<AlternateIconModule>("AlternateIconModule"),
          ModuleType::of<KeychainVaultModule>("KeychainVaultModule"),
          ModuleType::of<ShareSheetModule>("ShareSheetModule"),
          ModuleType::of<LaunchCoverModule>("LaunchCoverModule"),
          ModuleType::of<SqlStoreModule>("SqlStoreModule"),
          ModuleType::of<RatingPromptModule>("RatingPromptModule"),
          ModuleType::of<SystemGlyphsModule>("SystemGlyphsModule"),
          ModuleType::of<SystemChromeModule>("SystemChromeModule"),
          ModuleType::of<BundleUpdatesModule>("BundleUpdatesModule"),
          ModuleType::of<VideoPlaybackModule>("VideoPlaybackModule"),
          ModuleType::of<InAppBrowserModule>("InAppBrowserModule")};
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
