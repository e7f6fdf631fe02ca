#pragma once
// Shared pieces of the exchange tests: Unicode CSV bytes from a text, and a fresh wallet with a
// temporary folder for the files.
#include <string>
#include <string_view>

#include "exchange/csv_text.h"
#include "support/temp_dir.h"
#include "wallet/wallet_test_support.h"

namespace tovr::exchange::test {

/// text as the bytes of a file: FF FE (unless without_mark), then little-endian UTF-16.
inline std::string csv_bytes(std::u16string_view text, bool with_mark = true) {
  std::string bytes;
  if (with_mark) csv::append_utf16le(bytes, std::u16string_view(&csv::kByteOrderMark, 1));
  csv::append_utf16le(bytes, text);
  return bytes;
}

class ExchangeFixture : public wallet::test::WalletFixture {
 protected:
  /// Writes bytes to a file of the temporary folder and answers its path.
  std::u16string file_with(const std::string& bytes, const std::string& name = "in.csv") {
    tovr::test::write_file(dir.file(name), bytes);
    return dir.file16(name);
  }

  tovr::test::TempDir dir;
};

}  // namespace tovr::exchange::test
