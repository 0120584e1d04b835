/*
 * Tests the URL and UUID value types: which texts parse as URLs, how file URLs built from paths
 * round-trip through their own text, and UUID parsing, upper-case output and random creation.
 */
#include "platform/foundation/url.h"

#include <gtest/gtest.h>

#include "platform/foundation/uuid.h"

using namespace foundation;

TEST(Url, MadeFromText) {
  // Each case pairs a text with whether make accepts it: an unescaped space or a percent sign not
  // followed by two hex digits fails, as does the empty text, while a relative reference parses.
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"kourtly://match/1", true},    {"https://example.com/a?b=c#d", true},
      {"relative/path", true},        {"", false},
      {"http://exa mple.com", false}, {"a b", false},
      {"kourtly://%zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(URL::make(c.text).has_value(), c.parses) << c.text;
  auto url = URL::make("kourtly://match/1");
  EXPECT_EQ(url->scheme(), "kourtly");
  EXPECT_EQ(url->absoluteString(), "kourtly://match/1");
  // The space must be escaped in the URL text, yet path() gives it back decoded.
  auto file = URL::fileURLWithPath("/tmp/a b/main.jsbundle");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.path(), "/tmp/a b/main.jsbundle");
}

// A file URL made from a path reads its path back as the same URL parsed from its text does,
// whatever bytes the path holds, and so does one with components appended.
TEST(Url, FilePathsReadBackAsTheirParsedText) {
  // The paths cover the root, trailing and doubled slashes, characters with URI meaning, raw high
  // bytes and an embedded NUL; that entry passes its length, 10, because the literal alone would
  // stop at the NUL.
  const std::string paths[] = {"/tmp/a b/main.jsbundle",
                               "/",
                               "/a/b/",
                               "//twice//slashed",
                               "/per%cent/and#hash?query",
                               "/caf\xC3\xA9/\xFF\x01",
                               std::string("/nul\0after", 10),
                               "/.././x"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (const URL& url :
         {URL::fileURLWithPath(path), URL::fileURLWithPath(path).appendingPathComponent("n m")}) {
      auto parsed = URL::make(url.absoluteString());
      ASSERT_TRUE(parsed);
      EXPECT_EQ(url.path(), parsed->path());
    }
  }
  // A percent sign inside an appended component is escaped, so it reads back literally instead of
  // being taken as an escape.
  EXPECT_EQ(URL::fileURLWithPath("/a").appendingPathComponent("b%c").path(), "/a/b%c");
}

TEST(Uuid, ParseAndText) {
  auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), parsed);
  // The rejected texts are empty, undashed, one digit short, holding a non-hex letter, and one
  // digit long.
  for (const char* bad :
       {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
        "g621e1f8-c36c-495a-93fc-0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5fa"}) {
    EXPECT_FALSE(UUID::parse(bad).has_value()) << bad;
  }
  UUID a, b;
  EXPECT_NE(a, b);
  std::string text = a.uuidString();
  EXPECT_EQ(text.size(), 36u);
  for (char c : text) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));
}
