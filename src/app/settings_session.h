#pragma once
// The session as the application and the tool run it: configured from the settings ("ServiceUrl",
// "CaFile", "ClientSecret", "ApplicationKey", "UpdatePublicKey") and keeping the account state in
// the settings' "Session" value, whose file is owner-only. The window's and the tool's sessions
// derive from it and add how they talk to the user.
#include <string>

#include "app/settings.h"
#include "service/service_config.h"
#include "session/session.h"

namespace tovr::app {

/// The service configuration the settings describe; the client id is the wallet's own.
service::ServiceConfig service_config_from(const Settings& settings);

/// Sets the process-wide clock correction (core/clock.h) to the one the account state in
/// settings keeps, as a session's start does: a process that changes records without starting a
/// session stamps them on the service's time too. No or an unreadable state changes nothing.
void apply_saved_clock_correction(const Settings& settings);

/// Asks the service to end the session the account state in settings keeps, in the background
/// and best effort (wallet::end_service_session: never waited for, a failure ignored), for a
/// wallet that leaves its account without a session open. No or an unreadable state: nothing.
void end_stored_service_session(const Settings& settings) noexcept;

class SettingsSession : public wallet::Session {
 public:
  /// settings must outlive the session; it is used on the session's (user-interface) thread only.
  explicit SettingsSession(Settings& settings);

  Settings& settings() { return settings_; }

 protected:
  /// Stores the text as "Session" and saves the settings (FileError passes on). The text holds
  /// the account's session and keys: it is never shown or logged.
  void save_auth_state(const std::string& text) override;
  /// The stored "Session" value.
  void load_auth_state(std::string& text) override;

 private:
  Settings& settings_;
};

}  // namespace tovr::app
