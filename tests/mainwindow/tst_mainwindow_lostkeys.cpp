// A receiver lost during a cast while the user types in another program:
// the window comes back above that program's window with the reconnect
// dialog above it, and the keys stay where the user put them, read as
// another program reads the X server. Run under a window manager (openbox),
// where the cast minimises the window, and without one.
// - The receiver goes away: the other program keeps the X focus from the
//   loss through the tenth attempt and for 2 s after the device list shows;
//   keys typed meanwhile (a space, Enter, Escape, letters) reach it, and the
//   attempts go on counting.
// - The receiver comes back during the attempts while those keys are typed:
//   the cast goes on.
// - One application window shared (not the one with the keys): brought
//   forward at the restarts, restored once minimised, and at a start the
//   receiver asks for; the keys stay with the other program.
// - The client active at the loss: the dialog has the keys, Esc hides it
//   until the next attempt, a space on Cancel ends the attempts; another
//   program picked during the second attempt keeps the keys from the third on.
#include "app/settings.h"
#include "dialogs/DialogReconnect.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "widgets/MyLineEdit.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Every X header before the support headers take Xlib's clashing names away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/mainwindow/keysrig.h"
#include "tests/support/xmouse.h"
#include "tests/support/x11undef.h"

#include <memory>

namespace {

// The user minimises the window again as soon as it is restored, on a
// connection and a thread of its own, as another program reads it; and
// notes when its WM_HINTS input field went off (the window asks for no
// keys, just before its restore) and when it came on again.
class MinimisingUser {
public:
    explicit MinimisingUser(Window window) : m_thread([this, window] { run(window); }) {}
    ~MinimisingUser() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Milliseconds from the first time the field was seen off to the first
    // time it was seen on again after it; -1 while it has not.
    qint64 offFor() const { return m_offFor; }
    // The longest time the field was off again once it had come on.
    qint64 longestOffAfter() const { return m_longestOffAfter; }
    bool sawOff() const { return m_sawOff; }
    int minimised() const { return m_minimised; }

private:
    void run(Window window)
    {
        platform::x11::DisplayConnection dpy;
        QElapsedTimer off, offAgain;
        while (dpy && !m_stop) {
            Display *d = dpy.get();
            XSync(d, False);
            const QVector<long> hints = wmframe::property32(d, window, "WM_HINTS", XA_WM_HINTS, 9);
            const bool input = hints.size() >= 2 && (hints[0] & 1) && hints[1];
            if (!input && !off.isValid()) {
                off.start();
                m_sawOff = true;
            } else if (input && off.isValid() && m_offFor < 0) {
                m_offFor = off.elapsed();
            } else if (m_offFor >= 0 && !input && !offAgain.isValid()) {
                offAgain.start();
            } else if (input && offAgain.isValid()) {
                m_longestOffAfter = qMax<qint64>(m_longestOffAfter, offAgain.elapsed());
                offAgain.invalidate();
            }
            if (offAgain.isValid())
                m_longestOffAfter = qMax<qint64>(m_longestOffAfter, offAgain.elapsed());
            if (m_sawOff && wmframe::wmState(d, window) == 1) {
                XIconifyWindow(d, window, DefaultScreen(d));
                XSync(d, False);
                ++m_minimised;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sawOff{false};
    std::atomic<qint64> m_offFor{-1};
    std::atomic<qint64> m_longestOffAfter{0};
    std::atomic<int> m_minimised{0};
    std::thread m_thread;
};

using keystest::FocusWatch;
using keystest::OtherProgram;
using keystest::readWindows;
using keystest::Seen;
using keystest::settles;

// Types into whoever has the X focus, a key a beat, what the user types into
// the other program while the attempts run: keys the reconnect dialog would
// act on, among letters.
class Typist {
public:
    explicit Typist(int beatMs) : m_beatMs(beatMs) {}
    bool ok() const { return m_keys.ok(); }
    int typed() const { return m_typed; }
    // The next key, once a beat has passed since the last.
    void onBeat()
    {
        static const char *const keys[] = {"space", "Return", "Escape", "l", "s", "space", "minus", "l", "space", "Return"};
        if (m_beat.isValid() && m_beat.elapsed() < m_beatMs)
            return;
        m_keys.type(QString::fromLatin1(keys[m_typed % int(sizeof keys / sizeof *keys)]));
        ++m_typed;
        m_beat.start();
    }

private:
    TestKeyboard m_keys;
    int m_beatMs;
    int m_typed = 0;
    QElapsedTimer m_beat;
};

// Asks openbox to end, as `openbox --exit` does, and waits until it has
// let go of the screen (its selection) and its check window is gone; the
// name it leaves on the root is taken away, since the rig reads a name
// there as a window manager running. False when it does not end.
bool endWindowManager(Display *dpy)
{
    const Window root = DefaultRootWindow(dpy);
    const Atom selection = XInternAtom(dpy, "WM_S0", False);
    const QVector<long> check = wmframe::property32(dpy, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    if (check.size() != 1 || !XGetSelectionOwner(dpy, selection))
        return false;
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = XInternAtom(dpy, "_OB_CONTROL", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 3; // exit
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy, False);
    QDeadlineTimer bound(20000);
    for (;;) {
        platform::x11::ErrorTrap trap(dpy);
        XWindowAttributes attrs;
        XGetWindowAttributes(dpy, Window(check[0]), &attrs);
        if (trap.failed() && !XGetSelectionOwner(dpy, selection))
            break;
        if (bound.hasExpired())
            return false;
        QTest::qWait(20);
    }
    XDeleteProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(dpy, False);
    return true;
}

// Counts the key presses the toolkit hands to any of the client's objects.
class ClientKeys : public QObject {
public:
    ClientKeys() { qApp->installEventFilter(this); }
    ~ClientKeys() override { qApp->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counted once, where the toolkit first hands it: the window that has it.
        if (event->type() == QEvent::KeyPress && watched->isWindowType())
            ++presses;
        return false;
    }
};

} // namespace

using windowtest::kProRoom;

class TstMainWindowLostKeys : public QObject {
    Q_OBJECT
private:
    Display *dpy = nullptr;
    bool wm = false;
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::CastSides sides;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<keystest::ActiveWatch> active;
    std::unique_ptr<LogCapture> log;

    QStringList breaches;

    bool saw(int s) const { return windowtest::saw(*states, s); }
    void endRound()
    {
        if (active)
            breaches += active->breaches();
        active.reset();
        states.reset();
        w.reset();
        rx.reset();
    }
    void nextRound()
    {
        endRound();
        init();
    }
    DialogReconnect *dialog() const { return w->reconnectDialog(); }
    // The address field of the page shown, on the device list or the no-receiver page.
    MyLineEdit *field() const
    {
        QWidget *page = w->currentPage() == devicepages::PageNotFound ? static_cast<QWidget *>(w->notFoundWidget())
                                                                       : static_cast<QWidget *>(w->devicesWidget());
        return page->findChild<MyLineEdit *>("lineEdit_pincode");
    }
    // After the session: the user clicks the window, then the field, and
    // types; the text appears.
    void expectFieldTakesTypingAfterClicks()
    {
        MyLineEdit *f = field();
        QVERIFY(f && f->isVisible());
        f->clear();
        keystest::clickOnce(w->findChild<QWidget *>("label_title"));
        keystest::clickOnce(f);
        QTRY_VERIFY_WITH_TIMEOUT(f->hasFocus(), 10000);
        TestKeyboard keys;
        QVERIFY(keys.ok());
        keystest::typeText(keys, QStringLiteral("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(f->text(), QStringLiteral("1234"), 10000);
    }
    // Types until the session has ended and 2 s after; the last attempt seen.
    int typeUntilAfterTheList(Typist &typist)
    {
        int most = 0;
        QElapsedTimer sinceList;
        QDeadlineTimer bound(90000);
        while (!(sinceList.isValid() && sinceList.elapsed() >= 2000)) {
            if (bound.hasExpired()) {
                QTest::qFail(qPrintable(QStringLiteral("the session had not ended at attempt %1").arg(most)), __FILE__,
                             __LINE__);
                return most;
            }
            QTest::qWait(20);
            most = qMax(most, dialog()->attempt());
            if (!sinceList.isValid() && !onConnectedPage())
                sinceList.start();
            typist.onBeat();
        }
        return most;
    }
    // The other program never lost the keys, however briefly, since it took them.
    void expectNoLoss(OtherProgram &other, int round)
    {
        const int lost = other.keysLost();
        QVERIFY2(lost == 0, qPrintable(QStringLiteral("round %1: the other program lost the keys %2 times")
                                           .arg(round)
                                           .arg(lost)));
    }
    bool onConnectedPage() const { return w->currentPage() == devicepages::PageConnected; }

    void makeReceiver()
    {
        rx.reset(new fake::FakeReceiver());
        QVERIFY(rx->make<fake::FakeDiscovery>(kProRoom)->bound());
        sides = fake::CastSides();
        sides.makeOn(*rx);
    }
    // Connected, the window with the keys, then casting the whole screen
    // (or shared): the cast minimises the window (under a window manager).
    void connectAndCast(WId shared = 0)
    {
        windowtest::openWindow(w, states, true);
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        keystest::giveKeysTo(dpy, w.get());
        windowtest::connectListed(*w, *states, sides.json, "1");
        if (shared)
            w->OnWindowMirrorSelected(HWND(shared));
        states->clear();
        w->findChild<QPushButton *>("btn_screen_share")->click();
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
        QVERIFY(fake::waitForPictures(sides.video, 1, 30000));
        if (wm)
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::wmState(dpy, Window(w->winId())), 3L, 10000);
    }
    // The stream goes; the rest of the receiver stays.
    void loseTheStream()
    {
        states->clear();
        sides.rtsp->stopListening();
        sides.rtsp->closeClients();
    }
    int pictures() const
    {
        int n = 0;
        for (const fake::VideoPacket &p : sides.video->packets())
            n += p.picture >= 0;
        return n;
    }
    void expectKeysStayed(FocusWatch &watch, int round)
    {
        const int away = watch.stop();
        QVERIFY2(away == 0, qPrintable(keystest::keysAwayText(round, watch, away)));
    }
    // The window above the other program's window, the dialog above the window.
    void expectStackedOver(const OtherProgram &other)
    {
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->isVisible() && dialog()->windowHandle()->isExposed(), 20000);
        QString why;
        QVERIFY2(settles([&] { return readWindows(dpy, w->winId(), dialog()->winId()); },
                         [&](const Seen &s) {
                             return s.above && s.transient
                                    && wmframe::stackIndex(dpy, Window(w->winId()))
                                           > wmframe::stackIndex(dpy, other.window());
                         },
                         &why),
                 qPrintable(why));
    }

private slots:
    void initTestCase()
    {
        keystest::openTestDisplay(dpy);
        wm = dpy && wmframe::running(dpy);
        log.reset(new LogCapture());
    }
    void cleanupTestCase()
    {
        log.reset();
        if (dpy)
            XCloseDisplay(dpy);
    }
    void init()
    {
        saveClientName(QStringLiteral("Test PC"));
        windowtest::forgetReceivers();
        makeReceiver();
        active.reset(new keystest::ActiveWatch(dpy, [this] { return static_cast<QWidget *>(w.get()); }));
        log->mark();
    }
    void cleanup()
    {
        endRound();
        keystest::verifyNoBreaches(breaches);
    }

    // The receiver goes away while another program has the keys: the
    // attempts run out and the session ends; the keys stay outside, and
    // what is typed reaches the other program.
    void receiverGoesAway()
    {
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            OtherProgram other;
            QVERIFY(other.takeFocus());
            Typist typist(350);
            QVERIFY(typist.ok());
            ClientKeys clientKeys;
            FocusWatch watch(other.window());
            rx.reset();
            sides = fake::CastSides();
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_ERROR), 30000);
            expectStackedOver(other);
            const int most = typeUntilAfterTheList(typist);
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            expectNoLoss(other, round);
            QCOMPARE(most, 10);
            QVERIFY(!log->text().contains(QStringLiteral("cancelReconnectEvent")));
            QTRY_COMPARE_WITH_TIMEOUT(other.keysReceived(), typist.typed(), 10000);
            QCOMPARE(clientKeys.presses, 0);
            QVERIFY(!dialog()->isVisible());
            // The window takes the keys again as the user clicks it.
            expectFieldTakesTypingAfterClicks();
        }
    }

