/*
 * Converts a DatabaseStore to the encrypted database stream and back. The writer puts the plain
 * header, attaches a StreamPut with the key and the header's initialisation vector, and writes the
 * random prefix and key check directly; then come the property line, a "=" line and four lists,
 * each closed by "=". The reader walks the same order through a StreamGet and checks the key
 * before parsing any text. Temporary strings that hold secrets are wiped once used.
 */
#include "wallet/db_stream.h"

#include <charconv>
#include <cstring>
#include <string>

#include "core/base64.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "core/wipe.h"
#include "wallet/id_list.h"
#include "wallet/line_upgrade.h"
#include "wallet/text_stream.h"

namespace tovr::wallet {

namespace {

// Longest random prefix: the length byte itself plus up to 31 more bytes, as chosen by its low
// five bits.
constexpr std::int32_t kMaxPrefix = 1 + 0x1F;
constexpr std::u16string_view kPreviousKeyMember = u"previous_key";

// Appends value in decimal without allocating; 16 characters hold the at most 10 digits of any
// 32-bit value.
void append_decimal(std::string& out, std::uint32_t value) {
  char buf[16];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

constexpr std::string_view kClaimedKeys[2] = {"claimed_types", "claimed_records"};

// {"modified":"<decimal>","version":"<decimal>"}, without spaces. A store with claimed ids starts
// with "claimed_records" and "claimed_types"; a previous key goes between "modified" and
// "version" as "previous_key":"<base64>" (members in key order, as the JSON writer puts them).
std::string property_line(const DatabaseStore& store, const Key* previous_key) {
  std::string line = "{";
  if (store.has_claimed_ids()) {
    for (Kind kind : {kRecords, kTypes}) {
      line += '"';
      line += kClaimedKeys[kind];
      line += "\":\"";
      line += id_list_text(store.claimed[kind]);
      line += "\",";
    }
  }
  line += "\"modified\":\"";
  append_decimal(line, store.modified);
  if (previous_key) {
    std::u16string encoded = service::base64_encode(previous_key->data(), previous_key->size());
    line += "\",\"" + to_utf8(kPreviousKeyMember) + "\":\"" + to_utf8(encoded);
    wipe(encoded);
  }
  line += "\",\"version\":\"";
  append_decimal(line, store.version);
  line += "\"}\n";
  return line;
}

// Repeats reads because a source may return fewer bytes than asked. It stops at the first zero or
// negative result, so a count below the request means the source ended.
std::int32_t read_fully(BlockIO& source, unsigned char* buffer, std::int32_t count) {
  std::int32_t got = 0;
  while (got < count) {
    std::int32_t n = source.read(buffer + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

void write_database_stream(BlockIO& sink, const Key& key, const DatabaseStore& store,
                           const Key* previous_key) {
  // Only a stream carrying a previous key is marked 18; every other stream is written as 17.
  const std::uint16_t format_version =
      previous_key ? kStreamFormatWithPreviousKey : kStreamFormatVersion;
  unsigned char header[kStreamHeaderSize];
  std::memcpy(header, kStreamMagic, 4);
  header[4] = static_cast<unsigned char>(format_version & 0xFF);
  header[5] = static_cast<unsigned char>(format_version >> 8);
  random_bytes(header + 6, CipherIO::kIvSize);
  sink.write(header, kStreamHeaderSize);

  StreamPut out;
  out.attach(&sink, key, header + 6);

  // The random prefix keeps the key check from standing at a fixed place in the ciphertext.
  unsigned char prefix[kMaxPrefix + sizeof kKeyCheck];
  random_bytes(prefix, 1);
  // The length comes from the low five bits of the first random byte, which stays as prefix[0]: a
  // byte 0x47 gives 1 + 7 = 8 prefix bytes.
  std::int32_t length = 1 + (prefix[0] & 0x1F);
  random_bytes(prefix + 1, static_cast<std::size_t>(length - 1));
  std::memcpy(prefix + length, kKeyCheck, sizeof kKeyCheck);
  out.write_direct(prefix, length + static_cast<std::int32_t>(sizeof kKeyCheck));

  std::string properties = property_line(store, previous_key);
  out << properties << "=\n";
  wipe(properties);
  // The order is types committed, types pending, records committed, records pending; each list
  // ends with "=" even when empty, and the reader expects exactly this order.
  for (Kind kind : {kTypes, kRecords})
    for (List which : {kCommitted, kPending}) {
      for (const std::string& line : store.list(kind, which)) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.put('\n');
      }
      out.write("=\n", 2);
    }
  out.finish();
}

void read_database_stream(BlockIO& source, const Key& key, DatabaseStore& store,
                          std::optional<Key>* previous_key) {
  if (previous_key) previous_key->reset();
  unsigned char header[kStreamHeaderSize];
  if (read_fully(source, header, kStreamHeaderSize) < kStreamHeaderSize ||
      std::memcmp(header, kStreamMagic, 4) != 0)
    throw WalletError(error_code::kInvalidDatabase);
  const std::uint16_t format_version = static_cast<std::uint16_t>(header[4] | header[5] << 8);
  // Every version below 32 passes here; lines of older formats are brought up to date by
  // upgrade_line below.
  if (format_version >= kFirstUnknownFormatVersion) throw WalletError(error_code::kHigherVersion);

  StreamGet in;
  in.attach(&source, key, header + 6);

  unsigned char prefix[kMaxPrefix + sizeof kKeyCheck];
  if (in.read_direct(prefix, 1) != 1) throw WalletError(error_code::kInvalidDatabase);
  // Remaining prefix bytes plus the key check: for a first byte 0x47 that is 7 + 4 = 11 bytes,
  // with the check at prefix[8..11], where the writer put it.
  const std::int32_t rest = (prefix[0] & 0x1F) + static_cast<std::int32_t>(sizeof kKeyCheck);
  if (in.read_direct(prefix + 1, rest) != rest ||
      std::memcmp(prefix + 1 + rest - sizeof kKeyCheck, kKeyCheck, sizeof kKeyCheck) != 0)
    throw WalletError(error_code::kInvalidKey);

  std::string line;
  in.read_line(line);
  service::JsonObject properties;
  properties.parse_json(line);
  wipe(line);
  store.version = static_cast<std::uint32_t>(properties.get_int(u"version"));
  store.modified = static_cast<std::uint32_t>(properties.get_int(u"modified"));
  // Claimed ids that cannot be read are dropped: the entries then stay pending and the next sync
  // matches them by content.
  std::optional<std::vector<std::int32_t>> claimed[2];
  for (Kind kind : {kTypes, kRecords})
    claimed[kind] = parse_id_list(properties.get_text(widen(kClaimedKeys[kind])));
  // Claimed ids are taken only when both lists parse; if either fails, the store's claimed lists
  // stay as they were.
  if (claimed[kTypes] && claimed[kRecords])
    for (Kind kind : {kTypes, kRecords}) store.claimed[kind] = std::move(*claimed[kind]);
  // The member is read only when the caller asks for it and the format is 18 or later; in older
  // formats it is ignored.
  if (previous_key && format_version >= kStreamFormatWithPreviousKey &&
      properties.has(kPreviousKeyMember)) {
    std::string decoded = service::base64_decode(properties.get_text(kPreviousKeyMember));
    const bool usable = decoded.size() == Key().size();
    if (usable) std::memcpy(previous_key->emplace().data(), decoded.data(), decoded.size());
    wipe(decoded);
    if (!usable) throw WalletError(error_code::kInvalidDatabase);
  }
  properties.wipe();

  in.read_line(line);
  if (line != "=") throw WalletError(error_code::kInvalidDatabase);

  for (Kind kind : {kTypes, kRecords})
    for (List which : {kCommitted, kPending}) {
      std::vector<std::string>& list = store.list(kind, which);
      // position counts lines within the current list, so upgrade_line can recognise committed
      // built-ins by their place.
      for (std::size_t position = 0; !in.ended(); ++position) {
        in.read_line(line);
        if (line == "=") break;
        upgrade_line(format_version, kind, which, position, line);
        list.push_back(std::move(line));
      }
    }
}

}  // namespace tovr::wallet
