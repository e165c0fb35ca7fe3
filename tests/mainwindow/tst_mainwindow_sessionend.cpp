// Where a session or a cast ends, through the real window against the fake
// receiver in its own namespace, each checked by the order of events: a
// session's objects start and end in their order; a code an ended keep-alive
// had queued acts no more, after Disconnect or in the next session; a
// status the stopped cast had queued starts nothing again; an invitation
// accepted while a hot-key cast runs leaves one session; Disconnect pauses a
// received file and its end is told to nobody; the window goes at once after
// Disconnect from an unreachable receiver; a stop ends the workers' blocking
// waits; the reconnect and incoming-file dialogs stay above the window
// and have the focus.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "connection/desktop_connect_manager_old.h"
#include "connection/desktop_heartbeat.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/desktopshortcut.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogSaveFile.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/devicepages.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/paths.h"
#include "preview/CamereProMonitor.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_cameracontrol.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/droppingaddress.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordcount.h"
#include "tests/support/wmframe.h"
#include "tests/mainwindow/windowrig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QX11Info>
#include <QtTest>

#include <X11/Xlib.h>

#include "platform/linux/x11util.h"
#include "tests/support/x11undef.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {
using wmframe::inputFocus;
// Without a window manager the window is its own frame.
int stackIndex(Display *dpy, WId id) { return wmframe::stackIndex(dpy, Window(id)); }

// Reads the stacking of two top-level windows and the input focus every
// 10 ms on a connection and a thread of its own, as another program reads
// them, whatever the window's thread is doing. A fault counts when it holds
// in two readings in a row (what one batch of requests changes on the way
// is never seen twice): below lies above above, both shown; or, once above
// has had the focus, above is shown and another window has it. The toolkit
// shows a dialog before the server has mapped it and given it the focus: the
// readings before that are no fault, but a dialog that never gets it is.
class StackingWatch {
public:
    struct Seen {
        int samples = 0;
        int windowAbove = 0;
        int focusElsewhere = 0;
        // Readings before above first had the focus; -1 when it never had.
        int beforeFocus = -1;
        // The focus of the last reading counted elsewhere.
        Window elsewhere = 0;
    };
    StackingWatch(WId below, WId above) : m_thread([this, below, above] { run(Window(below), Window(above)); }) {}
    ~StackingWatch() { stop(); }
    Seen stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_seen;
    }

