#pragma once
// The tool's command table. Each command declares its options and runs on a CommandContext.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/context.h"

namespace tovr::cli {

struct Command {
  /// One or two words ("ls", "type add").
  std::u16string_view name;
  /// What follows the name in the synopsis ("RECORD [--reveal]").
  std::u16string_view synopsis;
  /// One line for the list of commands.
  std::u16string_view summary;
  std::span<const OptionSpec> options;
  /// How many positional arguments it takes at most, and at least.
  std::size_t max_positionals = 0;
  std::size_t min_positionals = 0;
  /// Runs the command; failures are exceptions (the exit code follows from them).
  void (*run)(CommandContext& context, const ParsedArguments& arguments) = nullptr;
};

/// Every command, in the order the help lists them.
std::span<const Command> command_table();

// The commands, one concern per source file.
void run_init(CommandContext& context, const ParsedArguments& arguments);
void run_passwd(CommandContext& context, const ParsedArguments& arguments);
void run_status(CommandContext& context, const ParsedArguments& arguments);
void run_ls(CommandContext& context, const ParsedArguments& arguments);
void run_ls_types(CommandContext& context, const ParsedArguments& arguments);
void run_ls_tags(CommandContext& context, const ParsedArguments& arguments);
void run_show(CommandContext& context, const ParsedArguments& arguments);
void run_add(CommandContext& context, const ParsedArguments& arguments);
void run_edit(CommandContext& context, const ParsedArguments& arguments);
void run_rm(CommandContext& context, const ParsedArguments& arguments);
void run_type_add(CommandContext& context, const ParsedArguments& arguments);
void run_type_edit(CommandContext& context, const ParsedArguments& arguments);
void run_type_rm(CommandContext& context, const ParsedArguments& arguments);
void run_import(CommandContext& context, const ParsedArguments& arguments);
void run_export(CommandContext& context, const ParsedArguments& arguments);
void run_generate(CommandContext& context, const ParsedArguments& arguments);
void run_config(CommandContext& context, const ParsedArguments& arguments);
void run_signup(CommandContext& context, const ParsedArguments& arguments);
void run_signin(CommandContext& context, const ParsedArguments& arguments);
void run_signoff(CommandContext& context, const ParsedArguments& arguments);
void run_sync(CommandContext& context, const ParsedArguments& arguments);

/// The settings config knows, one line each, for the help.
std::u16string config_keys_help();

}  // namespace tovr::cli
