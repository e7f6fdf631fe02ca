#pragma once
// A document with a new wallet open in a temporary data folder (the built-in types and sample
// records), its session talking to nobody. Shared by the main window's suites.
#include <memory>

#include "app/document.h"
#include "app/settings.h"
#include "app/settings_session.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace tovr::test {

class OpenWallet {
 public:
  OpenWallet()
      : folder_{from_system_utf8(dir_.path()), true},
        settings_(folder_),
        doc_(settings_, [](app::Settings& settings) {
          return std::make_unique<app::SettingsSession>(settings);
        }) {
    settings_.reset();
    doc_.create_wallet(u"correct horse");
  }

  app::Settings& settings() { return settings_; }
  app::CTovrinWalletDoc& doc() { return doc_; }
  wallet::WalletDB& db() { return *doc_.database(); }

 private:
  TempDir dir_;
  app::DataFolder folder_;
  app::Settings settings_;
  app::CTovrinWalletDoc doc_;
};

}  // namespace tovr::test
