/*
 * Checks the catalog lookup order and the entitlements decoder. For lookup, tagged catalogs are
 * registered one at a time, each under a name that ranks higher than the last, and the test reads
 * back which tag the found catalog carries.
 */
#include "platform/moduleframework/module_catalog.h"

#include <gtest/gtest.h>

namespace moduleframework {
namespace {

struct TaggedCatalog : ModuleCatalog {
  explicit TaggedCatalog(std::string tag) : tag(std::move(tag)) {}
  // The class name becomes the only app group, so lookUp can tell which registered class was
  // created.
  Entitlements codeSignEntitlements() const override { return {{tag}}; }
  std::string tag;
};
struct NotACatalog : runtime::Object {};

std::string lookUp(const runtime::ClassRegistry& registry) {
  auto catalog = findModuleCatalog(registry, "App", {"FrameA", "FrameB"});
  auto groups = catalog->codeSignEntitlements().appGroups;
  // The base catalog has no app groups, which is reported as "base".
  return groups.empty() ? "base" : groups[0];
}

TEST(ModuleCatalogLookupTest, TriesQualifiedBareThenFrameworkNamesAndFallsBackToTheBase) {
  runtime::ClassRegistry registry;
  auto add = [&](const std::string& name) {
    registry.registerClass(name, [name] { return std::make_shared<TaggedCatalog>(name); });
  };
  EXPECT_EQ(lookUp(registry), "base");
  // Only a framework name is registered, so the search reaches it after the qualified and bare
  // names fail.
  add("FrameB.NativeModuleCatalog");
  EXPECT_EQ(lookUp(registry), "FrameB.NativeModuleCatalog");
  // FrameA comes before FrameB in the framework list passed to lookUp, so it now wins.
  add("FrameA.NativeModuleCatalog");
  EXPECT_EQ(lookUp(registry), "FrameA.NativeModuleCatalog");
  add("NativeModuleCatalog");
  EXPECT_EQ(lookUp(registry), "NativeModuleCatalog");
  // A class of the name that is no catalog is passed over.
  registry.registerClass("App.NativeModuleCatalog", [] { return std::make_shared<NotACatalog>(); });
  // The object under the highest-ranked name is not a catalog, so the bare name still wins.
  EXPECT_EQ(lookUp(registry), "NativeModuleCatalog");
  add("App.NativeModuleCatalog");
  EXPECT_EQ(lookUp(registry), "App.NativeModuleCatalog");
}

// Only an object whose appGroups is an array of strings decodes, and other keys are ignored. A
// string value, a non-string element, a top-level array, truncated text and empty text all give no
// groups.
TEST(EntitlementsDecoderTest, DecodesAppGroupsAndGivesEmptyForTextThatDoesNotDecode) {
  struct Case {
    const char* text;
    std::vector<std::string> groups;
  } cases[] = {
      {R"({"appGroups":["group.a"]})", {"group.a"}},
      {R"({"appGroups":["group.a","group.b"],"other":1})", {"group.a", "group.b"}},
      {R"({})", {}},
      {R"({"appGroups":"group.a"})", {}},
      {R"({"appGroups":["group.a",3]})", {}},
      {R"(["group.a"])", {}},
      {R"({"appGroups":["group.a")", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeEntitlements(c.text).appGroups, c.groups) << c.text;
  }
}

}  // namespace
}  // namespace moduleframework
