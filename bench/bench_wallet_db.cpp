// The wallet database on realistic wallets of 1,000 to 100,000 records: search, a full refresh of
// the record set, and the rebuild of the id list and tag index. The search and the refresh are
// compared with floors measured in the same run (a bare substring scan over the same lines, a bare
// sort of the record names); their ratio is reported as the counter x_floor beside target_max
// (the ratio of the fastest iterations, see run_manual).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "wallet/database_files.h"
#include "wallet/object_line.h"
#include "wallet/record_set.h"
#include "wallet/wallet_db.h"
#include "wallet_gen.h"

namespace {

using namespace tovr::wallet;
using tovr::bench::report_ratio;
using tovr::bench::run_manual;
using tovr::bench::Timing;

auto& g_references = tovr::bench::reference_timings();

class GeneratedFiles : public DatabaseFiles {
 public:
  explicit GeneratedFiles(DatabaseStore store) : store_(std::move(store)) {}
  void save(const std::u16string&, const Key&, const DatabaseStore&, const Key*) override {}
  void load(const std::u16string&, const Key&, DatabaseStore& store, std::optional<Key>&) override {
    store = store_;
  }

 private:
  DatabaseStore store_;
};

struct Wallet {
  explicit Wallet(std::size_t n)
      : files(tovr::bench::make_wallet(n)), db(make_ref<WalletDB>(nullptr, &files)) {
    db->open(u"generated", u"password");
  }
  const std::vector<std::string>& lines() const { return db->store().list(kRecords, kCommitted); }
  GeneratedFiles files;
  Ref<WalletDB> db;
};

Wallet& wallet(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Wallet>> wallets;
  auto& w = wallets[n];
  if (!w) w = std::make_unique<Wallet>(n);
  return *w;
}

// ---- Search -----------------------------------------------------------------------------------

// The floor: one case-insensitive substring scan over every record line, memchr on the first
// byte in both cases, then an in-place comparison; nothing else.
std::size_t floor_scan(const std::vector<std::string>& lines, std::string_view needle) {
  const char lower = needle[0];
  const char upper = static_cast<char>(lower - 0x20);
  const std::size_t n = needle.size();
  std::size_t hits = 0;
  for (const std::string& line : lines) {
    if (line.size() < n) continue;
    const char* p = line.data();
    const char* last = p + (line.size() - n) + 1;
    auto find = [last](const char* from, char c) -> const char* {
      return from < last ? static_cast<const char*>(
                               std::memchr(from, c, static_cast<std::size_t>(last - from)))
                         : nullptr;
    };
    auto matches = [&](const char* at) {
      for (std::size_t k = 1; k < n; ++k) {
        char c = at[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        if (c != needle[k]) return false;
      }
      return true;
    };
    const char* lo = find(p, lower);
    const char* up = find(p, upper);
    while (lo || up) {
      const char* at = !up || (lo && lo < up) ? lo : up;
      if (matches(at)) {
        ++hits;
        break;
      }
      if (at == lo)
        lo = find(lo + 1, lower);
      else
        up = find(up + 1, upper);
    }
  }
  return hits;
}

void BM_FloorScanText(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  const std::string needle(tovr::bench::kRareToken);
  std::size_t hits = 0;
  g_references[{"scan", state.range(0)}] = run_manual(
      state, [] {}, [&] { hits = floor_scan(w.lines(), needle); });
  state.counters["matches"] = static_cast<double>(hits);
}

void BM_FilterText(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  const std::string text = search_form(u"Zephyrine");
  w.db->ids(kRecords);  // the id list is current between notices
  std::size_t hits = 0;
  Timing timing = run_manual(
      state, [] {}, [&] { hits = w.db->filter_records(0, text, {}).size(); });
  state.counters["matches"] = static_cast<double>(hits);
  report_ratio(state, "scan", timing, 2.0);
  g_references[{"filter", state.range(0)}] = timing;  // the search box is compared with it
}

// ---- Sorting ----------------------------------------------------------------------------------

// The floor: std::sort of the record names (byte views, extracted beforehand) with a plain byte
// comparison.
void BM_FloorSortNames(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string_view> names;
  for (const std::string& line : w.lines()) names.push_back(line_field(line, record_field::kName));
  std::vector<std::string_view> work;
  g_references[{"sort", state.range(0)}] = run_manual(
      state, [&] { work = names; }, [&] { std::sort(work.begin(), work.end()); });
  benchmark::DoNotOptimize(work.data());
}

// A full refresh after a change notice: the id list, then every record sorted by name and type.
void BM_RecordSetRefresh(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  Ref<RecordSet> set = w.db->create_record_set();
  std::size_t count = 0;
  Timing timing = run_manual(
      state, [&] { w.db->notify(kRecordsChanged); }, [&] { count = set->record_count(); });
  state.counters["records"] = static_cast<double>(count);
  report_ratio(state, "sort", timing, 3.0);
  g_references[{"refresh", state.range(0)}] = timing;  // the record list is compared with it
}

// ---- Index rebuilds ---------------------------------------------------------------------------

void BM_TagIndex(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  std::size_t tags = 0;
  run_manual(
      state,
      [&] {
        w.db->notify(kRecordsChanged);
        w.db->ids(kRecords);  // only the tag index is timed
      },
      [&] { tags = w.db->tag_count(); });
  state.counters["tags"] = static_cast<double>(tags);
}

void BM_Ids(benchmark::State& state) {
  Wallet& w = wallet(static_cast<std::size_t>(state.range(0)));
  std::size_t count = 0;
  run_manual(
      state, [&] { w.db->notify(kRecordsChanged); }, [&] { count = w.db->ids(kRecords).size(); });
  state.counters["ids"] = static_cast<double>(count);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// Registration order is run order: each floor runs before the benchmark compared with it.
BENCHMARK(BM_FloorScanText)->Apply(sizes);
BENCHMARK(BM_FilterText)->Apply(sizes);
BENCHMARK(BM_FloorSortNames)->Apply(sizes);
BENCHMARK(BM_RecordSetRefresh)->Apply(sizes);
BENCHMARK(BM_TagIndex)->Apply(sizes);
BENCHMARK(BM_Ids)->Apply(sizes);

}  // namespace
