// The platform's Cocoa error domain: the codes that the coder and the file manager report, in
// one enum, so that a code read back from an error names the one case it stands for.
#pragma once

namespace foundation {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

enum class CocoaError {
  fileNoSuchFile = 4,
  fileReadUnknown = 256,
  fileReadNoPermission = 257,
  fileReadInvalidFileName = 258,
  fileReadNoSuchFile = 260,
  fileReadInapplicableStringEncoding = 261,
  fileWriteUnknown = 512,
  fileWriteNoPermission = 513,
  fileWriteInvalidFileName = 514,
  fileWriteFileExists = 516,
  fileWriteOutOfSpace = 640,
  ubiquitousFileUnavailable = 4353,
  coderReadCorrupt = 4864,
  coderValueNotFound = 4865,
  coderInvalidValue = 4866,
};

}  // namespace foundation
