// The password dialogs against a receiver that takes the connection but never
// answers: after the answer's time-out the check counts as refused; a dialog
// that goes while its check waits (for that answer, or to connect to a
// receiver whose packets are all lost) ends the wait at once.
#include "connection/ConnectServerHelper.h"
#include "connection/commandport.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/PassWorddialog.h"
#include "tests/dialogs/passwordtestutil.h"
#include "tests/support/droppingaddress.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/debugcapture.h"
#include "tests/support/hangbound.h"
#include "tests/support/threadtestutil.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using fake::CommandPortSide;
using namespace passwordtest;

namespace {
using debugcapture::keepDebug;
using debugcapture::debugLines;
using debugcapture::clearDebug;
using threadtest::hasThread;
} // namespace

// Drives both password dialogs against a fake receiver that stays silent, or an address that
// swallows packets, and watches how the check ends. Showing a dialog blocks until it closes, so
// the steps that type, click, wait and close are queued beforehand and run inside it; they leave
// their findings in locals that are verified once the call returns. The refusal count sits in a
// shared ConnectServerHelper instance, so each test resets it before it starts a check.
class TestDialogPasswordSilent : public QObject {
    Q_OBJECT

private slots:
    void silentReceiverTimesOut()
    {
        QVERIFY(fake::inTwoHostNetwork());
        ConnectServerHelper::instance()->resetConnectFailedCount();
        fake::FakeReceiver rx;
        auto *port = rx.make<CommandPortSide>();
        port->setReply(QStringLiteral("CHECKPASSWORD"), CommandPortSide::Reply::silence());

        DialogPassword dialog;
        qint64 waited = -1;
        bool retryPage = false;
        bool sent = false;
        const Run run = showWith(dialog, fake::receiverAddress(), QStringLiteral("Room"), QString(), false, [&] {
            QTest::keyClicks(entry(dialog), QStringLiteral("quiet1"));
            // From before the click: the check's wait cannot start sooner.
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            // One request at the port proves the password went out, so what follows is the wait
            // for an answer and not a failed connect.
            sent = QTest::qWaitFor([&] { return port->requests.count() == 1; }, hang::kBoundMs);
            // The 4000 ms beyond the time-out leave room for a slow machine; the page must come
            // from the time-out itself.
            retryPage = waitPage(dialog, 3, DialogPassword::kReplyTimeoutMs + 4000);
            waited = clock.elapsed();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(sent);
        QVERIFY(!run.result);
        QVERIFY(retryPage);
        // A refusal for another reason, such as a broken connection, would come much sooner; 200
        // ms of slack covers timer inaccuracy.
        QVERIFY2(waited >= DialogPassword::kReplyTimeoutMs - 200, qPrintable(QString::number(waited)));
        // The password is typed as quiet1 and expected as QUIET1. Comparing all bytes also shows
        // that the time-out sent no second request.
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nQUIET1\r\n\r\n"));
        QCOMPARE(ConnectServerHelper::instance()->getConnectFailedCount(), 1);
    }

    // With the check's waits made a minute long, the dialog is closed while
    // its check waits and then goes: at once, with the check's thread, and
    // the stopped check neither prints its wait's result nor counts a refusal.
    void goingDuringACheckEndsItsWait_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("vanished");
        QTest::newRow("password dialog, connect wait") << false << true;
        QTest::newRow("password dialog, answer wait") << false << false;
        QTest::newRow("older dialog, connect wait") << true << true;
        QTest::newRow("older dialog, answer wait") << true << false;
    }
    void goingDuringACheckEndsItsWait()
    {
        QFETCH(bool, older);
        QFETCH(bool, vanished);
        ConnectServerHelper::instance()->resetConnectFailedCount();
        fake::FakeReceiver rx;
        auto *port = rx.make<CommandPortSide>();
        port->setReply(QStringLiteral("CHECKPASSWORD"), CommandPortSide::Reply::silence());
        const QString address = vanished ? fake::droppingAddress() : fake::receiverAddress();
        QVERIFY(!address.isEmpty());
        // Must be set before the check starts. A minute is far above the 15 second limits below,
        // so a wait that ran out by itself cannot pass as one that was ended.
        commandport::setWaitForTests(60000);

        std::unique_ptr<QDialog> dialog(older ? static_cast<QDialog *>(new PassWorddialog)
                                              : static_cast<QDialog *>(new DialogPassword));
        bool waiting = false;
        QTimer::singleShot(0, dialog.get(), [&] {
            if (!QTest::qWaitFor([&] { return dialog->isVisible(); }, hang::kBoundMs))
                return;
            dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("quiet1"));
            dialog->findChild<QPushButton *>(QLatin1String(older ? "btn_OK" : "btn_ok"))->click();
            // A vanished receiver sees no request, so the check's thread is looked for by name,
            // and 300 ms more let it get into its connect; the comma expression then yields true.
            // Otherwise the request's arrival marks the start of the answer wait.
            waiting = vanished ? QTest::qWaitFor([] { return hasThread(QStringLiteral("PasswordCheck")); },
                                                 hang::kBoundMs)
                                     && (QTest::qWait(300), true)
                               : QTest::qWaitFor([&] { return port->requests.count() == 1; }, 10000);
            dialog->reject();
        });
        // If the steps above give up early, this closes the dialog so that the show call returns.
        QTimer::singleShot(30000, dialog.get(), &QDialog::reject);
        if (older)
            static_cast<PassWorddialog *>(dialog.get())->showForAddress(address);
        else
            static_cast<DialogPassword *>(dialog.get())->showDialog(address, QStringLiteral("Room"), QString(), false);
        QVERIFY(waiting);
        // Closing only hides the dialog: its check must still be running here, or the destruction
        // below would have nothing to end.
        QVERIFY(hasThread(QStringLiteral("PasswordCheck")));

        clearDebug();
        const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
        QElapsedTimer clock;
        clock.start();
        // The destructor is what is timed.
        dialog.reset();
        const qint64 took = clock.elapsed();
        commandport::setWaitForTests(0);
        // Runs the event loop with the capture still in place, so late output or a queued result
        // can show up before the checks.
        QTest::qWait(200);
        qInstallMessageHandler(previous);
        QVERIFY2(took < 15000, qPrintable(QStringLiteral("the dialog took %1 ms to go").arg(took)));
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("PasswordCheck")), 15000);
        const QStringList debug = debugLines();
        QVERIFY2(!debug.join(QLatin1Char('\n')).contains(QStringLiteral("ret: ")), qPrintable(debug.join(QLatin1Char('\n'))));
        QCOMPARE(ConnectServerHelper::instance()->getConnectFailedCount(), 0);
    }
};

// Supplies the QApplication that widgets need.
QTEST_MAIN(TestDialogPasswordSilent)
#include "tst_dialog_password_silent.moc"
