// The dialogs the main window shows over itself, read as another program
// reads the X server: the stacking of the top-level windows (the frames,
// under a window manager), the window manager's stacking list and the input
// focus. Run under a window manager (openbox) and without one.
// - At start-up the first start's client-name dialog, the password dialog's
//   error page and the hot-key dialog end above the window with the keys,
//   whether the dialog was shown (and managed) before the window was mapped
//   or the window came first, as main shows it, and stay so when the user
//   clicks the window; rounds of each.
// - The hot-key dialog, open while a cast starts and stops through the hot
//   key, ends above the window with the keys; Esc on it gives them back to
//   the window.
// - A dialog that hides by itself (the offered file's time limit, the
//   reconnect's last attempt) while another program has the keys leaves them
//   with that program.
// - A dialog that opens while another program has the keys lies above the
//   window and leaves them with that program.
// - After every hide of a dialog, whenever the X focus is on the window and
//   no modal dialog is shown, the toolkit counts the window active.
#include "app/settings.h"
#include "app/startup.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogSaveFile.h"
#include "dialogs/DialogShortcut.h"
#include "mainwindow/VimblyClientMain.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/hangbound.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

// Every X header before the support headers take Xlib's clashing names away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/mainwindow/keysrig.h"
#include "tests/support/xmouse.h"
#include "tests/support/x11undef.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Counts the server's FocusIn events for one window while it lives.
class FocusInSeen : public QAbstractNativeEventFilter {
public:
    explicit FocusInSeen(Window window) : m_window(window) { qApp->installNativeEventFilter(this); }
    ~FocusInSeen() override { qApp->removeNativeEventFilter(this); }
    int count = 0;
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int focusIn = 9; // X's FocusIn, whose name the Qt one hides
        if (event->response_type == focusIn && reinterpret_cast<const xcb_focus_in_event_t *>(event)->event == m_window)
            ++count;
        return false;
    }

private:
    Window m_window;
};

using keystest::FocusWatch;
using keystest::keepScreen;
using keystest::OtherProgram;
using keystest::readWindows;
using keystest::Seen;
using keystest::settles;

// Clicks the window at a point beside the modal dialog that blocks it.
// Without a window manager the toolkit first gives the clicked window the
// keys and then hands them on to the dialog: the click is over once the
// window has had them, and only then is its outcome judged.
void clickBlockedWindow(Display *dpy, Window window, const QPoint &at)
{
    const int focusIn = 9; // X's FocusIn, whose name the Qt one hides
    const bool wm = wmframe::running(dpy);
    XEvent e;
    if (!wm) {
        XSelectInput(dpy, window, FocusChangeMask);
        XSync(dpy, False);
        while (XCheckTypedWindowEvent(dpy, window, focusIn, &e)) {
        }
    }
    xmouse::click(at);
    // The readings start once the window manager has handled the click:
    // before, they show the keys still where the click takes them from.
    if (wm) {
        XSync(QX11Info::display(), False);
        wmframe::caughtUp(dpy);
        return;
    }
    QDeadlineTimer bound(15000);
    while (!XCheckTypedWindowEvent(dpy, window, focusIn, &e) && !bound.hasExpired())
        QTest::qWait(10);
    XSelectInput(dpy, window, NoEventMask);
}

bool aboveWithTheKeys(const Seen &s) { return s.above && s.dialogFocused && s.transient; }

