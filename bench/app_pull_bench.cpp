// A pull of every row through the built app, beside the same pull made natively in this process.
// The cloud database of a device of the run's own folder is filled beforehand with rows of 1 kB;
// the app then runs a bundle that pulls from 0 and prints how long the pull took to reach it.
// Reported as ratios in one run: the app's peak resident memory (the whole process, as a user
// sees it) per byte of the answer, and the pull's time through the app per time of the native
// pull. The folder is removed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/cloud_records_floor.h"
#include "bench/record_calls.h"
#include "bench/scratch_folder.h"
#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/date.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using foundation::Date;

constexpr const char* kPullFromZero = R"({"lastPulledAt":0,"schemaVersion":1})";

const bench::ScratchFolder& runFolder() {
  static const bench::ScratchFolder folder("kourtly-app-pull");
  return folder;
}

fs::path deviceFolder() { return runFolder().path() / "device"; }

// The device's cloud database with `rows` rows of 1 kB and the marker, made once per count.
void fillDatabase(size_t rows) {
  static size_t filled = 0;
  if (filled == rows) return;
  fs::remove_all(deviceFolder());
  fs::create_directories(deviceFolder() / "cloudkit");
  device::Device::select(deviceFolder().string());
  std::vector<std::pair<std::string, std::string>> made;
  for (size_t i = 0; i < rows; ++i) {
    std::string data = "{\"n\":" + std::to_string(i);
    data += ",\"pad\":\"" + std::string(1000 - data.size() - 9, 'p') + "\"}";
    made.emplace_back("row-" + std::to_string(i), std::move(data));
  }
  floors::PlainRecordTable table(
      (deviceFolder() / "cloudkit" / (std::string(KOURTLY_ICLOUD_CONTAINER_ID) + ".sqlite"))
          .string());
  table.insertInTransactionsOf400(
      made, Date::fromTimeIntervalSince1970(1'700'000'000).timeIntervalSinceReferenceDate());
  // The marker, through the service, dated after the rows.
  bench::runRecordCall(cloud_sync::pushRecordChanges, KOURTLY_ICLOUD_CONTAINER_ID,
                       R"({"lastPulledAt":0,"changes":{"modifications":{"created":[],"updated":[],)"
                       R"("deleted":["row-0"]}}})");
  if (bench::runRecordCall(cloud_sync::pullRecordChanges, KOURTLY_ICLOUD_CONTAINER_ID,
                           kPullFromZero) < rows * 1000) {
    std::fprintf(stderr, "the database was not filled: %s\n", deviceFolder().c_str());
    cloud_sync::pullRecordChanges(KOURTLY_ICLOUD_CONTAINER_ID, kPullFromZero, [](auto answer) {
      if (answer) std::fprintf(stderr, "%.300s\n", answer->description().c_str());
    });
    dispatch::waitUntilIdle();
    std::abort();
  }
  filled = rows;
}

struct AppRun {
  std::string out;
  long peakKilobytes = 0;
  double seconds = 0;
};

// Runs the app with the bundle until it ends; its standard output, peak resident size and time.
AppRun runApp(const fs::path& bundle) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<std::string> args = {KOURTLY_APP_PATH, "--device", deviceFolder().string(),
                                   "--bundle", bundle.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  AppRun result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the app failed: %s\n", result.out.c_str());
    std::abort();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKilobytes = usage.ru_maxrss;
  return result;
}

void BM_AppPullEveryRow(benchmark::State& state) {
  size_t rows = static_cast<size_t>(state.range(0));
  fillDatabase(rows);
  fs::path bundle = runFolder().path() / "pull.js";
  std::ofstream(bundle) << "registerRootComponent('main', () => {\n"
                           "  const start = Date.now();\n"
                           "  requireModule('VxCloudSync').pullRecordChanges('"
                        << kPullFromZero
                        << "')\n"
                           "    .then((text) => console.log(text.length, Date.now() - start));\n"
                           "  return {};\n"
                           "});\n";
  double peakPerAnswer = 0, appPerNative = 0, processPerNative = 0;
  for (auto _ : state) {
    auto nativeStart = std::chrono::steady_clock::now();
    size_t answer = bench::runRecordCall(cloud_sync::pullRecordChanges, KOURTLY_ICLOUD_CONTAINER_ID,
                                         kPullFromZero);
    double native =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - nativeStart).count();
    AppRun app = runApp(bundle);
    size_t length = 0;
    double milliseconds = 0;
    if (std::sscanf(app.out.c_str(), "%zu %lf", &length, &milliseconds) != 2 || length != answer) {
      std::fprintf(stderr, "the bundle answered: %s\n", app.out.c_str());
      std::abort();
    }
    state.SetIterationTime(milliseconds / 1000);
    peakPerAnswer = static_cast<double>(app.peakKilobytes) * 1024 / static_cast<double>(answer);
    appPerNative = milliseconds / 1000 / native;
    processPerNative = app.seconds / native;
  }
  state.counters["app_peak_resident_per_answer_byte"] = peakPerAnswer;
  state.counters["app_pull_per_native_pull"] = appPerNative;
  state.counters["app_process_per_native_pull"] = processPerNative;
}
BENCHMARK(BM_AppPullEveryRow)
    ->Arg(80'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
