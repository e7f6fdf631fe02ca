#include "wallet/db_file.h"

#include <cerrno>

#include "core/errors.h"
#include "core/file.h"
#include "wallet/db_stream.h"

namespace tovr::wallet {

void SaveSteps::delete_file(const std::u16string& path, bool ignore_failure) {
  file::delete_file(path, ignore_failure);
}
void SaveSteps::link_file(const std::u16string& from, const std::u16string& to) {
  file::link_file(from, to);
}
void SaveSteps::rename_file(const std::u16string& from, const std::u16string& to) {
  file::rename_file(from, to);
}
void SaveSteps::replace_file(const std::u16string& from, const std::u16string& to) {
  file::replace_file(from, to);
}
void SaveSteps::flush_directory(const std::u16string& folder) { file::flush_directory(folder); }

namespace {

bool no_hard_links(const file::FileError& e) {
  int n = e.error_number();
  return n == EPERM || n == EOPNOTSUPP || n == ENOSYS || n == EMLINK;
}

}  // namespace

void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store) {
  SaveSteps steps;
  save_file(path, key, store, steps);
}

void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               SaveSteps& steps) {
  const std::u16string new_copy = path + u"_";
  const std::u16string old_copy = path + u"__";
  const std::u16string folder = file::parent_folder(path);

  {
    file::File out(new_copy, file::File::Mode::kWrite);
    write_database_stream(out, key, store);
    // The new copy must be on the disk before any name points at it; otherwise a power cut
    // after the swap could leave path naming an empty or partial file.
    out.flush_to_disk();
    out.close();
  }

  if (!file::file_exists(path)) {
    steps.rename_file(new_copy, path);
    steps.flush_directory(folder);
    return;
  }

  steps.delete_file(old_copy, true);
  // The old copy is a second name of the previous file, so path never goes missing; where the
  // file system has no hard links, path itself moves to the old copy's name.
  bool path_kept = true;
  try {
    steps.link_file(path, old_copy);
  } catch (const file::FileError& e) {
    if (!no_hard_links(e)) throw;
    path_kept = false;
    steps.rename_file(path, old_copy);
  }
  try {
    steps.replace_file(new_copy, path);
  } catch (...) {
    // Back to where the save started: the previous file at path and no old copy.
    try {
      if (path_kept)
        steps.delete_file(old_copy, true);
      else
        steps.rename_file(old_copy, path);
    } catch (const Exception&) {
      // The failure of the swap is the one to report; the old copy still holds the database.
    }
    throw;
  }
  // The renames reach the disk before the old copy goes.
  steps.flush_directory(folder);
  steps.delete_file(old_copy, false);
}

void load_file(const std::u16string& path, const Key& key, DatabaseStore& store) {
  file::File in(path, file::File::Mode::kRead);
  // A text that ends early fails as a standard stream failure; callers above the wallet see
  // every failure as an error of the tree.
  convert_std_errors([&] { read_database_stream(in, key, store); });
  in.close();
}

}  // namespace tovr::wallet
