// The database stream against a floor of the same libraries used as plainly as possible:
//   BM_SaveWallet/n  write_database_stream of a realistic store into memory
//   BM_FloorSave/n   compress2 at the default level + one AES-256-CBC call over the same text
//   BM_OpenWallet/n  read_database_stream from memory into an empty store
//   BM_FloorOpen/n   one AES-256-CBC decrypt + one inflate + splitting the text into lines
// Counters: bytes_per_record (stream size / n), and for the open, peak_rss_MB: how far the
// process's resident size rose above its level before one open (freed heap returned first).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memdata.h"
#include "wallet/db_stream.h"
#include "wallet_gen.h"

namespace {

using tovr::MemData;
using tovr::wallet::DatabaseStore;

// The key is derived once per process and shared by the writer, the reader and the floors' AES
// calls, so key derivation never falls inside a timed loop.
const tovr::wallet::Key& bench_key() {
  static const tovr::wallet::Key key = tovr::wallet::derive_key(u"benchmark password");
  return key;
}

struct Fixture {
  DatabaseStore store;
  std::string text;    // the stream's text, as the writer prints it
  std::string stream;  // write_database_stream output
};

// Fixtures are built on the first request for a size and kept for the process, so all four
// benchmarks of one size use the same store, text and stream.
const Fixture& fixture(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->store = tovr::bench::make_wallet(n);
    const DatabaseStore& s = slot->store;
    // The text is a header line with modified and version and a "=" line, then the types and the
    // records, committed before pending, each of the four lists ended by "=".
    slot->text = "{\"modified\":\"" + std::to_string(s.modified) + "\",\"version\":\"" +
                 std::to_string(s.version) + "\"}\n=\n";
    for (auto kind : {tovr::wallet::kTypes, tovr::wallet::kRecords})
      for (auto which : {tovr::wallet::kCommitted, tovr::wallet::kPending}) {
        for (const auto& line : s.list(kind, which)) slot->text += line + "\n";
        slot->text += "=\n";
      }
    MemData sink;
    // Written once here, so the open benchmarks read the writer's real output.
    tovr::wallet::write_database_stream(sink, bench_key(), s);
    slot->stream.assign(sink.view());
  }
  return *slot;
}

// One CBC pass with padding off, so length must be a multiple of 16 and out receives exactly
// length bytes; any failed call throws.
void aes_cbc(const unsigned char* in, unsigned char* out, int length, const unsigned char* iv,
             bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bench_key().data(), iv, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 || EVP_CipherUpdate(ctx, out, &n, in, length) != 1)
    throw std::runtime_error("aes failed");
  EVP_CIPHER_CTX_free(ctx);
}

// Returns the number after the first /proc/self/status line starting with field: "VmRSS:   12345
// kB" gives 12345, as stol skips the spaces and stops at " kB"; -1 when no line matches.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length));
  return -1;
}

// Resident-size growth of one open, in MB; -1 where the peak cannot be reset.
double open_peak_mb(const std::string& stream) {
  // Freed heap goes back to the system first so the baseline is live memory only; writing 5 to
  // clear_refs then sets VmHWM to the current resident size, so VmHWM after the open is the peak
  // within it, converted from kB by 1024.
  malloc_trim(0);
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) return -1;  // resets VmHWM
  const long before = status_kb("VmRSS:");
  {
    MemData source(stream.data(), static_cast<std::int32_t>(stream.size()));
    DatabaseStore store;
    tovr::wallet::read_database_stream(source, bench_key(), store);
    benchmark::DoNotOptimize(store);
  }
  return static_cast<double>(status_kb("VmHWM:") - before) / 1024.0;
}

void BM_SaveWallet(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  MemData sink;
  // One untimed write sizes the sink, as the floor's buffers are sized before its loop.
  tovr::wallet::write_database_stream(sink, bench_key(), f.store);
  for (auto _ : state) {
    sink.clear();
    tovr::wallet::write_database_stream(sink, bench_key(), f.store);
    benchmark::DoNotOptimize(sink.data());
  }
  // Divides the last written stream's length by the record count.
  state.counters["bytes_per_record"] =
      static_cast<double>(sink.length()) / static_cast<double>(state.range(0));
  // Throughput counts the plain text rather than the stream, so save and its floor report
  // comparable MB/s.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_FloorSave(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  // Room for zlib's worst case plus 16 bytes, enough for the round-up to a whole block.
  std::vector<unsigned char> packed(compressBound(f.text.size()) + 16);
  std::vector<unsigned char> out(packed.size());
  const unsigned char iv[16] = {};
  for (auto _ : state) {
    uLongf length = packed.size();
    if (compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(f.text.data()),
                  f.text.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
      throw std::runtime_error("compress2 failed");
    // Rounds up to a multiple of 16 and zero-fills the gap, as aes_cbc has no padding: 1000 bytes
    // become 1008.
    const std::size_t padded = (length + 15) / 16 * 16;
    std::memset(packed.data() + length, 0, padded - length);
    aes_cbc(packed.data(), out.data(), static_cast<int>(padded), iv, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_OpenWallet(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  // Measured once, before the loop, from one extra untimed open.
  const double peak = open_peak_mb(f.stream);
  for (auto _ : state) {
    MemData source(f.stream.data(), static_cast<std::int32_t>(f.stream.size()));
    DatabaseStore store;
    tovr::wallet::read_database_stream(source, bench_key(), store);
    benchmark::DoNotOptimize(store);
  }
  state.counters["bytes_per_record"] =
      static_cast<double>(f.stream.size()) / static_cast<double>(state.range(0));
  state.counters["peak_rss_MB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_FloorOpen(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  // The ciphertext starts 22 bytes into the stream, and the 16 bytes just before it are passed as
  // the IV.
  const auto* cipher = reinterpret_cast<const unsigned char*>(f.stream.data()) + 22;
  const int cipher_length = static_cast<int>(f.stream.size() - 22);
  std::vector<unsigned char> body(static_cast<std::size_t>(cipher_length));
  std::string text(f.text.size(), '\0');
  for (auto _ : state) {
    aes_cbc(cipher, body.data(), cipher_length, cipher - 16, false);
    // Skips the first byte, as many further bytes as its low five bits give, and 4 more: a first
    // byte of 0x08 puts the zlib data at offset 13.
    const std::size_t start = 1 + (body[0] & 0x1F) + 4;
    uLongf length = text.size();
    // The output buffer is the fixture text's size, so the inflated text fits.
    uLong used = body.size() - start;
    if (uncompress2(reinterpret_cast<Bytef*>(text.data()), &length, body.data() + start, &used) !=
        Z_OK)
      throw std::runtime_error("uncompress failed");
    std::vector<std::string> lines;
    // A trailing newline leaves no empty last line, since p then equals end; a last line without
    // newline is still kept.
    for (const char *p = text.data(), *end = p + length; p < end;) {
      const char* lf =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) lf = end;
      lines.emplace_back(p, lf);
      p = lf + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

// These four use the library's own timing, so each reports the mean of its loop only.
#define STREAM_SIZES \
  ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_SaveWallet) STREAM_SIZES;
BENCHMARK(BM_FloorSave) STREAM_SIZES;
BENCHMARK(BM_OpenWallet) STREAM_SIZES;
BENCHMARK(BM_FloorOpen) STREAM_SIZES;
#undef STREAM_SIZES

}  // namespace
