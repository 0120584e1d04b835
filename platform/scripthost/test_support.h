// For tests: a script host whose console and error lines are kept instead of printed. Made,
// used and destroyed on the test's thread; the kept lines may be read at any time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scripthost/script_host.h"

namespace scripthost {

class CapturingScriptHost {
 public:
  explicit CapturingScriptHost(std::shared_ptr<moduleframework::AppContext> context) {
    ScriptHost::Options options;
    options.appContext = std::move(context);
    options.log = [lines = lines_](std::string_view line) { lines->add(lines->console, line); };
    options.error = [lines = lines_](std::string_view line) { lines->add(lines->errors, line); };
    host_ = ScriptHost::start(std::move(options));
  }

  // Evaluates `source` and waits until the script has no pending work.
  void run(const std::string& source) {
    post(source);
    host_->waitUntilIdleForTesting();
  }
  // Queues `source` for evaluation without waiting.
  void post(const std::string& source) {
    host_->post([source](ScriptContext& c) { (void)c.evaluate(source, "test.js"); });
  }
  ScriptHost& host() { return *host_; }

  std::vector<std::string> console() const { return lines_->read(lines_->console); }
  std::vector<std::string> errors() const { return lines_->read(lines_->errors); }

 private:
  // Shared with the host's callbacks, which run on the script thread.
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> console, errors;
    void add(std::vector<std::string>& to, std::string_view line) {
      std::lock_guard lock(mutex);
      to.emplace_back(line);
    }
    std::vector<std::string> read(const std::vector<std::string>& from) {
      std::lock_guard lock(mutex);
      return from;
    }
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  std::shared_ptr<ScriptHost> host_;
};

}  // namespace scripthost
