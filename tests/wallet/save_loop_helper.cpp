// The crash test's helper: saves a growing wallet in a loop until it is killed, and after each
// completed save writes the generation (4 bytes) to standard output.
//   wallet_save_loop PATH
// It starts from the generation found at PATH, if any.
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"
#include "save_loop_state.h"
#include "wallet/db_file.h"

int main(int argc, char** argv) {
  using namespace tovr;
  if (argc != 2) {
    std::fprintf(stderr, "usage: wallet_save_loop PATH\n");
    return 2;
  }
  const std::u16string path = from_system_utf8(argv[1]);
  const wallet::Key key = wallet::derive_key(u"crash test");
  try {
    std::uint32_t generation = 0;
    if (file::file_exists(path)) {
      wallet::DatabaseStore current;
      wallet::load_file(path, key, current);
      generation = current.version;
    }
    for (;;) {
      ++generation;
      wallet::save_file(path, key, wallet::test::save_loop_state(generation));
      if (::write(STDOUT_FILENO, &generation, sizeof generation) != sizeof generation) return 3;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "wallet_save_loop: %s\n", e.full_text_utf8().c_str());
    return 1;
  }
}
