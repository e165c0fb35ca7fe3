// The legacy keep-alive against a receiver that goes silent: lost after
// about five seconds (five keep-alives and five empty waits).
#include "connection/desktop_connect_manager_old.h"
#include "tests/connection/keepalivetestutil.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"

#include <QTest>

using fake::CommandPortSide;
using keepalivetest::StatusLog;
using Reply = fake::CommandPortSide::Reply;

class TestKeepAliveSilent : public QObject {
    Q_OBJECT
private slots:
    // Accepts the connection and never answers: 0, then 2 about 5 s later, never 1.
    void silentReceiver()
    {
        fake::FakeReceiver rx;
        auto *port = rx.make<CommandPortSide>();
        port->setLinesPerRequest(2);
        desktop_connect_manager_old manager(fake::receiverAddress());
        StatusLog log(&manager);
        manager.startWork();
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 2}), 20000);
        // Five keep-alives and five one-second waits; ten waits (keep-alives
        // not counted) would take 10 s at the least, a loaded machine only longer.
        const qint64 silentMs = log.atMs(1) - log.atMs(0);
        QVERIFY2(silentMs >= 4500 && silentMs < 10000, qPrintable(QString::number(silentMs)));
        QCOMPARE(port->requests.count(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isWorking(), hang::kBoundMs);
    }

    // Answers twice, then falls silent: any answer sets the count back, so
    // the loss comes about five seconds after the last answer.
    void answersThenSilence()
    {
        fake::FakeReceiver rx;
        auto *port = rx.make<CommandPortSide>();
        port->setLinesPerRequest(2);
        port->queueReply("CHECKPASSWORD", Reply::of("ok"));
        port->queueReply("CHECKPASSWORD", Reply::of("ok"));
        port->setReply("CHECKPASSWORD", Reply::silence());
        desktop_connect_manager_old manager(fake::receiverAddress());
        StatusLog log(&manager);
        manager.startWork();
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 1, 2}), 12000);
        const qint64 afterLastAnswer = log.atMs(2) - port->requests.all().at(1).atMs;
        QVERIFY2(afterLastAnswer >= 4000, qPrintable(QString::number(afterLastAnswer)));
    }
};

QTEST_GUILESS_MAIN(TestKeepAliveSilent)
#include "tst_keepalive_silent.moc"