    // The receiver's stream comes back during the attempts while the keys a
    // reconnect dialog would act on are typed into the other program: the
    // cast goes on, and the keys stayed outside.
    void receiverComesBack()
    {
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            OtherProgram other;
            QVERIFY(other.takeFocus());
            Typist typist(250);
            QVERIFY(typist.ok());
            ClientKeys clientKeys;
            FocusWatch watch(other.window());
            const int before = pictures();
            loseTheStream();
            QDeadlineTimer bound(60000);
            // Two attempts fail while the keys are typed; the stream comes back.
            while (dialog()->attempt() < 3 || !dialog()->isReconnecting()) {
                QVERIFY2(!bound.hasExpired(), qPrintable(QStringLiteral("at attempt %1").arg(dialog()->attempt())));
                QVERIFY2(dialog()->isReconnecting() || dialog()->attempt() == 0,
                         "the attempts ended early");
                QTest::qWait(20);
                typist.onBeat();
            }
            QVERIFY(sides.rtsp->startListening());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            QVERIFY(fake::waitForPictures(sides.video, before + 1, 30000));
            QVERIFY(!dialog()->isVisible());
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            expectNoLoss(other, round);
            QVERIFY(!log->text().contains(QStringLiteral("cancelReconnectEvent")));
            QTRY_COMPARE_WITH_TIMEOUT(other.keysReceived(), typist.typed(), 10000);
            QCOMPARE(clientKeys.presses, 0);
        }
    }

