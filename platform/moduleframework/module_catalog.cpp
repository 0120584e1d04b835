/*
 * Finds the app's module catalog in a class registry by trying a fixed order of class names. It
 * also keeps the process-wide list of loaded framework bundle names behind a mutex. The list is
 * returned as a copy, so callers never hold the lock.
 */
#include "platform/moduleframework/module_catalog.h"

#include <mutex>

#include "platform/foundation/bundle.h"

namespace moduleframework {

namespace {
std::mutex frameworkNamesMutex;
// The list is built on first use and only ever read or replaced under frameworkNamesMutex.
std::vector<std::string>& frameworkNames() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

std::vector<std::string> loadedFrameworkBundleNames() {
  std::lock_guard lock(frameworkNamesMutex);
  return frameworkNames();
}

void setLoadedFrameworkBundleNamesForTesting(std::vector<std::string> names) {
  std::lock_guard lock(frameworkNamesMutex);
  frameworkNames() = std::move(names);
}

std::shared_ptr<ModuleCatalog> findModuleCatalog(
    const runtime::ClassRegistry& registry, const std::optional<std::string>& mainBundleName,
    const std::vector<std::string>& frameworkBundleNames) {
  std::vector<std::string> candidates;
  // Candidate order is main-bundle-qualified, then bare, then each framework in the given order.
  // With main "App" and frameworks FrameA, FrameB that is App.NativeModuleCatalog,
  // NativeModuleCatalog, FrameA.NativeModuleCatalog, FrameB.NativeModuleCatalog.
  if (mainBundleName) candidates.push_back(*mainBundleName + "." + kModuleCatalogClassName);
  candidates.push_back(kModuleCatalogClassName);
  for (const auto& framework : frameworkBundleNames) {
    candidates.push_back(framework + "." + kModuleCatalogClassName);
  }
  for (const auto& name : candidates) {
    // The first candidate that creates a ModuleCatalog wins; a registered name whose object is not
    // a ModuleCatalog is passed over.
    if (auto catalog = registry.createInstanceOf<ModuleCatalog>(name)) return catalog;
  }
  // The base catalog answers empty lists and empty entitlements.
  return std::make_shared<ModuleCatalog>();
}

std::shared_ptr<ModuleCatalog> findModuleCatalog() {
  // Without a CFBundleName the optional is empty, and the qualified first candidate is skipped.
  return findModuleCatalog(runtime::ClassRegistry::shared(),
                           foundation::Bundle::main().infoValue("CFBundleName"),
                           loadedFrameworkBundleNames());
}

}  // namespace moduleframework
