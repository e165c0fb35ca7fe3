// The demo receiver behind scripts/run (192.0.2.2): it answers the password
// check for its own PIN codes (and its password, when it has one) and no
// others, the client's PIN procedure connects to it, its answer to the
// client information lets the client share and preview, and it tells the
// sound it hears.
#include "connection/ConnectServerHelper.h"
#include "connection/pincode.h"
#include "mirror/audio/aacencoder.h"
#include "mirror/audio/desktop_audio.h"
#include "tests/dialogs/passwordtestutil.h"
#include "tests/connection/connecttestutil.h"
#include "tests/support/demo_receiver.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/hangbound.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {
const int kRefusedPage = 3; // the password dialog's "wrong or not on this network" page

// One request on a fresh connection; the reply up to its empty line.
QByteArray ask(quint16 port, const QByteArray &request, const QByteArray &end = "\r\n\r\n")
{
    QTcpSocket s;
    s.connectToHost(fake::receiverAddress(), port);
    if (!s.waitForConnected(hang::kBoundMs))
        return "no connection";
    s.write(request);
    QByteArray reply;
    while (!reply.contains(end) && s.waitForReadyRead(hang::kBoundMs))
        reply += s.readAll();
    return reply;
}

// A 1 kHz tone (silence at amplitude 0) as a capture hands it to the
// encoder: 44100 Hz, two channels of 16 bits.
std::vector<uint8_t> tone(double amplitude, int samples)
{
    std::vector<uint8_t> out(size_t(samples) * 4);
    for (int i = 0; i < samples; ++i) {
        const int16_t v = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 1000 * i / 44100.0)));
        std::memcpy(&out[size_t(i) * 4], &v, 2);
        std::memcpy(&out[size_t(i) * 4 + 2], &v, 2);
    }
    return out;
}

// The client's sound as it sends it: its encoder's access units, each in a
// datagram behind its header, from the PC's address to the receiver's port.
class SoundSender {
public:
    SoundSender(const QString &to, quint16 port) : m_to(to), m_port(port), m_encoder(createAacEncoder())
    {
        m_socket.bind(QHostAddress(fake::pcAddress()), 0);
    }
    ~SoundSender() { freeAacEncoder(m_encoder); }
    SoundSender(const SoundSender &) = delete;
    SoundSender &operator=(const SoundSender &) = delete;

    bool isReady() const { return m_encoder && m_socket.state() == QAbstractSocket::BoundState; }
    // Encodes pcm in 10 ms pieces and sends what comes out; returns the datagrams sent.
    int send(const std::vector<uint8_t> &pcm)
    {
        const int piece = 441 * 4;
        std::vector<uint8_t> units(65536);
        int sent = 0;
        for (size_t at = 0; at < pcm.size(); at += piece) {
            int length = 0;
            std::vector<int> sizes;
            encodeAac(m_encoder, pcm.data() + at, int(std::min(pcm.size() - at, size_t(piece))), units.data(),
                      int(units.size()), &length, 44100, 2, platform::audio::SampleFormat::S16, &sizes);
            int offset = 0;
            for (int size : sizes) {
                uint8_t datagram[AudioPacketHeader::kDatagramSize];
                AudioPacketHeader::write(datagram, m_sequence++, 0);
                std::memcpy(datagram + AudioPacketHeader::kSize, units.data() + offset, size_t(size));
                offset += size;
                if (m_socket.writeDatagram(reinterpret_cast<const char *>(datagram), AudioPacketHeader::kSize + size,
                                           QHostAddress(m_to), m_port)
                    > 0) {
                    ++sent;
                }
            }
        }
        return sent;
    }

private:
    QString m_to;
    quint16 m_port;
    AacEncoderState *m_encoder;
    QUdpSocket m_socket;
    uint16_t m_sequence = 0;
};
} // namespace

