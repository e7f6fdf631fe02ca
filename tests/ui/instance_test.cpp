// One instance per user and data folder, with real processes of the built program: a second
// start hands over and ends, "Kill" ends the running one, and "Kill" alone starts nothing.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "support/temp_dir.h"
#include "ui/single_instance.h"

namespace tovr::ui {
namespace {

class InstanceTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;
  QString program_;
  QString data_;

  // Every process gets the same --data-dir, so they all compete for one instance. Each is parented
  // to the test object and is deleted with it. Its errors are forwarded to the test output.
  QProcess* start(const QStringList& arguments) {
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program_, QStringList{QStringLiteral("--data-dir"), data_} + arguments);
    if (!process->waitForStarted(5000)) qFatal("cannot start %s", qPrintable(program_));
    return process;
  }

 private slots:
  void initTestCase() {
    // The built program is looked up in the folder named by TOVR_BIN_DIR.
    program_ = qEnvironmentVariable("TOVR_BIN_DIR") + QStringLiteral("/tovrin-wallet");
    QVERIFY2(QFile::exists(program_), qPrintable(program_));
    const QString runtime = QString::fromStdString(dir_.file("run"));
    QDir().mkpath(runtime);
    // Owner-only permissions on the private runtime folder. It is set before any start, so every
    // child inherits it through XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // The offscreen platform lets the program run with windows but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    data_ = QString::fromStdString(dir_.file("data"));
  }

  void aSecondStartHandsOverAndKillEndsTheFirst() {
    const QString socket = SingleInstance::socket_path(data_);
    QProcess* first = start({});
    // The socket file appearing is the sign that the first instance is ready to take a hand-over.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);

    QProcess* second = start({});
    // The second start must end on its own with exit code 0 and leave the first running.
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    QProcess* killer = start({QStringLiteral("Kill")});
    QVERIFY(killer->waitForFinished(10000));
    QCOMPARE(killer->exitCode(), 0);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    // The first instance removes its socket when Kill ends it.
    QVERIFY(!QFile::exists(socket));
  }

  void killWithNothingRunningStartsNothing() {
    // The /KILL spelling is also accepted. With no instance running it ends with 0 and creates
    // neither a socket nor a wallet file.
    QProcess* killer = start({QStringLiteral("/KILL")});
    QVERIFY(killer->waitForFinished(10000));
    QCOMPARE(killer->exitCode(), 0);
    QVERIFY(!QFile::exists(SingleInstance::socket_path(data_)));
    QVERIFY(!QFile::exists(data_ + QStringLiteral("/wallet.db")));
  }
};

}  // namespace
}  // namespace tovr::ui

QTEST_GUILESS_MAIN(tovr::ui::InstanceTest)
#include "instance_test.moc"