private:
    void run(Window below, Window above)
    {
        platform::x11::DisplayConnection dpy;
        if (!dpy)
            return;
        bool wrongBefore = false, awayBefore = false;
        while (!m_stop) {
            const int b = stackIndex(dpy.get(), WId(below));
            const int a = stackIndex(dpy.get(), WId(above));
            XWindowAttributes ba {}, aa {};
            const bool aboveShown = XGetWindowAttributes(dpy.get(), above, &aa) && aa.map_state == IsViewable;
            const bool shown = aboveShown && XGetWindowAttributes(dpy.get(), below, &ba) && ba.map_state == IsViewable;
            const bool wrong = shown && b >= 0 && a >= 0 && b > a;
            const Window focus = inputFocus(dpy.get());
            if (m_seen.beforeFocus < 0 && aboveShown && focus == above)
                m_seen.beforeFocus = m_seen.samples;
            const bool away = aboveShown && m_seen.beforeFocus >= 0 && focus != above;
            ++m_seen.samples;
            if (wrong && wrongBefore)
                ++m_seen.windowAbove;
            if (away && awayBefore) {
                ++m_seen.focusElsewhere;
                m_seen.elsewhere = focus;
            }
            wrongBefore = wrong;
            awayBefore = away;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::atomic<bool> m_stop {false};
    Seen m_seen;
    std::thread m_thread;
};

// A window that had the focus, in the words of a failure: this program's by
// its class and object name, another's by its title.
QString focusName(Display *dpy, Window focus)
{
    if (focus == 0)
        return QStringLiteral("nobody");
    if (focus == Window(PointerRoot))
        return QStringLiteral("PointerRoot");
    if (focus == DefaultRootWindow(dpy))
        return QStringLiteral("the root window");
    QString name = QStringLiteral("0x%1").arg(focus, 0, 16);
    if (const QWidget *widget = QWidget::find(WId(focus))) {
        name += QStringLiteral(" (%1 %2)").arg(QLatin1String(widget->metaObject()->className()), widget->objectName());
    } else {
        platform::x11::ErrorTrap trap(dpy);
        char *title = nullptr;
        if (XFetchName(dpy, focus, &title) && title) {
            name += QStringLiteral(" (\"%1\")").arg(QString::fromLocal8Bit(title));
            XFree(title);
        } else if (trap.failed()) {
            name += QStringLiteral(" (gone)");
        }
    }
    return name;
}

// Holds the calling (UI) thread, without handling its events, until pred
// holds; a hang bound only.
bool holdUntil(const std::function<bool()> &pred)
{
    QDeadlineTimer bound(20000);
    while (!pred()) {
        if (bound.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}
} // namespace

using fake::countOf;
using windowtest::kProRoom;
using windowtest::linesWith;
using windowtest::someBytes;

class TstMainWindowSessionEnd : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::JsonSessionSide *json = nullptr;
    fake::HeartbeatSide *hb = nullptr;
    fake::RtspSessionSide *rtsp = nullptr;
    fake::FakeVideoSink *video = nullptr;
    fake::HttpSide *web = nullptr;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    QTemporaryDir dir;

    QList<int> seenStates() const { return windowtest::seenStates(*states); }
    bool saw(int s) const { return windowtest::saw(*states, s); }
    bool jsonSaw(const QString &key, int value) { return linesWith(json->lines.all(), key, value) > 0; }
    int rtspConnects() const { return countOf(rtsp->events.all(), QStringLiteral("connect")); }
    bool decoded(int n) { return fake::waitForPictures(video, n, 0); }
    void clickConnect() { windowtest::clickConnect(*w); }
    void connectWith(const QByteArray &castMode, bool newWindow = true)
    {
        if (newWindow)
            windowtest::openWindow(w, states, true);
        QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 1, 15000);
        states->clear();
        windowtest::connectListed(*w, *states, json, castMode);
    }
    void castAndWaitForPictures()
    {
        QTRY_VERIFY_WITH_TIMEOUT(decoded(3), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 15000);
    }
    // Runs what the window's thread has queued so far, and what that queues.
    void afterEverythingQueued()
    {
        for (int i = 0; i < 3; ++i) {
            bool ran = false;
            QMetaObject::invokeMethod(w.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
        }
    }
    // A receiver's report that comes after everything queued before it.
    void roundTrip(int rotation)
    {
        states->clear();
        json->sendRaw(QByteArray("{\"multiScreen\":") + QByteArray::number(rotation) + "}\n");
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MULTI_SCREEN), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QVERIFY(dir.isValid());
        saveClientName(QStringLiteral("Test PC"));
        windowtest::speakerAsDefaultSink();
    }
    void init()
    {
        saveInviteCastAutoAccept(true);
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
        auto *disc = rx->make<fake::FakeDiscovery>(kProRoom);
        QVERIFY(disc->bound());
        fake::CastSides sides;
        sides.makeOn(*rx);
        json = sides.json;
        hb = sides.heartbeat;
        rtsp = sides.rtsp;
        video = sides.video;
        web = rx->make<fake::HttpSide>();
    }
    void cleanup()
    {
        DialogSaveFile::setSaveFileChooser(nullptr);
        states.reset();
        w.reset();
        rx.reset();
    }

    // The lost stream's status (259) is queued while the UI thread is held;
    // the stop then comes first. Without the tag the status stopped the cast
    // (7), waited a second and started it again (32).
    void queuedStatusOfAStoppedCastActsNoMore_data()
    {
        QTest::addColumn<bool>("byReceiver");
        QTest::newRow("Stop button (10)") << false;
        QTest::newRow("receiver's stop command (35)") << true;
    }
    void queuedStatusOfAStoppedCastActsNoMore()
    {
        QFETCH(bool, byReceiver);
        connectWith("1");
        w->findChild<QPushButton *>("btn_screen_share")->click();
        castAndWaitForPictures();
        QCOMPARE(rtspConnects(), 1);

        std::atomic<int> lost{0}, stopCommands{0};
        connect(w->mirrorSession(), &desktop_rtsp::notifyStatus, w->mirrorSession(), [&lost](int s) {
            if (s == MirrorConnectionLost)
                ++lost;
        }, Qt::DirectConnection);
        connect(w->heartbeat(), &desktop_heartbeat::signalCmdFromAirplay, w->heartbeat(), [&stopCommands](int s) {
            if (s == STATUS_RECEIVER_STOP)
                ++stopCommands;
        }, Qt::DirectConnection);
        states->clear();
        if (byReceiver) {
            // The stop command is queued first, the lost stream after it.
            hb->queueReply(fake::HeartbeatSide::okReply("{\"command\":769}"));
            QVERIFY(holdUntil([&] { return stopCommands.load() > 0; }));
            rtsp->closeClients();
            QVERIFY(holdUntil([&] { return lost.load() > 0; }));
        } else {
            rtsp->closeClients();
            QVERIFY(holdUntil([&] { return lost.load() > 0; }));
            w->findChild<QPushButton *>("btn_share_stop")->click();
        }
        QVERIFY(!w->isMirroring() || byReceiver);
        roundTrip(2);
        QVERIFY(!w->isMirroring());
        const QList<int> s = seenStates();
        QVERIFY2(!s.contains(STATUS_MIRROR_ERROR) && !s.contains(STATUS_MIRROR_RECONNECT),
                 qPrintable(QString::number(s.size())));
        QVERIFY(!w->reconnectDialog()->isVisible());
        QCOMPARE(rtspConnects(), 1);
        if (byReceiver)
            QVERIFY(s.contains(STATUS_RECEIVER_STOP));
    }

    // The cast hot key is not blocked by the invitation dialog; Accept
    // afterwards answers the receiver and starts no second session.
    void invitationAcceptedDuringAHotKeyCastLeavesOneSession()
    {
        connectWith("1");
        saveInviteCastAutoAccept(false);
        json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w->inviteDialog()->isVisible(), 10000);
        w->shortCutKeyPressedCtrlE();
        QVERIFY(w->isMirroring());
        desktop_rtsp *first = w->mirrorSession();
        castAndWaitForPictures();
        w->inviteDialog()->findChild<QPushButton *>("btn_ok")->click();
        QVERIFY(saw(STATUS_INVITE_ACCEPT));
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyCastInvite", 1), 10000);
        QCOMPARE(w->mirrorSession(), first);
        roundTrip(2);
        QCOMPARE(w->mirrorSession(), first);
        QCOMPARE(rtspConnects(), 1);
    }

    // A paced transfer (a piece every 200 ms: never a stall, and far from
    // done within any bound here): a second accepted offer and Disconnect
    // each end it, which only the client can do, keeping what came; the
    // receiver is told 0, the next receiver nothing.
    void disconnectPausesTheReceivedFile()
    {
        const QByteArray big = someBytes(300 * 1024);
        fake::HttpSide::Resource paced = fake::HttpSide::Resource::of(big);
        paced.pieceBytes = 1024;
        paced.pieceDelayMs = 200;
        web->setResource(QStringLiteral("/a.bin"), paced);
        web->setResource(QStringLiteral("/c.bin"), paced);
        const QByteArray small = someBytes(2000);
        web->setResource(QStringLiteral("/b.bin"), fake::HttpSide::Resource::of(small));
        connectWith("1");
        int saved = 0;
        DialogSaveFile::setSaveFileChooser([&](const QString &) {
            return dir.filePath(QStringLiteral("saved%1.bin").arg(++saved));
        });
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            if (w->saveFileDialog()->isVisible())
                w->saveFileDialog()->findChild<QPushButton *>("btn_save")->click();
        });
        clicker.start(50);
        // The peer port of the GET of path, once it came.
        auto getFrom = [&](const QString &path) -> quint16 {
            for (const fake::Record &r : web->requests.all())
                if (r.what == QStringLiteral("GET ") + path)
                    return r.peerPort;
            return 0;
        };
        auto closed = [&](quint16 peerPort) {
            for (const fake::Record &r : web->events.all())
                if (r.what == QLatin1String("disconnect") && r.peerPort == peerPort)
                    return true;
            return false;
        };

        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + web->url(QStringLiteral("/a.bin")).toEncoded() + "\"}\n");
        QTRY_VERIFY_WITH_TIMEOUT(getFrom(QStringLiteral("/a.bin")) != 0, 15000);
        const quint16 a = getFrom(QStringLiteral("/a.bin"));
        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + web->url(QStringLiteral("/b.bin")).toEncoded() + "\"}\n");
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("shareFileStatus", 1), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(closed(a), 10000);
        // The first transfer's end was told before the second one's.
        {
            const QList<fake::Record> lines = json->lines.all();
            int zeroAt = -1, oneAt = -1;
            for (int i = 0; i < lines.size(); ++i) {
                const QJsonObject o = QJsonDocument::fromJson(lines[i].bytes.trimmed()).object();
                if (o.contains(QLatin1String("shareFileStatus"))) {
                    (o.value(QLatin1String("shareFileStatus")).toInt() == 0 ? zeroAt : oneAt) = i;
                }
            }
            QVERIFY(zeroAt >= 0 && zeroAt < oneAt);
        }

        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + web->url(QStringLiteral("/c.bin")).toEncoded() + "\"}\n");
        QTRY_VERIFY_WITH_TIMEOUT(getFrom(QStringLiteral("/c.bin")) != 0, 15000);
        const quint16 c = getFrom(QStringLiteral("/c.bin"));
        const int zerosBefore = linesWith(json->lines.all(), QStringLiteral("shareFileStatus"), 0);
        // Some of it written before the Disconnect.
        const QString part = dir.filePath(QStringLiteral("saved3.bin.part"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() > 0, 15000);
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QTRY_VERIFY_WITH_TIMEOUT(closed(c), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(json->lines.all(), QStringLiteral("shareFileStatus"), 0), zerosBefore + 1,
                                  10000);
        // Paused, not ended: the part holds the start of the file and stays for a resume.
        {
            QFile f(part);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray kept = f.readAll();
            QVERIFY2(!kept.isEmpty() && kept.size() < big.size(), qPrintable(QString::number(kept.size())));
            QVERIFY(big.startsWith(kept));
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("saved3.bin"))));

        // The next session hears nothing of it.
        json->lines.clear();
        connectWith("1", false);
        roundTrip(2);
        QCOMPARE(linesWith(json->lines.all(), QStringLiteral("shareFileStatus"), -1), 0);
    }

    // The incoming-file dialog lies above the window in the X stacking
    // order, also after the window is raised, and has the focus; once it is
    // answered the window has it again.
    void dialogsStayAboveTheWindow()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        connectWith("1");
        windowtest::giveKeys(*w);
        const WId main = w->winId();
        web->setResource(QStringLiteral("/d.bin"), fake::HttpSide::Resource::of(someBytes(100)));
        DialogSaveFile::setSaveFileChooser([&](const QString &) { return QString(); });
        bool checkedFile = false, answered = false;
        QTimer steps;
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!w->saveFileDialog()->isVisible() || answered)
                return;
            if (!checkedFile) {
                // The window raised as a failed cast raises it.
                w->raiseToTop();
                checkedFile = true;
                return;
            }
            const int d = stackIndex(dpy, w->saveFileDialog()->winId());
            const int m = stackIndex(dpy, main);
            // Modal: its keys are its own, not the blocked window's.
            if (d > m && m >= 0 && inputFocus(dpy) == Window(w->saveFileDialog()->winId())) {
                answered = true;
                w->saveFileDialog()->findChild<QPushButton *>("btn_cancel")->click();
            }
        });
        steps.start(50);
        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + web->url(QStringLiteral("/d.bin")).toEncoded() + "\"}\n");
        QTRY_VERIFY2_WITH_TIMEOUT(answered, qPrintable(QStringLiteral("the focus is on 0x%1, the window is 0x%2")
                                                           .arg(inputFocus(dpy), 0, 16)
                                                           .arg(main, 0, 16)),
                                  15000);
        steps.stop();
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(dpy), Window(main), 10000);
        XCloseDisplay(dpy);
    }

    // Every restart fails: each failure raises the window (state 7), and
    // the reconnect dialog stays above it all along, for the control
    // session and the legacy keep-alive, at a receiver that refuses the
    // restarts and at one that has vanished (they time out). The order is
    // read twice: whenever the window's thread is free, and from a thread
    // of its own as another program reads it, also while the window's
    // thread waits between two restarts (what it raised before the wait
    // must have reached the server). The modal dialog has the focus, not
    // the window it blocks; the window takes it back once it goes.
    void reconnectDialogStaysAboveThroughEveryAttempt_data()
    {
        QTest::addColumn<bool>("isPro");
        QTest::addColumn<bool>("vanished");
        QTest::newRow("control session, restarts refused") << true << false;
        QTest::newRow("legacy keep-alive, restarts refused") << false << false;
        QTest::newRow("control session, receiver vanished") << true << true;
    }
    void reconnectDialogStaysAboveThroughEveryAttempt()
    {
        QFETCH(bool, isPro);
        QFETCH(bool, vanished);
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        if (isPro) {
            connectWith("1");
        } else {
            auto *port = rx->make<fake::CommandPortSide>();
            port->setLinesPerRequest(2);
            port->setReply(QStringLiteral("CHECKPASSWORD"), fake::CommandPortSide::Reply::of("ok\r\n"));
            windowtest::openWindow(w, states, true);
            w->startConnectDevices(fake::receiverAddress(), false, QStringLiteral("Old Room"), false, false, QString());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 15000);
            QVERIFY(w->receiverSession().keepAlive());
        }
        windowtest::giveKeys(*w);
        const WId main = w->winId();
        w->findChild<QPushButton *>("btn_screen_share")->click();
        castAndWaitForPictures();
        std::unique_ptr<fake::PacketsToAddressLost> lost;
        if (vanished) {
            lost.reset(new fake::PacketsToAddressLost(fake::receiverAddress()));
            QVERIFY(lost->ok());
        } else {
            rtsp->stopListening();
        }
        rtsp->closeClients();
        DialogReconnect *reconnect = w->reconnectDialog();
        QTRY_VERIFY_WITH_TIMEOUT(reconnect->attempt() >= 1 && reconnect->isVisible(), 30000);
        const WId dialog = reconnect->winId();
        auto dialogAbove = [&] {
            XSync(QX11Info::display(), False);
            const int m = stackIndex(dpy, main);
            return m >= 0 && stackIndex(dpy, dialog) > m;
        };
        QList<int> belowAt; // the attempts shown while the window lay above the dialog
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (!dialogAbove() && !belowAt.contains(reconnect->attempt()))
                belowAt << reconnect->attempt();
        });
        sampler.start(20);
        StackingWatch watch(main, dialog);
        // Attempt 4 is shown once the third restart has failed.
        // A vanished receiver's restarts each wait for their connect's time-out.
        const int fourthAttemptWithin = vanished ? 60000 : 30000;
        QTRY_VERIFY_WITH_TIMEOUT(reconnect->attempt() >= 4, fourthAttemptWithin);
        sampler.stop();
        const StackingWatch::Seen seen = watch.stop();
        QVERIFY(reconnect->isVisible());
        QVERIFY(dialogAbove());
        QStringList at;
        for (int a : belowAt)
            at << QString::number(a);
        QVERIFY2(belowAt.isEmpty(), qPrintable(QStringLiteral("below the window at attempts ") + at.join(',')));
        QVERIFY2(seen.samples > 20, qPrintable(QString::number(seen.samples)));
        QVERIFY2(seen.windowAbove == 0,
                 qPrintable(QStringLiteral("the window lay above the dialog in %1 of %2 readings")
                                .arg(seen.windowAbove)
                                .arg(seen.samples)));
        qInfo("the dialog had the focus from reading %d of %d on", seen.beforeFocus + 1, seen.samples);
        QVERIFY2(seen.beforeFocus >= 0,
                 qPrintable(QStringLiteral("the dialog never had the focus in %1 readings; the last: %2")
                                .arg(seen.samples)
                                .arg(focusName(dpy, inputFocus(dpy)))));
        QVERIFY2(seen.focusElsewhere == 0,
                 qPrintable(QStringLiteral("another window, last %1, had the focus in %2 of %3 readings "
                                           "from the dialog's first with it (the %4th)")
                                .arg(focusName(dpy, seen.elsewhere))
                                .arg(seen.focusElsewhere)
                                .arg(seen.samples - seen.beforeFocus)
                                .arg(seen.beforeFocus + 1)));
        QCOMPARE(w->reconnectDialog()->windowHandle()->transientParent(), w->windowHandle());
        QCOMPARE(inputFocus(dpy), Window(dialog));
        w->reconnectDialog()->findChild<QPushButton *>("btn_cancel_request")->click();
        QVERIFY(!reconnect->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(dpy), Window(main), 10000);
        lost.reset();
        if (!vanished)
            QVERIFY(rtsp->startListening());
        XCloseDisplay(dpy);
    }

    // A connect result for the receiver while a cast to it runs: the new
    // session's record knows no multi-screen count yet, so the connected
    // page it shows (3) offers no full-screen button until the receiver
    // reports one.
    void connectedPageUpdatesTheFullScreenButton()
    {
        connectWith("1");
        json->sendRaw(QByteArray("{\"multiScreen\":2}\n"));
        QTRY_COMPARE_WITH_TIMEOUT(int(w->sessionInfo().multiScreen), 2, 10000);
        w->findChild<QPushButton *>("btn_screen_share")->click();
        castAndWaitForPictures();
        auto *fullScreen = w->findChild<QPushButton *>("btn_fullscreen");
        QVERIFY(fullScreen);
        QVERIFY(!fullScreen->isHidden());
        states->clear();
        w->startConnectDevices(fake::receiverAddress(), true, QStringLiteral("Room 5"), false, false, QString());
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 15000);
        QCOMPARE(int(w->sessionInfo().multiScreen), -1);
        QVERIFY(fullScreen->isHidden());
    }

    // A second connect result while the password dialog is open (a double
    // click) leaves the dialog as the first one opened it, with no state 4.
    void doubleClickOnAPasswordReceiver()
    {
        rx.reset(new fake::FakeReceiver());
        auto *disc = rx->make<fake::FakeDiscovery>(QByteArray("Pelmora516:Locked Room:8121:25123:56789:sn=0x100040:8"));
        QVERIFY(disc->bound());
        json = rx->make<fake::JsonSessionSide>(quint16(57395));
        hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        w.reset(new VimblyClientMain());
        w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
        states.reset(new QSignalSpy(&w->session(), &SessionStateMachine::entered));
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 1, 15000);
        LogCapture log;
        QSignalSpy results(ConnectServerHelper::instance(), &ConnectServerHelper::connect_device_signal);
        auto *item = w->devicesWidget()->listView()->findChild<VimblyDeviceItemWidget *>();
        QVERIFY(item);
        auto *btn = item->findChild<QPushButton *>("btnConnect");
        QString titleFirst, titleLater;
        int pageFirst = -1, pageLater = -1;
        bool checked = false, stateFourInside = true, stillShown = false;
        // The dialog runs its own loop: the second click comes from inside it,
        // as the second result of a double click does.
        QTimer steps;
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!w->passwordDialog()->isVisible() || checked)
                return;
            checked = true;
            auto *title = w->passwordDialog()->findChild<QLabel *>("label_title");
            auto *pages = w->passwordDialog()->findChild<QStackedWidget *>("stackedWidget");
            titleFirst = title->text();
            pageFirst = pages->currentIndex();
            btn->click();
            titleLater = title->text();
            pageLater = pages->currentIndex();
            stateFourInside = saw(STATUS_DISCONNECT);
            stillShown = w->passwordDialog()->isVisible();
            w->passwordDialog()->reject();
        });
        steps.start(20);
        btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(checked, 15000);
        QCOMPARE(results.count(), 2);
        QVERIFY(stillShown);
        QVERIFY(!stateFourInside);
        QCOMPARE(titleLater, titleFirst);
        QCOMPARE(pageLater, pageFirst);
        QVERIFY(log.text().contains(QStringLiteral("this result is dropped")));
        // The dialog's Cancel then ends the attempt once.
        QTRY_COMPARE_WITH_TIMEOUT(seenStates().count(STATUS_DISCONNECT), 1, 10000);
    }

    // The shortcut button's tip names the receiver; a message closes an open
    // request dialog instead of stacking on it.
    void shortcutTipAndMessageOverARequest()
    {
        connectWith("2");
        const QString tip = w->findChild<QPushButton *>("btn_shortcut")->toolTip();
        QCOMPARE(tip, QCoreApplication::translate("VimblyClientMain", "Add a shortcut to the desktop for %1")
                          .arg(QStringLiteral("Room 5")));
        w->findChild<QPushButton *>("btn_screen_share")->click();
        QVERIFY(w->requestDialog()->isVisible());
        w->showMessage(QString(), QStringLiteral("marker"));
        QVERIFY(!w->requestDialog()->isVisible());
        QVERIFY(w->messageDialog()->isVisible());
    }
    // Disconnect from a legacy receiver that cannot be reached (an address
    // of the link where no host answers, so every connect hangs), then the
    // window goes at once: its goodbye thread is still connecting.
    void windowGoesRightAfterDisconnectFromAnUnreachableReceiver()
    {
        LogCapture log;
        w.reset(new VimblyClientMain());
        w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
        w->show();
        const QString gone = QStringLiteral("192.0.2.3");
        w->startConnectDevices(gone, false, QStringLiteral("Gone Room"), false, false, QString());
        QVERIFY(w->heartbeat());
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QVERIFY(!w->heartbeat());
        w.reset();
        // Still here: the goodbye, still connecting, was told to end and waited for.
        QVERIFY(log.text().contains(QStringLiteral("goodbye dropped: the window is closing")));
    }

    // A legacy receiver's keep-alive has reported connecting (0) and
    // connected (1) while the window's thread is held; Disconnect comes first.
    // Those codes come from a keep-alive that has ended and act no more:
    // without the tag they entered 1 and 3, showed the connected page with
    // no address and started a camera monitor for "".
    void codesOfAnEndedKeepAliveActNoMore()
    {
        rx.reset(new fake::FakeReceiver());
        auto *port = rx->make<fake::CommandPortSide>();
        port->setLinesPerRequest(2);
        port->setReply(QStringLiteral("CHECKPASSWORD"), fake::CommandPortSide::Reply::of("ok\r\n"));
        hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        windowtest::openWindow(w, states, true);
        w->startConnectDevices(fake::receiverAddress(), false, QStringLiteral("Old Room"), false, false, QString());
        QVERIFY(w->receiverSession().keepAlive());
        // The second keep-alive goes out a second after the first was
        // answered: by then 0 and 1 wait in the queue.
        QVERIFY(holdUntil([&] { return port->requests.count() >= 2; }));
        states->clear();
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QVERIFY(!w->receiverSession().keepAlive());
        QCOMPARE(seenStates(), QList<int>{STATUS_DISCONNECT});
        const int page = w->currentPage();
        QVERIFY(page == devicepages::PageDevices || page == devicepages::PageNotFound);
        afterEverythingQueued();
        QCOMPARE(seenStates(), QList<int>{STATUS_DISCONNECT});
        QCOMPARE(w->currentPage(), page);
        QVERIFY(!w->cameraMonitor());
        QVERIFY(w->sessionInfo().ip.isEmpty());
    }

    // The keep-alive of one session ends on its own, lost (2) or never
    // connected (3), while the window's thread is held; a new session opens
    // before the code is handled. The code of the ended keep-alive neither
    // ends the new session nor shows anything; the new one connects.
    void endOfAnOldKeepAliveLeavesTheNewSession_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("lost (2)") << true;
        QTest::newRow("connect failed (3)") << false;
    }
    void endOfAnOldKeepAliveLeavesTheNewSession()
    {
        QFETCH(bool, lost);
        rx.reset(new fake::FakeReceiver());
        auto *port = rx->make<fake::CommandPortSide>();
        port->setLinesPerRequest(2);
        port->setReply(QStringLiteral("CHECKPASSWORD"), fake::CommandPortSide::Reply::of("ok\r\n"));
        // Lost: the first keep-alive is met with a close. Failed: the first
        // session's address is the PC's own, where nothing listens on 8121.
        if (lost)
            port->queueReply(QStringLiteral("CHECKPASSWORD"), fake::CommandPortSide::Reply::close());
        hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        windowtest::openWindow(w, states, true);
        const QString first = lost ? fake::receiverAddress() : fake::pcAddress();
        w->startConnectDevices(first, false, QStringLiteral("Old Room"), false, false, QString());
        QPointer<desktop_connect_manager_old> old = w->receiverSession().keepAlive();
        QVERIFY(old);
        // Its run is over once its last code is queued.
        QVERIFY(holdUntil([&] { return !old->isWorking(); }));
        states->clear();
        w->startConnectDevices(fake::receiverAddress(), false, QStringLiteral("Old Room"), false, false, QString());
        QVERIFY(!old);
        QVERIFY(w->receiverSession().keepAlive());
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 15000);
        afterEverythingQueued();
        const QList<int> s = seenStates();
        QVERIFY2(!s.contains(STATUS_DISCONNECT) && !s.contains(STATUS_CONNECT_TIMEOUT),
                 qPrintable(QString::number(s.size())));
        QCOMPARE(s.count(STATUS_CONNECTING), 1);
        QVERIFY(!w->messageDialog()->isVisible());
        QVERIFY(w->heartbeat());
        QVERIFY(w->receiverSession().keepAlive());
        QCOMPARE(w->sessionInfo().ip, fake::receiverAddress());
        QCOMPARE(w->currentPage(), int(devicepages::PageConnected));
    }

    // The objects of a session in the order they start and end, read from
    // the log: the heart-beat runs before the connecting state (1) and the
    // control session or keep-alive; the call's last line names its thread.
    // On Disconnect the control session or keep-alive ends first, the
    // session's record is reset before the heart-beat ends, and the file
    // push ends after the heart-beat, before the camera monitor.
    void sessionStartsAndEndsInOrder_data()
    {
        QTest::addColumn<bool>("isPro");
        QTest::newRow("control session") << true;
        QTest::newRow("legacy keep-alive") << false;
    }
    void sessionStartsAndEndsInOrder()
    {
        QFETCH(bool, isPro);
        auto *port = rx->make<fake::CommandPortSide>();
        port->setLinesPerRequest(2);
        port->setReply(QStringLiteral("CHECKPASSWORD"), fake::CommandPortSide::Reply::of("ok\r\n"));
        windowtest::openWindow(w, states, true);
        LogCapture log;
        w->startConnectDevices(fake::receiverAddress(), isPro, QStringLiteral("Room 5"), false, false, QString());
        const QStringList started = log.lines();
        // The lines in this order, each after the one before it; -1 when missing.
        auto inOrder = [](const QStringList &lines, const QStringList &wanted) {
            int at = -1;
            for (const QString &w : wanted) {
                int found = -1;
                for (int i = at + 1; i < lines.size() && found < 0; ++i)
                    if (lines[i].contains(w))
                        found = i;
                if (found < 0)
                    return w;
                at = found;
            }
            return QString();
        };
        const QString link = isPro ? QStringLiteral("Messenger::Messenger") : QStringLiteral("name = \"keepalive_old\"");
        // The last line of the call names the window's thread.
        const QString threadLine = QStringLiteral("DEBUG VimblyClientMain::startConnectDevices  currentThreadId 0x%1")
                                       .arg(quintptr(QThread::currentThreadId()), 0, 16);
        QStringList wanted{QStringLiteral("VimblyClientMain::startConnectDevices  isPreviewV2Version:"),
                           QStringLiteral("name = \"heartbeat\"")};
        if (isPro)
            wanted << QStringLiteral("================is Talvex Pro servr version")
                   << QStringLiteral("updateLayoutStatus  state: 1");
        else
            wanted << QStringLiteral("================is old Server version");
        wanted << link << threadLine;
        const QString missing = inOrder(started, wanted);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QLatin1Char('\n') + started.join(QLatin1Char('\n'))));
        QCOMPARE(started.count(threadLine), 1);
        QCOMPARE(started.count(QStringLiteral("DEBUG ================is Talvex Pro servr version")), isPro ? 1 : 0);
        QCOMPARE(started.count(QStringLiteral("DEBUG ================is old Server version")), isPro ? 0 : 1);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 15000);
        QVERIFY(w->cameraMonitor());

        // What is left of the session when the heart-beat goes.
        bool linkEnded = false, recordReset = false, beatGone = false;
        connect(w->heartbeat(), &QObject::destroyed, this, [&] {
            beatGone = true;
            linkEnded = !w->receiverSession().messenger() && !w->receiverSession().keepAlive();
            recordReset = w->sessionInfo().ip.isEmpty() && w->sessionInfo().name.isEmpty();
        }, Qt::DirectConnection);
        log.mark();
        emit w->signalNotifyStatus(STATUS_DISCONNECT);
        QVERIFY(beatGone);
        QVERIFY(linkEnded);
        QVERIFY(recordReset);
        const QStringList ended = log.lines();
        const QString stopped = inOrder(ended, {isPro ? QStringLiteral("desktop_thread stop begin \"Messenger\"")
                                                      : QStringLiteral("desktop_thread stop begin \"keepalive_old\""),
                                                QStringLiteral("desktop_thread stop begin \"heartbeat\""),
                                                QStringLiteral("ReceiverSession::endFilePush"),
                                                QStringLiteral("desktop_thread stop begin \"camera_monitor\"")});
        QVERIFY2(stopped.isEmpty(), qPrintable(stopped + QLatin1Char('\n') + ended.join(QLatin1Char('\n'))));
    }

    // Camera monitor, heart-beat and keep-alive each connected to a fake that
    // never answers, each inside its answer wait: the stop ends every wait,
    // none of them reports a time-out, and each connection is closed by the PC.
    void stopEndsEveryWorkersWait()
    {
        rx.reset(new fake::FakeReceiver());
        auto *port = rx->make<fake::CommandPortSide>();
        port->setLinesPerRequest(2); // the keep-alive's two lines, no answer
        hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(QByteArray());
        auto *cam = rx->make<fake::CameraControlSide>();
        cam->setSupport(QByteArray());
        w.reset(new VimblyClientMain());
        w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
        w->show();
        LogCapture log;
        w->startConnectDevices(fake::receiverAddress(), false, QStringLiteral("Old Room"), false, false, QString());
        emit w->signalNotifyStatus(STATUS_CONNECTED);
        QVERIFY(w->cameraMonitor());
        QTRY_VERIFY_WITH_TIMEOUT(hb->requests.count() >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(port->requests.count() >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(cam->commands.count() >= 1, 15000);
        log.mark();
        emit w->signalNotifyStatus(STATUS_DISCONNECT);
        QVERIFY(!w->heartbeat());
        QVERIFY(!w->cameraMonitor());
        // Each worker's time-out lines: none may come after its own stop began
        // (a wait that ran out before the stop is not the stop's).
        const QString after = log.text();
        const struct {
            const char *worker;
            QStringList timeouts;
        } workers[] = {
            {"heartbeat", {QStringLiteral("HeartBeat get body null!"), QStringLiteral("heartbeat timeout")}},
            {"keepalive_old", {QStringLiteral("count ++"), QStringLiteral("desktop_connect_manager timeout")}},
            {"camera_monitor",
             {QStringLiteral("camera monitor: no reply in time"), QStringLiteral("camera monitor socket connect error")}},
        };
        for (const auto &k : workers) {
            int stopAt = -1;
            for (int at = after.indexOf(QLatin1String("desktop_thread stop begin")); at >= 0;
                 at = after.indexOf(QLatin1String("desktop_thread stop begin"), at + 1)) {
                if (after.mid(at, after.indexOf(QLatin1Char('\n'), at) - at).contains(QLatin1String(k.worker)))
                    stopAt = at;
            }
            QVERIFY2(stopAt >= 0, k.worker);
            for (const QString &t : k.timeouts)
                QVERIFY2(after.indexOf(t, stopAt) < 0, qPrintable(QLatin1String(k.worker) + QLatin1String(": ") + t));
        }
        auto closedOnce = [](const fake::Recorder &events) {
            return countOf(events.all(), QStringLiteral("disconnect")) >= 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closedOnce(hb->events), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(closedOnce(port->events), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(closedOnce(cam->events), 10000);
    }

    // The launcher holds no password; started from it the client connects
    // with the one kept for the address; a changed password is kept anew.
    void desktopShortcutKeepsThePasswordOutOfTheLauncher()
    {
        rx.reset(new fake::FakeReceiver());
        auto *port = rx->make<fake::CommandPortSide>();
        port->setReply("GETPASSWORDCONFIG", fake::CommandPortSide::Reply::of("password\r\n\r\n"));
        port->setReply("getServerInfo",
                       fake::CommandPortSide::Reply::of("{\"name\":\"Room 7\",\"feature\":\"0x100040\"}"));
        port->setReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("success\r\n\r\n"));
        json = rx->make<fake::JsonSessionSide>(quint16(57395));
        hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        const QString address = fake::receiverAddress();
        auto start = [&](const QStringList &args) {
            w.reset(new VimblyClientMain());
            w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
            states.reset(new QSignalSpy(&w->session(), &SessionStateMachine::entered));
            QList<QByteArray> bytes{QByteArray("nortaviaClient")};
            for (const QString &a : args)
                bytes << a.toUtf8();
            std::vector<char *> argv;
            for (QByteArray &b : bytes)
                argv.push_back(b.data());
            w->init(int(argv.size()), argv.data());
            w->show();
        };
        auto checks = [&](const QByteArray &password) {
            return port->allBytes().count("CHECKPASSWORD\r\n" + password);
        };

        // A typed pin: still accepted; the shortcut is made on the connected page.
        start({address, QStringLiteral("pin:SECRET1")});
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
        QVERIFY2(checks("SECRET1") >= 1, port->allBytes().toHex().constData());
        w->findChild<QPushButton *>("btn_shortcut")->click();
        QDir desktop(platform::desktopDir());
        const QStringList files = desktop.entryList({QStringLiteral("*.desktop")}, QDir::Files);
        QCOMPARE(files, QStringList{QStringLiteral("Room 7.desktop")});
        QFile launcher(desktop.filePath(files.first()));
        QVERIFY(launcher.open(QIODevice::ReadOnly));
        const QByteArray text = launcher.readAll();
        launcher.close();
        QVERIFY2(!text.contains("SECRET1") && !text.contains("Pin:"), text.constData());
        QByteArray exec;
        for (const QByteArray &line : text.split('\n'))
            if (line.startsWith("Exec="))
                exec = line.mid(5);
        // Quoted tokens without spaces or escapes, as this launcher holds.
        QStringList launch;
        for (QString token : QString::fromUtf8(exec).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (token.size() >= 2 && token.startsWith(QLatin1Char('"')) && token.endsWith(QLatin1Char('"')))
                token = token.mid(1, token.size() - 2);
            launch << token;
        }
        QVERIFY(launch.size() >= 4);
        launch.removeFirst(); // the program
        QCOMPARE(launch, (QStringList{address, QStringLiteral("ShareScreen"), QStringLiteral("Shortcut")}));
        QCOMPARE(shortcutPassword(address), QStringLiteral("SECRET1"));

        // Started from the launcher: the kept password goes to the receiver.
        const int before = checks("SECRET1");
        start(launch);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
        QVERIFY(checks("SECRET1") > before);

        // The receiver's password changed: the kept one is refused, the user
        // types the new one, and it is kept for the next start.
        port->queueReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("fail\r\n\r\n"));
        const int refusedBefore = checks("SECRET1");
        bool typed = false;
        QTimer steps;
        connect(&steps, &QTimer::timeout, this, [&] {
            DialogPassword *d = w ? w->passwordDialog() : nullptr;
            if (typed || !d || !d->isVisible() || checks("SECRET1") <= refusedBefore)
                return;
            auto *edit = d->findChild<QLineEdit *>("lineEdit");
            if (d->findChild<QStackedWidget *>("stackedWidget")->currentIndex() != 0 || !edit->text().isEmpty())
                return;
            typed = true;
            edit->setText(QStringLiteral("SECRET2"));
            d->findChild<QPushButton *>("btn_ok")->click();
        });
        steps.start(50);
        start(launch);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
        QVERIFY(typed);
        QCOMPARE(shortcutPassword(address), QStringLiteral("SECRET2"));
        QVERIFY(launcher.open(QIODevice::ReadOnly));
        QVERIFY(!launcher.readAll().contains("SECRET"));
        launcher.close();

        // An older launcher that still holds the password: accepted, and the
        // shortcut is written anew without it.
        steps.stop();
        LogCapture log;
        start({address, QStringLiteral("ShareScreen"), QStringLiteral("Pin:SECRET3"), QStringLiteral("Shortcut")});
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_CONNECTED), 20000);
        QVERIFY(checks("SECRET3") >= 1);
        QCOMPARE(log.count(QStringLiteral("createShortcutWithInfor update success!")), 1);
        QCOMPARE(shortcutPassword(address), QStringLiteral("SECRET3"));
        QVERIFY(launcher.open(QIODevice::ReadOnly));
        QVERIFY(!launcher.readAll().contains("SECRET"));
    }
};

QTEST_MAIN(TstMainWindowSessionEnd)
#include "tst_mainwindow_sessionend.moc"
