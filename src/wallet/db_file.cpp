#include "wallet/db_file.h"

#include <cerrno>
#include <exception>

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

void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               const Key* previous_key) {
  SaveSteps steps;
  save_file(path, key, store, steps, previous_key);
}

void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               SaveSteps& steps, const Key* previous_key) {
  const std::u16string new_copy = path + u"_";
  const std::u16string old_copy = path + u"__";
  const std::u16string folder = file::parent_folder(path);

  {
    // Made afresh every time: a leftover copy could keep loose permissions, and a symbolic link
    // in its place would send the whole wallet wherever it points.
    file::delete_file(new_copy, true);
    file::File out(new_copy, file::File::Mode::kCreateNew);
    write_database_stream(out, key, store, previous_key);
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
  // The old copy is a second name of the previous file while the new copy takes path. Without
  // hard links there is none: path is replaced in place and never moved away, so a crash leaves
  // it (or, if the file system replaces a name in two steps, the new copy) complete.
  bool old_copy_made = true;
  try {
    steps.link_file(path, old_copy);
  } catch (const file::FileError& e) {
    if (!no_hard_links(e)) throw;
    old_copy_made = false;
  }
  try {
    steps.replace_file(new_copy, path);
  } catch (...) {
    // Back to where the save started: the previous file at path and no old copy.
    if (old_copy_made) {
      try {
        steps.delete_file(old_copy, true);
      } catch (const Exception&) {
        // The failure of the swap is the one to report.
      }
    }
    throw;
  }
  // The rename reaches the disk before the old copy goes.
  steps.flush_directory(folder);
  if (old_copy_made) steps.delete_file(old_copy, false);
}

namespace {

void read_file(const std::u16string& path, const Key& key, DatabaseStore& store,
               std::optional<Key>* previous_key) {
  file::File in(path, file::File::Mode::kRead);
  // A text that ends early fails as a standard stream failure; callers above the wallet see
  // every failure as an error of the tree.
  convert_std_errors([&] { read_database_stream(in, key, store, previous_key); });
  in.close();
}

// path is missing: brings back the newest copy of an interrupted save that opens under key. False
// when there is no copy at all.
bool restore_from_save_copies(const std::u16string& path, const Key& key, DatabaseStore& store,
                              std::optional<Key>* previous_key) {
  struct Opened {
    std::u16string path;
    DatabaseStore store;
    std::optional<Key> previous_key;
  };
  auto forget = [](Opened& opened) {
    if (opened.previous_key) wipe_key(*opened.previous_key);
  };
  std::optional<Opened> best;
  std::exception_ptr first_error, key_error;
  bool any = false;
  // The new copy first: on equal versions it is the later save.
  for (const std::u16string& copy : {path + u"_", path + u"__"}) {
    if (!file::file_exists(copy)) continue;
    any = true;
    Opened opened{copy, {}, {}};
    try {
      read_file(copy, key, opened.store, &opened.previous_key);
    } catch (const WalletError& e) {
      if (e.code() == error_code::kInvalidKey && !key_error) key_error = std::current_exception();
      if (!first_error) first_error = std::current_exception();
      continue;
    } catch (const Exception&) {
      if (!first_error) first_error = std::current_exception();
      continue;
    }
    if (best && opened.store.version <= best->store.version) {
      forget(opened);
      continue;
    }
    if (best) forget(*best);
    best = std::move(opened);
  }
  if (!any) return false;
  if (!best) std::rethrow_exception(key_error ? key_error : first_error);
  file::rename_file(best->path, path);
  file::flush_directory(file::parent_folder(path));
  store = std::move(best->store);
  if (previous_key) *previous_key = best->previous_key;
  forget(*best);
  return true;
}

}  // namespace

void load_file(const std::u16string& path, const Key& key, DatabaseStore& store,
               std::optional<Key>* previous_key) {
  if (!file::file_exists(path) && restore_from_save_copies(path, key, store, previous_key)) return;
  read_file(path, key, store, previous_key);
}

bool database_file_present(const std::u16string& path) {
  return file::file_exists(path) || file::file_exists(path + u"_") ||
         file::file_exists(path + u"__");
}

}  // namespace tovr::wallet
