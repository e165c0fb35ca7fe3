// A start-up command ("<receiver> sharescreen pin:1234") connects without a
// click, gives the password the receiver asks for, and starts casting once
// connected: the fake receiver (its own namespace) decodes the video. Once
// with the window in this process (states, pages, the casting bar, Stop),
// once with the real program (the video, and a log without the PIN).
// Set NORTAVIA_SCREENSHOT_DIR to keep a picture of each page.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/paths.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/castingreceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/logcapture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using windowtest::keepScreenshot;

class TstMainWindowStartCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        saveClientName(QStringLiteral("Test PC"));
        windowtest::speakerAsDefaultSink();
    }

    void windowConnectsAndCasts()
    {
        LogCapture log;
        CastingReceiver r;
        windowtest::forgetReceivers();
        VimblyClientMain w;
        windowtest::probeTestNetwork(w);
        QSignalSpy states(&w.session(), &SessionStateMachine::entered);
        const QByteArray address = fake::receiverAddress().toLatin1();
        QByteArray a0("nortaviaClient"), a1(address), a2("sharescreen"), a3("pin:1234");
        char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
        w.init(4, argv);
        QCOMPARE(w.startCommand().address, fake::receiverAddress());
        QCOMPARE(w.startCommand().mode, 1);
        QCOMPARE(w.startCommand().pin, QStringLiteral("1234"));
        w.show();
        // The fake receiver waits in its own thread; this one keeps the window running.
        QTRY_VERIFY_WITH_TIMEOUT(r.acceptSession(0), 20000);
        auto seen = [&states](int s) { return windowtest::saw(states, s); };
        QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_CONNECTED), 15000);
        auto *stack = w.findChild<QStackedWidget *>("stackedWidget");
        QCOMPARE(stack->currentIndex(), 2);
        QCOMPARE(w.findChild<QLabel *>("label_name")->text(), QStringLiteral("Room 7"));
        // The password went to the receiver; the PIN was the one given.
        QVERIFY(r.port->allBytes().contains("CHECKPASSWORD\r\n1234"));
        keepScreenshot(&w, QStringLiteral("road-connected.png"));

        // 1000 ms later the command starts the cast; the receiver decodes it.
        QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_START_MIRROR), hang::kBoundMs);
        QVERIFY(w.isMirroring());
        QTRY_VERIFY_WITH_TIMEOUT(r.decodedPictures(3, 0), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_MIRROR_SUCCESS), 15000);
        QVERIFY(!w.findChild<QWidget *>("widget_connectedPage_share_bottom")->isHidden());
        QVERIFY(w.findChild<QWidget *>("widget_connectedPage_main_bottom")->isHidden());
        QCOMPARE(w.startCommand().mode, 0);
        w.showNormal();
        QTest::qWait(200);
        keepScreenshot(&w, QStringLiteral("road-casting.png"));

        // Stop ends the cast and shows the share bar again.
        w.findChild<QPushButton *>("btn_share_stop")->click();
        QVERIFY(!w.isMirroring());
        QTRY_VERIFY_WITH_TIMEOUT(r.rtsp->requests.waitFor(
                                     [](const QList<fake::Record> &l) {
                                         for (const fake::Record &rec : l)
                                             if (rec.bytes.startsWith("TEARDOWN"))
                                                 return true;
                                         return false;
                                     },
                                     0),
                                 10000);
        QVERIFY(!w.findChild<QWidget *>("widget_connectedPage_main_bottom")->isHidden());
        QCOMPARE(stack->currentIndex(), 2);
        QVERIFY2(!log.text().contains(QStringLiteral("1234")), "the PIN reached the log");
    }

    void programConnectsAndCasts()
    {
        CastingReceiver r;
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral(NORTAVIA_CLIENT_EXE),
                     {fake::receiverAddress(), QStringLiteral("sharescreen"), QStringLiteral("pin:1234")});
        QVERIFY(client.waitForStarted(hang::kBoundMs));
        QVERIFY(r.acceptSession(30000));
        QVERIFY(r.port->allBytes().contains("CHECKPASSWORD\r\n1234"));
        QVERIFY(r.decodedPictures(3, 40000));
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
        // The program keeps its log under its own name.
        QFile logFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                      + QStringLiteral("/nortaviaClient/nortavia.txt"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray text = logFile.readAll();
        QVERIFY(text.contains("pin:***"));
        QVERIFY2(!text.contains("1234"), "the PIN reached the log");
    }
};

QTEST_MAIN(TstMainWindowStartCommand)
#include "tst_mainwindow_startcommand.moc"
