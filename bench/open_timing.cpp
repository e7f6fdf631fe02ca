// The reference tools/gui-timing.sh compares the unlock with: the wallet opened exactly as the
// application opens it on unlock (WalletDB::open: the key derived from the password, the file read
// from disk, the stream decrypted, inflated and split into the store, the type references
// repaired), once, in a process of its own, as the application's first unlock is. Prints
// "open WALL_NANOSECONDS CPU_NANOSECONDS" (the process's processor time over the open).
//   open-timing PATH PASSWORD
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/errors.h"
#include "core/text.h"
#include "wallet/wallet_db.h"

namespace {

long long cpu_nanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: open-timing PATH PASSWORD\n");
    return 2;
  }
  try {
    const std::u16string path = tovr::from_system_utf8(argv[1]);
    const std::u16string password = tovr::from_utf8(argv[2]);
    auto db = tovr::wallet::make_ref<tovr::wallet::WalletDB>();
    using Clock = std::chrono::steady_clock;
    const long long cpu_before = cpu_nanoseconds();
    const auto before = Clock::now();
    db->open(path, password);
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before);
    const long long cpu = cpu_nanoseconds() - cpu_before;
    std::printf("open %lld %lld %zu\n", static_cast<long long>(wall.count()), cpu,
                db->record_count());
  } catch (const tovr::Exception& e) {
    std::fprintf(stderr, "open-timing: %s\n", e.full_text_utf8().c_str());
    return 1;
  }
  return 0;
}
