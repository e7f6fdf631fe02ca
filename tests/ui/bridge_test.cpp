// The session bridge: what each session operation becomes as a window message, and on which
// terms (posted or sent, parameters, payloads). Needs no display.
#include <QCoreApplication>
#include <QTest>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/wallet_event.h"
#include "app/wallet_session.h"
#include "app/window_ids.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace tovr::app {
namespace {

// One delivered WalletEvent as the receiver saw it: the id, the wparam and the text copied from
// the event, plus whether it arrived during a synchronous send.
struct Seen {
  int id;
  long wparam;
  QString text;
  std::shared_ptr<void> payload_holder;
  bool sent;  // handled before the sender returned
};

// Stands in for a window. It records every WalletEvent posted or sent to it, and keeps copies of
// the two payload kinds the tests inspect.
class Receiver : public QObject {
 public:
  std::vector<Seen> seen;
  // The tests set this to true around synchronous dispatch calls. Events handled during those
  // calls are marked sent; posted events delivered later by sendPostedEvents see false.
  bool inside_sender = false;

 protected:
  void customEvent(QEvent* event) override {
    // Qt delivers other custom events here too, so any event that is not a WalletEvent is ignored.
    if (event->type() != WalletEvent::type()) return;
    auto* e = static_cast<WalletEvent*>(event);
    seen.push_back({e->id(), e->wparam(), e->text(), {}, inside_sender});
    // A payload is copied only when its type and the event id agree, so a ServerMessagePayload
    // under another id is not kept.
    if (auto* message = e->payload<ServerMessagePayload>();
        message && e->id() == message::kServerMessage)
      last_message = *message;
    if (auto* pair = e->payload<CredentialPair>(); pair && e->id() == message::kProxyAuth)
      last_pair = {pair->username, pair->password};
  }

 public:
  // The payloads are copied out here because Seen does not keep them once the event has been
  // handled.
  ServerMessagePayload last_message;
  std::pair<std::u16string, std::u16string> last_pair;
};

// Opens the protected operations to the test, as the worker queue would call them.
template <class Base>
class Exposed : public Base {
 public:
  using Base::ask_login;
  using Base::ask_proxy_auth;
  using Base::Base;
  using Base::can_auto_sync;
  using Base::show_server_message;
  using Base::wake_ui;
};

// Builds the parameters of an update_status notification under the keys status, mesg and ratio,
// which dispatch_event reads.
service::JsonObject status_event(int status, std::u16string_view text, int ratio) {
  service::JsonObject parameters;
  parameters.set_int(u"status", status);
  parameters.set_text(u"mesg", text);
  parameters.set_int(u"ratio", ratio);
  return parameters;
}

class BridgeTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;
  Settings settings_{DataFolder{from_system_utf8(dir_.path()), true}};

 private slots:
  // The Settings member outlives each slot, so it is reset before every test to keep the slots
  // independent.
  void init() { settings_.reset(); }

  // Thread 0 reports reach the window as kSyncStatus, thread 2 reports as kUpdateStatus, and
  // thread 1 reports are dropped. Status and ratio are packed into wparam and unpacked with
  // status_of and ratio_of. Because inside_sender is true during the calls, the sent flag shows
  // the event was handled before dispatch_event returned.
  void statusReportsAreSentToTheRightMessage() {
    Receiver window;
    Exposed<CWalletSession> session(settings_, &window);
    window.inside_sender = true;
    session.dispatch_event(u"update_status", status_event(1, u"Receiving", 512), 0);
    session.dispatch_event(u"update_status", status_event(1, u"Downloading", 100), 2);
    session.dispatch_event(u"update_status", status_event(0, u"", -1), 1);  // thread 1: never
    window.inside_sender = false;
    // Only two events arrived, because the thread 1 report produced nothing.
    QCOMPARE(window.seen.size(), size_t{2});
    QCOMPARE(window.seen[0].id, message::kSyncStatus);
    QVERIFY(window.seen[0].sent);
    QCOMPARE(status_of(window.seen[0].wparam), 1);
    QCOMPARE(ratio_of(window.seen[0].wparam), 512);
    QCOMPARE(window.seen[0].text, QStringLiteral("Receiving"));
    QCOMPARE(window.seen[1].id, message::kUpdateStatus);
    QCOMPARE(ratio_of(window.seen[1].wparam), 100);

    // A negative ratio survives the packing: wparam still unpacks to status 3 and ratio -1.
    session.dispatch_event(u"update_status", status_event(3, u"", -1), 0);
    QCOMPARE(ratio_of(window.seen.back().wparam), -1);
    QCOMPARE(status_of(window.seen.back().wparam), 3);
  }

