// Parsing cost per address, over the valid inputs of the WPT URL data.
// Run: build/bench/url/bench_url  (figures are ns per URL)
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "url/url.h"
#include "wpt_json.h"

namespace {

using velnor::url::Url;

struct Case {
  std::string input;
  std::optional<Url> base;
};

const std::vector<Case>& valid_cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    for (const auto& t : velnor::url::testdata::load_wpt_json("urltestdata.json")) {
      if (!t.is_object() || t.value("failure", false)) continue;
      Case c{t.at("input").get<std::string>(), std::nullopt};
      if (t.contains("base") && t.at("base").is_string()) {
        c.base = Url::parse(t.at("base").get<std::string>());
        if (!c.base) continue;
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return cases;
}

void BM_ParseValidWptInputs(benchmark::State& state) {
  const auto& cases = valid_cases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto u = Url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(u);
    }
  }
  // Reported as time per URL rather than per pass over the whole list: the
  // inverted rate of URLs per second prints as e.g. "420ns".
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(cases.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cases.size()));
}
BENCHMARK(BM_ParseValidWptInputs);

void BM_ParseTypicalWorkspaceAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto u = Url::parse("https://corp.example/app/chat/room-42?tab=files#msg-1001");
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseTypicalWorkspaceAddress);

void BM_ParseIdnAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto u = Url::parse("https://\xEB\xB2\xA8\xEB\x85\xB8\xEB\xA5\xB4.example/\xEC\xB1\x84\xED\x8C\x85");
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseIdnAddress);

}  // namespace

BENCHMARK_MAIN();
