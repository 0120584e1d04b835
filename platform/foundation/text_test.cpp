#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include "platform/foundation/hasher.h"

using namespace foundation;

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(textEquals("caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(textEquals("cafe", "caf\u00e9"));
  EXPECT_FALSE(textEquals("Title", "title"));
  EXPECT_EQ(nfc("A\u030A"), "\u00C5");
}

TEST(Text, HashingAgreesWithEquality) {
  auto hashOf = [](std::string_view text) {
    Hasher h;
    h.combineText(text);
    return h.finalize();
  };
  EXPECT_EQ(hashOf("caf\u00e9"), hashOf("cafe\u0301"));
  EXPECT_NE(hashOf("ab"), hashOf("ba"));
  Hasher a, b;
  a.combineText("ab");
  a.combineText("c");
  b.combineText("a");
  b.combineText("bc");
  EXPECT_NE(a.finalize(), b.finalize());
  Hasher z1, z2;
  z1.combine(0.0);
  z2.combine(-0.0);
  EXPECT_EQ(z1.finalize(), z2.finalize());
}

TEST(Text, UnpairedSurrogatesStayDetectable) {
  std::u16string lone = u"a";
  lone += static_cast<char16_t>(0xD83D);  // A high surrogate with no low one.
  lone += u"b";
  std::string wtf8 = wtf8FromUtf16(lone);
  EXPECT_TRUE(hasUnpairedSurrogate(wtf8));
  EXPECT_FALSE(utf8DataWithoutLossyConversion(wtf8).has_value());
  EXPECT_EQ(utf16FromWtf8(wtf8), lone);
  EXPECT_EQ(nfc(wtf8), wtf8);  // Left as it is, never repaired silently.

  std::string pair = wtf8FromUtf16(u"\U0001F3BE");  // A tennis ball: a proper pair.
  EXPECT_EQ(pair, "\U0001F3BE");
  EXPECT_FALSE(hasUnpairedSurrogate(pair));
  EXPECT_TRUE(utf8DataWithoutLossyConversion(pair).has_value());
  EXPECT_FALSE(utf8DataWithoutLossyConversion("\xC0\xAF").has_value());  // Overlong.

  // Taken by the platform's string type, each unpaired surrogate becomes U+FFFD.
  EXPECT_EQ(replacingUnpairedSurrogates(wtf8), "a\uFFFDb");
  EXPECT_EQ(replacingUnpairedSurrogates(wtf8FromUtf16(u"\xDC00\xD800")), "\uFFFD\uFFFD");
  EXPECT_EQ(replacingUnpairedSurrogates(pair + "\u00e9"), pair + "\u00e9");
  EXPECT_EQ(replacingUnpairedSurrogates("x\xC0\xAF"), "x\uFFFD\uFFFD");
}

// The scans skip ASCII a word at a time: whatever stands at a word's edge, before or after a
// long run of ASCII, is still seen.
TEST(Text, ScansFindWhatFollowsARunOfAscii) {
  const std::string lone = wtf8FromUtf16(u"\xD800");
  for (size_t run : {0, 1, 7, 8, 9, 31, 32, 33, 64, 1000}) {
    SCOPED_TRACE(run);
    std::string ascii(run, 'a');
    EXPECT_EQ(asciiPrefixLength(ascii), run);
    EXPECT_EQ(asciiPrefixLength(ascii + "\u00e9" + ascii), run);
    EXPECT_EQ(asciiPrefixLength(ascii + "\x80"), run);
    EXPECT_TRUE(hasUnpairedSurrogate(ascii + lone + ascii));
    EXPECT_FALSE(hasUnpairedSurrogate(ascii + "\U0001F3BE" + ascii));
    EXPECT_EQ(replacingUnpairedSurrogates(ascii + lone), ascii + "\uFFFD");
    EXPECT_FALSE(utf8DataWithoutLossyConversion(ascii + "\xC0").has_value());
    EXPECT_EQ(utf8DataWithoutLossyConversion(ascii + "\u00e9"), ascii + "\u00e9");
  }
}
