// A receiver that vanished from the network (every packet to it lost, so a
// connect neither fails nor succeeds) must not hold the window: with the
// waits made a minute long, Disconnect, the session's own time-out and
// closing the window during a password check or a connect procedure each
// end the worker's wait at once, the worker's thread is gone, and nothing
// the stopped worker would report (a failed connect, a refused password)
// comes after the stop began.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/Messenger.h"
#include "connection/commandport.h"
#include "dialogs/DialogPassword.h"
#include "mainwindow/VimblyClientMain.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/droppingaddress.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/debugcapture.h"
#include "tests/support/threadtestutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
using debugcapture::keepDebug;
using debugcapture::debugLines;
using debugcapture::clearDebug;
using threadtest::hasThread;

// Each wait of the workers under test lasts this long...
const int kLongWaitMs = 60000;
// ...and the window must be back well before: this only ends a hang.
const int kHangBoundMs = 15000;

// Where the stop of the named desktop_thread worker began in text; -1 when not.
int stopBegan(const QString &text, const QString &worker)
{
    const QRegularExpression line(QStringLiteral("desktop_thread stop begin \"?") + worker);
    const QRegularExpressionMatch m = line.match(text);
    return m.hasMatch() ? m.capturedStart() : -1;
}

// QCoreApplication::exit (the window's close) makes every later event loop
// of this thread end at once; a run of the application's own loop clears it.
void clearQuit()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}
} // namespace

