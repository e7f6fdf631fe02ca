// Drives tovrin-wallet for tools/gui-timing.sh: the application starts as it always does; once
// the lock screen has been up for a moment, the password from TOVR_TIMING_PASSWORD is entered and
// Unlock pressed, and the program ends soon after the unlocked window was drawn. The moments are
// the application's own milestone traces (TOVRIN_TRACE=1) plus "unlock-start" from here.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/lock_screen_view.h"
#include "ui/main_frame.h"
#include "ui/milestone.h"
#include "ui/tovrin_wallet_app.h"

namespace {

constexpr int kSettleMs = 300;  // the lock screen stays up this long before the unlock
constexpr int kLingerMs = 200;  // and the unlocked window this long before the exit

template <class T>
T* named(QWidget* root, const QString& name) {
  for (T* child : root->findChildren<T*>())
    if (child->accessibleName() == name) return child;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const QString password = qEnvironmentVariable("TOVR_TIMING_PASSWORD");
  return tovr::ui::run_application(argc, argv, [password](tovr::ui::CMainFrame& frame) {
    QObject::connect(&frame, &tovr::ui::CMainFrame::wallet_restored, &frame, [&frame] {
      QTimer::singleShot(kLingerMs, &frame,
                         [&frame] { tovr::app::post_command(&frame, tovr::app::command::kExit); });
    });
    QTimer::singleShot(kSettleMs, &frame, [&frame, password] {
      tovr::ui::CLockScreenView* lock = frame.lock_screen();
      named<QLineEdit>(lock, QStringLiteral("Master password"))->setText(password);
      tovr::ui::trace_milestone("unlock-start");
      named<QPushButton>(lock, QStringLiteral("Unlock"))->click();
    });
  });
}
