// A first start whose receiver key is slow to make (held by the test): the
// window is built and its event loop runs meanwhile, the preview's stream
// server serves from the start, and its RTSP server listens, with the new
// key, once the key is there; a preview started meanwhile asks the receiver
// to connect back only then.
#include "app/settings.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/paths.h"
#include "preview/VideoPreviewServer.h"
#include "preview/desktop_eventhelper.h"
#include "preview/airplay/airplay_settings.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool listens(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(fake::pcAddress(), port);
    return probe.waitForConnected(hang::kBoundMs);
}

} // namespace

class TstMainWindowReceiverKey : public QObject {
    Q_OBJECT
private slots:
    void windowDoesNotWaitForTheKey()
    {
        QTemporaryDir dir;
        const QString keyPath = dir.path() + QStringLiteral("/receiver_key.pem");
        QFile::remove(platform::settingsIniPath());
        saveClientName(QStringLiteral("Test PC"));
        {
            QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Receiver/KeyFile"), keyPath);
        }
        airplaysettings::setKeyHeldForTests(true);
        // A failing check lets it go too, or the key's thread would hold the exit.
        struct Release {
            ~Release() { airplaysettings::setKeyHeldForTests(false); }
        } release;

        // A window that waited for the key would never be built: after a
        // while the key is let go, and the test fails.
        std::atomic<bool> built{false}, rescued{false};
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!built && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!built) {
                rescued = true;
                airplaysettings::setKeyHeldForTests(false);
            }
        });
        VimblyClientMain w;
        built = true;
        watchdog.join();
        QVERIFY2(!rescued, "the window waited for the receiver key");

        bool ran = false;
        QTimer::singleShot(0, &w, [&ran] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
        QVERIFY(listens(51030));
        QVERIFY(!listens(51040));
        QVERIFY(!QFile::exists(keyPath));

        // A preview asked for before the key is there is served once it is:
        // the receiver is asked to connect back only once 51040 listens.
        fake::FakeReceiver rx;
        auto *port = rx.make<fake::CommandPortSide>();
        VideoPreviewServer::instance()->setPreviewPeer(rx.address());
        desktop_eventhelper channel(rx.address());
        channel.startWork();
        channel.sendStartTvMirror();
        QTRY_VERIFY_WITH_TIMEOUT(port->events.count() >= 1, 10000);
        QTest::qWait(1500); // a bounded look for what must not come yet
        QVERIFY(!port->allBytes().contains("TVMirrorStart"));
        airplaysettings::setKeyHeldForTests(false);
        QTRY_VERIFY_WITH_TIMEOUT(port->allBytes().contains("TVMirrorStart"), 60000);
        QVERIFY(listens(51040));
        QVERIFY(QFile::exists(keyPath));
        channel.stopWork();
        auto *rtsp = rx.make<fake::ReverseRtspSide>();
        QVERIFY(rtsp->connectTo(fake::pcAddress(), 51040));
        rtsp->write(fake::ReverseRtspSide::options(1));
        QVERIFY(rtsp->waitForResponses(1, 10000));
        QCOMPARE(rtsp->responses()[0].code, 200);
        VideoPreviewServer::instance()->setPreviewPeer(QString());
    }
};

QTEST_MAIN(TstMainWindowReceiverKey)
#include "tst_mainwindow_receiverkey.moc"
