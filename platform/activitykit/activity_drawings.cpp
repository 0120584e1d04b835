#include "platform/activitykit/activity_drawings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/activitykit/activity_service.h"
#include "platform/activitykit/activity_store.h"
#include "platform/activitykit/extension_process.h"
#include "platform/activitykit/presentations.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/json_text.h"
#include "platform/foundation/process_info.h"

namespace activitykit {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// What one drawing needs, taken when it is asked for, so that it draws on that device even when
// the process has chosen another one since.
struct DrawJob {
  std::string deviceDirectory;
  std::string id;
  std::string colorScheme;
  foundation::OperatingSystemVersion systemVersion;
};

std::optional<Json> readJSONFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json json = foundation::parseJSONText<Json>(text.str());
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

std::string textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The widget kinds an extension draws, by attributes type: its bundle's Info.json (in the
// executable's folder) lists them under "WidgetKinds" as {"kind", "attributesType"} objects.
// None when the program has no readable Info.json.
std::optional<std::map<std::string, std::string>> widgetKindsOf(const std::string& program) {
  auto info = readJSONFile(fs::path(program).parent_path() / "Info.json");
  if (!info) return std::nullopt;
  std::map<std::string, std::string> kinds;
  auto list = info->find("WidgetKinds");
  if (list == info->end() || !list->is_array()) return kinds;
  for (const auto& widget : *list) {
    if (!widget.is_object()) continue;
    std::string kind = textMember(widget, "kind");
    std::string type = textMember(widget, "attributesType");
    if (!kind.empty() && !type.empty()) kinds.emplace(type, kind);
  }
  return kinds;
}

// The app's widget extension: the first extension bundle in the app bundle's PlugIns folder
// whose information file names the widget extension point.
std::string embeddedExtension(const std::string& appBundle) {
  std::error_code error;
  fs::path plugIns = fs::path(appBundle) / "PlugIns";
  std::vector<fs::path> bundles;
  for (const auto& entry : fs::directory_iterator(plugIns, error)) {
    if (entry.path().extension() == ".appex") bundles.push_back(entry.path());
  }
  std::sort(bundles.begin(), bundles.end());
  for (const auto& bundle : bundles) {
    auto info = readJSONFile(bundle / "Info.json");
    if (!info || textMember(*info, "NSExtensionPointIdentifier") != "widgetkit-extension") continue;
    std::string executable = textMember(*info, "CFBundleExecutable");
    if (!executable.empty() && fs::exists(bundle / executable, error)) {
      return (bundle / executable).string();
    }
  }
  return {};
}

class DrawingScheduler {
 public:
  static DrawingScheduler& shared() {
    static auto* scheduler =
        new DrawingScheduler;  // Never destroyed: its runner may work until exit.
    return *scheduler;
  }

  void schedule(DrawJob job) {
    std::string key = job.deviceDirectory + '\n' + job.id;
    {
      std::lock_guard lock(mutex_);
      if (programOverride_ && programOverride_->empty()) return;  // drawing is turned off
      // A drawing that has not started yet reads the newest content when it runs.
      if (!pending_.insert(key).second) return;
    }
    runner_.async([this, key, job = std::move(job)] {
      {
        std::lock_guard lock(mutex_);
        pending_.erase(key);
      }
      draw(job);
    });
  }

  void waitForPending() {
    runner_.async([this] { extension_.stop(); });
    runner_.waitUntilIdle();
  }

  void setProgramOverride(std::optional<std::string> program) {
    std::lock_guard lock(mutex_);
    programOverride_ = std::move(program);
  }

 private:
  DrawingScheduler() : runner_("activitykit.drawing") {}

  // The program that draws; called on the runner.
  std::string program() {
    {
      std::lock_guard lock(mutex_);
      if (programOverride_) return *programOverride_;
    }
    if (const char* named = std::getenv("KOURTLY_EXTENSION"); named && *named) return named;
    // The app bundle does not change while the app runs: look for its extension once.
    std::string appBundle = foundation::Bundle::main().bundlePath();
    if (!embedded_ || embedded_->first != appBundle) {
      embedded_.emplace(appBundle, embeddedExtension(appBundle));
    }
    const std::string& found = embedded_->second;
    if (found.empty() && !reportedMissing_.exchange(true)) {
      detail::reportDiagnostic(
          "the app embeds no widget extension, so live activities are not drawn");
    }
    return found;
  }

