// Start-up cost of the compiled-in application context.
#include <benchmark/benchmark.h>

#include "app_context.hpp"
#include "embedded.hpp"

namespace {

void BM_BuildAppContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = kestrune::build_app_context(kestrune::kestrune_asset_table());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

}  // namespace
