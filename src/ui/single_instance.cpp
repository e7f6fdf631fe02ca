/*
 * Lets a later start of the application reach the running one through a local socket, whose path
 * is built from the runtime folder and the data folder. hand_over connects, writes one command
 * line and waits briefly for an answer. The server answers "ok" to every complete line but emits
 * command_received only for "open" and "exit". listen retries once after removing a socket file
 * left behind at the path.
 */
#include "ui/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include "app/command_line.h"
#include "app/wallet_event.h"

namespace tovr::ui {

namespace {

// Allows 500 ms to connect, then up to 2 s each for the write and for the answer.
constexpr int kConnectMs = 500;
constexpr int kAnswerMs = 2000;

QString runtime_folder() {
  // XDG_RUNTIME_DIR is used only when it is set and absolute; otherwise a per-user folder named
  // with the uid is made under the temporary folder and restricted to the owner.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime)))
    return QString::fromLocal8Bit(runtime);
  const QString own = QDir::tempPath() + QStringLiteral("/tovrin-wallet-%1").arg(::getuid());
  QDir().mkpath(own);
  QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return own;
}

}  // namespace

QString SingleInstance::socket_path(const QString& data_folder) {
  return app::to_qstring(
      app::instance_socket_path(app::to_u16(runtime_folder()), app::to_u16(data_folder)));
}

bool SingleInstance::hand_over(const QString& path, const QString& command) {
  QLocalSocket socket;
  socket.connectToServer(path);
  // No connection within the time means no running instance, and the caller carries on alone.
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write((command + QLatin1Char('\n')).toUtf8());
  socket.waitForBytesWritten(kAnswerMs);
  // The answer only tells that the command arrived; an instance that ends at once may close first.
  socket.waitForReadyRead(kAnswerMs);
  // True once connected and written, whether or not an answer came.
  return true;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  // UserAccessOption limits connections to the same user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      // Each socket deletes itself when its peer disconnects.
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QString command = QString::fromUtf8(socket->readLine()).trimmed();
          // The acknowledgment is sent for every line, including unknown commands.
          socket->write("ok\n");
          socket->flush();
          if (command == QLatin1String("open") || command == QLatin1String("exit"))
            emit command_received(command);
        }
        // A peer that sends more than a command line without ending it is not one of ours.
        if (socket->bytesAvailable() > 64) socket->abort();
      });
    }
  });
}

bool SingleInstance::listen(const QString& path) {
  if (server_.listen(path)) return true;
  // The first listen fails when a socket file is left at the path; removing it lets the second
  // attempt succeed.
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

}  // namespace tovr::ui
