// Writes a realistic wallet of N records (wallet_gen.h) to PATH under PASSWORD, for timing the
// application on a large wallet:  write-bench-wallet PATH N PASSWORD
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/text.h"
#include "wallet/crypto.h"
#include "wallet/db_file.h"
#include "wallet_gen.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write-bench-wallet PATH N PASSWORD\n");
    return 2;
  }
  try {
    const auto store = tovr::bench::make_wallet(std::strtoul(argv[2], nullptr, 10));
    tovr::wallet::save_file(tovr::from_system_utf8(argv[1]),
                            tovr::wallet::derive_key(tovr::from_utf8(argv[3])), store);
  } catch (const tovr::Exception& e) {
    std::fprintf(stderr, "write-bench-wallet: %s\n", e.full_text_utf8().c_str());
    return 1;
  }
  return 0;
}
