// The whole screen of a Wayland desktop shared from the main window
// (run-with --desktop=gnome|sway): the real portal with the desktop's own
// backend, its PipeWire stream, the fake receiver on loopback. The first
// decoded picture is already the screen as the compositor shows it, over a
// native Wayland window and an X11 window, and so is a change after it; on
// GNOME the desktop's dialog comes at the first Share only (the stored grant,
// replaced by each Start's, a new start of the client too; a refused grant
// asks again); a receiver's start and a start-up command ask as a Share does;
// ten lost receivers restart the picture without a dialog; a cancelled
// dialog, a missing portal, a refusal during the restarts, the desktop's
// end of the sharing and a disconnect (also with the dialog open) leave
// nothing running; the pointer is sent once
// (GNOME: the cursor channel from the stream's metadata; sway: in the
// picture, the channel hidden); sway's output resized goes on at its new
// size; the idle inhibit is asked of the portal and given back (seen on the
// bus); with two GNOME monitors the one chosen is cast at its size; the sound
// on PipeWire's PulseAudio server (also on an X11 display, run-with --x11
// --pipewire) follows "cast audio" and is given back; the program started
// with the toolkit free to pick Wayland has its windows on Xwayland. The
// receiver's input: on GNOME through the remote-desktop portal into a native
// Wayland window (its dialog at the first input of the connection only); on
// sway, with no portal for it, dropped and the user told once.
#include "app/settings.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "mirror/audio/aacencoder.h"
#include "mirror/stream/mirrorstatus.h"
#include "platform/displayawake.h"
#include "platform/screencapture.h"
#include "tests/mainwindow/waylandrows.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/desktoprig.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/pulsetools.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QCursor>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using windowtest::saw;
using wlrows::areaDb;
using wlrows::isGnome;
using wlrows::keepPicture;
using wlrows::leftovers;
using wlrows::nothingLeft;

namespace {

constexpr double kMatchDb = 35.0;
// The X11 window of the known picture, local to the monitor cast.
const QRect kX11Area(1280, 592, 640, 480);

// An X11 window of the test (the client's own platform) showing a known
// picture at a fixed place, above everything.
class PictureWindow : public QWidget {
public:
    PictureWindow(const QRect &where, int seed)
        : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_picture(desk::knownPicture(where.size(), seed))
    {
        setGeometry(where);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

// The last picture the receiver decoded (null when none).
QImage lastPicture(const fake::FakeVideoSink *video)
{
    const QList<QImage> pictures = video->pictures();
    return pictures.isEmpty() ? QImage() : pictures.last();
}

// The desktop ends the sharing: GNOME's backend closes its session (as it
// does when the user stops the sharing in the top bar), which stops mutter's
// cast and its stream. Mutter takes a stop only from the backend that made
// the cast.
bool desktopEndsSharing(const QString &session)
{
    QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"),
                                                        session, QStringLiteral("org.freedesktop.impl.portal.Session"),
                                                        QStringLiteral("Close"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(close, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << "closing" << session << reply.errorName() << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The grants the desktop keeps (its permission store's screen-cast table).
QStringList grantsKept()
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                    QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                    QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                    QStringLiteral("List"));
    m << QStringLiteral("screencast");
    const QDBusReply<QStringList> ids = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    return ids.isValid() ? ids.value() : QStringList();
}

// Whether the X server (here the desktop's Xwayland) has a window of the
// process pid (its _NET_WM_PID), frames of the window manager looked through.
bool xWindowOf(qint64 pid)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    bool found = false;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
        if (found || depth > 4)
            return;
        if (pidAtom != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                    == Success
                && data) {
                if (format == 32 && count == 1 && qint64(*reinterpret_cast<unsigned long *>(data)) == pid)
                    found = true;
                XFree(data);
            }
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i)
                walk(children[i], depth + 1);
            if (children)
                XFree(children);
        }
    };
    walk(DefaultRootWindow(dpy), 0);
    XCloseDisplay(dpy);
    return found;
}

bool portalOnBus()
{
    const QDBusReply<QStringList> names = QDBusConnection::sessionBus().interface()->activatableServiceNames();
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"))
        || (names.isValid() && names.value().contains(QStringLiteral("org.freedesktop.portal.Desktop")));
}


// The native window's record of the input it got (empty when none yet).
QByteArray readRecord(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of the record's key lines after offset, joined.
QString typedSince(const QString &path, int offset)
{
    QString out;
    for (const QByteArray &line : readRecord(path).mid(offset).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "key")
            out += QString::fromUtf8(QByteArray::fromHex(parts[2]));
    }
    return out;
}

using fake::ReverseControl;

// A move, a left press and its release at x, y (the receiver's 1920 x 1080).
QList<QByteArray> clickAt(int x, int y)
{
    return {ReverseControl::event(6, 2, quint16(x), quint16(y), 0, true),
            ReverseControl::event(6, 0, quint16(x), quint16(y), 0, true),
            ReverseControl::event(6, 1, quint16(x), quint16(y), 0, true)};
}
QList<QByteArray> keysym(quint32 k)
{
    return {ReverseControl::keyEvent(4, true, k), ReverseControl::keyEvent(4, false, k)};
}
QList<QByteArray> keyCode(quint32 code)
{
    return {ReverseControl::keyEvent(7, true, code), ReverseControl::keyEvent(7, false, code)};
}
QByteArray typed(quint16 unit) { return ReverseControl::event(3, 0, 0, 0, unit); }
QList<QByteArray> touchAt(int x, int y)
{
    return {ReverseControl::event(2, 0, quint16(x), quint16(y), 0), ReverseControl::event(2, 1, quint16(x), quint16(y), 0)};
}
// The wheel one notch away from the user at x, y.
QByteArray wheelAt(int x, int y) { return ReverseControl::event(6, 16, quint16(x), quint16(y), 120, true); }
} // namespace

