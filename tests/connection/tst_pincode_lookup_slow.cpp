// The PIN-code lookup's two time-outs against the fake receiver at 192.0.2.2:
// an endpoint that never answers is given up after 6 s; a probe of an address
// where nobody answers ends after 4 s, and when a newer check has started
// meanwhile its late result is not reported.
#include "app/settings.h"
#include "connection/PinCodeLookup.h"
#include "platform/paths.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/hangbound.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using fake::HttpSide;

namespace {
QList<int> reported(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}
// In the namespaces' test range, with no host behind it.
const char *const kNobody = "192.0.2.77";
} // namespace

class TestPinCodeLookupSlow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<fake::FakeReceiver> rx;
    HttpSide *web = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<HttpSide>();
        QVERIFY(writeIniValue(platform::settingsIniPath(), QStringLiteral("pin_lookup_url"),
                              web->url(QStringLiteral("/auth.php")).toString()));
    }

    void endpointNeverAnswers()
    {
        HttpSide::Resource silent;
        silent.silent = true;
        web->setResource(QStringLiteral("/auth.php"), silent);
        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        QElapsedTimer clock;
        clock.start();
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 15000);
        QVERIFY(clock.elapsed() >= PinCode::kAbortMs - 100);
        QTest::qWait(300);
        QCOMPARE(reported(spy), (QList<int>{0, -1}));
    }

    void probeOfNobody()
    {
        web->setResource(QStringLiteral("/auth.php"),
                         HttpSide::Resource::json(QByteArray("{\"status\":\"OK\",\"ipAddress\":\"") + kNobody + "\"}"));
        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 15000);
        QCOMPARE(reported(spy), (QList<int>{0, -2}));
        QCOMPARE(lookup.receiverAddress(), QString::fromLatin1(kNobody));
    }

    // The first check's probe is still waiting on an address where nobody
    // answers when the second check finds the receiver.
    void staleProbeNotReported()
    {
        rx->make<fake::CommandPortSide>();
        web->queueResource(QStringLiteral("/auth.php"),
                           HttpSide::Resource::json(QByteArray("{\"status\":\"OK\",\"ipAddress\":\"") + kNobody + "\"}"));
        web->setResource(QStringLiteral("/auth.php"),
                         HttpSide::Resource::json(QStringLiteral("{\"status\":\"OK\",\"ipAddress\":\"%1\"}")
                                                      .arg(fake::receiverAddress())
                                                      .toUtf8()));
        web->requests.clear();
        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("AAAAAAA"));
        QTRY_COMPARE_WITH_TIMEOUT(web->requests.count(), 1, hang::kBoundMs); // the event loop sends it
        // The first answer is in and its probe under way.
        QTRY_COMPARE_WITH_TIMEOUT(lookup.receiverAddress(), QString::fromLatin1(kNobody), hang::kBoundMs);
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 10000);
        // Past the first probe's time-out: still only the new check's statuses.
        QTest::qWait(PinCode::kProbeTimeoutMs + 500);
        QCOMPARE(reported(spy), (QList<int>{0, 0, 1}));
        QCOMPARE(lookup.receiverAddress(), fake::receiverAddress());
    }
};

QTEST_MAIN(TestPinCodeLookupSlow)
#include "tst_pincode_lookup_slow.moc"
