// The test harness itself: each test gets its own folders, and what it asks
// for (two hosts, an X server, a sound server) is really there.
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

#include <X11/Xlib.h>
#include <sys/stat.h>

// Checks, from inside a test process, the surroundings it was started in: where its data folder
// lies, which IPv4 addresses exist, whether a datagram gets across to the fake receiver, and how
// the X and sound servers are set up. Environment variables, or a tool's exit code, tell what was
// asked for, and a server not asked for makes its test skip rather than fail. The tests share no
// state through the class, so each can run on its own.
class TestHarness : public QObject {
    Q_OBJECT
private slots:
    void ownFolders()
    {
        const QString work = qEnvironmentVariable("NORTAVIA_TEST_WORK");
        // Has to come before the next check: every path starts with an empty string, so an unset
        // variable would let that one pass.
        QVERIFY(!work.isEmpty());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(work));
    }

    void noWayOut()
    {
        // Whatever the set-up, only loopback or the test range is configured.
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry &e : i.addressEntries()) {
                const QHostAddress a = e.ip();
                if (a.protocol() != QAbstractSocket::IPv4Protocol)
                    continue;
                QVERIFY2(a.isLoopback() || a.isInSubnet(QHostAddress(QStringLiteral("192.0.2.0")), 24),
                         qPrintable(a.toString()));
            }
        }
    }

    void datagramReachesReceiver()
    {
        fake::FakeReceiver rx;
        QUdpSocket *rxSocket = nullptr;
        fake::Recorder got;
        rx.runOnThread([&] {
            // Made inside runOnThread because a QObject gets its events in the thread that created
            // it. The bind must precede the send below: UDP keeps nothing for a port nobody has
            // bound.
            rxSocket = new QUdpSocket;
            QVERIFY(rxSocket->bind(QHostAddress(rx.address()), 40001));
            QObject::connect(rxSocket, &QUdpSocket::readyRead, rxSocket, [&] {
                // One readyRead can stand for several datagrams, so the loop empties the socket.
                while (rxSocket->hasPendingDatagrams()) {
                    QByteArray d(int(rxSocket->pendingDatagramSize()), 0);
                    QHostAddress from;
                    rxSocket->readDatagram(d.data(), d.size(), &from);
                    got.add({QStringLiteral("udp"), d, from.toString(), 0, rx.elapsedMs()});
                }
            });
        });
        QUdpSocket pc;
        pc.writeDatagram("hello", QHostAddress(rx.address()), 40001);
        QVERIFY(got.waitForCount(1, hang::kBoundMs));
        QCOMPARE(got.all().first().bytes, QByteArray("hello"));
        QCOMPARE(got.all().first().peer, fake::pcAddress());
        // The slot holds references to got and rx, so the socket goes before they leave scope.
        rx.runOnThread([&] { delete rxSocket; });
    }

    void xServer()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X server asked for");
        Display *d = XOpenDisplay(nullptr);
        QVERIFY(d);
        QCOMPARE(DisplayWidth(d, DefaultScreen(d)), 1920);
        QCOMPARE(DisplayHeight(d, DefaultScreen(d)), 1080);
        QCOMPARE(DefaultDepth(d, DefaultScreen(d)), 24);
        XCloseDisplay(d);
    }

    // A second private X server, as another test beside this one starts it
    // (in a network namespace of its own, where this server's abstract socket
    // is not seen), takes a display of its own and leaves this one's socket alone.
    void secondXServerTakesItsOwnDisplay()
    {
        const QByteArray outer = qgetenv("DISPLAY");
        if (outer.isEmpty())
            QSKIP("no X server asked for");
        // A DISPLAY of ":99" loses its colon and gives /tmp/.X11-unix/X99.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(outer.mid(1));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(socket).constData(), &before), 0);
        QProcess inner;
        // QProcess passes the arguments on without a shell, so "$DISPLAY" is expanded by the inner
        // sh and prints the inner server's display.
        inner.start(QStringLiteral(NORTAVIA_RUN_WITH),
                    {QStringLiteral("--x11"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("echo \"$DISPLAY\"")});
        QVERIFY(inner.waitForFinished(60000));
        QCOMPARE(inner.exitCode(), 0);
        const QByteArray innerDisplay = inner.readAllStandardOutput().trimmed();
        QVERIFY2(innerDisplay.startsWith(':'), innerDisplay.constData());
        QVERIFY(innerDisplay != outer);
        struct stat after {};
        // Looked at once the inner run has ended, so its clean-up is covered too. A socket file
        // that was removed and made again would normally show another inode number.
        QCOMPARE(::stat(QFile::encodeName(socket).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        Display *d = XOpenDisplay(nullptr);
        QVERIFY(d);
        XCloseDisplay(d);
    }

    void soundServer()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        QVERIFY(pactl.waitForFinished(hang::kBoundMs));
        // A pactl that runs but reaches no server skips the test; one that cannot be started
        // already failed the wait above.
        if (pactl.exitCode() != 0)
            QSKIP("no sound server asked for");
        const QByteArray info = pactl.readAllStandardOutput();
        QVERIFY(info.contains("Default Sink: cast_audio"));
        // The one asked for.
        QCOMPARE(info.contains("on PipeWire"), qEnvironmentVariableIsSet("PULSE_SERVER"));
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
        QVERIFY(pactl.waitForFinished(hang::kBoundMs));
        QVERIFY(pactl.readAllStandardOutput().contains("Description: cast audio"));
    }
};

QTEST_GUILESS_MAIN(TestHarness)
#include "tst_harness.moc"
