/*
 * Checks the cleaning and appending of relative paths against fixed expectations, then checks
 * exhaustively that cleaned texts never lead above their base directory. The first test pins each
 * of the four cleaning steps, the second the levels a cleaned text adds, and the third joins a
 * path and a file name as the module does.
 */
#include "modules/cloud-sync/storage_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace cloud_sync {
namespace {

TEST(CleanRelativePathTest, FollowsItsFourSteps) {
  const std::pair<const char*, const char*> cases[] = {
      {"///a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/../b", "a/b"},
      {"a/.../b", "a/b"},
      {"...", "."},
      {"backup..json", "backupjson"},
      {"../../x", "/x"},
      {"..", ""},
      {"/", ""},
      {"", ""},
      {"a///b", "a//b"},
      {"./a/./b/.", "a/b/."},
      {"/backups/", "backups/"},
      {"a/.//b", "a/b"},
      {"day 1/b.json", "day 1/b.json"},
  };
  // "a///b" keeps "a//b" because step 3 makes one pass: it turns the first "//" into "/" and
  // resumes after it, so only "/b" is left to scan.
  for (const auto& [path, cleaned] : cases) EXPECT_EQ(cleanRelativePath(path), cleaned) << path;
}

TEST(CleanRelativePathTest, LocationsAddOneLevelPerComponent) {
  auto base = foundation::URL::fileURLWithPath("/base");
  EXPECT_EQ(appendingRelativePath(base, "").path(), "/base");
  EXPECT_EQ(appendingRelativePath(base, "/x").path(), "/base/x");
  EXPECT_EQ(appendingRelativePath(base, "a//b/").path(), "/base/a/b");
  EXPECT_EQ(appendingRelativePath(base, "day 1/%.json").path(), "/base/day 1/%.json");
}

// No path and file name, once cleaned, name a location outside the base directory: every text
// of up to eight characters from a small alphabet as path and as file name, and random pairs.
TEST(CleanRelativePathTest, NoCleanedPathLeavesItsBaseDirectory) {
  const std::string alphabet = "./a";
  std::vector<std::string> texts{""};
  // Each round extends only the texts the previous round added, so the list holds every text of
  // zero to eight characters, 1 + 3 + ... + 6561 = 9841 in all.
  for (size_t begin = 0, length = 1; length <= 8; ++length) {
    size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  const std::filesystem::path basePath = "/device/icloud/container";
  auto base = foundation::URL::fileURLWithPath(basePath.string());
  auto staysInside = [&](const std::string& path, const std::string& fileName) {
    std::string cleanedPath = cleanRelativePath(path);
    std::string cleanedName = cleanRelativePath(fileName);
    if (cleanedPath.find("..") != std::string::npos) return false;
    if (cleanedName.find("..") != std::string::npos) return false;
    auto location = appendingRelativePath(appendingRelativePath(base, cleanedPath), cleanedName);
    auto relative =
        std::filesystem::path(location.path()).lexically_normal().lexically_relative(basePath);
    // A location equal to the base gives "." and passes, while one above the base starts with
    // "..".
    return !relative.empty() && *relative.begin() != "..";
  };
  for (const auto& text : texts) {
    ASSERT_TRUE(staysInside(text, "f.json")) << "path " << text;
    ASSERT_TRUE(staysInside("d", text)) << "file name " << text;
  }
  // The fixed seed makes a failing pair repeat on every run.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<size_t> pick(0, texts.size() - 1);
  for (int i = 0; i < 20000; ++i) {
    const auto& path = texts[pick(random)];
    const auto& fileName = texts[pick(random)];
    ASSERT_TRUE(staysInside(path, fileName)) << path << " + " << fileName;
  }
}

}  // namespace
}  // namespace cloud_sync