class TstWaylandCast : public wlrows::WindowRows {
    Q_OBJECT
private:
    void openConnected() { openConnectedWindow(); }
    // GNOME: connected, Share with the dialog answered, until the cast runs
    // (the states seen cleared then); *made: the portal session it made.
    void castWithNewSession(QString *made)
    {
        QVERIFY(isGnome());
        openConnected();
        const QStringList before = desk::portalSessions();
        share(true);
        if (QTest::currentTestFailed())
            return;
        waitCasting();
        if (QTest::currentTestFailed())
            return;
        QStringList now = desk::portalSessions();
        for (const QString &s : before)
            now.removeAll(s);
        QCOMPARE(now.size(), 1);
        *made = now.first();
        states->clear();
    }
    // Sends the events until the native window's record has line (the
    // desktop loses the first key after a focus change and the first touch
    // of a new device); false when it never came.
    bool sendUntil(const QList<QByteArray> &events, const QString &record, const QByteArray &line)
    {
        return sendUntil(events, record, [line](const QByteArray &got) { return got.contains(line); });
    }
    bool sendUntil(const QList<QByteArray> &events, const QString &record,
                   const std::function<bool(const QByteArray &)> &arrived)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < hang::kBoundMs) {
            for (const QByteArray &e : events)
                if (!r->reverse->send(e))
                    break; // between two casts' connections: again once the next one is there
            if (QTest::qWaitFor([&] { return arrived(readRecord(record)); }, 1000))
                return true;
        }
        return false;
    }
    // The reverse-input connection of a cast started after `connections` of them.
    bool newReverseClient(int connections)
    {
        const auto connected = [](const QList<fake::Record> &l) {
            int n = 0;
            for (const fake::Record &e : l)
                n += e.what == QLatin1String("connected");
            return n;
        };
        return r->reverse->events.waitFor([&](const QList<fake::Record> &l) { return connected(l) > connections; },
                                          hang::kBoundMs);
    }
    int reverseClients() const
    {
        int n = 0;
        for (const fake::Record &e : r->reverse->events.all())
            n += e.what == QLatin1String("connected");
        return n;
    }
    void sendAll(const QList<QByteArray> &events)
    {
        for (const QByteArray &e : events)
            QVERIFY(r->reverse->send(e));
    }

