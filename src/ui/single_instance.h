#pragma once
// One running application per user and data folder: the first listens on a local socket in the
// owner-only runtime folder; a later start hands its wish to it ("open": show the window; "exit":
// end) and ends. GUI thread.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace tovr::ui {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  /// The socket for data_folder: in $XDG_RUNTIME_DIR, or in a folder of its own under the
  /// temporary folder (created owner-only) when that is not set.
  static QString socket_path(const QString& data_folder);
  /// Sends command ("open" or "exit") to a running instance at path; true when one answered.
  static bool hand_over(const QString& path, const QString& command);

  explicit SingleInstance(QObject* parent = nullptr);
  /// Listens at path (owner-only); a file left by an instance that died is replaced. False when
  /// listening failed (the application still runs, alone in practice).
  bool listen(const QString& path);

 signals:
  /// A later start asked for command.
  void command_received(const QString& command);

 private:
  QLocalServer server_;
};

}  // namespace tovr::ui
