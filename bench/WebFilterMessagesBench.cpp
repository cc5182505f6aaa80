// Save and load of the web-filter start command, the two header bytes alone:
// the ratio shows the fixed cost of a message around its fields.
#include "bench/MessageBenchCeiling.h"
#include "command/messages/OrvelMessageWebFilterStart.h"

using namespace orvel::bench;

namespace {

void BM_WebFilterStartSave(benchmark::State& state)
{
    COrvelMessageWebFilterStart message;
    BenchSave(state, message);
}

void BM_WebFilterStartLoad(benchmark::State& state)
{
    COrvelMessageWebFilterStart message;
    BenchLoad(state, message);
}

}  // namespace

BENCHMARK(BM_WebFilterStartSave);
BENCHMARK(BM_WebFilterStartLoad);
