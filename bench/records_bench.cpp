// Coding a match content state through the keyed coder, beside a plain JSON parse and dump of the
// same text: the cost of the keyed layer over the JSON library itself.
#include <benchmark/benchmark.h>

#include "bench/json_floor.h"
#include "platform/foundation/json_coding.h"
#include "records/live_activity_records.h"

namespace {

KourtAttributes::ContentState matchWithEightEntries() {
  KourtAttributes::ContentState state;
  state.startTime = foundation::Date::fromTimeIntervalSince1970(1'765'000'000);
  state.endTime = foundation::Date::fromTimeIntervalSince1970(1'765'007'200);
  state.title = "Thursday Americano, Court 3";
  state.roundsPlayed = 5;
  state.totalRounds = 8;
  state.widgetUrl = "kourtly://tournament/42/live";
  const char* names[] = {"Ana", "Ben", "Chloé", "Dev", "Emre", "Freya", "Gus", "Hana"};
  for (int i = 0; i < 8; ++i) state.leaderboard.push_back({names[i], 40 - 3 * i});
  return state;
}

void BM_KeyedEncodeDecode(benchmark::State& loop) {
  auto state = matchWithEightEntries();
  foundation::JSONEncoder encoder;
  foundation::JSONDecoder decoder;
  for (auto _ : loop) {
    auto text = encoder.encode(state);
    auto back = decoder.decode<KourtAttributes::ContentState>(text.value());
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_KeyedEncodeDecode);

void BM_PlainJsonParseDump(benchmark::State& loop) {
  std::string text = foundation::JSONEncoder().encode(matchWithEightEntries()).value();
  for (auto _ : loop) {
    benchmark::DoNotOptimize(floors::plainJsonParseAndDump(text));
  }
}
BENCHMARK(BM_PlainJsonParseDump);

}  // namespace

BENCHMARK_MAIN();
