// The merge of sync on realistic wallets of 1,000 to 100,000 records whose two sides differ in 1%
// of their entries (edits on either side, deletions, entries another device stored, new entries
// on both sides, some of them identical). The merge must grow linearly with the wallet. Each run
// reports its time per record (ns_per_record, from the fastest iteration), that time relative to
// the smallest wallet's (x_smallest: above 1 as the wallets outgrow the processor's caches), and
// its time relative to a floor measured just before it on the same wallets: one pass that reads
// and compares the stamps of both sides, the least any merge does (x_floor, beside target_max).
// A merge that is linear keeps x_floor about the same for every size; a quadratic one would
// multiply it by 100 from the smallest wallet to the largest.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "sync/merge.h"
#include "wallet_gen.h"

namespace {

using namespace tovr::wallet;
using Clock = std::chrono::steady_clock;

struct MergeInput {
  DatabaseStore local;
  DatabaseStore remote;
  std::uint32_t pid_record = 0;
};

// The same entry with a later stamp (and a mark in its last field, so the content changes too).
std::string edited(const std::string& line, std::uint32_t stamp) {
  return tovr::bench::hex(stamp) + line.substr(line.find(',')) + "-edited";
}

std::string new_record(std::uint32_t stamp, const std::string& name) {
  return tovr::bench::hex(stamp) + ",12,2c,,New " + name + ",,user@example.org,Pa55word-" + name +
         ",https://new.example.com";
}

MergeInput make_input(std::size_t n) {
  MergeInput in;
  in.local = tovr::bench::make_wallet(n);
  in.remote = in.local;
  auto& local = in.local.list(kRecords, kCommitted);
  auto& remote = in.remote.list(kRecords, kCommitted);
  auto& local_new = in.local.list(kRecords, kPending);
  auto& remote_new = in.remote.list(kRecords, kPending);
  const std::size_t first = local.size() - n;  // the sample records come first
  const std::size_t differing = n / 100;
  const std::uint32_t later = 1'800'000'000u;
  std::mt19937 rng(7);
  for (std::size_t k = 0; k < differing; ++k) {
    std::size_t p = first + k * 100 + rng() % 100;
    std::string name = std::to_string(k);
    switch (k % 5) {
      case 0:
        remote[p] = edited(remote[p], later);
        break;
      case 1:
        local[p] = edited(local[p], later);
        break;
      case 2:
        remote[p] = "#" + tovr::bench::hex(later);
        break;
      case 3:  // stored by another device; this device created the same entry half of the time
        remote.push_back(new_record(later, name));
        if (k % 2) local_new.push_back(new_record(later + 1, name));
        break;
      default:  // new on both sides of a device sync, the same entry half of the time
        local_new.push_back(new_record(later, "l" + name));
        remote_new.push_back(new_record(later, (k % 2 ? "l" : "r") + name));
        break;
    }
  }
  in.pid_record = static_cast<std::uint32_t>(remote.size() + 1);
  return in;
}

std::map<std::int64_t, double> g_fastest_per_record;
std::map<std::int64_t, double> g_floor;

const MergeInput& input_for(std::size_t n) {
  static std::map<std::size_t, MergeInput> inputs;
  auto it = inputs.find(n);
  if (it == inputs.end()) it = inputs.emplace(n, make_input(n)).first;
  return it->second;
}

void BM_MergeFloor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const MergeInput& input = input_for(n);
  double fastest = 0;
  std::size_t newer = 0;
  for (auto _ : state) {
    DatabaseStore local = input.local;
    DatabaseStore remote = input.remote;
    auto start = Clock::now();
    const auto& mine = local.list(kRecords, kCommitted);
    const auto& theirs = remote.list(kRecords, kCommitted);
    newer = 0;
    for (std::size_t p = 0; p < mine.size() && p < theirs.size(); ++p)
      newer += tovr::sync::entry_stamp(theirs[p]) > tovr::sync::entry_stamp(mine[p]);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (fastest == 0 || seconds < fastest) fastest = seconds;
    benchmark::DoNotOptimize(newer);
  }
  g_floor[state.range(0)] = fastest;
  state.counters["newer"] = static_cast<double>(newer);
}

void BM_Merge(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const MergeInput& input = input_for(n);
  double fastest = 0;
  std::size_t merged = 0;
  for (auto _ : state) {
    DatabaseStore local = input.local;
    DatabaseStore remote = input.remote;
    auto start = Clock::now();
    tovr::sync::SyncMerge merge(local, 65, input.pid_record);
    merge.merge(remote);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (fastest == 0 || seconds < fastest) fastest = seconds;
    merged = local.list(kRecords, kCommitted).size();
    benchmark::DoNotOptimize(local);
  }
  const double per_record = fastest / static_cast<double>(n);
  g_fastest_per_record[state.range(0)] = per_record;
  state.counters["ns_per_record"] = per_record * 1e9;
  state.counters["records_after"] = static_cast<double>(merged);
  const double smallest = g_fastest_per_record.begin()->second;
  state.counters["x_smallest"] = per_record / smallest;
  if (auto floor = g_floor.find(state.range(0)); floor != g_floor.end() && floor->second > 0) {
    state.counters["x_floor"] = fastest / floor->second;
    state.counters["target_max"] = 4.0;
  }
}

void merge_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(3'000)->Arg(10'000)->Arg(30'000)->Arg(100'000);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// Registration order is run order: the floor of each size runs before the merge compared with it.
BENCHMARK(BM_MergeFloor)->Apply(merge_sizes);
BENCHMARK(BM_Merge)->Apply(merge_sizes);

}  // namespace
