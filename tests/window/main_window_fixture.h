#pragma once
// The main window on a new wallet (the built-in types and sample records) in a temporary data
// folder, unlocked, its session the window's own (so database changes come back as messages),
// driven offscreen. settle() delivers what the window posted to itself.
#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "app/document.h"
#include "app/settings.h"
#include "app/wallet_session.h"
#include "core/text.h"
#include "support/temp_dir.h"
#include "ui/clipboard_service.h"
#include "ui/main_frame.h"
#include "ui/wallet_windows.h"

namespace tovr::test {

class MainWindow {
 public:
  /// A window on the folder of an earlier MainWindow (layout round trips) when folder is given.
  explicit MainWindow(const TempDir* folder = nullptr)
      : own_dir_(folder ? nullptr : std::make_unique<TempDir>()),
        folder_{from_system_utf8((folder ? *folder : *own_dir_).path()), true},
        settings_(folder_) {
    settings_.reset();
    settings_.load();
    ui::WalletWindows::instance().set_settings(&settings_);
    doc_ = std::make_unique<app::CTovrinWalletDoc>(settings_, [this](app::Settings& s) {
      return std::make_unique<app::CWalletSession>(s, frame_.get());
    });
    clipboard_ = std::make_unique<ui::ClipboardService>(settings_);
    frame_ = std::make_unique<ui::CMainFrame>(settings_, *doc_, *clipboard_);
    frame_->resize(1000, 700);
    frame_->show();
    if (doc_->wallet_file_exists())
      doc_->unlock(u"correct horse");
    else
      doc_->create_wallet(u"correct horse");
    frame_->restore();
    settle();
  }
  ~MainWindow() {
    // The session talks to the window: it goes first.
    doc_->close_wallet(false);
    frame_.reset();
    ui::WalletWindows::instance().set_settings(nullptr);
  }

  /// Delivers the window's posted messages and commands (a few rounds: handlers post more).
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  ui::CMainFrame& frame() { return *frame_; }
  app::CTovrinWalletDoc& doc() { return *doc_; }
  app::Settings& settings() { return settings_; }
  const TempDir& dir() const { return *own_dir_; }

 private:
  std::unique_ptr<TempDir> own_dir_;
  app::DataFolder folder_;
  app::Settings settings_;
  std::unique_ptr<app::CTovrinWalletDoc> doc_;
  std::unique_ptr<ui::ClipboardService> clipboard_;
  std::unique_ptr<ui::CMainFrame> frame_;
};

}  // namespace tovr::test
