// The app's command line: what `kourtly` is asked to do, read in this one place. main() parses
// it before anything else runs and hands each layer what it needs: the device folder to the
// device, the bundle to the script-host factory, the events to the application.
//
// Parsing is pure. The parsed line of this run is kept for the application delegate, set by
// main() before the application loop and read on the main thread afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error_or.h"

namespace host {

// An event the command line asks the system to deliver once the app has launched.
struct InjectedEvent {
  enum class Kind { openURL, continueActivity, setContrast };
  Kind kind;
  std::string value;  // the URL, or the contrast ("high" or "normal") as given
  bool operator==(const InjectedEvent&) const = default;
};

// A command line that is not the app's: an unknown option, an option without its value (or with
// an empty one), or an argument that is no option.
struct UsageError {
  std::string message;  // names what is wrong, e.g. unknown option "--open-uri"
};

struct CommandLine {
  std::optional<std::string> deviceDirectory;  // --device DIR
  std::optional<std::string> bundlePath;       // --bundle FILE, made absolute
  std::vector<InjectedEvent> events;           // in command-line order
  bool showActivities = false;                 // --show-activities

  // Reads `arguments` (argv[0] first). An option's value is the next argument; one that is
  // missing, empty, or itself an option ("--..."), is a usage error.
  static foundation::ErrorOr<CommandLine, UsageError> parse(
      const std::vector<std::string>& arguments);

  // The usage line.
  static const char* usage();

  // The command line of this run (empty until main() sets it).
  static const CommandLine& current();
  static void setCurrent(CommandLine commandLine);
};

// Writes "kourtly: <message>" and then the usage on standard error: the caller ends with
// status 2.
void reportUsageError(const UsageError& error);

}  // namespace host
