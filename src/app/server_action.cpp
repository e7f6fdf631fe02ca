/*
 * Maps the chosen action to an outcome: only a command equal to "ok" after lowering continues, and
 * the URL is passed on unchanged.
 */
#include "app/server_action.h"

#include "core/text.h"

namespace tovr::app {

ServerActionOutcome server_action_outcome(
    const std::optional<service::CWalletServerAction>& chosen) {
  ServerActionOutcome outcome;
  if (!chosen) return outcome;
  outcome.continue_login = ascii_lower(chosen->command) == u"ok";
  outcome.url = chosen->url;
  return outcome;
}

}  // namespace tovr::app
