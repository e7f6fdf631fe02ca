#pragma once
// What the sign-up form checks before an account is created: an e-mail address the service takes
// as an account name, a password long enough (both as the service checks them,
// protocol/account_rules.h), and the password typed the same twice. Shared by the Getting Started
// dialog and the command-line tool, with the messages the user sees.
#include <string_view>

namespace tovr::app {

enum class SignUpProblem {
  kNone,
  kInvalidEmail,     ///< "This is not a valid email address."
  kShortPassword,    ///< "Your account password must be 6 characters or more."
  kPasswordsDiffer,  ///< "Passwords do not match"
};

/// True when text is an e-mail address the service accepts as an account name
/// (protocol::canonical_username; upper and lower case alike).
bool email_address_accepted(std::u16string_view text);

/// The first problem of the entries, in the order the form checks them (address, length, equal
/// entries); kNone when an account may be created with them.
SignUpProblem check_sign_up_entries(std::u16string_view email, std::u16string_view password,
                                    std::u16string_view repeated);

/// The message for a problem; empty for kNone.
std::u16string_view sign_up_problem_text(SignUpProblem problem);

}  // namespace tovr::app
