/*
 * UTF-8 and WTF-8 helpers built on one decoder, decodeOne, which accepts surrogate code points and
 * leaves the decision about them to its callers. The validity and surrogate scans skip ASCII runs
 * with asciiPrefixLength and decode only what follows them. nfc returns its input unchanged unless
 * the text is valid UTF-8 and ICU normalizes it without error, and textEquals compares NFC forms.
 * Text with unpaired surrogates is converted between UTF-16 and WTF-8, or has them replaced with
 * U+FFFD.
 */
#include "platform/foundation/text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace foundation {
namespace {

// Decodes one WTF-8 sequence at `i`; answers the code point (surrogates included) and advances,
// or answers -1 for bytes that are not well-formed.
int32_t decodeOne(std::string_view s, size_t& i) {
  // Requires i < s.size(); every caller checks this first.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  int32_t cp;
  // The lead byte gives the length and the payload bits: 110xxxxx means 2 bytes, 1110xxxx means 3,
  // and 11110xxx means 4.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    // A continuation byte or 0xF8 to 0xFF cannot start a sequence; i is not advanced, so callers
    // step over it.
    return -1;
  }
  if (i + length > s.size()) return -1;
  for (int k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr int32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Example: 0xC0 0xAF decodes to 0x2F, which is below kMinimum[2] = 0x80 and so is rejected as
  // overlong; leads 0xF5 to 0xF7 give values above 0x10FFFF and are rejected.
  if (cp < kMinimum[length] || cp > 0x10FFFF) return -1;  // Overlong or out of range.
  i += length;
  return cp;
}

bool isSurrogate(int32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// True when the text is well-formed UTF-8 (no surrogates).
bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Skips whole ASCII runs, so only bytes from 0x80 up are decoded.
    i += asciiPrefixLength(text.substr(i));
    if (i == text.size()) break;
    int32_t cp = decodeOne(text, i);
    if (cp < 0 || isSurrogate(cp)) return false;
  }
  return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
  // The branches encode 1 to 4 bytes; code points from 0xD800 to 0xDFFF take the 3-byte form,
  // which is how WTF-8 keeps lone surrogates.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isAscii(std::string_view text) { return asciiPrefixLength(text) == text.size(); }

}  // namespace

size_t asciiPrefixLength(std::string_view text) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  const char* data = text.data();
  size_t i = 0;
  // memcpy reads 8-byte words without needing alignment; one test on four words covers 32 bytes
  // per pass.
  for (; i + 32 <= text.size(); i += 32) {
    uint64_t w[4];
    std::memcpy(w, data + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
  }
  // After a 32-byte block fails, this loop finds the failing 8-byte word within it.
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, sizeof w);
    if (w & kHighBits) break;
  }
  while (i < text.size() && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  // Example: 33 'a' followed by "é" gives one 32-byte block, no further full word, then one more
  // ASCII byte, so 33.
  return i;
}

std::string nfc(std::string_view text) {
  // Takes this path before validation, so ASCII text never reaches ICU.
  if (isAscii(text)) return std::string(text);  // ASCII is always in NFC.
  // Ill-formed text, including WTF-8 surrogates, is returned unchanged and never repaired.
  if (!isValidUtf8(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normal = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  normal.toUTF8String(result);
  return result;
}

bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different ASCII texts are their own NFC forms, so they cannot be equal.
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

bool hasUnpairedSurrogate(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    i += asciiPrefixLength(text.substr(i));
    if (i == text.size()) break;
    int32_t cp = decodeOne(text, i);
    // A byte that does not decode is stepped over, so later surrogates are still found.
    if (cp < 0) {
      ++i;
      continue;
    }
    if (isSurrogate(cp)) return true;
  }
  return false;
}

std::string replacingUnpairedSurrogates(std::string_view text) {
  // Valid UTF-8 is copied unchanged; only other text is rebuilt.
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    int32_t cp = decodeOne(text, i);
    // Each byte that does not decode gives its own U+FFFD: "x\xC0\xAF" becomes "x" followed by
    // two.
    if (cp < 0) {
      ++i;
      appendUtf8(out, 0xFFFD);
    } else if (isSurrogate(cp)) {
      appendUtf8(out, 0xFFFD);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::optional<std::string> utf8DataWithoutLossyConversion(std::string_view text) {
  if (!isValidUtf8(text)) return std::nullopt;
  return std::string(text);
}

std::string wtf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Example: D83C and DFBE give 0x10000 + (0x3C << 10) + 0x3BE = 0x1F3BE.
      uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else {
      appendUtf8(out, unit);  // A lone surrogate keeps its three-byte form (WTF-8).
    }
  }
  return out;
}

std::u16string utf16FromWtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int32_t cp = decodeOne(text, i);
    if (cp < 0) {
      // A byte that does not decode gives U+FFFD and is skipped by one byte.
      out += u'\uFFFD';
      ++i;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      // A WTF-8 surrogate decodes to its own code unit, so a lone surrogate comes back as it went
      // in.
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace foundation