class TstMainWindowStopWaits : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    QtMessageHandler previousHandler = nullptr;

    bool saw(int s) const { return windowtest::saw(*states, s); }

    // The rows of the closing tests: a receiver gone from the network (the
    // connect wait) or one whose command port never answers the command.
    static void addReceiverRows()
    {
        QTest::addColumn<bool>("silentReceiver");
        QTest::newRow("connect wait") << false;
        QTest::newRow("answer wait") << true;
    }
    // The address of the row's receiver; port is the silent one's command port.
    QString receiverFor(bool silentReceiver, const QString &command, fake::CommandPortSide *&port)
    {
        if (!silentReceiver)
            return fake::droppingAddress();
        port = rx->make<fake::CommandPortSide>();
        port->setReply(command, fake::CommandPortSide::Reply::silence());
        return fake::receiverAddress();
    }

    // Closes the window; how long that took.
    qint64 closeWindow()
    {
        QElapsedTimer clock;
        clock.start();
        states.reset();
        w.reset();
        return clock.elapsed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QVERIFY2(!fake::droppingAddress().isEmpty(), "no address that drops every packet");
        saveClientName(QStringLiteral("Test PC"));
        SocketOwner::setConnectWaitForTests(kLongWaitMs);
        commandport::setWaitForTests(kLongWaitMs);
        previousHandler = qInstallMessageHandler(keepDebug);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        SocketOwner::setConnectWaitForTests(0);
        commandport::setWaitForTests(0);
    }
    void init()
    {
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
        windowtest::openWindow(w, states, true);
    }
    void cleanup()
    {
        states.reset();
        w.reset();
        rx.reset();
    }

    // Disconnect from a newer receiver whose session port never answers:
    // the control session's connect wait ends on the stop.
    void disconnectEndsTheSessionsConnectWait()
    {
        LogCapture log;
        const QString gone = fake::droppingAddress();
        w->startConnectDevices(gone, true, QStringLiteral("Gone Room"), false, false, QString());
        QVERIFY(w->receiverSession().messenger());
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("current_ip")), kHangBoundMs);
        QVERIFY(hasThread(QStringLiteral("Messenger")));
        // Well inside the connect wait.
        QTest::qWait(300);

        log.mark();
        QElapsedTimer clock;
        clock.start();
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        const qint64 took = clock.elapsed();
        QVERIFY2(took < kHangBoundMs, qPrintable(QStringLiteral("Disconnect took %1 ms").arg(took)));
        QVERIFY(!w->receiverSession().messenger());
        QVERIFY(saw(STATUS_DISCONNECT));

        const QString after = log.text();
        const int stopAt = stopBegan(after, QStringLiteral("Messenger"));
        QVERIFY2(stopAt >= 0, qPrintable(after));
        // The loop itself ended within the stop, and said nothing of a failed connect.
        QVERIFY(after.indexOf(QStringLiteral("desktop_event thread exit."), stopAt) > stopAt);
        QVERIFY2(after.indexOf(QStringLiteral("Connect 57395 failed!"), stopAt) < 0, qPrintable(after));
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("Messenger")), kHangBoundMs);
    }

    // The session's own 9 s time-out ("connect time out!!") ends the session
    // from the UI thread: the window goes on at once.
    void sessionTimeOutDoesNotHoldTheWindow()
    {
        LogCapture log;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            longestGap = qMax(longestGap, sinceTick.restart());
        });
        tick.start(10);
        w->startConnectDevices(fake::droppingAddress(), true, QStringLiteral("Gone Room"), false, false, QString());
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECT_TIMEOUT), 9000 + kHangBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w->receiverSession().messenger(), kHangBoundMs);
        QTest::qWait(200);
        tick.stop();
        QVERIFY2(longestGap < kHangBoundMs, qPrintable(QStringLiteral("the window was held %1 ms").arg(longestGap)));
        const QString text = log.text();
        const int stopAt = stopBegan(text, QStringLiteral("Messenger"));
        QVERIFY(stopAt >= 0);
        QVERIFY(text.indexOf(QStringLiteral("Connect 57395 failed!"), stopAt) < 0);
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("Messenger")), kHangBoundMs);
    }

    // Closing the window while the password dialog checks a password: the
    // check's connect wait (a receiver gone) or its answer's wait (one that
    // never answers) ends with the window, and the check reports nothing.
    void closingDuringAPasswordCheck_data()
    {
        addReceiverRows();
    }
    void closingDuringAPasswordCheck()
    {
        QFETCH(bool, silentReceiver);
        fake::CommandPortSide *port = nullptr;
        const QString address = receiverFor(silentReceiver, QStringLiteral("CHECKPASSWORD"), port);
        const int failuresBefore = ConnectServerHelper::instance()->getConnectFailedCount();
        DialogPassword *dialog = w->passwordDialog();
        bool typed = false, closed = false, returned = false;
        QElapsedTimer sinceSubmit;
        QTimer steps;
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!dialog->isVisible() || closed)
                return;
            if (!typed) {
                dialog->findChild<QLineEdit *>("lineEdit")->setText(QStringLiteral("SECRET1"));
                dialog->findChild<QPushButton *>("btn_ok")->click();
                typed = true;
                sinceSubmit.start();
                return;
            }
            const bool waiting = silentReceiver ? port->requests.count() == 1
                                                : hasThread(QStringLiteral("PasswordCheck")) && sinceSubmit.elapsed() > 300;
            if (!waiting)
                return;
            closed = true;
            // The title bar's close: the application's loop ends, and with it the dialog's.
            w->findChild<QPushButton *>("btn_close")->click();
        });
        steps.start(20);
        // Should the script lose its way, the dialog still closes.
        QTimer::singleShot(kHangBoundMs * 2, dialog, &QDialog::reject);
        QTimer::singleShot(0, this, [&] {
            emit ConnectServerHelper::instance()->connect_device_signal(address, true, QStringLiteral("Locked Room"), true,
                                                                        false, false, QString(), false);
            returned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(returned, kHangBoundMs * 3);
        steps.stop();
        clearQuit();
        QVERIFY(closed);
        QVERIFY(hasThread(QStringLiteral("PasswordCheck")));

        LogCapture log;
        clearDebug();
        const qint64 took = closeWindow();
        QVERIFY2(took < kHangBoundMs, qPrintable(QStringLiteral("the window took %1 ms to go").arg(took)));
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("PasswordCheck")), kHangBoundMs);
        // Nothing of the stopped check: no wait's result, no refusal counted.
        QTest::qWait(200);
        QVERIFY2(!debugLines().join(QLatin1Char('\n')).contains(QStringLiteral("ret: ")),
                 qPrintable(debugLines().join(QLatin1Char('\n'))));
        QVERIFY2(!log.text().contains(QStringLiteral("setConnectFailedCountAdd")), qPrintable(log.text()));
        QCOMPARE(ConnectServerHelper::instance()->getConnectFailedCount(), failuresBefore);
    }

    // Closing the window while a typed address is looked up: the connect
    // procedure's wait ends with the window, and it reports nothing.
    void closingDuringAConnectProcedure_data()
    {
        addReceiverRows();
    }
    void closingDuringAConnectProcedure()
    {
        QFETCH(bool, silentReceiver);
        fake::CommandPortSide *port = nullptr;
        const QString address = receiverFor(silentReceiver, QStringLiteral("GETPASSWORDCONFIG"), port);
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        QSignalSpy failed(helper, &ConnectServerHelper::signalGetServerInforError);
        QSignalSpy finished(helper, &ConnectServerHelper::connectFinishSignal);
        QSignalSpy found(helper, &ConnectServerHelper::connect_device_signal);
        helper->on_btn_enter_clicked(address);
        QTRY_VERIFY_WITH_TIMEOUT(helper->isBusy(), kHangBoundMs);
        if (silentReceiver)
            QTRY_COMPARE_WITH_TIMEOUT(port->requests.count(), 1, kHangBoundMs);
        else
            QTest::qWait(300);
        QVERIFY(hasThread(QStringLiteral("connect_helper")));

        LogCapture log;
        const qint64 took = closeWindow();
        QVERIFY2(took < kHangBoundMs, qPrintable(QStringLiteral("the window took %1 ms to go").arg(took)));
        QVERIFY(!helper->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("connect_helper")), kHangBoundMs);
        QTest::qWait(200);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(found.count(), 0);
        QVERIFY2(!log.text().contains(QStringLiteral("connect to 8121 error ip:")), qPrintable(log.text()));
    }
};

QTEST_MAIN(TstMainWindowStopWaits)
#include "tst_mainwindow_stopwaits.moc"