// Holds the UI thread, handling none of its events, until the window
// manager manages the window (it gives it a WM_STATE) or, without one, the
// server has mapped it.
bool heldUntilManaged(Display *dpy, WId id)
{
    XSync(QX11Info::display(), False);
    const bool wm = wmframe::running(dpy);
    QDeadlineTimer bound(20000);
    for (;;) {
        XSync(dpy, False);
        if (wm ? wmframe::wmState(dpy, Window(id)) == 1 : wmframe::isMapped(dpy, Window(id)))
            return true;
        if (bound.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What main does with the window it has made.
void showAsMainDoes(VimblyClientMain &w)
{
    QByteArray name("nortaviaClient");
    char *argv[] = {name.data()};
    w.init(1, argv);
    const QScreen *screen = QGuiApplication::primaryScreen();
    w.move(mainWindowPosition(screen ? screen->geometry() : QRect(), w.size()));
    w.show();
    bringWindowToFront(HWND(w.winId()), false);
}

enum Kind { ClientName, PasswordError, HotKeys };
// The dialog shown first: at once followed by the window, as the constructor
// and main do; held until the window manager manages it (the UI thread
// handling nothing meanwhile, as on a loaded machine); held until the window
// too has handled its mapping. Or the window shown first.
enum Order { DialogFirst, DialogManagedFirst, DialogMappedFirst, WindowFirst };

int rounds() { return keystest::rounds(5); }

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Order)

using windowtest::kProRoom;
using windowtest::someBytes;

class TstMainWindowDialogs : public QObject {
    Q_OBJECT
private:
    Display *dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::JsonSessionSide *json = nullptr;
    fake::RtspSessionSide *rtsp = nullptr;
    fake::HttpSide *web = nullptr;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<keystest::ActiveWatch> active;

    bool saw(int s) const { return windowtest::saw(*states, s); }
    Seen read(QWidget *dialog) { return readWindows(dpy, w->winId(), dialog->winId()); }
    // Connected, the window with the keys.
    void connectToRoom()
    {
        windowtest::openWindow(w, states, true);
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        giveKeysToWindow();
        windowtest::connectListed(*w, *states, json, "1");
    }
    void giveKeysToWindow() { keystest::giveKeysTo(dpy, w.get()); }
    void offerFile()
    {
        json->sendRaw(QByteArray("{\"requestShareFile\":\"") + web->url(QStringLiteral("/f.bin")).toEncoded()
                      + "\"}\n");
    }
    // The dialog of kind, opened as the user opens it.
    QWidget *open(Kind kind)
    {
        switch (kind) {
        case ClientName:
            return w->changeNameDialog(); // by the window's constructor
        case PasswordError:
            w->enterIPErrorEvent();
            return w->passwordDialog();
        case HotKeys:
            w->shortCutSetting();
            return w->shortcutDialog();
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        keystest::openTestDisplay(dpy);
        DialogSaveFile::setSaveFileChooser([](const QString &) { return QString(); });
    }
    void cleanupTestCase()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    void init()
    {
        saveClientName(QStringLiteral("Test PC"));
        saveInviteCastAutoAccept(true);
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
        QVERIFY(rx->make<fake::FakeDiscovery>(kProRoom)->bound());
        fake::CastSides sides;
        sides.makeOn(*rx);
        json = sides.json;
        rtsp = sides.rtsp;
        web = rx->make<fake::HttpSide>();
        web->setResource(QStringLiteral("/f.bin"), fake::HttpSide::Resource::of(someBytes(100)));
        active.reset(new keystest::ActiveWatch(dpy, [this] { return static_cast<QWidget *>(w.get()); }));
    }
    void cleanup()
    {
        QStringList breaches = active->breaches();
        active.reset();
        states.reset();
        w.reset();
        rx.reset();
        keystest::verifyNoBreaches(breaches);
    }

    // Rounds of a start: the dialog shown before the window (held until the
    // window manager manages it, as a loaded machine may have it, or both at
    // once for the client name, as the constructor shows it) or after it.
    void startUpDialogsEndAboveWithTheKeys_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Order>("order");
        const struct {
            const char *name;
            Kind kind;
        } kinds[] = {{"client name", ClientName}, {"password error page", PasswordError}, {"hot keys", HotKeys}};
        for (const auto &k : kinds) {
            QTest::addRow("%s, managed before the window maps", k.name) << k.kind << DialogManagedFirst;
            QTest::addRow("%s, mapped before the window maps", k.name) << k.kind << DialogMappedFirst;
            if (k.kind == ClientName)
                QTest::addRow("%s, as the constructor shows it", k.name) << k.kind << DialogFirst;
            else
                QTest::addRow("%s, after the window", k.name) << k.kind << WindowFirst;
        }
    }
    void startUpDialogsEndAboveWithTheKeys()
    {
        QFETCH(Kind, kind);
        QFETCH(Order, order);
        QStringList failed, clicked;
        for (int round = 1; round <= rounds(); ++round) {
            windowtest::forgetReceivers();
            saveClientName(kind == ClientName ? QString() : QStringLiteral("Test PC"));
            w.reset(new VimblyClientMain());
            windowtest::probeTestNetwork(*w);
            QWidget *dialog = nullptr;
            QString why;
            if (order != WindowFirst) {
                dialog = open(kind);
                QVERIFY(dialog && dialog->isVisible());
                if (order == DialogManagedFirst)
                    QVERIFY(heldUntilManaged(dpy, dialog->winId()));
                if (order == DialogMappedFirst) {
                    QVERIFY(heldUntilManaged(dpy, dialog->winId()));
                    QVERIFY(QTest::qWaitForWindowExposed(dialog, hang::kBoundMs));
                }
                showAsMainDoes(*w);
            } else {
                showAsMainDoes(*w);
                QVERIFY(QTest::qWaitForWindowActive(w.get(), hang::kBoundMs));
                dialog = open(kind);
                QVERIFY(dialog && dialog->isVisible());
            }
            const bool settled = settles([&] { return read(dialog); }, aboveWithTheKeys, &why);
            if (round == 1)
                keepScreen(QStringLiteral("startup-%1-%2.png").arg(int(kind)).arg(int(order)));
            if (kind == ClientName) {
                // Shown without a move: where the toolkit places a dialog of no
                // parent, about the middle of the screen (a parent's would be on
                // the window where it was made, at the screen's corner), and
                // left there.
                const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
                const QRect at = wmframe::onScreen(dpy, Window(dialog->winId()));
                QVERIFY2(at.topLeft() == dialog->pos() && (at.center() - middle).manhattanLength() < 100,
                         qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
            }
            if (!settled) {
                failed << QStringLiteral("round %1: %2").arg(round).arg(why);
            } else {
                // The user clicks the window's panel beside the dialog (a window
                // manager raises what is clicked).
                const QRect panel = w->geometry().adjusted(20, 20, -20, -int(170 * w->scale()));
                QPoint at = panel.topLeft();
                for (const QPoint &p : {panel.topLeft(), panel.topRight(), panel.bottomLeft(), panel.bottomRight()})
                    if (!dialog->frameGeometry().adjusted(-10, -10, 10, 10).contains(p))
                        at = p;
                clickBlockedWindow(dpy, Window(w->winId()), at);
                // The click gives the window the keys and the toolkit hands
                // them on to the dialog; a window manager may give them to
                // the window once more as it finishes with the click.
                QDeadlineTimer after(15000);
                bool ended = false;
                while (!ended && !after.hasExpired())
                    ended = settles([&] { return read(dialog); }, aboveWithTheKeys, &why);
                if (!ended)
                    clicked << QStringLiteral("round %1: %2").arg(round).arg(why);
            }
            w.reset();
        }
        QVERIFY2(failed.isEmpty() && clicked.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 rounds failed, %3 more once the window was clicked\n")
                                .arg(failed.size())
                                .arg(rounds())
                                .arg(clicked.size())
                            + (failed + clicked).join(QLatin1Char('\n'))));
    }

    // Rounds of: the hot-key dialog opened from the menu, a cast started and
    // stopped through the hot key (the cast minimises the window, the stop
    // restores and raises it). The dialog ends above the window with the
    // keys; Esc on it gives them back to the window.
    void hotKeyCastLeavesTheHotKeyDialogAbove()
    {
        connectToRoom();
        TestKeyboard keys;
        QVERIFY(keys.ok());
        DialogShortcut *dialog = w->shortcutDialog();
        const QString chord = getCastShortcut();
        QStringList failed;
        const int n = rounds();
        for (int round = 1; round <= n; ++round) {
            QString why;
            w->shortCutSetting();
            QVERIFY2(settles([&] { return read(dialog); }, aboveWithTheKeys, &why), qPrintable(why));
            states->clear();
            keys.type(chord);
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            QVERIFY(w->isMirroring());
            states->clear();
            keys.type(chord);
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_STOP_RESTORE), 15000);
            QVERIFY(!w->isMirroring());
            const bool settled = settles([&] { return read(dialog); }, aboveWithTheKeys, &why);
            if (round == 1)
                keepScreen(QStringLiteral("hotkey-stop.png"));
            if (!settled) {
                failed << QStringLiteral("round %1: %2").arg(round).arg(why);
                dialog->activateWindow();
                QTRY_VERIFY_WITH_TIMEOUT(read(dialog).dialogFocused, 10000);
            }
            keys.type(QStringLiteral("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 10000);
            QVERIFY2(settles([&] { return read(dialog); }, [&](const Seen &s) { return s.focus == Window(w->winId()); },
                             &why),
                     qPrintable(why));
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed\n").arg(failed.size()).arg(n)
                                              + failed.join(QLatin1Char('\n'))));
    }

    // Another program takes the keys while the dialog is shown (the offered
    // file's took them from the window), and the dialog then hides by
    // itself: its time runs out, the restarts run out. The other program
    // keeps the keys all along, through every failed restart too.
    void dialogHidingByItselfLeavesTheKeys_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("offered file, its time runs out") << false;
        QTest::newRow("reconnect, its last attempt fails") << true;
    }
    void dialogHidingByItselfLeavesTheKeys()
    {
        QFETCH(bool, reconnect);
        connectToRoom();
        OtherProgram other;
        // A new window may take the keys as it maps; the window has them again.
        giveKeysToWindow();
        QWidget *dialog = reconnect ? static_cast<QWidget *>(w->reconnectDialog()) : w->saveFileDialog();
        QString why;
        if (reconnect) {
            w->findChild<QPushButton *>("btn_screen_share")->click();
            QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
            // The cast minimised the window, and a window manager gave the keys
            // to another; the user brings the window back and works in it.
            if (wmframe::running(dpy))
                QTRY_COMPARE_WITH_TIMEOUT(wmframe::wmState(dpy, Window(w->winId())), 3L, 10000);
            giveKeysToWindow();
            states->clear();
            rtsp->stopListening();
            rtsp->closeClients();
            QTRY_VERIFY_WITH_TIMEOUT(w->reconnectDialog()->attempt() >= 1 && dialog->isVisible(), 30000);
            // The failure found the window with the keys: the dialog has them.
            QVERIFY2(settles([&] { return read(dialog); }, [](const Seen &s) { return s.dialogFocused; }, &why),
                     qPrintable(why));
            QVERIFY(other.takeFocus());
            FocusWatch watch(other.window());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 60000);
            QVERIFY2(settles([&] { return read(dialog); }, [&](const Seen &s) { return s.focus == other.window(); },
                             &why),
                     qPrintable(why));
            const int away = watch.stop();
            QVERIFY2(away == 0, qPrintable(QStringLiteral("the keys were elsewhere in %1 of %2 readings")
                                               .arg(away)
                                               .arg(watch.samples())));
            QVERIFY(!saw(STATUS_MIRROR_SUCCESS));
            QVERIFY(rtsp->startListening());
            return;
        }
        // The offer's dialog runs its own loop; the steps run in it.
        bool tookKeys = false, otherHas = false, hid = false, kept = false;
        int focusedReadings = 0;
        unsigned long timeBefore = 0;
        QTimer steps;
        connect(&steps, &QTimer::timeout, this, [&] {
            if (!tookKeys) {
                // Settled with them: the toolkit too (its own requests for them done).
                const bool focused = dialog->isVisible() && read(dialog).dialogFocused
                                     && QApplication::activeWindow() == dialog;
                focusedReadings = focused ? focusedReadings + 1 : 0;
                tookKeys = focusedReadings >= 3;
                return;
            }
            if (!otherHas) {
                otherHas = other.takeFocus();
                // The pointer passes over the window meanwhile, as in ten seconds it
                // may: the toolkit's idea of the time is later than the other's focus.
                timeBefore = QX11Info::appTime();
                xmouse::moveTo(w->geometry().center() + QPoint(0, int(200 * w->scale())));
                return;
            }
            // Its time runs out once the window knows the keys have gone.
            if (!hid && !QApplication::activeWindow() && QX11Info::appTime() != timeBefore) {
                hid = true;
                w->saveFileDialog()->checkTimeout();
            }
        });
        steps.start(20);
        offerFile();
        QTRY_VERIFY_WITH_TIMEOUT(hid, 20000);
        steps.stop();
        QVERIFY(!dialog->isVisible());
        kept = settles([&] { return read(dialog); }, [&](const Seen &s) { return s.focus == other.window(); }, &why);
        QVERIFY2(kept, qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(windowtest::linesWith(json->lines.all(), QStringLiteral("replyShareFile"), 2) == 1,
                                 10000);
    }

    // While another program has the keys: a file offered, an invitation, a
    // message. The dialog lies above the window and the keys stay with the
    // other program.
    void dialogOpeningWhileAnotherProgramHasTheKeys_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("offered file") << QStringLiteral("file");
        QTest::newRow("invitation") << QStringLiteral("invite");
        QTest::newRow("message") << QStringLiteral("message");
    }
    void dialogOpeningWhileAnotherProgramHasTheKeys()
    {
        QFETCH(QString, what);
        connectToRoom();
        OtherProgram other;
        QVERIFY(other.takeFocus());
        QWidget *dialog = what == QLatin1String("file")     ? static_cast<QWidget *>(w->saveFileDialog())
                          : what == QLatin1String("invite") ? w->inviteDialog()
                                                            : w->messageDialog();
        auto keysStayOutside = [&](const Seen &s) { return s.above && s.focus == other.window(); };
        QString why;
        bool checked = false, ok = false;
        auto check = [&] {
            ok = settles([&] { return read(dialog); }, keysStayOutside, &why);
            keepScreen(QStringLiteral("opened-elsewhere-%1.png").arg(what));
            checked = true;
        };
        if (what == QLatin1String("file")) {
            // The offer's dialog runs its own loop; the check runs in it.
            QTimer steps;
            connect(&steps, &QTimer::timeout, this, [&] {
                if (checked || !dialog->isVisible() || !dialog->windowHandle()->isExposed())
                    return;
                steps.stop();
                check();
                w->saveFileDialog()->findChild<QPushButton *>("btn_cancel")->click();
            });
            steps.start(20);
            offerFile();
            QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
        } else {
            if (what == QLatin1String("invite")) {
                saveInviteCastAutoAccept(false);
                json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
            } else {
                // As a report of the receiver's comes: the window's events handled meanwhile.
                QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeWindow(), 10000);
                w->showMessage(QString(), QStringLiteral("No room for the file!"));
            }
            QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible() && dialog->windowHandle()->isExposed(), 20000);
            check();
            // Shown without the keys, it still takes them when the user clicks
            // it. Without a window manager the toolkit asks for them on the
            // click once it knows it has none (under one, it may take itself
            // for active meanwhile; the window manager gives the keys on a click).
            if (ok) {
                if (!wmframe::running(dpy))
                    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeWindow(), 10000);
                xmouse::click(dialog->geometry().topLeft() + QPoint(25, 25));
                ok = settles([&] { return read(dialog); }, [](const Seen &s) { return s.above && s.dialogFocused; },
                             &why);
                QVERIFY2(ok, qPrintable(QStringLiteral("clicked: ") + why));
                dialog->hide();
                return;
            }
        }
        QVERIFY2(ok, qPrintable(why));
    }

    // The window is given the keys while a modal dialog blocks it: the
    // toolkit hands them on to the dialog, which hides before it has them
    // (without a window manager the server refuses the toolkit's request,
    // older than the focus it follows). The server sends no other FocusIn
    // while the focus stays on the window, yet the toolkit counts the
    // window active again.
    void keysGivenToTheWindowWhileItsDialogHides()
    {
        windowtest::openWindow(w, states, true);
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        DialogPublic *dialog = w->messageDialog();
        QVERIFY(dialog);
        for (int round = 1; round <= keystest::rounds(3); ++round) {
            giveKeysToWindow();
            w->showMessage(QString(), QStringLiteral("Round %1").arg(round));
            QString why;
            QVERIFY2(settles([&] { return read(dialog); }, [](const Seen &s) { return s.dialogFocused; }, &why),
                     qPrintable(why));
            FocusInSeen seen(Window(w->winId()));
            XSetInputFocus(dpy, Window(w->winId()), RevertToParent, CurrentTime);
            XSync(dpy, False);
            QTRY_VERIFY_WITH_TIMEOUT(seen.count > 0, 10000);
            // Once the toolkit has handled it (its request for the dialog sent).
            QTest::qWait(0);
            dialog->reject();
            QTRY_VERIFY2_WITH_TIMEOUT(
                wmframe::inputFocus(dpy) != Window(w->winId()) || QApplication::activeWindow() == w.get(),
                qPrintable(QStringLiteral("round %1: the X focus on the window, the toolkit's active window %2")
                               .arg(round)
                               .arg(QApplication::activeWindow() ? QApplication::activeWindow()->objectName()
                                                                 : QStringLiteral("none"))),
                20000);
        }
    }
};

QTEST_MAIN(TstMainWindowDialogs)
#include "tst_mainwindow_dialogs.moc"
