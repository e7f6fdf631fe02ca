#pragma once
// The clipboard as the whole application uses it (app/clipboard_guard.h has the rules): copied
// secrets carry the "x-kde-passwordManagerHint" type with the value "secret", so that clipboard
// managers skip them; the wallet's copy is cleared after "ClipboardClearDelay" seconds, on lock and
// on exit, and only while the clipboard still holds it. GUI thread.
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "app/clipboard_guard.h"
#include "app/settings.h"

class QClipboard;

namespace tovr::ui {

/// The MIME type and value that mark a secret for clipboard managers.
inline constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
inline constexpr char kSecretHintValue[] = "secret";

class ClipboardService : public QObject, private app::ClipboardBackend {
  Q_OBJECT

 public:
  /// settings (the delay) and clipboard must outlive the service; null clipboard: the
  /// application's.
  explicit ClipboardService(app::Settings& settings, QClipboard* clipboard = nullptr,
                            QObject* parent = nullptr);
  /// Leaves the clipboard as it is: the application clears it explicitly at exit.
  ~ClipboardService() override;

  /// Copies text; label names what was copied (shown with the countdown); secret marks it for
  /// clipboard managers.
  void copy(const QString& text, const QString& label, bool secret = true);
  /// On lock and exit: empties the clipboard when it holds the wallet's copy. True when emptied.
  bool clear_if_ours();
  /// The countdown to the clearing, for the status bar; nullopt when none runs.
  std::optional<app::ClipboardGuard::Countdown> countdown() const { return guard_.countdown(); }
  /// What the once-a-second timer does (tests call it with a fake clock).
  void tick();

 signals:
  /// The countdown started, moved on, or ended.
  void countdown_changed();

 private:
  void put(std::u16string_view text, bool secret) override;
  std::u16string current() override;
  void clear() override;

  app::Settings& settings_;
  QClipboard* clipboard_;
  app::ClipboardGuard guard_;
  QTimer timer_;
};

}  // namespace tovr::ui
