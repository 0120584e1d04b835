// The script host: runs the bundle on its own script thread (a serial queue), in a ScriptContext
// bound to the application context's native modules.
//
// Every public function is thread-safe: work is posted to the script thread and runs there in
// posting order, after the timers that are due; timers fire on that thread when the process
// clock reaches them. Idleness is the dispatch layer's: a job queued or running, a timer that has
// fallen due and a promise of a native call that is unsettled each keep dispatch::isIdle() false.
// A timer set for later is reported to the application it was given, which does not end while
// one is set.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url.h"
#include "platform/moduleframework/app_context.h"
#include "platform/scripthost/host_application.h"
#include "platform/scripthost/script_context.h"

namespace scripthost {

class ScriptHost : public moduleframework::EventSink,
                   public std::enable_shared_from_this<ScriptHost> {
 public:
  struct Options {
    std::shared_ptr<moduleframework::AppContext> appContext;
    std::function<void(std::string_view)> log;    // default: standard output
    std::function<void(std::string_view)> error;  // default: standard error
    // The application to report pending work to; none for tests and benchmarks.
    std::shared_ptr<HostApplication> application;
  };

  // Starts the script thread.
  static std::shared_ptr<ScriptHost> start(Options options);
  ~ScriptHost() override;

  // Runs `job` on the script thread.
  void post(ScriptJob job);
  // Reads the bundle at `url` and runs it; a missing or unreadable bundle or a script exception
  // is reported on standard error and answered false to `done` (also run on the script thread).
  void loadBundle(foundation::URL url, std::function<void(ScriptContext&, bool ok)> done);
  // Hands a URL to the bundle's linking listeners.
  void deliverURL(std::string url);
  void deliverEvent(const std::string& moduleName, const std::string& eventName,
                    moduleframework::Value payload) override;

  // True while a timer is set for later. (Queued jobs, due timers and unsettled promises of
  // native calls keep dispatch::isIdle() false instead.)
  bool hasPendingWork() const;
  // Blocks until the dispatch layer is idle and no timer is set (tests; the clock must let the
  // timers fall due).
  void waitUntilIdleForTesting();
  // Stops the thread after the work queued now (the destructor does this too).
  void stop();

 private:
  struct State;
  explicit ScriptHost(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace scripthost
