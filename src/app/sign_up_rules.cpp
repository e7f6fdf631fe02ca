#include "app/sign_up_rules.h"

namespace tovr::app {

namespace {

// Passwords of this many characters or fewer are refused.
constexpr std::size_t kMaxRefusedLength = 5;

bool digit_or_lower(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'); }
bool in_local_part(char16_t c) { return digit_or_lower(c) || c == u'_' || c == u'.' || c == u'-'; }
bool in_domain(char16_t c) { return digit_or_lower(c) || c == u'-' || c == u'.'; }

}  // namespace

bool email_address_accepted(std::u16string_view text) {
  // Both sides need one character at least, so an "@" with an accepted neighbour on each side is
  // exactly a match of the pattern.
  for (std::size_t at = 1; at + 1 < text.size(); ++at)
    if (text[at] == u'@' && in_local_part(text[at - 1]) && in_domain(text[at + 1])) return true;
  return false;
}

SignUpProblem check_sign_up_entries(std::u16string_view email, std::u16string_view password,
                                    std::u16string_view repeated) {
  if (!email_address_accepted(email)) return SignUpProblem::kInvalidEmail;
  if (password.size() <= kMaxRefusedLength) return SignUpProblem::kShortPassword;
  if (password != repeated) return SignUpProblem::kPasswordsDiffer;
  return SignUpProblem::kNone;
}

std::u16string_view sign_up_problem_text(SignUpProblem problem) {
  switch (problem) {
    case SignUpProblem::kInvalidEmail:
      return u"This is not a valid email address.";
    case SignUpProblem::kShortPassword:
      return u"Your account password must be 6 characters or more.";
    case SignUpProblem::kPasswordsDiffer:
      return u"Passwords do not match";
    case SignUpProblem::kNone:
      break;
  }
  return {};
}

}  // namespace tovr::app