    // One application window shared, another program with the keys: the
    // restarts bring the shared window forward, and so does a start the
    // receiver asks for; one its user minimised is restored, one its program
    // withdrew is mapped again; the keys stay outside. A window manager is
    // asked only in the ways that leave the keys: to raise a window as a
    // pager does (where it offers that) and to map one that wants no focus
    // (where it knows user times); where it offers neither the window stays.
    void sharedWindowComesForwardWithoutTheKeys()
    {
        const bool raises = !wm || wmframe::supports(dpy, "_NET_RESTACK_WINDOW");
        const bool restores = !wm || wmframe::supports(dpy, "_NET_WM_USER_TIME");
        qInfo("the shared window is %s and %s", raises ? "raised" : "not raised",
              restores ? "restored" : "not restored");
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            if (round > 1)
                nextRound();
            platform::x11::DisplayConnection app;
            QVERIFY(app);
            const Window shared = helperwin::make(app.get(), QRect(80, 620, 480, 300), "Shared window", "SharedWindow");
            QVERIFY(shared);
            helperwin::paint(app.get(), shared, 480, 300, 3);
            connectAndCast(WId(shared));
            // Another program has the keys; its window goes above the shared one.
            OtherProgram other(QRect(200, 560, 600, 400));
            QVERIFY(other.takeFocus());
            XRaiseWindow(other.display(), other.window());
            XSync(other.display(), False);
            QTRY_VERIFY_WITH_TIMEOUT(wmframe::stackIndex(dpy, other.window()) > wmframe::stackIndex(dpy, shared), 10000);
            FocusWatch watch(other.window());
            auto shown = [&] {
                XSync(dpy, False);
                wmframe::caughtUp(dpy);
                return wmframe::isMapped(dpy, shared) && (!wm || wmframe::wmState(dpy, shared) == 1);
            };
            auto inFront = [&] {
                return shown() && wmframe::stackIndex(dpy, shared) > wmframe::stackIndex(dpy, other.window());
            };
            // The next attempt's restart, and what it should have done by then.
            auto nextRestart = [&](bool expected, const std::function<bool()> &done) {
                const int attempt = dialog()->attempt();
                QTRY_VERIFY_WITH_TIMEOUT(dialog()->attempt() > attempt, 15000);
                if (expected)
                    QTRY_VERIFY_WITH_TIMEOUT(done(), 15000);
            };

            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->attempt() >= 1, 30000);
            if (raises)
                QTRY_VERIFY_WITH_TIMEOUT(inFront(), 15000);
            // Minimised by its user, and below the other again: the next restart restores it.
            XRaiseWindow(other.display(), other.window());
            if (wm)
                XIconifyWindow(app.get(), shared, DefaultScreen(app.get()));
            XSync(app.get(), False);
            XSync(other.display(), False);
            QTRY_VERIFY_WITH_TIMEOUT(!inFront(), 10000);
            nextRestart(restores, raises ? std::function<bool()>(inFront) : std::function<bool()>(shown));
            if (QTest::currentTestFailed())
                return;
            // Withdrawn by its own program: the next restart shows it again.
            XWithdrawWindow(app.get(), shared, DefaultScreen(app.get()));
            XSync(app.get(), False);
            QTRY_VERIFY_WITH_TIMEOUT(!wmframe::isMapped(dpy, shared), 10000);
            nextRestart(restores, shown);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(sides.rtsp->startListening());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);

            // The receiver stops the cast and later asks for it again.
            sides.heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":769})"));
            QTRY_VERIFY_WITH_TIMEOUT(!w->isMirroring(), 15000);
            if (!shown()) {
                XMapWindow(app.get(), shared);
                XSync(app.get(), False);
                QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
                QVERIFY(other.takeFocus());
            }
            XRaiseWindow(other.display(), other.window());
            XSync(other.display(), False);
            QTRY_VERIFY_WITH_TIMEOUT(!inFront(), 10000);
            states->clear();
            sides.heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":768})"));
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_RECEIVER_START), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            if (raises)
                QTRY_VERIFY_WITH_TIMEOUT(inFront(), 15000);
            QTest::qWait(500);
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            expectNoLoss(other, round);
            w.reset();
            XDestroyWindow(app.get(), shared);
            XSync(app.get(), False);
        }
    }

    // Without a window manager, the focus set to follow the pointer after
    // the cast started, and the pointer over another program's window: the
    // whole cycle of a lost receiver (or the receiver's stop) leaves the
    // focus PointerRoot or on that program, what is typed meanwhile and
    // after the device list shows reaches that program, and once the
    // pointer moves onto a third program's window, what is typed reaches
    // that one. The other program's window lies apart from the client's,
    // over it, or over the place where the reconnect dialog shows: nothing
    // the client raises or shows goes above it. Started also under
    // openbox, which the user ends once the cast has started: the toolkit,
    // which read at its start that a window manager takes activation
    // requests, still sends them to the root, and the reconnect dialog's
    // own request comes back to it as it maps.
    void pointerRootKeysStayUnderThePointer_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("receiverStops");
        QTest::newRow("apart") << QStringLiteral("apart") << false;
        QTest::newRow("over the window") << QStringLiteral("window") << false;
        QTest::newRow("over the dialog's place") << QStringLiteral("dialog") << false;
        QTest::newRow("over the window, the receiver stops") << QStringLiteral("window") << true;
    }
    void pointerRootKeysStayUnderThePointer()
    {
        QFETCH(QString, place);
        QFETCH(bool, receiverStops);
        // Once the window manager has ended, the toolkit's own activation
        // requests find nobody, and the rig's would too: one round. The
        // windows over one another: one round (a raise above the other
        // program's window takes its keys in every round).
        const int rounds = wm ? 1 : keystest::rounds(place == QLatin1String("apart") ? 2 : 1);
        for (int round = 1; round <= rounds; ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            if (wm) {
                QVERIFY2(endWindowManager(dpy), "the window manager did not end");
                wm = false;
                QTRY_VERIFY_WITH_TIMEOUT(wmframe::isMapped(dpy, Window(w->winId())), 10000);
            }
            // Without a window manager the cast leaves the window where it was.
            const QRect window = w->frameGeometry();
            QRect at(1400, 40, 400, 300);
            if (place == QLatin1String("window")) {
                // Its upper left part, away from where the dialog shows.
                at = QRect(window.topLeft() + QPoint(30, 40), QSize(300, 180));
            } else if (place == QLatin1String("dialog")) {
                const QSize size = dialog()->sizeHint();
                at = QRect(QPoint(0, 0), QSize(480, 320));
                at.moveCenter(QRect(w->dialogPos(dialog()), size).center());
            }
            OtherProgram other(at);
            XSetInputFocus(other.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(other.display(), False);
            xmouse::moveTo(at.center());
            XSync(QX11Info::display(), False);
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(PointerRoot), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(wmframe::stackIndex(dpy, other.window())
                                         > wmframe::stackIndex(dpy, Window(w->winId())),
                                     10000);
            other.forgetLosses();
            Typist typist(350);
            QVERIFY(typist.ok());
            ClientKeys clientKeys;
            FocusWatch watch(Window(PointerRoot), other.window());
            if (receiverStops) {
                sides.heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":769})"));
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_RECEIVER_STOP), 15000);
                QElapsedTimer since;
                since.start();
                while (since.elapsed() < 2000) {
                    QTest::qWait(20);
                    typist.onBeat();
                }
                QVERIFY(!w->isMirroring());
            } else {
                rx.reset();
                sides = fake::CastSides();
                QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_ERROR), 30000);
                typeUntilAfterTheList(typist);
            }
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!log->text().contains(QStringLiteral("cancelReconnectEvent")));
            // Typed after the device list showed, as the user goes on working.
            const int before = typist.typed();
            while (typist.typed() < before + 3) {
                QTest::qWait(20);
                typist.onBeat();
            }
            QTRY_COMPARE_WITH_TIMEOUT(other.keysReceived(), typist.typed(), 10000);
            // The user goes on in a third program, the pointer onto its window.
            OtherProgram third(QRect(1400, 640, 400, 300), "Third program");
            xmouse::moveTo(QPoint(1600, 790));
            XSync(QX11Info::display(), False);
            TestKeyboard keys;
            QVERIFY(keys.ok());
            keystest::typeText(keys, QStringLiteral("abc"));
            QTRY_COMPARE_WITH_TIMEOUT(third.keysReceived(), 3, 10000);
            QCOMPARE(other.keysReceived(), typist.typed());
            QCOMPARE(clientKeys.presses, 0);
        }
    }

    // Without a window manager, the focus following the pointer and the
    // pointer on the client's window: the reconnect dialog takes the keys
    // as it shows, and as it hides (the cast back) the focus follows the
    // pointer again, so that a third program's window takes them once the
    // pointer is on it.
    void pointerRootBackAsTheDialogHides()
    {
        if (wm)
            QSKIP("a window manager sets the focus itself");
        for (int round = 1; round <= keystest::rounds(1); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(dpy, False);
            const QWidget *title = w->findChild<QWidget *>("label_title");
            QVERIFY(title);
            xmouse::moveTo(title->mapToGlobal(title->rect().center()));
            XSync(QX11Info::display(), False);
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(PointerRoot), 10000);
            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->isVisible() && dialog()->attempt() >= 1, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(dialog()->winId()), 10000);
            QVERIFY(sides.rtsp->startListening());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::inputFocus(dpy), Window(PointerRoot), 10000);
            OtherProgram third(QRect(1400, 640, 400, 300), "Third program");
            xmouse::moveTo(QPoint(1600, 790));
            XSync(QX11Info::display(), False);
            TestKeyboard keys;
            QVERIFY(keys.ok());
            keystest::typeText(keys, QStringLiteral("abc"));
            QTRY_COMPARE_WITH_TIMEOUT(third.keysReceived(), 3, 10000);
            QCOMPARE(wmframe::inputFocus(dpy), Window(PointerRoot));
        }
    }

    // Two losses in one window's life under a window manager, another
    // program with the keys: the second comes 7 s after the cast resumed
    // from the first, past the bound the first one's restores counted, and
    // its restores count a bound of their own: the window manager shows
    // the window without the keys, which stay with that program.
    void secondLossInOneWindowsLife()
    {
        if (!wm)
            QSKIP("without a window manager nothing minimises or restores the window");
        for (int round = 1; round <= keystest::rounds(1); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            OtherProgram other;
            QVERIFY(other.takeFocus());
            FocusWatch watch(other.window());
            // The first loss: its restores start the bound; the cast comes back.
            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_ERROR) && dialog()->attempt() >= 1, 30000);
            QVERIFY(sides.rtsp->startListening());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(wmframe::wmState(dpy, Window(w->winId())), 3L, 10000);
            QTest::qWait(7000);
            // The second, the other program still with the keys.
            QCOMPARE(wmframe::inputFocus(dpy), other.window());
            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_ERROR) && dialog()->attempt() >= 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(wmframe::wmState(dpy, Window(w->winId())) == 1 && dialog()->isVisible(), 15000);
            const int attempt = dialog()->attempt();
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->attempt() > attempt, 15000);
            QVERIFY(sides.rtsp->startListening());
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            QTest::qWait(500);
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            expectNoLoss(other, round);
        }
    }

    // Under a window manager, the user minimising the window again after
    // every restore, so that the window manager never shows it: the window's
    // WM_HINTS input field, off for the restores, is on again within the
    // bound (5 s) of the loss's first restore, not only after the attempts.
    void inputFieldBackWithinTheBoundOfTheFirstRestore()
    {
        if (!wm)
            QSKIP("without a window manager nothing minimises the window");
        connectAndCast();
        OtherProgram other;
        QVERIFY(other.takeFocus());
        MinimisingUser user{Window(w->winId())};
        loseTheStream();
        QTRY_VERIFY_WITH_TIMEOUT(user.sawOff(), 30000);
        // The bound, and 4 s for a UI thread that sleeps a second before each restart.
        QTRY_VERIFY_WITH_TIMEOUT(user.offFor() >= 0 || !dialog()->isReconnecting(), 30000);
        // The later restores of the loss start no bound of their own: the
        // field goes off again only while a raise waits for the window manager.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isReconnecting(), 60000);
        user.stop();
        qInfo("the field came on %lld ms after it went off, then was off again for %lld ms at the most; "
              "the window was minimised again %d times",
              user.offFor(), user.longestOffAfter(), user.minimised());
        QVERIFY2(user.offFor() >= 0 && user.offFor() <= 9000,
                 qPrintable(QStringLiteral("off for %1 ms").arg(user.offFor())));
        QVERIFY2(user.longestOffAfter() < 4500,
                 qPrintable(QStringLiteral("off again for %1 ms").arg(user.longestOffAfter())));
        QVERIFY(user.minimised() >= 1);
        QVERIFY(sides.rtsp->startListening());
    }

    // The client has the keys at the loss: its dialog takes them; Esc hides
    // it until the next attempt, and a space on its Cancel ends the attempts.
    void clientActiveAtTheLoss()
    {
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            // The user brings the window back and works in it.
            keystest::giveKeysTo(dpy, w.get());
            TestKeyboard keys;
            QVERIFY(keys.ok());
            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->isVisible() && dialog()->attempt() >= 1, 30000);
            QString why;
            QVERIFY2(settles([&] { return readWindows(dpy, w->winId(), dialog()->winId()); },
                             [](const Seen &s) { return s.above && s.dialogFocused; }, &why),
                     qPrintable(why));
            // Hidden until the next attempt, which may follow within the same
            // turn of the window's events: its rejection tells.
            QSignalSpy rejected(dialog(), &QDialog::rejected);
            const int hiddenAt = dialog()->attempt();
            keys.type(QStringLiteral("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(rejected.count() >= 1, 10000);
            QVERIFY(dialog()->isReconnecting());
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->isVisible() && dialog()->attempt() > hiddenAt, 15000);
            QVERIFY2(settles([&] { return readWindows(dpy, w->winId(), dialog()->winId()); },
                             [](const Seen &s) { return s.above && s.dialogFocused; }, &why),
                     qPrintable(why));
            keys.type(QStringLiteral("space"));
            QTRY_VERIFY_WITH_TIMEOUT(log->text().contains(QStringLiteral("cancelReconnectEvent")), 10000);
            QVERIFY(!dialog()->isVisible());
            QVERIFY(!dialog()->isReconnecting());
            // No attempt follows.
            states->clear();
            QTest::qWait(2500);
            QVERIFY(!saw(STATUS_MIRROR_RECONNECT));
            QVERIFY(!w->isMirroring());
            QVERIFY(sides.rtsp->startListening());
        }
    }

    // The client has the keys at the loss; during the second attempt the user
    // picks another program, which keeps them from the third attempt on.
    void anotherProgramPickedDuringTheAttempts()
    {
        for (int round = 1; round <= keystest::rounds(2); ++round) {
            if (round > 1)
                nextRound();
            connectAndCast();
            keystest::giveKeysTo(dpy, w.get());
            OtherProgram other;
            keystest::giveKeysTo(dpy, w.get());
            loseTheStream();
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->attempt() >= 2, 30000);
            QVERIFY(other.takeFocus());
            QTRY_VERIFY_WITH_TIMEOUT(dialog()->attempt() >= 3, 15000);
            FocusWatch watch(other.window());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isReconnecting(), 30000);
            QTest::qWait(1000);
            expectKeysStayed(watch, round);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(sides.rtsp->startListening());
        }
    }
};

QTEST_MAIN(TstMainWindowLostKeys)
#include "tst_mainwindow_lostkeys.moc"
