// The record push and pull against the cloud database, each beside its floor in the same run:
// the same work straight on SQLite (with the stores' durability setting), and for the pull with
// nothing new one hand-off to another queue and back around the lookup. Compare each benchmark
// with its floor as a ratio; the pull of every row also reports its peak memory as a multiple of
// its answer's size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/cloud_records_floor.h"
#include "bench/record_calls.h"
#include "bench/scratch_folder.h"
#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"

// Bytes in use on the heap, and the most since the last mark, for the memory figure.
namespace {
std::atomic<long long> liveBytes{0}, peakBytes{0};
void* counted(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

using foundation::Clock;
using foundation::Date;
namespace fs = std::filesystem;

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

std::vector<std::pair<std::string, std::string>> plainRows(size_t count, size_t bytes = 0) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (size_t i = 0; i < count; ++i) {
    std::string data = "{\"n\":" + std::to_string(i);
    if (bytes > data.size() + 8)
      data += ",\"pad\":\"" + std::string(bytes - data.size() - 9, 'p') + "\"";
    rows.emplace_back("row-" + std::to_string(i), data + "}");
  }
  return rows;
}

std::string pullText(double since) {
  return "{\"lastPulledAt\":" + std::to_string(since) + ",\"schemaVersion\":1}";
}

// The device: 100,000 rows pushed at kStart, then 10 more and the marker 60 seconds later.
struct Device {
  bench::ScratchFolder scratch{"kourtly-records-bench"};
  fs::path folder = scratch.path();
  Device() {
    device::Device::select(folder.string());
    Clock::fixForTesting(Date::fromTimeIntervalSince1970(kStart));
    bench::runRecordCall(cloud_sync::pushRecordChanges, kContainer, pushText(100'000, "row-"));
    Clock::advanceForTesting(60);
    bench::runRecordCall(cloud_sync::pushRecordChanges, kContainer, pushText(10, "changed-"));
    Clock::advanceForTesting(60);
  }
  std::string store(const std::string& container) const {
    return (folder / "cloudkit" / (container + ".sqlite")).string();
  }
};

Device& theDevice() {
  static Device device;
  return device;
}

void BM_PullNothingNew(benchmark::State& state) {
  theDevice();
  std::string text = pullText(kStart + 90);
  for (auto _ : state) bench::runRecordCall(cloud_sync::pullRecordChanges, kContainer, text);
}
BENCHMARK(BM_PullNothingNew);

// The floor of a pull with nothing new: the lookup on another queue, and back.
void BM_FloorHandOffPairAndLookup(benchmark::State& state) {
  floors::PlainRecordTable table(theDevice().store(kContainer));
  dispatch::SerialQueue queue("bench.floor");
  for (auto _ : state) {
    bool done = false;
    queue.async([&] {
      double date = table.lookup("modifications_default");
      dispatch::mainQueue().async([&, date] {
        benchmark::DoNotOptimize(date);
        done = true;
      });
    });
    dispatch::waitUntilIdle();
    if (!done) std::abort();
  }
}
BENCHMARK(BM_FloorHandOffPairAndLookup);

void BM_FloorIndexedLookup(benchmark::State& state) {
  floors::PlainRecordTable table(theDevice().store(kContainer));
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("modifications_default"));
}
BENCHMARK(BM_FloorIndexedLookup);

void BM_PullTenChanged(benchmark::State& state) {
  theDevice();
  std::string text = pullText(kStart + 30);
  for (auto _ : state) bench::runRecordCall(cloud_sync::pullRecordChanges, kContainer, text);
}
BENCHMARK(BM_PullTenChanged);

void BM_FloorTwoRangeQueries(benchmark::State& state) {
  floors::PlainRecordTable table(theDevice().store(kContainer));
  double after = Date::fromTimeIntervalSince1970(kStart + 30).timeIntervalSinceReferenceDate();
  for (auto _ : state) {
    // The ten changed rows; the marker has no status, so neither query matches it.
    if (table.twoRangeQueries("Modifications", after) != 10) std::abort();
  }
}
BENCHMARK(BM_FloorTwoRangeQueries);

// A database of `rows` rows of 1 kB that all carry one date, as one operation's saves do, and a
// marker: the pull from 0 reads every row.
const std::string& sameDateStore(size_t rows) {
  static std::map<size_t, std::string> made;
  auto& container = made[rows];
  if (!container.empty()) return container;
  container = "iCloud.bench.every" + std::to_string(rows);
  theDevice();
  floors::PlainRecordTable table(theDevice().store(container));
  double date = Date::fromTimeIntervalSince1970(kStart).timeIntervalSinceReferenceDate();
  table.insertInTransactionsOf400(plainRows(rows, 1000), date);
  // The marker, through the service, dated later.
  std::string marker = R"({"lastPulledAt":0,"changes":{"modifications":{"created":[],)"
                       R"("updated":[],"deleted":["row-0"]}}})";
  bench::runRecordCall(cloud_sync::pushRecordChanges, container.c_str(), marker);
  return container;
}

void BM_PullEveryRow(benchmark::State& state) {
  size_t rows = static_cast<size_t>(state.range(0));
  const std::string& container = sameDateStore(rows);
  std::string text = pullText(0);
  double ratio = 0;
  for (auto _ : state) {
    long long base = liveBytes.load();
    peakBytes = base;
    size_t answer = bench::runRecordCall(cloud_sync::pullRecordChanges, container.c_str(), text);
    ratio = static_cast<double>(peakBytes.load() - base) / static_cast<double>(answer);
  }
  state.counters["peak_memory_per_answer_byte"] = ratio;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PullEveryRow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_FloorTwoRangeQueriesOverEveryRow(benchmark::State& state) {
  size_t rows = static_cast<size_t>(state.range(0));
  floors::PlainRecordTable table(theDevice().store(sameDateStore(rows)));
  for (auto _ : state) {
    if (table.twoRangeQueries("Modifications", 0) != rows) std::abort();
  }
}
BENCHMARK(BM_FloorTwoRangeQueriesOverEveryRow)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// A database of `rows` rows of 100 bytes saved 400 at a time, each save a date of its own as
// pushes save them, and a marker: a pull from 0 pages through every row, and the pages after
// each date's first range the index from their cursor.
const std::string& pushedStore(size_t rows) {
  static std::map<size_t, std::string> made;
  auto& container = made[rows];
  if (!container.empty()) return container;
  container = "iCloud.bench.pushed" + std::to_string(rows);
  floors::PlainRecordTable table(theDevice().store(container));
  double date = Date::fromTimeIntervalSince1970(kStart).timeIntervalSinceReferenceDate();
  table.insertInTransactionsOf400(plainRows(rows, 100), date, 0.001);
  std::string marker = R"({"lastPulledAt":0,"changes":{"modifications":{"created":[],)"
                       R"("updated":[],"deleted":["row-0"]}}})";
  bench::runRecordCall(cloud_sync::pushRecordChanges, container.c_str(), marker);
  return container;
}

// A pull of every row at 40,000 and at 320,000 rows, in one run: "per_row_ratio" is the time per
// row at 320,000 over the time per row at 40,000, 1 when the pull is linear in the rows.
void BM_PullEveryRowAt40000And320000(benchmark::State& state) {
  const std::string& small = pushedStore(40'000);
  const std::string& large = pushedStore(320'000);
  std::string text = pullText(0);
  using Steady = std::chrono::steady_clock;
  Steady::duration smallTime{}, largeTime{};
  for (auto _ : state) {
    auto start = Steady::now();
    bench::runRecordCall(cloud_sync::pullRecordChanges, small.c_str(), text);
    auto between = Steady::now();
    bench::runRecordCall(cloud_sync::pullRecordChanges, large.c_str(), text);
    smallTime += between - start;
    largeTime += Steady::now() - between;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["ms_40000"] =
      std::chrono::duration<double, std::milli>(smallTime).count() / iterations;
  state.counters["ms_320000"] =
      std::chrono::duration<double, std::milli>(largeTime).count() / iterations;
  state.counters["per_row_ratio"] = (std::chrono::duration<double>(largeTime) / 320'000.0) /
                                    (std::chrono::duration<double>(smallTime) / 40'000.0);
}
BENCHMARK(BM_PullEveryRowAt40000And320000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A one-row push while another device's pull holds its read of the database open, beside the
// same push alone: "ratio_to_alone" is near 1 when a pull makes no other device wait.
void BM_PushOneRowBesideAnotherDevicesPull(benchmark::State& state) {
  const std::string& container = pushedStore(40'000);
  floors::PlainRecordTable otherDevice(theDevice().store(container));
  std::string text = pushText(1, "beside-");
  using Steady = std::chrono::steady_clock;
  Steady::duration beside{}, alone{};
  for (auto _ : state) {
    otherDevice.beginRead();
    auto start = Steady::now();
    bench::runRecordCall(cloud_sync::pushRecordChanges, container.c_str(), text);
    beside += Steady::now() - start;
    otherDevice.endRead();
    state.PauseTiming();
    auto aloneStart = Steady::now();
    bench::runRecordCall(cloud_sync::pushRecordChanges, container.c_str(), text);
    alone += Steady::now() - aloneStart;
    state.ResumeTiming();
  }
  state.counters["ratio_to_alone"] =
      std::chrono::duration<double>(beside) / std::chrono::duration<double>(alone);
}
BENCHMARK(BM_PushOneRowBesideAnotherDevicesPull)->Unit(benchmark::kMillisecond);

// Each push is followed, untimed, by its floor (BM_FloorInsert10000RowsPer400's work): both
// wait on the disk at every commit, whose speed drifts, so the pairs' ratio is reported too.
void BM_Push10000Rows(benchmark::State& state) {
  theDevice();
  std::string text = pushText(10'000, "row-");
  floors::PlainRecordTable table((theDevice().folder / "plain-paired.sqlite").string());
  auto rows = plainRows(10'000);
  using Steady = std::chrono::steady_clock;
  Steady::duration pushTime{}, floorTime{};
  for (auto _ : state) {
    auto start = Steady::now();
    bench::runRecordCall(cloud_sync::pushRecordChanges, kPushContainer, text);
    auto pushed = Steady::now();
    state.PauseTiming();
    table.insertInTransactionsOf400(rows, 1.0);
    floorTime += Steady::now() - pushed;
    pushTime += pushed - start;
    state.ResumeTiming();
  }
  state.counters["ratio_to_floor"] =
      std::chrono::duration<double>(pushTime) / std::chrono::duration<double>(floorTime);
}
BENCHMARK(BM_Push10000Rows)->Unit(benchmark::kMillisecond);

void BM_FloorInsert10000RowsPer400(benchmark::State& state) {
  floors::PlainRecordTable table((theDevice().folder / "plain.sqlite").string());
  auto rows = plainRows(10'000);
  for (auto _ : state) table.insertInTransactionsOf400(rows, 1.0);
}
BENCHMARK(BM_FloorInsert10000RowsPer400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
