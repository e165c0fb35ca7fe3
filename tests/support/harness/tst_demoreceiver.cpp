// The demo receiver behind scripts/run (192.0.2.2): it answers the password
// check for its own PIN codes (and its password, when it has one) and no
// others, the client's PIN procedure connects to it, and its answer to the
// client information lets the client share and preview.
#include "connection/ConnectServerHelper.h"
#include "connection/pincode.h"
#include "tests/dialogs/passwordtestutil.h"
#include "tests/connection/connecttestutil.h"
#include "tests/support/demo_receiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {
const int kRefusedPage = 3; // the password dialog's "wrong or not on this network" page

// One request on a fresh connection; the reply up to its empty line.
QByteArray ask(quint16 port, const QByteArray &request, const QByteArray &end = "\r\n\r\n")
{
    QTcpSocket s;
    s.connectToHost(fake::receiverAddress(), port);
    if (!s.waitForConnected(5000))
        return "no connection";
    s.write(request);
    QByteArray reply;
    while (!reply.contains(end) && s.waitForReadyRead(5000))
        reply += s.readAll();
    return reply;
}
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
