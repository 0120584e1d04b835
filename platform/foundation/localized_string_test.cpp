/*
 * Checks formatString against worked cases, and checks a bundle's lookup of localised strings,
 * info values and resources in a newly created folder.
 */
#include "platform/foundation/localized_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/bundle.h"
#include "platform/foundation/test_support.h"

using namespace foundation;

TEST(LocalizedString, FormatsAsThePlatformDoes) {
  struct Case {
    const char* format;
    std::vector<FormatArgument> arguments;
    const char* shown;
  } cases[] = {
      {"%lldp", {int64_t{12}}, "12p"},
      {"/%lld %@", {int64_t{8}, std::string("rounds")}, "/8 rounds"},
      {"%lld.", {int64_t{-3}}, "-3."},
      {"Round %lld", {int64_t{0}}, "Round 0"},
      {"100%% %@", {std::string("done")}, "100% done"},
      {"%2$@ %1$lld", {int64_t{5}, std::string("x")}, "x 5"},
      {"rounds played", {}, "rounds played"},
      {"%lld", {}, "%lld"},        // No argument: left as written.
      {"%@", {int64_t{1}}, "%@"},  // Wrong kind: left as written.
      {"50% off", {}, "50% off"},
  };
  // The format is streamed with each failure so that a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(formatString(c.format, c.arguments), c.shown) << c.format;
}

TEST(LocalizedString, BundleTableOrKeyItself) {
  auto dir = foundation::testing::freshTestFolder();
  // The folder gets a strings table, an info table and one resource. The test expects the table's
  // entry for a listed key, and the key itself for a key the table lacks.
  std::ofstream(dir / "Localizable.json") << R"({"Round %lld":"Runde %lld"})";
  std::ofstream(dir / "Info.json") << R"({"CFBundleName":"Sample"})";
  std::ofstream(dir / "main.jsbundle") << "1;";
  Bundle bundle(dir.string());
  EXPECT_EQ(bundle.localizedString("Round %lld"), "Runde %lld");
  EXPECT_EQ(bundle.localizedString("0:00"), "0:00");
  EXPECT_EQ(bundle.infoValue("CFBundleName"), "Sample");
  EXPECT_FALSE(bundle.infoValue("Missing").has_value());
  EXPECT_TRUE(bundle.urlForResource("main", "jsbundle").has_value());
  EXPECT_FALSE(bundle.urlForResource("other", "jsbundle").has_value());
  // A bundle on a folder that does not exist is expected to return the key unchanged.
  EXPECT_EQ(Bundle("/nonexistent").localizedString("%lldp"), "%lldp");
}
