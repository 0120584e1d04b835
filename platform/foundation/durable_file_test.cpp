#include "platform/foundation/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/test_support.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t entriesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DurableFile, TemporaryNamesStayWithinTheLimit) {
  EXPECT_EQ(temporaryNamePatternFor("device.json"), ".device.json.XXXXXX");
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += "\u00E9";  // 254 bytes
  for (const std::string& name : {std::string(255, 'n'), accents}) {
    std::string pattern = temporaryNamePatternFor(name);
    EXPECT_LE(pattern.size(), 255u);
    // The kept part of the name ends on a whole character.
    std::string kept = pattern.substr(1, pattern.size() - 8);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    if (name == accents) {
      EXPECT_EQ(kept.size() % 2, 0u);
    }
  }
}

TEST(DurableFile, ReplacesWholeAndLeavesNothingBehind) {
  fs::path folder = testing::freshTestFolder();
  fs::path temporary = folder / "tmp";
  fs::create_directories(temporary);
  for (const std::string& name : {std::string("a.json"), std::string(255, 'n')}) {
    std::string target = (folder / name).string();
    ASSERT_TRUE(replaceFileDurably(target, "first"));
    ASSERT_TRUE(replaceFileDurably(target, "second", temporary.string()));
    EXPECT_EQ(contentOf(target), "second");
  }
  EXPECT_EQ(entriesIn(folder), 3u);  // the two files and tmp
  EXPECT_EQ(entriesIn(temporary), 0u);

  // A failed write answers the system's error and removes its temporary file.
  fs::create_directories(folder / "full" / "inside");
  auto onFolder = replaceFileDurably((folder / "full").string(), "x");
  ASSERT_FALSE(onFolder);
  EXPECT_EQ(onFolder.error(), EISDIR);
  auto noFolder = replaceFileDurably((folder / "none" / "a").string(), "x");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error(), ENOENT);
  EXPECT_EQ(entriesIn(folder), 4u);
}

}  // namespace
}  // namespace foundation
