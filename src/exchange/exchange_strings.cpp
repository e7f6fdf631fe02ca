/*
 * Looks up the exchange texts by string id in one fixed table and fills their markers with
 * arguments in order.
 */
#include "exchange/exchange_strings.h"

#include <array>
#include <utility>

namespace tovr::exchange {

namespace {

constexpr std::array<std::pair<std::uint32_t, std::u16string_view>, 10> kTable{{
    {kExportFailed, u"Can not export data."},
    {kExportSucceeded, u"Export succeeded."},
    {kBigEndianRefused, u"Big Endian Unicode file is not supported."},
    {kLineAndColumn, u"Line:%u, Column:%u"},
    {kLineOnly, u"Line:%u"},
    {kBlankField, u"Blank is not allowed for '%s' field."},
    {kRecordsImported, u"%u record(s) imported successfully."},
    {kErrorAfterImporting, u"Error occurred after importing %u record(s)."},
    {kNoRecordFound, u"No record found in the file."},
    {kCannotReadFile, u"Cannot read file: %s"},
}};

}  // namespace

std::u16string_view exchange_string(std::uint32_t id) {
  // A linear search over the ten table entries; an id that is absent yields an empty view.
  for (const auto& [key, text] : kTable)
    if (key == id) return text;
  return {};
}

std::u16string format_exchange_string(std::uint32_t id,
                                      std::initializer_list<std::u16string_view> arguments) {
  // An unknown id gives an empty pattern and therefore an empty result, whatever the arguments.
  std::u16string_view pattern = exchange_string(id);
  std::u16string out;
  auto next = arguments.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "%" not followed by u or s, or one ending the pattern, is copied literally.
    bool marker = pattern[i] == u'%' && i + 1 < pattern.size() &&
                  (pattern[i + 1] == u'u' || pattern[i + 1] == u's');
    if (marker && next != arguments.end()) {
      // Arguments are used in order whatever the marker letter, and any arguments beyond the last
      // marker are ignored.
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace tovr::exchange
