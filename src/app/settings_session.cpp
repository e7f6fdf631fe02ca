/*
 * Connects the settings to the wallet session. The service configuration is copied from five
 * settings values, and the account state is read from and written to "Session", converted between
 * UTF-8 and UTF-16.
 */
#include "app/settings_session.h"

#include <optional>

#include "core/clock.h"
#include "core/text.h"
#include "session/auth_state.h"
#include "session/session_end.h"

namespace tovr::app {

service::ServiceConfig service_config_from(const Settings& settings) {
  service::ServiceConfig config;
  config.service_url = settings.service_url;
  config.ca_file = settings.ca_file;
  config.client_secret = settings.client_secret;
  config.application_key = settings.application_key;
  config.update_public_key = settings.update_public_key;
  return config;
}

void apply_saved_clock_correction(const Settings& settings) {
  const std::optional<wallet::AuthState> state =
      wallet::AuthState::parse(to_utf8(settings.session));
  // A state that parses but is empty leaves the process-wide clock correction as it is.
  if (state && !state->empty()) clock::set_correction(state->clock_correction());
}

void end_stored_service_session(const Settings& settings) noexcept {
  const std::optional<wallet::AuthState> state =
      wallet::AuthState::parse(to_utf8(settings.session));
  // Unlike the clock correction, an empty state is still passed on; only text that fails to parse
  // is skipped.
  if (state) wallet::end_service_session(service_config_from(settings), *state);
}

SettingsSession::SettingsSession(Settings& settings)
    : Session(service_config_from(settings)), settings_(settings) {}

void SettingsSession::save_auth_state(const std::string& text) {
  // The whole settings object is saved here, not only this value.
  settings_.session = from_utf8(text);
  settings_.save();
}

void SettingsSession::load_auth_state(std::string& text) { text = to_utf8(settings_.session); }

}  // namespace tovr::app
