// The app's build settings: the values that are not literals of the code. Each is fixed when the
// tree is configured (`KOURTLY_ICLOUD_CONTAINER_ID` and `KOURTLY_APP_GROUP_ID` in the top
// CMakeLists.txt, with defaults of our own) and reaches the code through the kourtly_settings
// library, which any layer of the app's own code may link. Constants; read from any thread.
#pragma once

#include <string_view>

#ifndef KOURTLY_ICLOUD_CONTAINER_ID
#error "KOURTLY_ICLOUD_CONTAINER_ID (the iCloud container identifier) is a build setting"
#endif
#ifndef KOURTLY_APP_GROUP_ID
#error "KOURTLY_APP_GROUP_ID (the app-group identifier) is a build setting"
#endif

namespace settings {

// The app's iCloud container: its file container (both backup scopes) and its cloud database.
inline constexpr std::string_view kICloudContainerIdentifier = KOURTLY_ICLOUD_CONTAINER_ID;
// The app group of the app's code-signing entitlements is the string literal
// KOURTLY_APP_GROUP_ID itself, so that the catalog's entitlements text stays one literal.

}  // namespace settings
