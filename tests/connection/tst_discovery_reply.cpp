// Discovery on the wire without a network: the request bytes, how one reply
// datagram becomes a record (or not), and the feature word.
#include "connection/ReceiverFeature.h"
#include "connection/discoveryreply.h"
#include "tests/support/logcapture.h"

#include <QHostAddress>
#include <QTest>

// Calls the wire functions directly with made-up datagrams, texts and times, so no socket, thread
// or sleep is involved. Most tests are tables: a _data() slot fills the rows and the slot of the
// same name runs once for each.
class TestDiscoveryReply : public QObject {
    Q_OBJECT
private slots:
    void requestBytes()
    {
        QByteArray expected(50, '\0');
        expected[15] = 11;
        expected.replace(20, 11, "FindPelmora");
        // Guards the expected value itself: a replace with a wrong count would change its length.
        QCOMPARE(expected.size(), 50);
        QCOMPARE(discoveryRequest(), expected);

        // This form gets a bare pointer and no length, so the caller must provide all 50 bytes.
        // The buffer is zeroed beforehand, so the test does not show whether the function clears
        // it.
        QByteArray zeroed(50, '\0');
        writeDiscoveryRequest(zeroed.data());
        QCOMPARE(zeroed, expected);
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("sender");
        // isReply is the return value, hasRecord whether a batch came into being. A datagram can
        // be a reply and still give no record; name, ip and feature are then not compared.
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
        // Counted from 0, the feature sits in field 5 of a full line but in field 4 when there are
        // just five.
        QTest::newRow("five fields take field 4")
            << QByteArray("Pelmora516:Room 5:8121:25123:sn=0x3043ff") << "192.168.1.20"
            << true << true << "Room 5" << "192.168.1.20" << "0x3043ff" << none;
        QTest::newRow("four fields: nothing, silently")
            << QByteArray("Pelmora516:Room 5:8121:sn=0x3043ff") << "192.168.1.20"
            << true << false << "" << "" << "" << none;
        QTest::newRow("no = in the feature field")
            << QByteArray("Pelmora516:Room 5:8121:25123:56789:0x3043ff:8") << "192.168.1.20"
            << true << false << "" << "" << "" << QStringList{"DEBUG the mdns format is error !"};
        // Splitting "sn=0x40=x" at each "=" gives sn, 0x40 and x, and the second part is the
        // value.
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
        // Splits into Pelmora, three empty fields and "k=", which makes five. Were empty fields
        // dropped, too few would remain for a record; an empty name or feature is no reason to
        // refuse one.
        QTest::newRow("empty fields kept")
            << QByteArray("Pelmora::::k=") << "192.0.2.2" << true << true << "" << "192.0.2.2" << "" << none;
        // The explicit length carries the bytes behind the zero into the array. Up to the zero
        // there are five fields and field 4 gives 0x1. Read to the end there would be seven, and
        // field 5, "more", has no "=".
        QTest::newRow("text ends at the first zero byte")
            << QByteArray("Pelmora516:Room 5:8121:25123:sn=0x1\0:more:fields=x", 49) << "192.0.2.2"
            << true << true << "Room 5" << "192.0.2.2" << "0x1" << none;
        // The request contains the family word at bytes 24 to 30, but its first byte is zero. By
        // the rule of the row above its text is empty, so our own broadcast is not taken for a
        // reply.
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
        // Besides the ASCII controls, the name holds U+0085 and the line separator U+2028, which
        // Unicode does not class as a control character. All are dropped, while the markup stays
        // as plain text.
        QTest::newRow("control characters left out of the name")
            << QByteArray("Pelmora516:Room\r\n5\x01\x7f\xc2\x85\xe2\x80\xa8<b>x</b>\t:1:2:sn=0x40") << "192.0.2.2"
            << true << true << "Room5<b>x</b>" << "192.0.2.2" << "0x40" << none;
        QTest::newRow("a name of 60000 characters is cut to 256")
            << QByteArray("Pelmora516:") + QByteArray(60000, 'n') + ":1:2:sn=0x40" << "192.0.2.2"
            << true << true << QString(256, QLatin1Char('n')) << "192.0.2.2" << "0x40" << none;
        // The last character takes two UTF-16 units, so the name has 257. A cut at 256 would leave
        // half a surrogate pair, so the whole character goes and 255 remain.
        QTest::newRow("the cut does not split a character")
            << QByteArray("Pelmora516:") + QByteArray(255, 'n') + "\xf0\x9f\x98\x80:1:2:sn=0x40" << "192.0.2.2"
            << true << true << QString(255, QLatin1Char('n')) << "192.0.2.2" << "0x40" << none;
        // The expected name goes through the same Qt decoding, so the row does not pin down which
        // replacement characters appear.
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
        // Starts as null. The first record creates the list, later calls add to it, and the caller
        // has to delete it.
        MdnsDeviceList *batch = nullptr;
        QCOMPARE(collectDiscoveryReply(datagram, QHostAddress(sender), &batch), isReply);
        // Compares the complete list of lines, so a row with none also proves that nothing was
        // logged.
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
            // A second reply from the same receiver takes the place of the first;
            // one from another receiver lands beside it.
            QVERIFY(collectDiscoveryReply(datagram, QHostAddress(sender), &batch));
            QCOMPARE(batch->size(), 1);
            // No row uses this sender, so it counts as a second receiver in each of them.
            QVERIFY(collectDiscoveryReply(datagram, QHostAddress(QStringLiteral("192.0.2.99")), &batch));
            QCOMPARE(batch->size(), 2);
            QCOMPARE(batch->at(1).ip, QStringLiteral("192.0.2.99"));
        }
        // Still null in rows without a record, where delete does nothing.
        delete batch;
    }

    void senderText_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("IPv4") << "192.0.2.2" << "192.0.2.2";
        // What follows the last ":" of the mapped form is the plain IPv4 text, so both spellings
        // name the same sender.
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
        // The word is a signed 32-bit value. A text above 0x7fffffff gives 0 instead of wrapping
        // to a negative number, so 0 stands for unreadable text as well as for no features.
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

    // Bursts of records: (first sender, senders, records each, at ms), in order.
    void limiter_data()
    {
        QTest::addColumn<QList<QList<int>>>("bursts");
        QTest::addColumn<int>("admitted");
        QTest::addColumn<int>("warnings");
        // Expected counts are built from the limiter's own constants. The rows still need a share
        // for one sender of at least 2 and below 20.
        const int perSender = DiscoveryLimiter::kPerSenderPerSecond;
        const int total = DiscoveryLimiter::kTotalPerSecond;
        QTest::newRow("one sender, twenty in a second") << QList<QList<int>>{{0, 1, 20, 0}} << perSender << 1;
        // The burst at 1000 ms gets a fresh share, which gives two shares in all, but the sender
        // is over the limit in both seconds and the warning is not repeated.
        QTest::newRow("the flood goes on the next second: still one line")
            << QList<QList<int>>{{0, 1, 20, 0}, {0, 1, 20, 1000}} << 2 * perSender << 1;
        // The single reply at 1500 ms stays within the limit, and that ends the flood. The burst
        // at 2600 ms falls in a new second, so it gets a full share and a second warning: share +
        // 1 + share.
        QTest::newRow("a quiet second ends a flood")
            << QList<QList<int>>{{0, 1, 20, 0}, {0, 1, 1, 1500}, {0, 1, 20, 2600}} << 2 * perSender + 1 << 2;
        QTest::newRow("many senders at once") << QList<QList<int>>{{0, total + 100, 1, 0}} << total << 1;
        QTest::newRow("two senders each within their share")
            << QList<QList<int>>{{0, 2, perSender, 0}} << 2 * perSender << 0;
        // 100 senders times 2 replies times 3 rounds gives 600, and none may be refused.
        QTest::newRow("a hundred receivers answering two requests every four seconds")
            << QList<QList<int>>{{0, 100, 2, 0}, {0, 100, 2, 4000}, {0, 100, 2, 8000}} << 600 << 0;
        // If the limiter kept the second begun at 5000, the share would be used up and the burst
        // at 100 refused.
        QTest::newRow("a clock that goes back starts a new second")
            << QList<QList<int>>{{0, 1, perSender, 5000}, {0, 1, perSender, 100}} << 2 * perSender << 0;
    }
    void limiter()
    {
        QFETCH(QList<QList<int>>, bursts);
        QFETCH(int, admitted);
        QFETCH(int, warnings);
        LogCapture capture;
        capture.mark();
        // The limiter is handed the time with each call, so the bursts need no real waiting.
        DiscoveryLimiter limiter;
        int taken = 0;
        for (const QList<int> &b : bursts) {
            // The senders take turns within a round, so no sender uses up its replies before the
            // next one starts.
            for (int r = 0; r < b[2]; ++r)
                for (int s = b[0]; s < b[0] + b[1]; ++s)
                    taken += limiter.admit(QStringLiteral("sender %1").arg(s), b[3]) ? 1 : 0;
        }
        QCOMPARE(taken, admitted);
        QCOMPARE(capture.lines().filter(QStringLiteral("too many replies")).size(), warnings);
    }

    void featureBits()
    {
        const QString f = QStringLiteral("0x10100040");
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::havePassword));
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::isTalvexPro));
        QVERIFY(ReceiverFeature::has(f, ReceiverFeature::queryPorts));
        QVERIFY(!ReceiverFeature::has(f, ReceiverFeature::isPreviewV2));
        QVERIFY(!ReceiverFeature::has(f, ReceiverFeature::queryFirst));
        // This word sets just the two flags that the first one lacks, so each of them is seen both
        // set and clear.
        QVERIFY(ReceiverFeature::has(QStringLiteral("0x1200000"), ReceiverFeature::queryFirst));
        QVERIFY(ReceiverFeature::has(QStringLiteral("0x1200000"), ReceiverFeature::isPreviewV2));
        // The text does not fit the signed word and reads as 0, so no flag shows although 0x40 is
        // part of it.
        QVERIFY(!ReceiverFeature::has(QStringLiteral("0x80000040"), ReceiverFeature::havePassword));
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryReply)
#include "tst_discovery_reply.moc"
