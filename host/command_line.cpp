/*
 * Turns the argument vector into a CommandLine in one left-to-right pass, holds one process-wide
 * CommandLine that setCurrent replaces and current reads, and prints usage errors. parse returns
 * either the filled CommandLine or the first UsageError it meets, so no argument after a bad one
 * is looked at. The held CommandLine is a heap object made on first use and never deleted.
 */
#include "host/command_line.h"

#include <cstdio>
#include <filesystem>

#include "platform/foundation/diagnostics.h"
#include "platform/foundation/line_output.h"

namespace host {
namespace {

CommandLine& currentCommandLine() {
  static auto* commandLine = new CommandLine;  // read until the process ends
  return *commandLine;
}

// Resolves against the working directory, so "b.js" run in /tmp becomes "/tmp/b.js". If
// std::filesystem::absolute fails, it returns an empty path and the argument is kept as given.
std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

}  // namespace

foundation::ErrorOr<CommandLine, UsageError> CommandLine::parse(
    const std::vector<std::string>& arguments) {
  CommandLine result;
  // Starts at 1 to skip the program name in arguments[0].
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--show-activities") {
      result.showActivities = true;
      continue;
    }
    const bool takesValue = option == "--device" || option == "--bundle" ||
                            option == "--open-url" || option == "--continue-activity" ||
                            option == "--set-contrast";
    if (!takesValue) {
      // Any word beginning with "-" that is not a known option is an unknown option, e.g. "-h".
      // Any other word is an unexpected argument.
      if (option.rfind("-", 0) == 0) return UsageError{"unknown option \"" + option + "\""};
      return UsageError{"unexpected argument \"" + option + "\""};
    }
    // A value must exist, be non-empty and not begin with "--". A value with a single dash, such
    // as "-x", is accepted.
    if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
        arguments[i + 1].rfind("--", 0) == 0) {
      return UsageError{"option \"" + option + "\" needs a value"};
    }
    // The pre-increment consumes the value, so the loop does not read it again as an option.
    const std::string& value = arguments[++i];
    // --device and --bundle keep only their last value. The three event options append, so events
    // keep command-line order across kinds.
    if (option == "--device") {
      result.deviceDirectory = value;
    } else if (option == "--bundle") {
      result.bundlePath = absolutePath(value);
    } else if (option == "--open-url") {
      result.events.push_back({InjectedEvent::Kind::openURL, value});
    } else if (option == "--continue-activity") {
      result.events.push_back({InjectedEvent::Kind::continueActivity, value});
    } else {
      result.events.push_back({InjectedEvent::Kind::setContrast, value});
    }
  }
  return result;
}

const char* CommandLine::usage() {
  return "usage: kourtly [--device DIR] [--bundle FILE] [--open-url URL]... "
         "[--continue-activity URL]... [--set-contrast high|normal]... [--show-activities]";
}

const CommandLine& CommandLine::current() { return currentCommandLine(); }

void CommandLine::setCurrent(CommandLine commandLine) {
  currentCommandLine() = std::move(commandLine);
}

void reportUsageError(const UsageError& error) {
  foundation::reportDiagnostic("kourtly", error.message);
  foundation::writeLine(stderr, CommandLine::usage());
}

}  // namespace host
