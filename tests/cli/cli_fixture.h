#pragma once
// Runs the built tovrin-cli as a user runs it: in a temporary data folder, with its secrets on
// standard input, reading its JSON output.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::cli::test_support {

using ProcessResult = test::CommandResult;

inline constexpr int kUsage = 2, kWrongPassword = 3, kNotFound = 4, kLocked = 5;
inline const std::string kPassword = "correct horse battery";

inline QJsonObject parse_json(const std::string& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  EXPECT_TRUE(document.isObject()) << text;
  return document.object();
}

// The tool is built beside this test.
inline std::string tool_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tovrin-cli").string();
}

inline std::string text_of(const QJsonValue& value) { return value.toString().toStdString(); }

inline std::vector<std::string> names_of(const QJsonArray& records) {
  std::vector<std::string> names;
  for (const QJsonValue& record : records) names.push_back(text_of(record[QStringLiteral("name")]));
  return names;
}

class CliTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.file(folder_name_); }
  // Later commands work on another data folder of the test.
  void use_folder(const std::string& name) { folder_name_ = name; }
  std::u16string folder16() const { return from_system_utf8(folder()); }

  // Runs the tool on the test's data folder with input as its standard input.
  ProcessResult cli(const std::vector<std::string>& arguments, const std::string& input = {}) {
    return cli_in(folder_name_, arguments, input);
  }
  // The same on the data folder folder_name (safe to run from several threads at once).
  ProcessResult cli_in(const std::string& folder_name, const std::vector<std::string>& arguments,
                       const std::string& input = {}) const {
    std::vector<std::string> all = {"--data-dir", dir_.file(folder_name), "--password-stdin"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return test::run_program(tool_path(), all, input);
  }
  // The same with the master password as the first line of input.
  ProcessResult unlocked(const std::vector<std::string>& arguments, const std::string& more = {}) {
    return cli(arguments, kPassword + "\n" + more);
  }
  // Runs a command that must succeed and answers its standard output.
  std::string ok(const std::vector<std::string>& arguments, const std::string& more = {}) {
    const ProcessResult result = unlocked(arguments, more);
    EXPECT_EQ(result.exit_code, 0) << arguments.front() << ": " << result.err;
    return result.out;
  }
  void init() {
    const ProcessResult result = cli({"init"}, kPassword + "\n" + kPassword + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  QJsonObject show_json(const std::string& record, bool reveal = false) {
    std::vector<std::string> arguments = {"show", record, "--json"};
    if (reveal) arguments.push_back("--reveal");
    return parse_json(ok(arguments));
  }
  // The JSON of a record's fields, by field name.
  std::map<std::string, QJsonObject> fields_of(const QJsonObject& record) {
    std::map<std::string, QJsonObject> fields;
    for (const QJsonValue& field : record[QStringLiteral("fields")].toArray())
      fields[text_of(field[QStringLiteral("name")])] = field.toObject();
    return fields;
  }

  // The content of every record whose id is at least first_id, as the wallet shows it revealed,
  // without what a copy numbers or stamps anew (ids and change times).
  std::multiset<std::string> records_from(std::int64_t first_id) {
    std::multiset<std::string> records;
    const QJsonObject listed = parse_json(ok({"ls", "--json"}));
    for (const QJsonValue& entry : listed[QStringLiteral("records")].toArray()) {
      const std::int64_t id = entry[QStringLiteral("id")].toInteger();
      if (id < first_id) continue;
      QJsonObject record = show_json("#" + std::to_string(id), true);
      for (const char* renumbered : {"id", "type_id", "modified"})
        record.remove(QString::fromLatin1(renumbered));
      records.insert(QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString());
    }
    return records;
  }

  test::TempDir dir_;
  std::string folder_name_ = "wallet";
};

}  // namespace tovr::cli::test_support
