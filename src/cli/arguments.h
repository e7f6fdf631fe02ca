#pragma once
// The command line of one command: options (flags, options with a value, repeatable options) and
// positional arguments, checked against what the command accepts.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovr::cli {

struct OptionSpec {
  /// With its leading "--", for example "--type".
  std::u16string_view name;
  /// Its value's name in the help ("TYPE"); empty for a flag.
  std::u16string_view value_name;
  /// May be given more than once (the values are kept in order).
  bool repeatable = false;
  /// One line for the help.
  std::u16string_view help;
};

class ParsedArguments {
 public:
  bool has(std::u16string_view option) const;
  /// The option's value, or nullopt when it was not given.
  std::optional<std::u16string> value(std::u16string_view option) const;
  /// Every value of a repeatable option, in the order given.
  const std::vector<std::u16string>& values(std::u16string_view option) const;
  const std::vector<std::u16string>& positionals() const { return positionals_; }

 private:
  friend ParsedArguments parse_arguments(std::span<const std::u16string> arguments,
                                         std::span<const OptionSpec> options,
                                         std::size_t max_positionals);
  std::map<std::u16string, std::vector<std::u16string>, std::less<>> options_;
  std::vector<std::u16string> positionals_;
};

/// Reads arguments against options: "--name VALUE" or "--name=VALUE" for an option with a value,
/// "--name" for a flag; "--" ends the options, so that later arguments starting with "-" are
/// positional. An unknown option, a missing value, a value given to a flag, an option given twice
/// that is not repeatable, or more than max_positionals positional arguments: UsageError.
ParsedArguments parse_arguments(std::span<const std::u16string> arguments,
                                std::span<const OptionSpec> options, std::size_t max_positionals);

}  // namespace tovr::cli
