// Discovery on the wire without a network: the request bytes, how one reply
// datagram becomes a record (or not), and the feature word.
#include "connection/ReceiverFeature.h"
#include "connection/discoveryreply.h"
#include "tests/support/logcapture.h"

#include <QHostAddress>
#include <QTest>

class TestDiscoveryReply : public QObject {
    Q_OBJECT
private slots:
    void requestBytes()
    {
        QByteArray expected(50, '\0');
        expected[15] = 11;
        expected.replace(20, 11, "FindPelmora");
        QCOMPARE(expected.size(), 50);
        QCOMPARE(discoveryRequest(), expected);

        QByteArray zeroed(50, '\0');
        writeDiscoveryRequest(zeroed.data());
        QCOMPARE(zeroed, expected);
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QStringList>("log");

        const QStringList none;
        QTest::newRow("seven fields")
            << QByteArray("Pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8") << "192.168.1.20"
            << true << true << "Room 5" << "192.168.1.20" << "0x3043ff" << none;
        QTest::newRow("five fields take field 4")
            << QByteArray("Pelmora516:Room 5:8121:25123:sn=0x3043ff") << "192.168.1.20"
            << true << true << "Room 5" << "192.168.1.20" << "0x3043ff" << none;
        QTest::newRow("four fields: nothing, silently")
            << QByteArray("Pelmora516:Room 5:8121:sn=0x3043ff") << "192.168.1.20"
            << true << false << "" << "" << "" << none;
        QTest::newRow("no = in the feature field")
            << QByteArray("Pelmora516:Room 5:8121:25123:56789:0x3043ff:8") << "192.168.1.20"
            << true << false << "" << "" << "" << QStringList{"DEBUG the mdns format is error !"};
        QTest::newRow("value ends at the next =")
            << QByteArray("Pelmora516:Room 5:8121:25123:56789:sn=0x40=x:8") << "192.0.2.2"
            << true << true << "Room 5" << "192.0.2.2" << "0x40" << none;
        QTest::newRow("non-ASCII name")
            << QString::fromUtf8("Pelmora516:Salle Été 会议室:8121:25123:56789:sn=0x3043ff:8").toUtf8()
            << "192.0.2.2" << true << true << QString::fromUtf8("Salle Été 会议室") << "192.0.2.2"
            << "0x3043ff" << none;
        QTest::newRow("IPv4-mapped sender")
            << QByteArray("Pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8") << "::ffff:192.0.2.2"
            << true << true << "Room 5" << "192.0.2.2" << "0x3043ff" << none;
        QTest::newRow("empty fields kept")
            << QByteArray("Pelmora::::k=") << "192.0.2.2" << true << true << "" << "192.0.2.2" << "" << none;
        QTest::newRow("text ends at the first zero byte")
            << QByteArray("Pelmora516:Room 5:8121:25123:sn=0x1\0:more:fields=x", 49) << "192.0.2.2"
            << true << true << "Room 5" << "192.0.2.2" << "0x1" << none;
        QTest::newRow("our own request") << discoveryRequest() << "192.0.2.1"
                                         << false << false << "" << "" << "" << none;
        QTest::newRow("family word is case-sensitive")
            << QByteArray("pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8") << "192.0.2.2"
            << false << false << "" << "" << "" << none;
        QTest::newRow("family word anywhere")
            << QByteArray("X:Room 5:8121:25123:56789:sn=0x3043ff:Pelmora") << "192.0.2.2"
            << true << true << "Room 5" << "192.0.2.2" << "0x3043ff" << none;
        QTest::newRow("empty datagram") << QByteArray() << "192.0.2.2"
                                        << false << false << "" << "" << "" << none;
        QTest::newRow("invalid UTF-8 still parses")
            << QByteArray("Pelmora516:Room\xff\xfe:1:2:sn=0x40") << "192.0.2.2"
            << true << true << QString::fromUtf8("Room\xff\xfe") << "192.0.2.2" << "0x40" << none;
    }

    void reply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, sender);
        QFETCH(bool, isReply);
        QFETCH(bool, hasRecord);
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, feature);
        QFETCH(QStringList, log);

        LogCapture capture;
        capture.mark();
        MdnsDeviceList *batch = nullptr;
        QCOMPARE(collectDiscoveryReply(datagram, QHostAddress(sender), &batch), isReply);
        QCOMPARE(capture.lines(), log);
        QCOMPARE(batch != nullptr, hasRecord);
        if (batch) {
            QCOMPARE(batch->size(), 1);
            const MdnsDeviceInfo r = batch->first();
            QCOMPARE(r.name, name);
            QCOMPARE(r.ip, ip);
            QCOMPARE(r.feature, feature);
            QCOMPARE(r.reserved1, 0);
            QCOMPARE(r.reserved2, 0);
            QCOMPARE(r.reserved3, 0);
            // A second reply lands in the same batch.
            QVERIFY(collectDiscoveryReply(datagram, QHostAddress(sender), &batch));
            QCOMPARE(batch->size(), 2);
        }
        delete batch;
    }

    void senderText_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("IPv4") << "192.0.2.2" << "192.0.2.2";
        QTest::newRow("IPv4-mapped") << "::ffff:192.0.2.2" << "192.0.2.2";
        // Cut after the last ":" as well: no usable address, as before.
        QTest::newRow("IPv6") << "2001:db8::7" << "7";
    }

    void senderText()
    {
        QFETCH(QString, address);
        QFETCH(QString, text);
        QCOMPARE(discoverySenderText(QHostAddress(address)), text);
    }

    void featureWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("word");
        QTest::newRow("with prefix") << "0x3043ff" << qint32(0x3043ff);
        QTest::newRow("without prefix") << "3043ff" << qint32(0x3043ff);
        QTest::newRow("upper case") << "0X10100040" << qint32(0x10100040);
        QTest::newRow("largest that fits") << "0x7fffffff" << qint32(0x7fffffff);
        QTest::newRow("does not fit") << "0x80000040" << qint32(0);
        QTest::newRow("not hexadecimal") << "0xzz" << qint32(0);
        QTest::newRow("empty") << "" << qint32(0);
    }

    void featureWord()
    {
        QFETCH(QString, text);
        QFETCH(qint32, word);
        QCOMPARE(ReceiverFeature::wordFromText(text), word);
    }

    void featureBits()
    {
        const QString f = QStringLiteral("0x10100040");
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::havePassword));
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::isTalvexPro));
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::queryPorts));
        QVERIFY(!ReceiverFeature::has(f, ReceiverFeature::isPreviewV2));
        QVERIFY(!ReceiverFeature::has(f, ReceiverFeature::queryFirst));
        QVERIFY(ReceiverFeature::has(QStringLiteral("0x1200000"), ReceiverFeature::queryFirst));
        QVERIFY(ReceiverFeature::has(QStringLiteral("0x1200000"), ReceiverFeature::isPreviewV2));
        QVERIFY(!ReceiverFeature::has(QStringLiteral("0x80000040"), ReceiverFeature::havePassword));
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryReply)
#include "tst_discovery_reply.moc"
