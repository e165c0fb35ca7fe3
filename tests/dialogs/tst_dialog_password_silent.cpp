// The password dialog against a receiver that takes the connection but never
// answers: after the answer's time-out the check counts as refused.
#include "connection/ConnectServerHelper.h"
#include "dialogs/DialogPassword.h"
#include "tests/dialogs/passwordtestutil.h"
#include "tests/support/fake_commandport.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using fake::CommandPortSide;
using namespace passwordtest;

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
            QTest::mouseClick(button(dialog, "btn_ok"), Qt::LeftButton);
            QElapsedTimer clock;
            clock.start();
            sent = QTest::qWaitFor([&] { return port->requests.count() == 1; }, 5000);
            retryPage = waitPage(dialog, 3, DialogPassword::kReplyTimeoutMs + 4000);
            waited = clock.elapsed();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QVERIFY(sent);
        QVERIFY(!run.result);
        QVERIFY(retryPage);
        QVERIFY2(waited >= DialogPassword::kReplyTimeoutMs - 200, qPrintable(QString::number(waited)));
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nQUIET1\r\n\r\n"));
        QCOMPARE(ConnectServerHelper::instance()->getConnectFailedCount(), 1);
    }
};

QTEST_MAIN(TestDialogPasswordSilent)
#include "tst_dialog_password_silent.moc"
