// Text helpers: strings are UTF-8 std::string values; text equality is canonical equivalence.
//
// Text that came from the script side may hold unpaired UTF-16 surrogates; it is then carried
// as WTF-8 (the surrogate coded as a three-byte sequence) so it stays detectable. Everything
// here is a pure function and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The NFC form of a text. Ill-formed input (also WTF-8 surrogates) is returned unchanged.
std::string nfc(std::string_view text);
// Canonical equivalence: a letter with a combining accent equals the precomposed letter.
bool textEquals(std::string_view a, std::string_view b);

// The length of the text's leading run of ASCII bytes, found a word at a time so that scans of
// text that is mostly ASCII go at the speed of memory.
size_t asciiPrefixLength(std::string_view text);

// True when the text carries an unpaired surrogate (WTF-8).
bool hasUnpairedSurrogate(std::string_view text);
// The text as the platform's string type holds it once taken: each unpaired surrogate (and any
// byte that is not well-formed UTF-8) replaced by U+FFFD, so the result is valid UTF-8.
std::string replacingUnpairedSurrogates(std::string_view text);
// The platform's "UTF-8 data without lossy conversion": none for text that is not valid UTF-8.
std::optional<std::string> utf8DataWithoutLossyConversion(std::string_view text);

// UTF-16 (possibly with unpaired surrogates) to WTF-8, and back.
std::string wtf8FromUtf16(std::u16string_view text);
std::u16string utf16FromWtf8(std::string_view text);

}  // namespace foundation