  void draw(const DrawJob& job) {
    detail::ActivityStore store(detail::ActivityStore::pathInDevice(job.deviceDirectory));
    auto found = store.find(job.id);
    if (!found) return detail::reportDiagnostic(found.error().debugDescription());
    if (!*found) return;  // ended meanwhile
    std::string extension = program();
    if (extension.empty()) return;
    const detail::StoredActivity& activity = **found;
    auto kind = widgetKindFor(extension, activity.attributesType);
    if (!kind) {
      return detail::reportDiagnostic("cannot draw live activity " + activity.id + ": " +
                                      kind.error().localizedDescription());
    }
    if (drawEvery(job, store, activity, *kind, extension)) {
      auto marked = store.markDrawn(activity.id, activity.revision);
      if (!marked) detail::reportDiagnostic(marked.error().debugDescription());
    }
  }

  // Draws every presentation of the activity; true when each one was drawn and kept.
  bool drawEvery(const DrawJob& job, const detail::ActivityStore& store,
                 const detail::StoredActivity& activity, const std::string& kind,
                 const std::string& extension) {
    bool complete = true;

    for (const auto& offered : kActivityPresentations) {
      if (offered.minimumSystemVersion && !(job.systemVersion >= *offered.minimumSystemVersion)) {
        continue;
      }
      std::string presentation(offered.name);
      Json request = {{"kind", kind},
                      {"content", activity.content},
                      {"presentation", presentation},
                      {"colorScheme", job.colorScheme},
                      {"now", foundation::Clock::now().timeIntervalSince1970()}};
      auto answer =
          extension_.exchange(extension, job.deviceDirectory,
                              request.dump(-1, ' ', false, Json::error_handler_t::replace));
      if (!answer) {
        detail::reportDiagnostic("cannot draw live activity " + activity.id + ": " +
                                 answer.error().localizedDescription());
        return false;
      }
      Json parsed = foundation::parseJSONText<Json>(*answer);
      if (parsed.is_discarded() || !parsed.is_object()) {
        detail::reportDiagnostic("the extension's drawing of " + presentation +
                                 " for live activity " + activity.id + " is not a JSON object");
        complete = false;
        continue;
      }
      if (auto error = parsed.find("error"); error != parsed.end()) {
        detail::reportDiagnostic("the extension could not draw " + presentation +
                                 " for live activity " + activity.id + ": " +
                                 (error->is_string() ? error->get<std::string>() : error->dump()));
        complete = false;
        continue;
      }
      auto kept = store.saveDrawing(activity.id, activity.revision,
                                    {presentation, *answer, textMember(parsed, "rendering")});
      if (!kept) {
        detail::reportDiagnostic(kept.error().debugDescription());
        return false;
      }
      // Ended meanwhile (its drawings are gone with it), or updated meanwhile, by this process or
      // another: the update has its own drawing made, so this one stops.
      if (!*kept) return false;
    }
    return complete;
  }

  // The kind that draws an attributes type, from the extension's Info.json (read once per
  // program), or why there is none.
  foundation::ErrorOr<std::string> widgetKindFor(const std::string& program,
                                                 const std::string& attributesType) {
    auto known = widgetKinds_.find(program);
    if (known == widgetKinds_.end()) {
      std::error_code error;
      if (!fs::exists(program, error)) {
        // Not kept: the program may be put there later.
        return drawingError("the widget extension " + program + " does not exist");
      }
      known = widgetKinds_.emplace(program, widgetKindsOf(program)).first;
    }
    if (!known->second) {
      return drawingError("the widget extension " + program +
                          " has no readable Info.json beside it to list its widget kinds");
    }
    auto kind = known->second->find(attributesType);
    if (kind == known->second->end()) {
      return drawingError("the widget extension " + program + " lists no widget kind for " +
                          attributesType + " in its Info.json");
    }
    return kind->second;
  }

