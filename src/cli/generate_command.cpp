// generate: a password from the password generator, with its strength word.
#include <string>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/text.h"
#include "wallet/password_generator.h"

namespace tovr::cli {

namespace {

// Used when --length is not given.
constexpr int kDefaultLength = 8;
// Upper bound of --length. Its four digits also set parse_length's size cap.
constexpr int kLongest = 1024;

// Accepts 1 to 4 ASCII digits that give 1 to 1024. The size cap keeps value inside int before the
// range check. A non-digit still goes into value but marks the text invalid, so "12a" is refused.
// "0" passes the digit check and then fails the lower bound.
int parse_length(std::u16string_view text) {
  int value = 0;
  bool valid = !text.empty() && text.size() <= 4;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') valid = false;
    value = value * 10 + (c - u'0');
  }
  if (!valid || value < 1 || value > kLongest)
    throw UsageError(u"--length takes a number from 1 to 1024, not \"" + std::u16string(text) +
                     u"\"");
  return value;
}

}  // namespace

void run_generate(CommandContext& context, const ParsedArguments& arguments) {
  const int length =
      arguments.value(u"--length") ? parse_length(*arguments.value(u"--length")) : kDefaultLength;
  // Capitals, numbers and special characters are on unless switched off. A space is off unless
  // --space.
  const bool capitals = !arguments.has(u"--no-capitals");
  const bool numbers = !arguments.has(u"--no-numbers");
  const bool special = !arguments.has(u"--no-special");
  const bool space = arguments.has(u"--space");

  const wallet::PasswordGenerator generator;
  std::u16string password = generator.generate(length, capitals, numbers, special, space);
  // The score depends only on length and the numbers and special switches; capitals and space do
  // not change it.
  const std::int64_t score = wallet::PasswordGenerator::strength_score(length, numbers, special);
  const std::u16string_view strength =
      wallet::PasswordGenerator::strength_word(wallet::PasswordGenerator::strength(score));

  // The JSON bytes contain the password too, so they are wiped after printing, like the password
  // itself.
  if (arguments.has(u"--json")) {
    JsonWriter json;
    json.begin_object();
    json.field(u"password", password);
    json.field(u"length", length);
    json.field(u"score", score);
    json.field(u"strength", strength);
    json.end_object();
    std::string bytes = json.finish();
    context.terminal().print_bytes(bytes);
    wipe(bytes);
  } else {
    // Standard output gets the password alone, followed by a line end.
    context.terminal().print(password + u"\n");
    // Beside the password, as the password assistant shows it; on standard error, so that
    // capturing standard output gives the password alone.
    context.terminal().print_error(to_decimal_signed(length) + u"    " + std::u16string(strength) +
                                   u"\n");
  }
  // Overwrites the generated password once it has been printed.
  wipe(password);
}

}  // namespace tovr::cli
