#pragma once
// The counter file wallet.ini in the data folder: one value, section "Wallet", key "*****", a
// decimal integer, the unlock attempts left before self-destruct. It is kept apart from the other
// settings so that it stays with the wallet it counts for.
#include <cstdint>
#include <string>

namespace tovr::app {

/// The value in the file at path, or -1 when the file cannot be read or has no such section, key
/// or decimal value. Section and key are matched without regard to case, lines may end in CR LF.
std::int32_t read_counter_file(const std::u16string& path);

/// Writes "[Wallet]", "*****=value" to path, owner-only (0600), through a temporary file that
/// replaces the old one in one step and is flushed to the disk, so that a crash leaves the old or
/// the new value. Failure: FileError (the temporary file is removed).
void write_counter_file(const std::u16string& path, std::int32_t value);

/// Removes the file at path; a missing file is fine. Failure: FileError.
void remove_counter_file(const std::u16string& path);

}  // namespace tovr::app