class TestDemoReceiver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QCOMPARE(fake::receiverAddress(), QStringLiteral("192.0.2.2"));
        // The codes the README names, with the client's default PIN settings.
        QCOMPARE(fake::DemoReceiver::sixDigitCode(QStringLiteral("192.0.2.2")), QStringLiteral("537613"));
        QCOMPARE(fake::DemoReceiver::eightLetterCode(QStringLiteral("192.0.2.2")), QStringLiteral("OGQFTSXQ"));
        QCOMPARE(pinCodeToIp(QStringLiteral("537613"), QStringLiteral("192.0.2.1")), QStringLiteral("192.0.2.2"));
        QCOMPARE(pinCodeToIp(QStringLiteral("OGQFTSXQ"), QStringLiteral("192.0.2.1")), QStringLiteral("192.0.2.2"));
    }

    void checkPasswordAnswers_data()
    {
        QTest::addColumn<QString>("password"); // the demo's option
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("accepted");
        const QString own8 = QStringLiteral("OGQFTSXQ");
        // The same address under another multiple of 2^32, made by the client's encoder.
        const QString other8 = ipToEightLetterCodeWithMultiple(QStringLiteral("192.0.2.2"), 7);
        const QString neighbour8 = ipToEightLetterCode(QStringLiteral("192.0.2.3"));
        QTest::newRow("six digits") << QString() << QStringLiteral("537613") << true;
        QTest::newRow("six digits, one turn of 65536 on") << QString() << QStringLiteral("472077") << true;
        QTest::newRow("eight letters") << QString() << own8 << true;
        QTest::newRow("eight letters in lower case") << QString() << own8.toLower() << true;
        QTest::newRow("eight letters, another multiple") << QString() << other8 << true;
        QTest::newRow("the neighbour's six digits") << QString() << QStringLiteral("537612") << false;
        QTest::newRow("the neighbour's eight letters") << QString() << neighbour8 << false;
        QTest::newRow("a letter outside the table is no digit") << QString() << QStringLiteral("OGQFTSX1") << false;
        QTest::newRow("seven digits") << QString() << QStringLiteral("5376130") << false;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("a word, no password set") << QString() << QStringLiteral("Seminar7") << false;
        QTest::newRow("its password") << QStringLiteral("Seminar7") << QStringLiteral("Seminar7") << true;
        QTest::newRow("its password in capitals, as the dialog sends it")
            << QStringLiteral("Seminar7") << QStringLiteral("SEMINAR7") << true;
        QTest::newRow("another password") << QStringLiteral("Seminar7") << QStringLiteral("SEMINAR8") << false;
        QTest::newRow("its password and more") << QStringLiteral("Seminar7") << QStringLiteral("SEMINAR77") << false;
        QTest::newRow("its code with a password set") << QStringLiteral("Seminar7") << QStringLiteral("537613") << true;
    }
    void checkPasswordAnswers()
    {
        QFETCH(QString, password);
        QFETCH(QString, argument);
        QFETCH(bool, accepted);
        fake::DemoReceiver demo({password});
        const QByteArray reply = ask(8121, "CHECKPASSWORD\r\n" + argument.toUtf8() + "\r\n\r\n");
        QCOMPARE(reply, accepted ? QByteArray("success\r\n\r\n") : QByteArray("fail\r\n\r\n"));
        // The password need is said both ways the client asks.
        QCOMPARE(ask(8121, "GETPASSWORDCONFIG\r\nvimbly\r\n\r\n").contains("password"), !password.isEmpty());
        const QJsonObject info = QJsonDocument::fromJson(ask(8121, "getServerInfo\r\n1\r\n\r\n", "}")).object();
        QCOMPARE(info.value(QLatin1String("name")).toString(), QStringLiteral("Demo Room"));
        QCOMPARE((info.value(QLatin1String("feature")).toString().toUInt(nullptr, 16) & 0x40) != 0,
                 !password.isEmpty());
    }

    // The client's own PIN procedures reach the demo by its codes.
    void pinCodeConnects_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("six digits") << QStringLiteral("537613");
        QTest::newRow("eight letters") << QStringLiteral("OGQFTSXQ");
    }
    void pinCodeConnects()
    {
        QFETCH(QString, code);
        fake::DemoReceiver demo({});
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        helper->resetConnectFailedCount();
        connecttest::SignalLog log(helper);
        helper->on_btn_enter_clicked(code);
        QTRY_VERIFY_WITH_TIMEOUT(log.has(QStringLiteral("finish")) && !helper->isBusy(), 30000);
        QCOMPARE(log.events(),
                 QStringList({"connecting", QStringLiteral("device:192.0.2.2,1,Demo Room,0,0,0,%1,0").arg(code),
                              "finish"}));
    }

    // With a password set, the password dialog's check passes for the word
    // as typed in any case (the dialog sends it in capitals), and not for another.
    void passwordDialogConnects_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as set") << QStringLiteral("Seminar7") << true;
        QTest::newRow("another") << QStringLiteral("Seminar8") << false;
    }
    void passwordDialogConnects()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        fake::DemoReceiver demo({QStringLiteral("Seminar7")});
        DialogPassword dialog;
        bool refused = false;
        const passwordtest::Run run =
            passwordtest::showWith(dialog, demo.address(), QStringLiteral("Demo Room"), QString(), false, [&] {
                QTest::keyClicks(passwordtest::entry(dialog), typed);
                QTest::mouseClick(passwordtest::button(dialog, "btn_ok"), Qt::LeftButton);
                if (!accepted) {
                    // The refusal page is the answer; then the dialog is left.
                    refused = passwordtest::waitPage(dialog, kRefusedPage, 10000);
                    dialog.reject();
                }
            });
        QVERIFY(run.shown);
        QCOMPARE(run.result, accepted);
        QCOMPARE(refused, !accepted);
        QCOMPARE(dialog.getPassword(), accepted ? typed.toUpper() : QString());
    }

    // The sound line, for the client's own encoder's units of a tone sent as
    // the client sends them: none until a hundred frames are decoded, then
    // one with the count and the level of the frames since the line before.
    void soundLine()
    {
        fake::DemoReceiver demo({});
        SoundSender client(demo.address(), demo.audio()->port());
        QVERIFY(client.isReady());
        // Silence follows a tone before its line, so that the encoder's delay
        // leaves none of it to the frames after the line.
        const std::vector<uint8_t> tail = tone(0, 4096);
        struct Step {
            const char *what;
            double amplitude;
            int frames;          // of 1024 samples
            bool line;
            double peak, rms;    // dBFS; not compared for silence
        };
        const Step steps[] = {
            {"silence, short of a hundred", 0, 60, false, 0, 0},
            {"silence, past a hundred", 0, 60, true, 0, 0},
            {"a tone at half scale", 0.5, 110, true, -6.0, -9.0},
            {"a tone at a twentieth, short of the next hundred", 0.05, 20, false, 0, 0},
            {"the tone at a twentieth, past it", 0.05, 90, true, -26.0, -29.0},
        };
        static const QRegularExpression loud(
            QStringLiteral("^(\\d+) audio frames decoded; since the last line peak (-?\\d+\\.\\d) dBFS, RMS (-?\\d+\\.\\d) dBFS$"));
        static const QRegularExpression silent(QStringLiteral("^(\\d+) audio frames decoded; since the last line silent$"));
        int sent = 0;
        for (const Step &step : steps) {
            std::vector<uint8_t> pcm = tone(step.amplitude, step.frames * 1024);
            if (step.amplitude > 0 && step.line)
                pcm.insert(pcm.end(), tail.begin(), tail.end());
            const int now = client.send(pcm);
            sent += now;
            QVERIFY2(demo.audio()->datagrams.waitForCount(now, 10000), step.what);
            const QString line = QString::fromLatin1(demo.soundLine());
            if (!step.line) {
                QVERIFY2(line.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(step.what, line)));
                continue;
            }
            const QRegularExpressionMatch m = (step.amplitude > 0 ? loud : silent).match(line);
            QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("%1: %2").arg(step.what, line)));
            // Every datagram is one frame.
            QCOMPARE(m.captured(1).toInt(), sent);
            // Within a decibel: the codec's own error is a few tenths, while a
            // channel read wrong, 10 log for 20 log, or a level over every
            // frame instead of those since the line before are dBs off.
            if (step.amplitude > 0) {
                QVERIFY2(std::fabs(m.captured(2).toDouble() - step.peak) <= 1.0, qPrintable(line));
                QVERIFY2(std::fabs(m.captured(3).toDouble() - step.rms) <= 1.0, qPrintable(line));
            }
        }
    }

    // Sharing is free and the screen may be previewed: both said right after
    // the answer to the client information.
    void clientInformationAnswer()
    {
        fake::DemoReceiver demo({});
        const QByteArray reply = ask(57395, "{\"reportClientInfo\":{\"name\":\"PC\"}}\n", "mirrorMode");
        QList<QJsonObject> objects;
        for (const QByteArray &line : reply.split('\n'))
            if (!line.trimmed().isEmpty())
                objects << QJsonDocument::fromJson(line).object();
        QCOMPARE(objects.size(), 3);
        QVERIFY(objects.at(0).contains(QLatin1String("replyClientInfo")));
        QCOMPARE(objects.at(1), QJsonObject({{"castMode", 1}}));
        QCOMPARE(objects.at(2), QJsonObject({{"mirrorMode", 1}}));
    }
};

QTEST_MAIN(TestDemoReceiver)
#include "tst_demoreceiver.moc"
