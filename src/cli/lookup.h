#pragma once
// How the tool names things on its command line: records and record types by name or by "#ID"
// (the id "ls --json" reports), fields by their label, kinds and styles by a word.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/record_type.h"
#include "wallet/wallet_db.h"

namespace tovr::cli {

/// "#" and the id as an unsigned decimal number (pending ids are 2147483648 and up).
std::u16string id_text(std::int32_t id);
/// The id of a "#" + decimal text; nullopt for any other text (a name).
std::optional<std::int32_t> parse_id(std::u16string_view text);

/// The record named exactly name (case and all), or given as "#ID". None: NotFoundError; several
/// records of that name: NotFoundError listing their ids, to name one by its id.
std::int32_t find_record(wallet::WalletDB& db, std::u16string_view name_or_id);
/// The record type of that name (A to Z compared without case, as type names are unique), the
/// unassigned type (-1) for "Unassigned", or the type given as "#ID". None: NotFoundError.
std::int32_t find_type(wallet::WalletDB& db, std::u16string_view name_or_id);
/// The position of the field labelled name: an exact match, else the one match ignoring the case
/// of A to Z. None (or several without case): NotFoundError listing the type's fields.
std::size_t find_field(const wallet::RecordType& type, std::u16string_view name);

/// "text", "phone", "url", "email", "address", "number" (or the number 0 to 5), without regard
/// to case. Anything else: UsageError.
wallet::FieldKind parse_field_kind(std::u16string_view word);
/// "normal", "password", "account", "hidden" (or "hide-all", or the number 0 to 3), without
/// regard to case. Anything else: UsageError.
wallet::FieldStyle parse_field_style(std::u16string_view word);
std::u16string_view field_kind_word(wallet::FieldKind kind);
std::u16string_view field_style_word(wallet::FieldStyle style);

}  // namespace tovr::cli
