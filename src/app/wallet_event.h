#pragma once
// The window messages and commands of the application as one Qt event: the number (see
// app/window_ids.h), a word parameter, a text and an owned payload. Posting is
// QCoreApplication::postEvent (any thread; the receiver must outlive the post), sending is
// sendEvent (the receiver's thread only).
#include <QEvent>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "service/server_message.h"

namespace tovr::app {

class WalletEvent : public QEvent {
 public:
  enum class Kind { kMessage, kCommand };

  /// The event type, registered with Qt once.
  static QEvent::Type type();

  WalletEvent(Kind kind, int id, long wparam = 0, QString text = {},
              std::shared_ptr<void> payload = {})
      : QEvent(type()),
        kind_(kind),
        id_(id),
        wparam_(wparam),
        text_(std::move(text)),
        payload_(std::move(payload)) {}

  Kind kind() const { return kind_; }
  int id() const { return id_; }
  bool is_message(int id) const { return kind_ == Kind::kMessage && id_ == id; }
  bool is_command(int id) const { return kind_ == Kind::kCommand && id_ == id; }
  long wparam() const { return wparam_; }
  const QString& text() const { return text_; }
  /// The payload as the type its message carries (see the message's sender), or null.
  template <class T>
  T* payload() const {
    return static_cast<T*>(payload_.get());
  }

 private:
  Kind kind_;
  int id_;
  long wparam_;
  QString text_;
  std::shared_ptr<void> payload_;
};

/// Posts a message to receiver (any thread).
void post_message(QObject* receiver, int id, long wparam = 0, QString text = {},
                  std::shared_ptr<void> payload = {});
/// Sends a message to receiver and returns when it was handled (receiver's thread).
void send_message(QObject* receiver, int id, long wparam = 0, QString text = {});
/// Posts a command to receiver (any thread).
void post_command(QObject* receiver, int id);
/// Sends a command to receiver (receiver's thread).
void send_command(QObject* receiver, int id);

/// Payload of kServerMessage: the message's texts and its parsed actions.
struct ServerMessagePayload {
  std::u16string reason;
  std::u16string title;
  std::u16string message;
  std::vector<service::CWalletServerAction> actions;
};

/// Payload of kProxyAuth: the user name and password the question offers.
struct CredentialPair {
  std::u16string username;
  std::u16string password;
  ~CredentialPair();
};

QString to_qstring(std::u16string_view text);
std::u16string to_u16(const QString& text);

}  // namespace tovr::app
