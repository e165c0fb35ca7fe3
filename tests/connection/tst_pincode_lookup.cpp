// The PIN-code address lookup against the fake receiver at 192.0.2.2 (the PC
// at 192.0.2.1): its web endpoint (the fake receiver's small web server) and
// the probe of the address it names on the text command port; the statuses of
// every answer, the form sent, an endpoint left unset, a new check that drops
// the one before; and the address conversions beside it.
#include "app/settings.h"
#include "connection/PinCodeLookup.h"
#include "platform/paths.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/hangbound.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using fake::HttpSide;

namespace {

// Flattens the spy's recorded emissions into the first argument of each, in emission order.
// Comparing the whole list makes a wrong order or an extra status fail, where a bare count would
// pass.
QList<int> reported(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

} // namespace

// Each test builds its own PinCode after init() has stored an endpoint, then watches
// pincode_status. The sequences checked below read as follows: 0 comes as soon as a check starts,
// then one closing status. That is 1 when the probe connected, -1 when no usable HTTP answer came,
// -2 when the address was given but the probe failed, and -3 when an answer came without an
// acceptable address.
class TestPinCodeLookup : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<fake::FakeReceiver> rx;
    // Points to the web side that rx->make() returned and is never deleted here. It is valid only
    // between init() and cleanup().
    HttpSide *web = nullptr;
    QString receiver;