  void questionsArePostedWithWhatTheyNeed() {
    Receiver window;
    Exposed<CWalletSession> session(settings_, &window);
    // With an empty username the session asks kAskLogin. With a known username and true it asks
    // kAskLoginKnown with wparam 1 and remembers the name as pending_username.
    session.ask_login(u"", u"", false);
    session.ask_login(u"ann@example.com", u"pw", true);
    // The first action string is split into a command, "Visit", and the URL after '@', as the
    // asserts on last_message show.
    session.show_server_message(u"Maintenance", u"Notice", u"Back soon",
                                {u"Read more$Visit@https://example.com/news", u"OK"});
    session.ask_proxy_auth(u"proxyuser", u"");
    QVERIFY(window.seen.empty());  // posted, not sent
    // Delivers the four posted events in the order they were posted.
    QCoreApplication::sendPostedEvents(&window);
    QCOMPARE(window.seen.size(), size_t{4});
    QCOMPARE(window.seen[0].id, message::kAskLogin);
    QCOMPARE(window.seen[1].id, message::kAskLoginKnown);
    QCOMPARE(window.seen[1].wparam, 1L);
    QVERIFY(session.pending_username() == u"ann@example.com");
    QCOMPARE(window.seen[2].id, message::kServerMessage);
    QCOMPARE(window.last_message.actions.size(), size_t{2});
    QVERIFY(window.last_message.actions[0].command == u"Visit");
    QVERIFY(window.last_message.actions[0].url == u"https://example.com/news");
    QVERIFY(window.last_message.title == u"Notice");
    QCOMPARE(window.seen[3].id, message::kProxyAuth);
    QVERIFY(window.last_pair.first == u"proxyuser");
  }

  void databaseChangesAndWakeUpsArePosted() {
    Receiver window;
    Exposed<CWalletSession> session(settings_, &window);
    // The change flags travel as the wparam of kDatabaseChanged.
    session.on_db_changed(wallet::kEverythingChanged, nullptr);
    // A worker wakes the window from its own thread.
    std::thread worker([&] { session.wake_ui(); });
    // The worker is joined before delivery, so its post from the other thread is already queued
    // when sendPostedEvents runs.
    worker.join();
    QCoreApplication::sendPostedEvents(&window);
    QCOMPARE(window.seen.size(), size_t{2});
    QCOMPARE(window.seen[0].id, message::kDatabaseChanged);
    QCOMPARE(window.seen[0].wparam, static_cast<long>(wallet::kEverythingChanged));
    QCOMPARE(window.seen[1].id, message::kWakeUi);
  }

  // A CSimpleSession drops the login question and the server message and still posts the proxy
  // question. The status report is sent, not posted.
  void aDialogsSessionLeavesLogInQuestionsOpen() {
    Receiver dialog;
    Exposed<CSimpleSession> session(settings_, &dialog);
    session.ask_login(u"ann@example.com", u"", false);
    session.show_server_message(u"", u"", u"", {});
    session.ask_proxy_auth(u"user", u"");
    session.dispatch_event(u"update_status", status_event(0, u"", -1), 0);
    QCoreApplication::sendPostedEvents(&dialog);
    // The status event comes first even though it was dispatched last. It is sent during
    // dispatch_event, while kProxyAuth waits in the queue until sendPostedEvents.
    QCOMPARE(dialog.seen.size(), size_t{2});
    QCOMPARE(dialog.seen[0].id, message::kSyncStatus);
    QCOMPARE(dialog.seen[1].id, message::kProxyAuth);
  }

  // can_auto_sync reads the settings at call time, so changes made after construction count. A
  // Failed indicator makes it false, and so does auto_sync off.
  void automaticSyncFollowsTheSettings() {
    Receiver window;
    Exposed<CWalletSession> session(settings_, &window);
    session.set_sync_hint(true);
    settings_.auto_sync = true;
    QVERIFY(session.can_auto_sync());
    settings_.sync_indicator = SyncIndicator::Failed;
    QVERIFY(!session.can_auto_sync());
    settings_.sync_indicator = SyncIndicator::Idle;
    settings_.auto_sync = false;
    QVERIFY(!session.can_auto_sync());
  }
};

}  // namespace
}  // namespace tovr::app

// A QCoreApplication without widgets is enough, since events are only posted and sent between
// QObjects.
QTEST_GUILESS_MAIN(tovr::app::BridgeTest)
#include "bridge_test.moc"
