/*
 * Parses one command's arguments in a single pass against its option specs and answers lookups on
 * the result. Each option maps to the list of values it was given, in order. A flag is present
 * with an empty list. Positional arguments keep their order.
 */
#include "cli/arguments.h"

#include "cli/cli_errors.h"

namespace tovr::cli {

bool ParsedArguments::has(std::u16string_view option) const {
  return options_.find(option) != options_.end();
}

std::optional<std::u16string> ParsedArguments::value(std::u16string_view option) const {
  auto found = options_.find(option);
  // A flag's list is empty, so value gives nullopt for it; when there are several values the last
  // one is returned.
  if (found == options_.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

const std::vector<std::u16string>& ParsedArguments::values(std::u16string_view option) const {
  // A static empty list lets an absent option still be returned by reference.
  static const std::vector<std::u16string> kNone;
  auto found = options_.find(option);
  return found == options_.end() ? kNone : found->second;
}

ParsedArguments parse_arguments(std::span<const std::u16string> arguments,
                                std::span<const OptionSpec> options, std::size_t max_positionals) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    // A lone "-" and everything after "--" are positional; the count is checked before the push,
    // so with a maximum of 1 the second positional throws.
    if (options_ended || !argument.starts_with(u"-") || argument == u"-") {
      if (parsed.positionals_.size() == max_positionals)
        throw UsageError(u"Unexpected argument: " + argument);
      parsed.positionals_.push_back(argument);
      continue;
    }
    if (argument == u"--") {
      options_ended = true;
      continue;
    }
    const std::size_t equals = argument.find(u'=');
    const std::u16string_view name = std::u16string_view(argument).substr(0, equals);
    const OptionSpec* known = nullptr;
    // The whole text before "=" must equal a spec's name: "--type=x" looks up "--type". If two
    // specs share a name, the last one wins.
    for (const OptionSpec& option : options)
      if (option.name == name) known = &option;
    if (!known) throw UsageError(u"Unknown option: " + std::u16string(name));

    // try_emplace reports whether the name is new, which is how a second use of a non-repeatable
    // option is caught.
    auto [entry, first_time] = parsed.options_.try_emplace(std::u16string(name));
    std::vector<std::u16string>& values = entry->second;
    if (!first_time && !known->repeatable)
      throw UsageError(u"The option " + std::u16string(name) + u" is given more than once");
    if (known->value_name.empty()) {
      if (equals != std::u16string::npos)
        throw UsageError(u"The option " + std::u16string(name) + u" takes no value");
      continue;
    }
    if (equals != std::u16string::npos) {
      values.push_back(argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as the value even if it starts with "-": "--name --star" sets
      // the name to "--star".
      values.push_back(arguments[++i]);
    } else {
      throw UsageError(u"The option " + std::u16string(name) + u" needs a value (" +
                       std::u16string(known->value_name) + u")");
    }
  }
  return parsed;
}

}  // namespace tovr::cli
