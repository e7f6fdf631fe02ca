/*
 * Runs the whole process: it sets the application identity, parses the arguments, and either hands
 * the request to an instance already serving the same data folder or becomes that instance. It
 * then loads the settings and builds the document and the main frame. The document's session
 * factory reaches the frame only through receiver, which is set once the frame exists and cleared
 * before the frame is destroyed. When the event loop returns, the wallet is lock-closed and
 * closed, the window stack drops the settings, and the settings are saved. Errors in those last
 * steps are printed and never change the exit code.
 */
#include "ui/tovrin_wallet_app.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/app_version.h"
#include "app/command_line.h"
#include "app/data_folder.h"
#include "app/document.h"
#include "app/settings.h"
#include "app/wallet_event.h"
#include "app/wallet_session.h"
#include "app/window_ids.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/trace.h"
#include "ui/activity_filter.h"
#include "ui/artwork.h"
#include "ui/clipboard_service.h"
#include "ui/main_frame.h"
#include "ui/single_instance.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

namespace {

// Index 0 is the program path, so only the arguments after it are converted.
std::vector<std::u16string> arguments_of(const QStringList& list) {
  std::vector<std::u16string> arguments;
  for (qsizetype i = 1; i < list.size(); ++i) arguments.push_back(app::to_u16(list[i]));
  return arguments;
}

}  // namespace

int run_application(int argc, char** argv, std::function<void(CMainFrame&)> started) {
  QApplication::setOrganizationName(QStringLiteral("Vandrel"));
  QApplication::setApplicationName(QStringLiteral("TovrinWallet"));
  QApplication::setApplicationVersion(app::to_qstring(app::application_version()));
  QApplication::setDesktopFileName(QStringLiteral("tovrin-wallet"));
  QApplication application(argc, argv);
  application.setWindowIcon(artwork_icon(kAppIcon));
  // Without a tray the last window closing ends the application; the exit procedure decides.
  application.setQuitOnLastWindowClosed(false);

  const app::CommandLine command_line =
      app::parse_command_line(arguments_of(QApplication::arguments()));
  for (const std::u16string& unknown : command_line.unknown)
    std::fprintf(stderr, "tovrin-wallet: ignoring the unknown parameter %s\n",
                 to_utf8(unknown).c_str());

  app::Settings settings(app::locate_data_folder(command_line.data_dir));
  const QString socket = SingleInstance::socket_path(app::to_qstring(settings.data_folder().path));
  // When an instance is already listening for this data folder, it takes the request ("exit" for
  // kill, "open" otherwise) and this process ends with 0.
  if (SingleInstance::hand_over(
          socket, command_line.kill ? QStringLiteral("exit") : QStringLiteral("open")))
    return 0;
  // A kill request with no running instance to receive it has nothing to end.
  if (command_line.kill) return 0;
  SingleInstance instance;
  // A failure to listen is only traced, and the application runs on.
  if (!instance.listen(socket)) trace("application: cannot listen at the instance socket\n");

  settings.application_path = app::to_u16(QCoreApplication::applicationFilePath());
  settings.reset();
  settings.load();
  settings.last_activity_time = clock::utc_seconds();
  WalletWindows::instance().set_settings(&settings);

  ClipboardService clipboard(settings);
  QObject* receiver = nullptr;
  // The factory captures receiver by reference. A session made while the frame exists gets the
  // frame; one made outside that scope gets null.
  app::CTovrinWalletDoc doc(settings, [&receiver](app::Settings& s) {
    return std::make_unique<app::CWalletSession>(s, receiver);
  });
  int result = 0;
  {
    CMainFrame frame(settings, doc, clipboard);
    receiver = &frame;
    // Every event of the application passes through this filter and counts as activity for the
    // frame.
    ActivityFilter activity([&frame] { frame.note_activity(); });
    application.installEventFilter(&activity);
    QObject::connect(
        &instance, &SingleInstance::command_received, &frame, [&frame](const QString& command) {
          // Any command other than "exit" opens the window from the tray. Posting the command
          // keeps its handling inside the frame's event loop.
          app::post_command(&frame, command == QLatin1String("exit") ? app::command::kExit
                                                                     : app::command::kOpenFromTray);
        });
    frame.show();
    frame.start_up();
    // The zero-delay timer runs started only after the event loop has begun.
    if (started) QTimer::singleShot(0, &frame, [&] { started(frame); });
    result = application.exec();
    application.removeEventFilter(&activity);
    // A failed lock-close is printed, and the wallet is still closed below.
    try {
      doc.lock_close(true);
    } catch (const Exception& e) {
      std::fprintf(stderr, "tovrin-wallet: %s\n", e.full_text_utf8().c_str());
    }
    doc.close_wallet(false);
    // Cleared before the frame is destroyed at the end of this scope, so no later session is
    // handed the dead frame.
    receiver = nullptr;
  }
  WalletWindows::instance().set_settings(nullptr);
  try {
    settings.save();
  } catch (const Exception& e) {
    std::fprintf(stderr, "tovrin-wallet: saving the settings failed: %s\n",
                 e.full_text_utf8().c_str());
  }
  return result;
}

}  // namespace tovr::ui
