/*
 * Tests the conversion between C++ strings and script strings in a ScriptContext. stringToScript
 * builds a script string from UTF-8 or WTF-8 bytes, and stringFromScript reads any script string
 * back as WTF-8. The fixture makes a context whose post, log and error callbacks do nothing. Its
 * helpers build a string straight from UTF-16 units or evaluate source, so each conversion is
 * checked against a string the engine made without the code under test.
 */
#include "platform/scripthost/script_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/text.h"
#include "platform/scripthost/script_context.h"

namespace scripthost {
namespace {

class ScriptValueTest : public ::testing::Test {
 protected:
  // The callbacks drop everything: a posted job is discarded, and log and error lines go nowhere.
  ScriptValueTest() {
    ScriptContext::Options options;
    options.post = [](ScriptJob) {};
    options.log = [](std::string_view) {};
    options.error = [](std::string_view) {};
    context_ = std::make_unique<ScriptContext>(std::move(options));
  }
  JSContextRef ctx() const { return context_->jsContext(); }

  // Builds the expected value from raw UTF-16 units, bypassing stringToScript. The JSString is
  // released once the value has been made from it.
  JSValueRef fromUnits(const std::u16string& units) {
    JSStringRef string =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    JSValueRef value = JSValueMakeString(ctx(), string);
    JSStringRelease(string);
    return value;
  }
  JSValueRef evaluate(const char* source) {
    ScriptString script(source);
    return JSEvaluateScript(ctx(), script, nullptr, nullptr, 1, nullptr);
  }

  std::unique_ptr<ScriptContext> context_;
};

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Each text becomes the script string of its UTF-16 units and reads back as its WTF-8 form:
// short and long, ASCII (a NUL included) and not, lone surrogates and bytes that are not UTF-8.
TEST_F(ScriptValueTest, StringsCrossBothWaysWhateverTheirCharacters) {
  // Counting numbers are cut to exactly 200,003 bytes, so the text is pure ASCII of a known
  // length.
  const std::string longAscii = [] {
    std::string text;
    for (int i = 0; text.size() < 200'003; ++i) text += std::to_string(i) + ",";
    return text.substr(0, 200'003);
  }();
  // The WTF-8 form of an unpaired high surrogate between two letters, used both as input and as
  // the expected read-back.
  const std::string lone = foundation::wtf8FromUtf16(u"x\xD800y");
  struct Case {
    const char* name;
    std::string text;
    std::u16string units;
    std::string readBack;
  };
  // Each case holds the bytes given, the UTF-16 units the script string must hold, and the bytes
  // it must read back as. An invalid byte such as 0xC0 becomes U+FFFD, so its read-back differs
  // from its input.
  const Case cases[] = {
      {"empty", "", u"", ""},
      {"ascii", "Club Night 7", u"Club Night 7", "Club Night 7"},
      {"ascii with a NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
       std::string("a\0b", 3)},
      {"latin-1", "Caf\u00e9", u"Caf\u00e9", "Caf\u00e9"},
      {"beyond latin-1", "\u65e5\u672c", u"\u65e5\u672c", "\u65e5\u672c"},
      {"surrogate pair", "\U0001F3BE", u"\U0001F3BE", "\U0001F3BE"},
      {"lone surrogate", lone, u"x\xD800y", lone},
      {"not utf-8", "a\xC0", u"a\uFFFD", "a\uFFFD"},
      {"long ascii", longAscii, ascii16(longAscii), longAscii},
      {"long ascii, then latin-1", longAscii + "\u00e9", ascii16(longAscii) + u"\u00e9",
       longAscii + "\u00e9"},
      {"long ascii around a lone surrogate", longAscii + lone + longAscii,
       ascii16(longAscii) + u"x\xD800y" + ascii16(longAscii), longAscii + lone + longAscii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JSValueRef made = stringToScript(ctx(), c.text);
    ASSERT_TRUE(JSValueIsString(ctx(), made));
    JSValueRef expected = fromUnits(c.units);
    EXPECT_TRUE(JSValueIsStrictEqual(ctx(), made, expected));
    // Reading the independently built value too shows whether a fault lies in making the string or
    // in reading it.
    EXPECT_EQ(stringFromScript(ctx(), expected), c.readBack);
    EXPECT_EQ(stringFromScript(ctx(), made), c.readBack);
  }
}

// Strings the engine makes itself: 8-bit ones beyond ASCII, ropes, and long ones that end in a
// lone surrogate read as WTF-8.
TEST_F(ScriptValueTest, StringsMadeByTheScriptReadAsWtf8) {
  // repeat on a Latin-1 character gives an engine-made string with non-ASCII characters.
  EXPECT_EQ(stringFromScript(ctx(), evaluate("'\\u00e9'.repeat(3)")), "\u00e9\u00e9\u00e9");
  std::string repeated;
  for (int i = 0; i < 40000; ++i) repeated += "ab";
  // The concatenation gives an 80,001-character string that the engine built from two parts.
  EXPECT_EQ(stringFromScript(ctx(), evaluate("'ab'.repeat(40000) + 'c'")), repeated + "c");
  // 70,000 letters followed by a lone high surrogate; only the last character is not ASCII, and it
  // reads back in its WTF-8 form.
  EXPECT_EQ(stringFromScript(ctx(), evaluate("'a'.repeat(70000) + '\\uD800'")),
            std::string(70000, 'a') + foundation::wtf8FromUtf16(u"\xD800"));
  // The embedded NUL is kept, so the result's length, not a terminator, bounds it.
  EXPECT_EQ(stringFromScript(ctx(), evaluate("'a\\u0000'")), std::string("a\0", 2));
}

}  // namespace
}  // namespace scripthost
