/*
 * The address and length rules come from the protocol's account rules; only the equality test is
 * added here. Checking stops at the first failure, and each problem has one fixed message.
 */
#include "app/sign_up_rules.h"

#include "protocol/account_rules.h"

namespace tovr::app {

bool email_address_accepted(std::u16string_view text) {
  return protocol::canonical_username(text).has_value();
}

SignUpProblem check_sign_up_entries(std::u16string_view email, std::u16string_view password,
                                    std::u16string_view repeated) {
  if (!email_address_accepted(email)) return SignUpProblem::kInvalidEmail;
  if (!protocol::password_long_enough(password)) return SignUpProblem::kShortPassword;
  // The strings are compared code unit by code unit, so any difference in the UTF-16 text counts
  // as a mismatch.
  if (password != repeated) return SignUpProblem::kPasswordsDiffer;
  return SignUpProblem::kNone;
}

std::u16string_view sign_up_problem_text(SignUpProblem problem) {
  switch (problem) {
    case SignUpProblem::kInvalidEmail:
      return protocol::kInvalidEmailText;
    case SignUpProblem::kShortPassword:
      return protocol::kShortPasswordText;
    case SignUpProblem::kPasswordsDiffer:
      return u"Passwords do not match";
    case SignUpProblem::kNone:
      break;
  }
  return {};
}

}  // namespace tovr::app