private slots:
    void initTestCase()
    {
        // Every row but the sound's needs a desktop.
        if (desk::current() != desk::Desktop::NoDesktop)
            QVERIFY(platform::screenThroughDesktop());
        saveClientName(QStringLiteral("Test PC"));
    }
    void init()
    {
        saveScreenCastToken(QString());
        r.reset(new CastingReceiver);
        // The picture at the screen's own size: compared pixel for pixel.
        r->rtsp->setVideoSetupReply(
            {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
    }
    void cleanup()
    {
        states.reset();
        w.reset();
        r.reset();
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
    }

    // The screen left still: the first decoded picture is already each
    // window's area as the compositor shows it; a change on the Wayland
    // window arrives too.
    void firstPictureIsTheScreen()
    {
        desk::WaylandWindow native(1);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        const QRect x11Area = kX11Area;
        PictureWindow x11(x11Area, 4);
        x11.show();
        QVERIFY(QTest::qWaitForWindowExposed(&x11, hang::kBoundMs));
        // The pointer off the areas compared (sway paints it into the picture).
        desk::Pointer pointer;
        QVERIFY2(pointer.ok() && pointer.move(QPoint(1100, 1070)), qPrintable(desk::lastError()));

        openConnected();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        const QRect nativeArea(980, 80, 880, 440);
        QVERIFY2(!w->frameGeometry().adjusted(-20, -20, 20, 20).intersects(nativeArea),
                 qPrintable(QStringLiteral("the window lies at %1,%2 %3x%4").arg(w->frameGeometry().x()).arg(w->frameGeometry().y()).arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
        QTest::qWait(1000);
        const QImage still = desk::monitorPicture(0);
        QVERIFY2(!still.isNull(), qPrintable(desk::lastError()));

        share(isGnome());
        waitCasting();
        const QImage first = r->video->pictures().first();
        QCOMPARE(first.size(), QSize(1920, 1080));
        keepPicture(still, QStringLiteral("wayland-still"));
        keepPicture(first, QStringLiteral("wayland-first"));
        const double x11Db = areaDb(first, still, x11Area);
        const double nativeDb = areaDb(first, still, nativeArea);
        qInfo("first picture: X11 window %.1f dB, Wayland window %.1f dB", x11Db, nativeDb);
        QVERIFY2(x11Db >= kMatchDb, qPrintable(QString::number(x11Db)));
        QVERIFY2(nativeDb >= kMatchDb, qPrintable(QString::number(nativeDb)));

        QVERIFY(native.setSeed(7));
        QTest::qWait(500);
        const QImage changed = desk::monitorPicture(0);
        QVERIFY2(!changed.isNull(), qPrintable(desk::lastError()));
        QVERIFY(areaDb(changed, still, nativeArea) < 25);
        double changedDb = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     changedDb = areaDb(lastPicture(r->video), changed, nativeArea);
                     return changedDb >= kMatchDb;
                 }, hang::kBoundMs),
                 qPrintable(QString::number(changedDb)));
        qInfo("after the change: Wayland window %.1f dB", changedDb);
        stopFromWindow();
    }

    // GNOME: the dialog once; the next Share, and a new start of the client,
    // with the stored grant (replaced by each Start's); a grant the desktop
    // does not know asks again.
    void dialogOnceThenTheStoredGrant()
    {
        QVERIFY(isGnome());
        LogCapture log;
        openConnected();
        share(true);
        waitCasting();
        const QString first = readScreenCastToken();
        QVERIFY(!first.isEmpty());
        QVERIFY2(grantsKept().contains(first), qPrintable(grantsKept().join(QLatin1Char(' '))));
        QVERIFY2(!log.text().contains(first), "the grant is never logged");
        stopFromWindow();
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));

        states->clear();
        r->video->clear();
        share(false);
        waitCasting();
        QVERIFY(!desk::dialogShowing());
        // The stored grant is the one the desktop keeps now (GNOME's portal
        // hands the same one back for a grant kept until taken back).
        const QString second = readScreenCastToken();
        QVERIFY(!second.isEmpty());
        QVERIFY2(grantsKept().contains(second), qPrintable(grantsKept().join(QLatin1Char(' '))));
        stopFromWindow();

        // A new start of the client.
        states.reset();
        w.reset();
        r.reset();
        r.reset(new CastingReceiver);
        r->rtsp->setVideoSetupReply(
            {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
        openConnected();
        share(false);
        waitCasting();
        QVERIFY(!desk::dialogShowing());
        QVERIFY(grantsKept().contains(readScreenCastToken()));
        stopFromWindow();

        // A grant the desktop does not honour: the dialog once more, and its grant kept.
        saveScreenCastToken(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        states->clear();
        r->video->clear();
        share(true);
        waitCasting();
        QVERIFY(!readScreenCastToken().isEmpty());
        QVERIFY(readScreenCastToken() != QStringLiteral("00000000-0000-0000-0000-000000000000"));
        QVERIFY(grantsKept().contains(readScreenCastToken()));
        QCOMPARE(log.count(QStringLiteral("the grant")), 0);
        stopFromWindow();
        QVERIFY2(!log.text().contains(readScreenCastToken()), "the grant is never logged");
    }

    // GNOME with two monitors: the one chosen in the dialog (the second) is
    // cast at its own size, as the compositor shows it, and a change on it
    // arrives.
    void chosenMonitor()
    {
        QVERIFY(isGnome());
        const QList<QRect> monitors = desk::monitors();
        QCOMPARE(monitors.size(), 2);
        const QRect second = monitors.at(1);
        // The first row's window, local to the second monitor, and where the
        // X server shows it.
        const QRect area = kX11Area;
        PictureWindow x11(area.translated(second.topLeft()), 8);
        x11.show();
        QVERIFY(QTest::qWaitForWindowExposed(&x11, hang::kBoundMs));
        desk::Pointer pointer;
        QVERIFY2(pointer.ok() && pointer.move(monitors.at(0).topLeft() + QPoint(100, 1000)), qPrintable(desk::lastError()));
        openConnected();
        QTest::qWait(1000);
        const QImage still = desk::monitorPicture(1);
        const QImage other = desk::monitorPicture(0);
        QVERIFY2(!still.isNull() && !other.isNull(), qPrintable(desk::lastError()));
        QCOMPARE(still.size(), second.size());

        share(true, 1);
        waitCasting();
        const QImage first = r->video->pictures().first();
        QCOMPARE(first.size(), second.size());
        keepPicture(first, QStringLiteral("wayland-second-monitor"));
        const double db = areaDb(first, still, area);
        qInfo("the second monitor: %.1f dB (against the first monitor %.1f dB)", db, areaDb(first, other, area));
        QVERIFY2(db >= kMatchDb, qPrintable(QString::number(db)));
        QVERIFY(areaDb(first, other, area) < 25);

        PictureWindow changed(area.translated(second.topLeft()), 9);
        changed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&changed, hang::kBoundMs));
        QTest::qWait(500);
        const QImage after = desk::monitorPicture(1);
        QVERIFY2(!after.isNull(), qPrintable(desk::lastError()));
        double changedDb = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     changedDb = areaDb(lastPicture(r->video), after, area);
                     return changedDb >= kMatchDb;
                 }, hang::kBoundMs),
                 qPrintable(QString::number(changedDb)));
        stopFromWindow();
    }

    // A cast the receiver starts asks as a Share does.
    void receiverStartAsks()
    {
        openConnected();
        r->heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":768})"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_RECEIVER_START), hang::kBoundMs);
        if (isGnome())
            QVERIFY2(desk::answerScreenCastDialog(), qPrintable(desk::lastError()));
        waitCasting();
        stopFromWindow();
    }

    // A start-up command ("<receiver> sharescreen pin:1234") asks as a Share
    // does; started once more, it shares with the stored grant.
    void startCommandAsks()
    {
        for (int round = 0; round < 2; ++round) {
            windowtest::openWindow(w, states, false);
            const QByteArray address = fake::receiverAddress().toLatin1();
            QByteArray a0("nortaviaClient"), a1(address), a2("sharescreen"), a3("pin:1234");
            char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
            w->init(4, argv);
            w->show();
            QTRY_VERIFY_WITH_TIMEOUT(r->acceptSession(0), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_START_MIRROR), hang::kBoundMs);
            if (isGnome() && round == 0)
                QVERIFY2(desk::answerScreenCastDialog(), qPrintable(desk::lastError()));
            waitCasting();
            QVERIFY(!desk::dialogShowing());
            if (isGnome())
                QVERIFY(grantsKept().contains(readScreenCastToken()));
            stopFromWindow();
            states.reset();
            w.reset();
            r.reset();
            QVERIFY2(nothingLeft(), qPrintable(leftovers()));
            r.reset(new CastingReceiver);
            r->rtsp->setVideoSetupReply(
                {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
        }
    }

    // Ten lost receivers: each restart brings the picture back, with the
    // screen the desktop granted at the start: no dialog, no new portal session.
    void tenRestartsAskNothing()
    {
        LogCapture log;
        openConnected();
        share(isGnome());
        waitCasting();
        const QStringList sessions = desk::portalSessions();
        QCOMPARE(sessions.size(), 1);
        for (int i = 0; i < 10; ++i) {
            states->clear();
            r->video->clear();
            r->rtsp->closeClients();
            QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_RECONNECT), hang::kBoundMs);
            QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
            QTRY_VERIFY_WITH_TIMEOUT(decoded(1), hang::kBoundMs);
            QCOMPARE(desk::portalSessions(), sessions);
        }
        if (isGnome())
            QVERIFY(!desk::dialogShowing());
        QCOMPARE(log.count(QStringLiteral("screen cast: asking the desktop")), 1);
        stopFromWindow();
    }

    // GNOME: the dialog cancelled: no cast, the connected page with the
    // message, nothing left; the next Share asks again.
    void cancelledDialogLeavesNothing()
    {
        QVERIFY(isGnome());
        openConnected();
        share(false);
        QVERIFY2(desk::cancelScreenCastDialog(), qPrintable(desk::lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!message().isEmpty(), hang::kBoundMs);
        QCOMPARE(message(), QStringLiteral("The desktop did not let the screen be shared."));
        QVERIFY(!w->isMirroring());
        QCOMPARE(w->currentPage(), int(devicepages::PageConnected));
        QVERIFY(!button("btn_screen_share")->isHidden());
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        QCOMPARE(r->rtsp->events.count(), 0);
        // The next Share asks again.
        w->messageDialog()->hide();
        share(true);
        waitCasting();
        stopFromWindow();
    }

    // No portal on the bus: the same message, nothing hangs.
    void noPortal()
    {
        if (portalOnBus())
            QSKIP("the desktop has a portal (run-with --no-portal)");
        openConnected();
        share(false);
        QTRY_COMPARE_WITH_TIMEOUT(message(), QStringLiteral("The desktop did not let the screen be shared."),
                                  hang::kBoundMs);
        QVERIFY(!w->isMirroring());
        QCOMPARE(w->currentPage(), int(devicepages::PageConnected));
        QCOMPARE(r->rtsp->events.count(), 0);
    }

    // GNOME: the desktop ends the sharing during a cast: it ends as Stop does.
    void desktopEndsTheCast()
    {
        QString made;
        castWithNewSession(&made);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(desktopEndsSharing(made));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMirroring(), hang::kBoundMs);
        QVERIFY(saw(*states, STATUS_MIRROR_STOP));
        QTest::qWait(1500);
        QVERIFY(!saw(*states, STATUS_MIRROR_RECONNECT));
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY(message().isEmpty());
    }

    // GNOME: the receiver lost, and the desktop ends the sharing before the
    // restart: the restart asks nothing, the cycle ends with the message.
    void refusalDuringRestartsEndsThem()
    {
        QString made;
        castWithNewSession(&made);
        if (QTest::currentTestFailed())
            return;
        // The receiver away for a while: the restarts find nobody until the
        // desktop has ended the sharing; then it is back.
        r->rtsp->stopListening();
        r->rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(w->reconnectDialog()->isVisible(), hang::kBoundMs);
        QVERIFY(w->reconnectDialog()->isReconnecting());
        QVERIFY(desktopEndsSharing(made));
        QVERIFY(r->rtsp->startListening());
        QTRY_COMPARE_WITH_TIMEOUT(message(), QStringLiteral("The desktop did not let the screen be shared."),
                                  hang::kBoundMs);
        QVERIFY(!w->reconnectDialog()->isReconnecting());
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY(!w->isMirroring());
        QVERIFY(!desk::dialogShowing());
    }

    // GNOME: a disconnect (the user's Disconnect, or the receiver ending the
    // session) during a cast, and while the desktop's dialog is open, leaves
    // nothing: no portal session, no stream, no dialog; the window back on
    // its list.
    void disconnectLeavesNothing_data()
    {
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<bool>("byReceiver");
        QTest::newRow("Disconnect during the cast") << false << false;
        QTest::newRow("the receiver ends the session during the cast") << false << true;
        QTest::newRow("Disconnect with the dialog open") << true << false;
        QTest::newRow("the receiver ends the session with the dialog open") << true << true;
    }
    void disconnectLeavesNothing()
    {
        QFETCH(bool, dialogOpen);
        QFETCH(bool, byReceiver);
        QVERIFY(isGnome());
        openConnected();
        share(false);
        if (dialogOpen) {
            QVERIFY2(QTest::qWaitFor([] { return desk::dialogShowing(); }, hang::kBoundMs), "no dialog came");
            // The receiver waits for nothing meanwhile.
            QCOMPARE(r->rtsp->events.count(), 0);
        } else {
            QVERIFY2(desk::answerScreenCastDialog(), qPrintable(desk::lastError()));
            waitCasting();
            QVERIFY(!desk::videoNodes().isEmpty());
        }
        QVERIFY2(!desk::portalSessions().isEmpty(), qPrintable(leftovers()));
        if (byReceiver) {
            r->json->sendRaw(QByteArray("{\"disconnectClient\":1}\n"));
        } else {
            w->showNormal();
            QVERIFY(button("btn_disconnect_device")->isVisible());
            button("btn_disconnect_device")->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->currentPage() == devicepages::PageDevices
                                     || w->currentPage() == devicepages::PageNotFound,
                                 hang::kBoundMs);
        QVERIFY(!w->isMirroring());
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        QVERIFY2(QTest::qWaitFor([] { return !desk::dialogShowing(); }, hang::kBoundMs), "the dialog is still open");
        QVERIFY(!w->reconnectDialog()->isVisible());
        // Nothing comes back later either (a late answer of the portal).
        QTest::qWait(1500);
        QVERIFY(!w->isMirroring());
        QVERIFY2(desk::portalSessions().isEmpty() && desk::videoNodes().isEmpty(), qPrintable(leftovers()));
        QVERIFY(!desk::dialogShowing());
        if (dialogOpen)
            QCOMPARE(r->rtsp->events.count(), 0);
        // The desktop's dialogs still work for the next Share.
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                     QStringLiteral("org.freedesktop.impl.portal.desktop.gnome")),
                 "GNOME's portal backend has gone");
    }

    // The pointer once: GNOME sends it on the cursor channel (position and
    // shape from the stream's metadata) and leaves it out of the picture;
    // sway's picture carries it and the channel says hidden.
    void pointerOnce()
    {
        desk::WaylandWindow native(3);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        desk::Pointer pointer;
        QVERIFY2(pointer.ok() && pointer.move(QPoint(1500, 300)), qPrintable(desk::lastError()));
        openConnected();
        share(isGnome());
        waitCasting();
        QVERIFY(pointer.move(QPoint(1200, 700)));
        r->cursor->datagrams.clear();
        QVERIFY(r->cursor->datagrams.waitForCount(20, hang::kBoundMs));
        QTest::qWait(300);
        const fake::CursorDatagram last = fake::parseCursorDatagram(r->cursor->datagrams.all().last().bytes);
        QVERIFY(last.valid);
        // Under the pointer the Wayland window shows its own picture only:
        // the pointer, painted into the picture, makes the area differ.
        const QImage under = desk::knownPicture(native.size(), 3);
        QTest::qWait(500);
        const QRect around(1200, 700, 16, 16);
        const double db = areaDb(lastPicture(r->video), under, around);
        keepPicture(lastPicture(r->video), QStringLiteral("wayland-pointer"));
        if (isGnome()) {
            // Where the pointer is, its picture, and not in the frames.
            QCOMPARE(last.visible, 1);
            QVERIFY2(qAbs(last.x - 1200) <= 32 && qAbs(last.y - 700) <= 32,
                     qPrintable(QStringLiteral("%1,%2").arg(last.x).arg(last.y)));
            QVERIFY(last.length > 0);
            QVERIFY(!QImage::fromData(last.png, "PNG").isNull());
            QVERIFY2(db >= kMatchDb, qPrintable(QString::number(db)));
            QVERIFY(pointer.move(QPoint(400, 200)));
            QVERIFY(r->cursor->datagrams.waitFor([](const QList<fake::Record> &l) {
                const fake::CursorDatagram d = fake::parseCursorDatagram(l.last().bytes);
                return d.valid && qAbs(d.x - 400) <= 32 && qAbs(d.y - 200) <= 32;
            }, hang::kBoundMs));
        } else {
            QCOMPARE(last.visible, 0);
            QCOMPARE(last.length, 0);
            QVERIFY2(db < 25, qPrintable(QString::number(db)));
        }
        stopFromWindow();
    }

    // GNOME: the receiver's click, wheel, keysym, key codes, text and touch
    // reach a native Wayland window at the positions of the receiver's
    // picture, through the remote-desktop portal. Its dialog comes at the
    // first input and not before (a cast without input asks nothing); after a
    // lost receiver's restart the input still arrives, with no new dialog and
    // the same portal sessions, and so it does in the connection's next cast.
    void receiverInput()
    {
        QVERIFY(isGnome());
        const QString record = qEnvironmentVariable("NORTAVIA_TEST_WORK") + QStringLiteral("/input.txt");
        QFile::remove(record);
        desk::WaylandWindow native(5, record);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        LogCapture log;
        openConnected();
        share(true);
        waitCasting();
        const QPoint at(1500, 700);
        QVERIFY(!w->frameGeometry().adjusted(-40, -40, 40, 40).contains(at));
        QVERIFY(r->reverse->waitForClient(hang::kBoundMs));
        // A cast whose receiver sends nothing asks nothing.
        QTest::qWait(2000);
        QVERIFY(!desk::dialogShowing());
        QCOMPARE(desk::portalSessions().size(), 1);
        QCOMPARE(log.count(QStringLiteral("remote desktop: the receiver's first input")), 0);

        // The first input asks the desktop once.
        sendAll(clickAt(at.x(), at.y()));
        QVERIFY2(desk::answerRemoteDesktopDialog(0), qPrintable(desk::lastError()));
        QVERIFY2(sendUntil(clickAt(at.x(), at.y()), record, "press 1500 700 1\n"), readRecord(record).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(readRecord(record).contains("release 1500 700 1\n"), readRecord(record).constData(),
                                  hang::kBoundMs);
        const QStringList sessions = desk::portalSessions();
        QCOMPARE(sessions.size(), 2);
        // What the receiver's picture shows there is the window's own picture there.
        const QRect around(at.x() - 16, at.y() - 16, 32, 32);
        const double db = areaDb(lastPicture(r->video), desk::knownPicture(native.size(), 5), around);
        QVERIFY2(db >= kMatchDb, qPrintable(QString::number(db)));

        QVERIFY2(sendUntil({wheelAt(at.x(), at.y())}, record, "wheel 0 120\n"), readRecord(record).constData());
        QVERIFY2(sendUntil(keysym(0x61), record, "key 65 61\n"), readRecord(record).constData());
        // A scan code (B) and a virtual key (C).
        QVERIFY2(sendUntil(keyCode(0xB0), record, "key 66 62\n"), readRecord(record).constData());
        QVERIFY2(sendUntil(keyCode(4095 + 0x43), record, "key 67 63\n"), readRecord(record).constData());

        // Text: the characters of the desktop's key map, the shifted ones too.
        const QString text = QStringLiteral("Hello, World! 0123456789 ~`[]{};:'\\\"<>/?|-_=+@#$%^&*()");
        int from = readRecord(record).size();
        for (const QChar c : text)
            QVERIFY(r->reverse->send(typed(c.unicode())));
        QTRY_COMPARE_WITH_TIMEOUT(typedSince(record, from), text, hang::kBoundMs);
        // A character outside the key map: what it gives is noted, not asserted.
        from = readRecord(record).size();
        QVERIFY(r->reverse->send(typed(0x00E9)));
        QVERIFY(r->reverse->send(typed(0x20AC)));
        QTest::qWait(1500);
        qInfo("outside the key map, e acute and the euro sign gave: \"%s\"", qPrintable(typedSince(record, from)));

        // A touch begun and ended there (the first of a new device may be lost, in part).
        const QRegularExpression touched(QStringLiteral("touch begin \\d+ 1200 500\n(.*\n)*touch end \\d+ 1200 500\n"));
        QVERIFY2(sendUntil(touchAt(1200, 500), record,
                           [&](const QByteArray &got) { return touched.match(QString::fromUtf8(got)).hasMatch(); }),
                 readRecord(record).right(800).constData());
        QVERIFY(!desk::dialogShowing());

        // A lost receiver: the restart's input arrives without a new dialog.
        int clients = reverseClients();
        states->clear();
        r->video->clear();
        r->rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_RECONNECT), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
        QVERIFY(newReverseClient(clients));
        QVERIFY2(sendUntil(clickAt(900, 800), record, "press 900 800 1\n"), readRecord(record).constData());
        QVERIFY(!desk::dialogShowing());
        QCOMPARE(desk::portalSessions(), sessions);

        // The next cast of the connection too (the screen by its stored grant).
        clients = reverseClients();
        stopFromWindow();
        r->video->clear();
        share(false);
        waitCasting();
        QVERIFY(newReverseClient(clients));
        QVERIFY2(sendUntil(clickAt(1300, 900), record, "press 1300 900 1\n"), readRecord(record).constData());
        QVERIFY(!desk::dialogShowing());
        QCOMPARE(log.count(QStringLiteral("remote desktop: the receiver's first input")), 1);
        stopFromWindow();
    }

    // sway: no portal offers input. The receiver's events reach nothing (the
    // native window, and the X server's pointer stays put), the user is told
    // once in the connection, and the cast goes on.
    void receiverInputDropped()
    {
        QVERIFY(!isGnome());
        const QString record = qEnvironmentVariable("NORTAVIA_TEST_WORK") + QStringLiteral("/input.txt");
        QFile::remove(record);
        desk::WaylandWindow native(5, record);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        share(false);
        waitCasting();
        QVERIFY(r->reverse->waitForClient(hang::kBoundMs));
        const QPoint xPointer = QCursor::pos();
        const auto sendEverything = [&] {
            sendAll(clickAt(1500, 700));
            sendAll({wheelAt(1500, 700)});
            sendAll(keysym(0x61));
            sendAll(keyCode(0xB0));
            sendAll(keyCode(4095 + 0x43));
            sendAll({typed('x')});
            sendAll(touchAt(1200, 500));
        };
        sendEverything();
        const QString line = QStringLiteral("This desktop takes no mouse, keys or touches from the receiver.");
        QTRY_COMPARE_WITH_TIMEOUT(message(), line, hang::kBoundMs);
        keepPicture(w->messageDialog()->grab().toImage(), QStringLiteral("wayland-input-dropped"));
        QTest::qWait(1000);
        QCOMPARE(readRecord(record), QByteArray());
        QCOMPARE(QCursor::pos(), xPointer);
        // Told once: more input says nothing more.
        w->messageDialog()->hide();
        sendEverything();
        QTest::qWait(1500);
        QCOMPARE(message(), QString());
        QCOMPARE(readRecord(record), QByteArray());
        // The cast goes on.
        r->video->clear();
        QVERIFY(native.setSeed(8));
        QTRY_VERIFY_WITH_TIMEOUT(decoded(1), hang::kBoundMs);
        QVERIFY(w->isMirroring());
        stopFromWindow();
    }

    // sway: the output's size changed during a cast: the cast goes on at it.
    void outputResized()
    {
        QVERIFY(desk::current() == desk::Desktop::Sway);
        LogCapture log;
        desk::WaylandWindow native(5);
        QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
        openConnected();
        share(false);
        waitCasting();
        QVERIFY2(desk::setOutputSize(QSize(1280, 720)), qPrintable(desk::lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("Capture desktop screen cast 1280 x 720")),
                                 hang::kBoundMs);
        r->video->clear();
        QVERIFY(native.setSeed(6));
        // The pictures go on, of the output as it is now (at the size the
        // encoder gives them: the output's, or the receiver's).
        double db = 0;
        const bool matched = QTest::qWaitFor([&] {
            const QImage got = lastPicture(r->video);
            if (got.isNull())
                return false;
            const QImage ref = desk::monitorPicture(0, 5000);
            if (ref.size() != QSize(1280, 720))
                return false;
            db = areaDb(got, ref.scaled(got.size()), QRect(QPoint(0, 0), got.size()));
            return db >= kMatchDb;
        }, hang::kBoundMs);
        keepPicture(lastPicture(r->video), QStringLiteral("wayland-resized"));
        keepPicture(desk::monitorPicture(0, 5000), QStringLiteral("wayland-resized-reference"));
        QVERIFY2(matched, qPrintable(QString::number(db)));
        qInfo("at 1280 x 720: pictures of %dx%d, %.1f dB", lastPicture(r->video).width(),
              lastPicture(r->video).height(), db);
        QVERIFY2(desk::setOutputSize(QSize(1920, 1080)), qPrintable(desk::lastError()));
        stopFromWindow();
    }

    // GNOME: the idle inhibit is asked of the portal as the cast starts and
    // given back at Stop.
    // The program itself on the desktop, with the toolkit free to pick its
    // Wayland platform (unset, or named): its windows are on Xwayland.
    void clientWindowsOnXwayland_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("unset") << QString();
        QTest::newRow("wayland") << QStringLiteral("wayland");
    }
    void clientWindowsOnXwayland()
    {
        QFETCH(QString, platform);
        QVERIFY(!qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty());
        QVERIFY(QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral(NORTAVIA_CLIENT_EXE), QStringList());
        QVERIFY(client.waitForStarted(hang::kBoundMs));
        const bool onX = QTest::qWaitFor([&] { return xWindowOf(client.processId()); }, hang::kBoundMs);
        const bool running = client.state() == QProcess::Running;
        client.terminate();
        if (!client.waitForFinished(10000)) {
            client.kill();
            client.waitForFinished(3000);
        }
        QVERIFY(running);
        QVERIFY2(onX, "no window of the program on Xwayland");
    }

    void inhibitThroughThePortal()
    {
        QVERIFY(isGnome());
        LogCapture log;
        // What goes to and comes from the inhibit portal, as the bus shows it.
        QProcess monitor;
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"), QStringLiteral("--monitor"),
                       QStringLiteral("type='method_call',interface='org.freedesktop.portal.Inhibit'"),
                       QStringLiteral("type='method_call',interface='org.freedesktop.portal.Request'"),
                       QStringLiteral("type='signal',interface='org.freedesktop.portal.Request'"),
                       QStringLiteral("type='method_return'"), QStringLiteral("type='error'")});
        QVERIFY(monitor.waitForStarted(hang::kBoundMs));
        QByteArray seen;
        auto busSays = [&](const QByteArray &what) {
            return QTest::qWaitFor([&] {
                seen += monitor.readAll();
                return seen.contains(what);
            }, hang::kBoundMs);
        };
        QTest::qWait(500);
        openConnected();
        share(true);
        waitCasting();
        QTRY_COMPARE_WITH_TIMEOUT(platform::displayAwakeBacking(), platform::DisplayAwakeBacking::InhibitPortal,
                                  hang::kBoundMs);
        QVERIFY2(busSays("interface=org.freedesktop.portal.Inhibit; member=Inhibit"), seen.constData());
        // The request's handle, from the call's reply.
        auto field = [](const QByteArray &line, const QByteArray &name) {
            const int at = line.indexOf(" " + name + "=");
            if (at < 0)
                return QByteArray();
            const int from = at + name.size() + 2;
            int to = from;
            while (to < line.size() && line[to] != ' ' && line[to] != ';')
                ++to;
            return line.mid(from, to - from);
        };
        QByteArray handle;
        QVERIFY(QTest::qWaitFor([&] {
            seen += monitor.readAll();
            const QList<QByteArray> lines = seen.split('\n');
            QByteArray caller, serial;
            for (int i = 0; i < lines.size(); ++i) {
                const QByteArray &l = lines[i];
                if (l.startsWith("method call") && l.contains("interface=org.freedesktop.portal.Inhibit; member=Inhibit")) {
                    caller = field(l, "sender");
                    serial = field(l, "serial");
                } else if (!serial.isEmpty() && l.startsWith("method return") && field(l, "destination") == caller
                           && field(l, "reply_serial") == serial && i + 1 < lines.size()) {
                    const QByteArray v = lines[i + 1].trimmed();
                    if (v.startsWith("object path \"")) {
                        handle = v.mid(13, v.size() - 14);
                        return true;
                    }
                }
            }
            return false;
        }, hang::kBoundMs));
        QVERIFY(handle.startsWith("/org/freedesktop/portal/desktop/request/"));
        QVERIFY(!seen.contains("member=Close"));
        stopFromWindow();
        QCOMPARE(platform::displayAwakeBacking(), platform::DisplayAwakeBacking::Nothing);
        const bool closed = busSays("path=" + handle + "; interface=org.freedesktop.portal.Request; member=Close");
        if (!closed) {
            QFile f(QDir::temp().filePath(QStringLiteral("inhibit-bus.txt")));
            if (f.open(QIODevice::WriteOnly))
                f.write(seen);
        }
        QVERIFY2(closed, qPrintable(QStringLiteral("no Close of %1 on the bus (all of it in %2)")
                                        .arg(QString::fromLatin1(handle), QDir::temp().filePath(QStringLiteral("inhibit-bus.txt")))));
        QVERIFY(log.text().contains(QStringLiteral("inhibit taken from the desktop's portal")));
        // For the closing note: what the portal answered meanwhile.
        const QList<QByteArray> lines = seen.split('\n');
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(handle) || lines[i].startsWith("error"))
                qInfo("bus: %s%s", lines[i].constData(),
                      i + 1 < lines.size() && lines[i].contains("member=Response") ? (" " + lines[i + 1].trimmed()).constData() : "");
        monitor.kill();
        monitor.waitForFinished(3000);
    }

    // The cast's sound on PipeWire's PulseAudio server: a tone playing before
    // Share and one started during the cast both reach the receiver; the
    // default output is "cast audio" during the cast and given back at Stop.
    void soundThroughPipeWire()
    {
        QVERIFY2(pulsetest::pactl({QStringLiteral("info")}).contains(QStringLiteral("PipeWire")),
                 "PipeWire's PulseAudio server");
        // The user's own output is the default (run-with --pipewire has only
        // "cast audio": one is made for the row).
        QString made;
        if (pulsetest::defaultSink() == QLatin1String("cast_audio")) {
            made = pulsetest::loadNullSink(QStringLiteral("speakers"), QStringLiteral("speakers"));
            QVERIFY(!made.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}).isEmpty()
                                         && pulsetest::defaultSink() == QLatin1String("speakers"),
                                     hang::kBoundMs);
        }
        struct Unload {
            QString module;
            ~Unload()
            {
                if (!module.isEmpty())
                    pulsetest::pactl({QStringLiteral("unload-module"), module});
            }
        } unload{made};
        const QString output = pulsetest::defaultSink();
        QVERIFY(!output.isEmpty() && output != QLatin1String("cast_audio"));
        // Played to the default output, as a user's player does.
        auto before = std::make_unique<pulsetest::Player>(pulsetest::playTone(QStringLiteral("@DEFAULT_SINK@"), 440, 120));
        openConnected();
        share(isGnome());
        waitCasting();
        QTRY_COMPARE_WITH_TIMEOUT(pulsetest::defaultSink(), QStringLiteral("cast_audio"), hang::kBoundMs);
        AacEncoderState *encoder = createAacEncoder();
        const QByteArray config = aacEncoderConfig(encoder);
        freeAacEncoder(encoder);
        auto heard = [&](double hz) {
            r->audio->datagrams.clear();
            if (!r->audio->datagrams.waitForCount(120, hang::kBoundMs))
                return -1.0;
            const fake::DecodedAudio d = fake::decodeAudioDatagrams(r->audio->datagrams.all(), config);
            if (d.failed || d.left.size() < 44100)
                return -2.0;
            const std::vector<float> tail(d.left.begin() + long(d.left.size() / 2), d.left.end());
            const double f = fake::dominantFrequency(tail, 44100);
            qInfo("heard %.0f Hz at %.1f dBFS (played %.0f Hz)", f, fake::dbfs(fake::rmsLevel(tail)), hz);
            return f;
        };
        QCOMPARE(heard(440), 440.0);
        before.reset();
        auto during = pulsetest::playTone(QStringLiteral("@DEFAULT_SINK@"), 1000, 120);
        QTest::qWait(1000);
        QCOMPARE(heard(1000), 1000.0);
        stopFromWindow();
        QTRY_COMPARE_WITH_TIMEOUT(pulsetest::defaultSink(), output, hang::kBoundMs);
    }
};

WAYLAND_ROWS_MAIN(TstWaylandCast)
#include "tst_wayland_cast.moc"
