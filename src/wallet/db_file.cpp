#include "wallet/db_file.h"

#include "core/errors.h"

// Work in progress: the stream, cipher and file swap are being built on their own branch and
// replace this file. Until then a wallet with a path cannot reach the disk.
namespace tovr::wallet {

void save_file(const std::u16string&, const Key&, const DatabaseStore&) {
  throw InternalError(u"wallet files are not available in this build");
}

void load_file(const std::u16string&, const Key&, DatabaseStore&) {
  throw InternalError(u"wallet files are not available in this build");
}

}  // namespace tovr::wallet
