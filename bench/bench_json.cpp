// JSON codec: parse and write of a typical service answer and of a sync chunk answer.
#include <benchmark/benchmark.h>

#include <string>

#include "core/base64.h"
#include "core/json.h"

namespace {

// Builds the input: five fixed fields plus "data", the base64 of chunk_bytes identical bytes,
// which grows by 4/3, so 24576 bytes become 32768 characters and 0 leaves data empty.
std::string sample_answer(std::size_t chunk_bytes) {
  tovr::service::JsonObject o;
  o.set_text(u"res_code", u"OK");
  o.set_text(u"res_mesg", u"");
  o.set_int(u"version", 123456);
  o.set_int(u"modified", 1700000000);
  o.set_bool(u"next", true);
  o.set_text(u"data", tovr::service::base64_encode(std::string(chunk_bytes, '\x5a')));
  return o.to_json();
}

void BM_JsonParse(benchmark::State& state) {
  const std::string text = sample_answer(static_cast<std::size_t>(state.range(0)));
  tovr::service::JsonObject o;
  for (auto _ : state) {
    o.parse_json(text);
    benchmark::DoNotOptimize(o);
  }
  // Throughput counts the input text's length once per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Arg 0 times the fixed fields alone; 24576 adds the long data string of a sync chunk answer.
BENCHMARK(BM_JsonParse)->Arg(0)->Arg(24576);

void BM_JsonWrite(benchmark::State& state) {
  tovr::service::JsonObject o;
  // The object to write is filled by the parser, so the writer serializes what a parsed answer
  // holds.
  o.parse_json(sample_answer(static_cast<std::size_t>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = o.to_json();
    // Bytes sum the written texts' lengths, so throughput reflects the writer's own output.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite)->Arg(0)->Arg(24576);

}  // namespace