  static foundation::Error drawingError(std::string why) {
    return foundation::Error(kActivityKitErrorDomain, ActivityKitError::extensionFailed,
                             std::move(why));
  }

  dispatch::SerialRunner runner_;
  detail::ExtensionProcess extension_;  // used on the runner only
  // The kinds each program lists, none for a program without Info.json; on the runner only.
  std::map<std::string, std::optional<std::map<std::string, std::string>>> widgetKinds_;
  // The app bundle and the extension found in it; on the runner only.
  std::optional<std::pair<std::string, std::string>> embedded_;
  std::mutex mutex_;
  std::set<std::string> pending_;  // drawings posted and not yet started
  std::optional<std::string> programOverride_;
  std::atomic<bool> reportedMissing_{false};
};

// The devices whose drawings this process has brought up to date: once per device, the first
// use of its service draws what a process that ended early left undrawn.
std::mutex& caughtUpMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<std::string>& caughtUpDevices() {
  static auto* devices = new std::set<std::string>;
  return *devices;
}

}  // namespace

void waitForPendingDrawings() { DrawingScheduler::shared().waitForPending(); }

std::vector<ActivityDrawing> drawingsOfActivity(const std::string& activityId) {
  detail::ActivityStore store(
      detail::ActivityStore::pathInDevice(device::Device::current().directory()));
  auto drawings = store.drawings(activityId);
  if (!drawings) {
    detail::reportDiagnostic(drawings.error().debugDescription());
    return {};
  }
  return std::move(*drawings);
}

void printRunningActivities(std::ostream& out) {
  detail::drawWhatIsBehind();
  waitForPendingDrawings();
  detail::ActivityStore store(
      detail::ActivityStore::pathInDevice(device::Device::current().directory()));
  auto running = store.running(std::nullopt);
  if (!running) {
    out << "The running live activities cannot be read: " << running.error().localizedDescription()
        << "\n";
    return;
  }
  if (running->empty()) {
    out << "No live activities are running.\n";
    return;
  }
  for (const auto& activity : *running) {
    out << "Live activity " << activity.id << " (" << activity.attributesType << ")\n";
    std::string rendering;
    for (const auto& drawing : drawingsOfActivity(activity.id)) {
      if (drawing.presentation == "lockScreen") rendering = drawing.rendering;
    }
    if (rendering.empty()) {
      out << "  (no lock-screen drawing)\n";
      continue;
    }
    out << rendering;
    if (rendering.back() != '\n') out << '\n';
  }
  out.flush();
}

void setExtensionProgramForTesting(std::optional<std::string> program) {
  DrawingScheduler::shared().setProgramOverride(std::move(program));
}

void forgetDrawnDevicesForTesting() {
  std::lock_guard lock(caughtUpMutex());
  caughtUpDevices().clear();
}

namespace detail {

void drawWhatIsBehind() {
  std::string directory = device::Device::current().directory();
  {
    std::lock_guard lock(caughtUpMutex());
    if (!caughtUpDevices().insert(directory).second) return;
  }
  auto behind = ActivityStore(ActivityStore::pathInDevice(directory)).behindInDrawing();
  if (!behind) return reportDiagnostic(behind.error().debugDescription());
  for (const auto& id : *behind) scheduleDrawing(id);
}

void scheduleDrawing(const std::string& id) {
  auto& device = device::Device::current();
  DrawJob job;
  job.deviceDirectory = device.directory();
  job.id = id;
  auto scheme = device.colorScheme();
  if (!scheme) {
    return reportDiagnostic("cannot draw live activity " + id + ": " +
                            scheme.error().localizedDescription());
  }
  job.colorScheme = *scheme == device::ColorScheme::dark ? "dark" : "light";
  job.systemVersion = foundation::ProcessInfo::processInfo().operatingSystemVersion();
  DrawingScheduler::shared().schedule(std::move(job));
}

}  // namespace detail
}  // namespace activitykit
