// The drawings of live activities, the app's side of drawing (the extension's side, which answers
// each draw request, is widgetkit::DrawRequestServer): after every successful request and update
// the live-activity service has the app's widget extension draw the activity's presentations (lock
// screen, the activity families from iOS 18, the Dynamic Island ones) and keeps each drawing in the
// device's store until the activity ends. Drawing happens on a serial runner of its own, never
// inside the caller's request or update; a drawing that fails is reported on standard error and the
// activity stays.
//
// The extension is the widget extension embedded in the app (the main bundle's PlugIns folder);
// the environment variable KOURTLY_EXTENSION names another program. The Info.json beside the
// program lists, under "WidgetKinds", the widget kind that draws each attributes type. All
// functions are thread-safe.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace activitykit {

// Blocks until every drawing asked for so far has finished (drawn or failed), then lets the
// extension process end, killing it when it lingers past its deadline. (The application loop
// needs no call: drawings run on a serial runner over the worker pool, which the loop waits for
// before it ends.) A drawing is done with every presentation drawn, or failed: an extension that
// does not take a request and answer it within its deadline is ended, and the next drawing starts
// a new one. A drawing whose activity was updated meanwhile (by any process) stops: the update's
// own drawing replaces it.
void waitForPendingDrawings();

// Writes each running activity of the device, in request order, with the text rendering of its
// drawn lock-screen presentation. Waits for pending drawings first.
void printRunningActivities(std::ostream& out);

// One kept drawing of an activity: the presentation's name, the extension's answer (a JSON
// object with the drawn "tree" and its text "rendering") and the rendering itself.
struct ActivityDrawing {
  std::string presentation;
  std::string answer;
  std::string rendering;
};
std::vector<ActivityDrawing> drawingsOfActivity(const std::string& activityId);

// Lets the next use of the service draw again what is behind, as at the start of a process.
void forgetDrawnDevicesForTesting();

// Draws with `program` instead of the embedded extension; an empty text turns drawing off, none
// goes back to the normal lookup.
void setExtensionProgramForTesting(std::optional<std::string> program);

namespace detail {
// Once per device and process: asks for a drawing of every activity whose drawings are older
// than its content (a process that ended early left them undone).
void drawWhatIsBehind();
// Asks for a drawing of the activity `id` of the current device (called after it changed).
void scheduleDrawing(const std::string& id);
}  // namespace detail

}  // namespace activitykit
