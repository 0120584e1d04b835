// The record push and pull against a cloud database of 100,000 rows, each beside its floor:
// the same work straight on SQLite.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "platform/cloudkit/benchmark_baselines.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"

namespace {

using foundation::Clock;
using foundation::Date;

constexpr const char* kContainer = "iCloud.bench.records";
constexpr const char* kPushContainer = "iCloud.bench.push";
constexpr double kStart = 1'700'000'000;

std::string pushText(size_t count, const std::string& prefix) {
  std::string rows;
  for (size_t i = 0; i < count; ++i) {
    if (i) rows += ',';
    rows += "{\"id\":\"" + prefix + std::to_string(i) +
            "\",\"json_data\":\"{\\\"n\\\":" + std::to_string(i) + "}\"}";
  }
  return R"({"lastPulledAt":0,"changes":{"modifications":{"created":[)" + rows +
         R"(],"updated":[],"deleted":[]}}})";
}

std::vector<std::pair<std::string, std::string>> plainRows(size_t count) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (size_t i = 0; i < count; ++i) {
    rows.emplace_back("row-" + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");
  }
  return rows;
}

void run(void (*function)(std::string, std::string, cloud_sync::RecordReply), const char* container,
         const std::string& text) {
  bool answered = false;
  function(container, text, [&](moduleframework::ValueOrRejection) { answered = true; });
  dispatch::waitUntilIdle();
  if (!answered) std::abort();
}

std::string pullText(double since) {
  return "{\"lastPulledAt\":" + std::to_string(since) + ",\"schemaVersion\":1}";
}

// The device: 100,000 rows stored at kStart, then 10 more and the marker 60 seconds later.
struct Device {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "kourtly-records-bench";
  Device() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    device::Device::select(folder.string());
    Clock::fixForTesting(Date::fromTimeIntervalSince1970(kStart));
    run(cloud_sync::pushRecordChanges, kContainer, pushText(100'000, "row-"));
    Clock::advanceForTesting(60);
    run(cloud_sync::pushRecordChanges, kContainer, pushText(10, "changed-"));
    Clock::advanceForTesting(60);
  }
  std::string store(const char* container) const {
    return (folder / "cloudkit" / (std::string(container) + ".sqlite")).string();
  }
};

Device& theDevice() {
  static Device device;
  return device;
}

void BM_PullNothingNew(benchmark::State& state) {
  theDevice();
  std::string text = pullText(kStart + 90);
  for (auto _ : state) run(cloud_sync::pullRecordChanges, kContainer, text);
}
BENCHMARK(BM_PullNothingNew);

void BM_FloorIndexedLookup(benchmark::State& state) {
  cloudkit::baselines::PlainRecordTable table(theDevice().store(kContainer));
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("modifications_default"));
}
BENCHMARK(BM_FloorIndexedLookup);

void BM_PullTenChanged(benchmark::State& state) {
  theDevice();
  std::string text = pullText(kStart + 30);
  for (auto _ : state) run(cloud_sync::pullRecordChanges, kContainer, text);
}
BENCHMARK(BM_PullTenChanged);

void BM_FloorTwoRangeQueries(benchmark::State& state) {
  cloudkit::baselines::PlainRecordTable table(theDevice().store(kContainer));
  double after = Date::fromTimeIntervalSince1970(kStart + 30).timeIntervalSinceReferenceDate();
  for (auto _ : state) {
    // The ten changed rows; the marker has no status, so neither query matches it.
    if (table.twoRangeQueries("Modifications", after) != 10) std::abort();
  }
}
BENCHMARK(BM_FloorTwoRangeQueries);

void BM_Push10000Rows(benchmark::State& state) {
  theDevice();
  std::string text = pushText(10'000, "row-");
  for (auto _ : state) run(cloud_sync::pushRecordChanges, kPushContainer, text);
}
BENCHMARK(BM_Push10000Rows)->Unit(benchmark::kMillisecond);

void BM_FloorInsert10000RowsPer400(benchmark::State& state) {
  cloudkit::baselines::PlainRecordTable table((theDevice().folder / "plain.sqlite").string());
  auto rows = plainRows(10'000);
  for (auto _ : state) table.insertInTransactionsOf400(rows, 1.0);
}
BENCHMARK(BM_FloorInsert10000RowsPer400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
