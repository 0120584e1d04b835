// LiveActivityControl: the native module through which the script bundle shows a running match
// and the current round's timer as live activities. Its seven functions are synchronous and run
// on the script thread; they never raise, answer a fallback on failure and write one log line
// on standard output where a call fails or a request or update is made.
//
// Updates and ends run later as tasks on the shared worker pool, one after another in the order
// of the calls that started them, so an older update or end never takes effect after a newer
// one. Ending functions end exactly the activities that ran when they were called.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/dispatch.h"
#include "platform/moduleframework/module.h"

namespace live_activity {

// `text` as one log line ending in exactly one full stop: line breaks become spaces and the full
// stops (and spaces) it already ends with give way to the one, whatever a service's error
// description holds.
std::string logSentence(std::string_view text);

class LiveActivityControlModule : public moduleframework::Module {
 public:
  explicit LiveActivityControlModule(std::weak_ptr<moduleframework::AppContext> appContext);
  moduleframework::ModuleDefinition moduleDefinition() override;

  // The shared start of both ending functions: below iOS 16.2 nothing, otherwise `body` runs as
  // a task after the tasks of earlier calls, and the call returns at once.
  void endAllActivities(dispatch::Closure body);

 private:
  bool areActivitiesEnabled();
  moduleframework::ValueList getRunningActivities();
  bool startActivity(const moduleframework::ValueMap& params);
  bool updateActivity(const moduleframework::ValueMap& params);
  void endActivity();
  bool startTimerActivity(const moduleframework::ValueMap& params);
  void endTimerActivity();

  // The module's tasks, in call order. They capture no module, and run even after it is gone.
  dispatch::SerialRunner tasks_;
};

}  // namespace live_activity
