#pragma once
// The texts the CSV export and import show people, kept with their string ids in one table.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovr::exchange {

/// String ids of the exchange texts.
enum ExchangeString : std::uint32_t {
  kExportFailed = 658,         // "Can not export data."
  kExportSucceeded = 660,      // "Export succeeded."
  kBigEndianRefused = 679,     // "Big Endian Unicode file is not supported."
  kLineAndColumn = 680,        // "Line:%u, Column:%u"
  kLineOnly = 681,             // "Line:%u"
  kBlankField = 682,           // "Blank is not allowed for '%s' field."
  kRecordsImported = 683,      // "%u record(s) imported successfully."
  kErrorAfterImporting = 684,  // "Error occurred after importing %u record(s)."
  kNoRecordFound = 685,        // "No record found in the file."
  kCannotReadFile = 686,       // "Cannot read file: %s"
};

/// The text of a string id; empty for an id outside the table.
std::u16string_view exchange_string(std::uint32_t id);

/// The text of id with its "%u" and "%s" markers replaced, in order, by the arguments (numbers
/// already in decimal). An argument is put in as it is: a "%" inside it is not a marker. Markers
/// without an argument stay as they are.
std::u16string format_exchange_string(std::uint32_t id,
                                      std::initializer_list<std::u16string_view> arguments);

/// Put between the summary of an import and the error that stopped it.
inline constexpr std::u16string_view kReportSeparator = u"\r\n--------\r\n";

}  // namespace tovr::exchange