    void setEndpoint(const QString &url)
    {
        // QVERIFY returns from this helper only. A failed write marks the running test as failed,
        // but the caller goes on to its next line.
        QVERIFY(writeIniValue(platform::settingsIniPath(), QStringLiteral("pin_lookup_url"), url));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
        // outside the two-host network.
        QVERIFY(fake::inTwoHostNetwork());
        receiver = fake::receiverAddress();
        // A proxy configured on the machine would otherwise take the requests and the probe away
        // from the fake receiver's addresses.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void init()
    {
        // A new receiver for each test and each data row starts with no recorded requests or
        // events, which the exact counts below depend on. The web side has to exist before its URL
        // can be stored as the endpoint.
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<HttpSide>();
        setEndpoint(web->url(QStringLiteral("/auth.php")).toString());
    }

    void cleanup()
    {
        // Cleared before the receiver goes, so that the pointer does not outlast it.
        web = nullptr;
        rx.reset();
        // Removes the endpoint stored by init() or by the test itself, so no setting carries over
        // to the next test.
        QFile::remove(platform::settingsIniPath());
    }

    void conversions()
    {
        // The first octet is the most significant: 192 * 2^24 + 168 * 2^16 + 1 * 2^8 + 20 =
        // 3232235796. That is above the signed 32-bit range, hence the 64-bit comparisons.
        QCOMPARE(ipTextToNumber(QStringLiteral("192.168.1.20")), Q_INT64_C(3232235796));
        QCOMPARE(ipTextToNumber(QStringLiteral("0.0.0.0")), Q_INT64_C(0));
        QCOMPARE(ipTextToNumber(QStringLiteral("255.255.255.255")), Q_INT64_C(4294967295));
        QCOMPARE(ipTextToNumber(QStringLiteral("10.0.0.7")), Q_INT64_C(0x0A000007));
        QCOMPARE(ipTextToNumber(QStringLiteral("1.2.3.300")), Q_INT64_C(0x0102032C)); // low 8 bits of 300

        // Digits run from 0 to 9 and then A to V, five bits each. 30AG08K has the digit values 3,
        // 0, 10, 16, 0, 8, 20: 3 * 32^6 + 10 * 32^4 + 16 * 32^3 + 8 * 32 + 20 = 3232235796.
        QCOMPARE(QByteArray(numberToBase32Text(3232235796u)), QByteArray("30AG08K"));
        // Leading zeros are kept, so even zero gives a code of seven digits.
        QCOMPARE(QByteArray(numberToBase32Text(0)), QByteArray("0000000"));
        // Seven digits of five bits hold 35 bits, but the number has only 32. The first digit
        // therefore carries just the top two bits and cannot exceed 3.
        QCOMPARE(QByteArray(numberToBase32Text(0xFFFFFFFFu)), QByteArray("3VVVVVV"));
        QCOMPARE(QByteArray(numberToHexText(3232235796u)), QByteArray("C0A80114"));
        // The hex text is not padded to eight digits: 0x0A000007 loses its leading zero.
        QCOMPARE(QByteArray(numberToHexText(0x0A000007u)), QByteArray("A000007"));
        // The second argument is the number of bits per digit. With 1 the text is binary, and 5,
        // which is 101, is filled up with zeros to seven digits.
        QCOMPARE(QByteArray(numberToDigitText(5, 1)), QByteArray("0000101"));
        // Seven digits is a minimum, not a limit: at one bit per digit a full 32-bit number takes
        // 32 digits.
        QCOMPARE(QByteArray(numberToDigitText(0xFFFFFFFFu, 1)), QByteArray(32, '1'));
        // Digit sizes of 0 and 6 bits are refused with an empty text instead of a wrong number.
        QCOMPARE(QByteArray(numberToDigitText(7, 0)), QByteArray());
        QCOMPARE(QByteArray(numberToDigitText(7, 6)), QByteArray());

        QCOMPARE(base32TextToNumber(QStringLiteral("30AG08K")), Q_INT64_C(3232235796));
        QCOMPARE(base32TextToNumber(QStringLiteral("0000000")), Q_INT64_C(0));
        QCOMPARE(base32TextToNumber(QString()), Q_INT64_C(0));
        QCOMPARE(base32TextToNumber(QStringLiteral("3VVVVVV")), Q_INT64_C(4294967295));

        QCOMPARE(QByteArray(numberToIpText(Q_INT64_C(3232235796))), QByteArray("192.168.1.20"));
        QCOMPARE(QByteArray(numberToIpText(0x0A000007)), QByteArray("10.0.0.7"));
        QCOMPARE(QByteArray(numberToIpText(Q_INT64_C(4294967295))), QByteArray("255.255.255.255"));

        // Address, number, base-32 text and back.
        for (const char *ip : {"192.0.2.2", "172.16.254.1", "8.8.4.4", "127.0.0.1"}) {
            const qint64 n = ipTextToNumber(QLatin1String(ip));
            const QString code = QString::fromLatin1(numberToBase32Text(quint32(n)));
            QCOMPARE(QByteArray(numberToIpText(base32TextToNumber(code))), QByteArray(ip));
        }
    }

    // The endpoint's answer and the probe, with the statuses they give.
    void statuses_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body"); // %1: the receiver's address
        QTest::addColumn<bool>("listening");  // the receiver takes connections on 8121
        QTest::addColumn<QList<int>>("expected");
        // Once the JSON is decoded, the value still has a quote at each end. The lookup has to
        // strip them before it takes the text as an address.
        QTest::newRow("found, address in quotes") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"\\\"%1\\\"\"}")
                                                  << true << QList<int>{0, 1};
        QTest::newRow("found") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"%1\",\"name\":\"Room\"}") << true
                               << QList<int>{0, 1};
        // The answer is good, but without a command port side the probe cannot connect. That gives
        // -2, not the -3 of a bad answer.
        QTest::newRow("found, nothing listens") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"%1\"}") << false
                                                << QList<int>{0, -2};
        // The status word is compared with its case: only "OK" counts.
        QTest::newRow("status in lower case") << 200 << QByteArray("{\"status\":\"ok\",\"ipAddress\":\"%1\"}") << true
                                              << QList<int>{0, -3};
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"FAIL\"}") << true << QList<int>{0, -3};
        QTest::newRow("empty address") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"\"}") << true
                                       << QList<int>{0, -3};
        // Not empty as sent, but nothing is left once the quotes are stripped, so it ends like the
        // empty address.
        QTest::newRow("only quotes") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"\\\"\\\"\"}") << true
                                     << QList<int>{0, -3};
        QTest::newRow("address as a number") << 200 << QByteArray("{\"status\":\"OK\",\"ipAddress\":3221225986}")
                                             << true << QList<int>{0, -3};
        // A host name is turned down as it stands, with -3, and does not get as far as a probe.
        QTest::newRow("a name, not an address") << 200
                                                << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"receiver.example\"}")
                                                << true << QList<int>{0, -3};
        // The first value is the real receiver and the second is not. Expecting -3 rules out
        // picking either one: a repeated key spoils the whole answer.
        QTest::newRow("a key twice") << 200
                                     << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"%1\",\"ipAddress\":\"192.0.2.9\"}")
                                     << true << QList<int>{0, -3};
        QTest::newRow("not JSON") << 200 << QByteArray("<html>OK</html>") << true << QList<int>{0, -3};
        QTest::newRow("an array") << 200 << QByteArray("[\"OK\",\"%1\"]") << true << QList<int>{0, -3};
        // The body alone would give 1. The HTTP status is what decides, and a failed request gives
        // -1 whatever its body says.
        QTest::newRow("server error") << 500 << QByteArray("{\"status\":\"OK\",\"ipAddress\":\"%1\"}") << true
                                      << QList<int>{0, -1};
        QTest::newRow("no such page") << 404 << QByteArray() << true << QList<int>{0, -1};
    }
    void statuses()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, listening);
        QFETCH(QList<int>, expected);
        // Made before the check starts, because the probe follows the web answer without any
        // further step by the test.
        fake::CommandPortSide *port = listening ? rx->make<fake::CommandPortSide>() : nullptr;
        HttpSide::Resource answer = HttpSide::Resource::json(QString::fromLatin1(body).replace(QLatin1String("%1"), receiver).toUtf8());
        answer.status = httpStatus;
        // In the 404 row nothing is registered under the path, so the reply is the fake server's
        // own for an unknown page.
        if (httpStatus != 404)
            web->setResource(QStringLiteral("/auth.php"), answer);

        PinCode lookup;
        QVERIFY(lookup.receiverAddress().isEmpty());
        // The spy must be in place before checkPinCode(), which emits the first status before it
        // returns.
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        // No event loop has run since the call, so the 0 was emitted inside checkPinCode() itself.
        QCOMPARE(reported(spy), QList<int>{0});
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), expected.size(), 10000);
        QTest::qWait(200); // nothing more comes
        QCOMPARE(reported(spy), expected);

        // The form sent.
        const QList<fake::Record> requests = web->requests.all();
        // One check sends one request, with no repeat after an error. A failure here also leaves
        // the test before requests[0] is read.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].what, QStringLiteral("POST /auth.php"));
        QCOMPARE(HttpSide::header(requests[0].bytes, "Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(HttpSide::body(requests[0].bytes), QByteArray("tv_pin_code=30AG08K"));
        // The lookup asks for an uncoded body; codedOrOversizedAnswerIsNoAnswer() covers servers
        // that send a coded one anyway.
        QCOMPARE(HttpSide::header(requests[0].bytes, "Accept-Encoding"), QByteArray("identity"));

        // The address is kept when the probe fails, not just when it connects. After -1 or -3 it
        // stays empty.
        if (expected.last() == 1 || expected.last() == -2)
            QCOMPARE(lookup.receiverAddress(), receiver);
        else
            QVERIFY(lookup.receiverAddress().isEmpty());
        if (port) {
            // The probe connects and sends nothing.
            if (expected.last() == 1)
                QVERIFY(port->events.waitFor(
                    [](const QList<fake::Record> &r) {
                        // Waiting for the disconnect means that the connection is over, so the
                        // byte check below cannot run ahead of data still on its way. At least two
                        // events are asked for, so a connect has to come before it.
                        return r.size() >= 2 && r.last().what == QLatin1String("disconnect");
                    },
                    hang::kBoundMs));
            QVERIFY(port->allBytes().isEmpty());
        }
    }

    // An answer that comes coded is not the answer, however the coding is
    // named; nor is one past the bound in any framing. Both are no answer,
    // and no probe goes out.
    void codedOrOversizedAnswerIsNoAnswer_data()
    {
        QTest::addColumn<QByteArray>("contentEncoding");
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("gzip") << QByteArray("gzip") << QByteArray("length");
        // Coding names are matched without regard to case, and the x- form counts as well.
        QTest::newRow("X-GZIP") << QByteArray("X-GZIP") << QByteArray("length");
        QTest::newRow("deflate") << QByteArray("deflate") << QByteArray("length");
        QTest::newRow("br") << QByteArray("br") << QByteArray("length");
        // A list that starts with identity is still coded, so looking at the first name alone
        // would not do.
        QTest::newRow("identity, gzip") << QByteArray("identity, gzip") << QByteArray("length");
        QTest::newRow("gzip, chunked") << QByteArray("gzip") << QByteArray("chunked");
        QTest::newRow("gzip as a transfer coding") << QByteArray() << QByteArray("transfer gzip");
        QTest::newRow("one chunk that never ends") << QByteArray() << QByteArray("endless chunk");
        QTest::newRow("endless, close-delimited") << QByteArray() << QByteArray("endless");
    }
    void codedOrOversizedAnswerIsNoAnswer()
    {
        QFETCH(QByteArray, contentEncoding);
        QFETCH(QByteArray, framing);
        fake::CommandPortSide *port = rx->make<fake::CommandPortSide>();
        const QByteArray found = QStringLiteral("{\"status\":\"OK\",\"ipAddress\":\"%1\"}").arg(receiver).toUtf8();
        // The body is the gzip form of an answer that would be good. A lookup that unpacked it
        // would go on to the probe and report 1, which makes a wrong acceptance visible.
        HttpSide::Resource answer = HttpSide::Resource::json(HttpSide::gzip(found));
        answer.contentEncoding = contentEncoding;
        // True for "chunked", "transfer gzip" and "endless chunk". The plain "endless" row has no
        // chunks, so only the closing of the connection could end it.
        answer.chunked = framing != "length" && framing != "endless";
        if (framing == "transfer gzip")
            answer.headers << qMakePair(QByteArray("Transfer-Encoding"), QByteArray("gzip"));
        if (framing.startsWith("endless")) {
            answer.body.clear();
            answer.endless = true;
        }
        // Announces a single chunk of 2^40 bytes, so the end of the chunk cannot be what finishes
        // the read.
        if (framing == "endless chunk")
            answer.chunkSize = 1LL << 40;
        web->setResource(QStringLiteral("/auth.php"), answer);

        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
        QTest::qWait(200);
        QCOMPARE(reported(spy), (QList<int>{0, -1}));
        QCOMPARE(HttpSide::header(web->requests.all().value(0).bytes, "Accept-Encoding"), QByteArray("identity"));
        QVERIFY(lookup.receiverAddress().isEmpty());
        // Not even a connection was made, so the lookup stopped before the probe.
        QCOMPARE(port->events.count(), 0);
    }

    void codeIsFormEncoded()
    {
        // A refusal ends the check with -3 and no probe, so two statuses are enough to know that
        // the request has arrived.
        web->setResource(QStringLiteral("/auth.php"), HttpSide::Resource::json("{\"status\":\"FAIL\"}"));
        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("a&b=c+d é"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
        // Left bare, & and = would split the field and + would be read as a space. A space goes
        // out as %20, and é as its two UTF-8 bytes, C3 A9.
        QCOMPARE(HttpSide::body(web->requests.all().value(0).bytes), QByteArray("tv_pin_code=a%26b%3Dc%2Bd%20%C3%A9"));
    }

    // No endpoint set (the default), or one that is not a web address: nothing
    // is sent and the check fails once.
    void noEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("unset") << QString();
        QTest::newRow("not http") << "ftp://192.0.2.2/auth.php";
        QTest::newRow("a file") << "file:///etc/hostname";
        QTest::newRow("no host") << "http:///auth.php";
    }
    void noEndpoint()
    {
        QFETCH(QString, endpoint);
        // init() has already stored a working endpoint, which has to go before the row's own
        // value, or none, is set.
        QFile::remove(platform::settingsIniPath());
        if (!endpoint.isEmpty())
            setEndpoint(endpoint);
        PinCode lookup;
        // endpoint() gives back the stored text even when it is unusable; the refusal comes only
        // when a check is made.
        QCOMPARE(lookup.endpoint(), endpoint);
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        // Both statuses are there before any event loop runs, so the refusal does not wait for the
        // network.
        QCOMPARE(reported(spy), (QList<int>{0, -1}));
        QTest::qWait(300);
        QCOMPARE(reported(spy), (QList<int>{0, -1}));
        QCOMPARE(web->events.count(), 0);

        // The setting read again.
        setEndpoint(web->url(QStringLiteral("/auth.php")).toString());
        web->setResource(QStringLiteral("/auth.php"), HttpSide::Resource::json("{\"status\":\"FAIL\"}"));
        // Makes the existing object take up the setting changed above, without a new PinCode.
        lookup.resetEndpoint();
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 4, 10000);
        // The spy still holds the two statuses of the failed check, so the second check adds 0 and
        // -3 behind them.
        QCOMPARE(reported(spy), (QList<int>{0, -1, 0, -3}));
    }

    // A new check while the request before it is still open drops that one:
    // its end reports nothing, only the new check's statuses come.
    void recheckWhilePending()
    {
        auto *port = rx->make<fake::CommandPortSide>();
        Q_UNUSED(port);
        HttpSide::Resource silent;
        silent.silent = true;
        // The queued answer serves the first request only; later ones get the standing answer set
        // below.
        web->queueResource(QStringLiteral("/auth.php"), silent);
        web->setResource(QStringLiteral("/auth.php"),
                         HttpSide::Resource::json(QStringLiteral("{\"status\":\"OK\",\"ipAddress\":\"%1\"}")
                                                      .arg(receiver)
                                                      .toUtf8()));
        PinCode lookup;
        QSignalSpy spy(&lookup, &PinCode::pincode_status);
        lookup.checkPinCode(QStringLiteral("AAAAAAA"));
        // The first request must have arrived before the second check starts. Otherwise the second
        // request could use up the silent answer and never finish.
        QTRY_COMPARE_WITH_TIMEOUT(web->requests.count(), 1, hang::kBoundMs); // the event loop sends it
        lookup.checkPinCode(QStringLiteral("30AG08K"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 10000);
        QTest::qWait(300);
        // Each check reports its own 0, but only the second reports an end. A -1 for the dropped
        // request would show up here.
        QCOMPARE(reported(spy), (QList<int>{0, 0, 1}));
        QCOMPARE(HttpSide::body(web->requests.all().value(1).bytes), QByteArray("tv_pin_code=30AG08K"));
    }

    void localAddress()
    {
        // The address expected is the one of the PC side of the test network, not the loopback
        // address.
        QCOMPARE(PinCode::localIPv4Address(), fake::pcAddress());
    }
};

QTEST_MAIN(TestPinCodeLookup)
#include "tst_pincode_lookup.moc"
