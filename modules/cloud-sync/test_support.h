// Shared by the module's tests: a fresh device folder per test, the module with its definition,
// and calls of its promise functions that answer how the promise settled.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/cloud-sync/storage_scope.h"
#include "modules/cloud-sync/vx_cloud_sync_module.h"
#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "platform/filemanager/file_manager.h"
#include "platform/foundation/clock.h"
#include "platform/moduleframework/app_context.h"

namespace cloud_sync::testing {

namespace fs = std::filesystem;
using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

// How a promise settled: the value it resolved with, or the code and message it was rejected
// with.
struct Settled {
  bool resolved = false;
  Value value;
  std::string code;
  std::string message;
};

inline std::ostream& operator<<(std::ostream& out, const Settled& s) {
  return s.resolved ? out << "resolved " << s.value.description()
                    : out << "rejected " << s.code << " \"" << s.message << "\"";
}

class DeviceTest : public device::testing::DeviceTest {
 protected:
  void TearDown() override {
    dispatch::waitUntilIdle();
    foundation::FileManager::defaultManager().denyAccessForTesting("");
    foundation::Clock::useSystemClockForTesting();
  }

  // The device's iCloud container and its local documents folder.
  fs::path container() const {
    return deviceFolder() / "icloud" / std::string(iCloudContainerIdentifier());
  }
  fs::path localDocuments() const { return deviceFolder() / "Documents"; }

  static void write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

class ModuleTest : public DeviceTest {
 protected:
  // Runs the promise function's body on the calling thread and answers how it settled.
  Settled call(std::string_view name, std::vector<Value> arguments) {
    const moduleframework::FunctionDefinition* function = definition.findFunction(name);
    EXPECT_NE(function, nullptr) << name;
    auto settled = std::make_shared<std::optional<Settled>>();
    function->promiseBody(moduleframework::Arguments(ValueList(arguments.begin(), arguments.end())),
                          recordingPromise(settled));
    EXPECT_TRUE(settled->has_value()) << name << " did not settle";
    return settled->value_or(Settled{});
  }

  // One row of a table of calls: a function, its arguments and how it must settle.
  struct CallCase {
    const char* function;
    std::vector<Value> arguments;
    Settled expected;
  };
  // Makes each call of `cases` in order and expects it to settle as its row says.
  void expectCalls(const std::vector<CallCase>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(call(c.function, c.arguments), c.expected) << c.function;
    }
  }

  // Runs the promise function on the framework's shared serial queue and, while it has not
  // settled, advances the fixed clock by `step` each time the body begins to wait on it.
  // Answers how it settled and how far the clock was moved.
  std::pair<Settled, double> callWhileAdvancingClock(std::string_view name,
                                                     std::vector<Value> arguments, double step) {
    const moduleframework::FunctionDefinition* function = definition.findFunction(name);
    EXPECT_NE(function, nullptr) << name;
    struct Shared {
      std::mutex mutex;
      std::optional<Settled> settled;
    };
    auto shared = std::make_shared<Shared>();
    moduleframework::Promise promise(
        [shared](bool resolved, Value value, std::string code, std::string message) {
          std::lock_guard lock(shared->mutex);
          shared->settled.emplace();
          shared->settled->resolved = resolved;
          shared->settled->value = std::move(value);
          shared->settled->code = std::move(code);
          shared->settled->message = std::move(message);
        });
    uint64_t seen = foundation::Clock::fixedWaitsForTesting();
    moduleframework::runPromiseFunction(
        *function, moduleframework::Arguments(ValueList(arguments.begin(), arguments.end())),
        promise);
    double advanced = 0;
    for (;;) {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->settled) return {*shared->settled, advanced};
      }
      uint64_t waits = foundation::Clock::fixedWaitsForTesting();
      if (waits > seen) {
        seen = waits;
        foundation::Clock::advanceForTesting(step);
        advanced += step;
      } else {
        std::this_thread::yield();
      }
    }
  }

  static moduleframework::Promise recordingPromise(
      std::shared_ptr<std::optional<Settled>> settled) {
    return moduleframework::Promise(
        [settled](bool resolved, Value value, std::string code, std::string message) {
          settled->emplace();
          (*settled)->resolved = resolved;
          (*settled)->value = std::move(value);
          (*settled)->code = std::move(code);
          (*settled)->message = std::move(message);
        });
  }

  std::shared_ptr<VxCloudSyncModule> module =
      std::make_shared<VxCloudSyncModule>(std::weak_ptr<moduleframework::AppContext>());
  moduleframework::ModuleDefinition definition = module->moduleDefinition();
};

inline Settled resolved(Value value) { return {true, std::move(value), "", ""}; }
inline Settled rejected(std::string code, std::string message) {
  return {false, Value(), std::move(code), std::move(message)};
}
inline bool operator==(const Settled& a, const Settled& b) {
  return a.resolved == b.resolved && a.value == b.value && a.code == b.code &&
         a.message == b.message;
}

}  // namespace cloud_sync::testing
