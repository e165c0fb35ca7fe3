#pragma once
// What the keys tests share: the main window and one of its dialogs read as
// another program reads the X server (stacking, the window manager's list,
// the input focus), another program's window that takes the keys as a user
// gives them to it and counts what is typed into it, a watch of the input
// focus on a thread of its own, and a watch that the toolkit counts the
// window active whenever the X focus is on it and no modal dialog is shown.
// Include it after the X headers the test uses, as the support headers do.
#include "platform/linux/x11util.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/helperwindows.h"
#include "tests/support/keyboard.h"
#include "tests/support/wmframe.h"
#include "tests/support/xmouse.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/x11undef.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <thread>

namespace keystest {

// Rounds of a row: NORTAVIA_DIALOG_ROUNDS when set, else byDefault.
inline int rounds(int byDefault)
{
    const int n = qEnvironmentVariableIntValue("NORTAVIA_DIALOG_ROUNDS");
    return n > 0 ? n : byDefault;
}

// The test's own connection to the display of the window it reads, after the
// checks every keys test makes: the two-host network, the toolkit on X, the
// window's sound on a null sink.
inline void openTestDisplay(Display *&dpy)
{
    QVERIFY(fake::inTwoHostNetwork());
    QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
    dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    qInfo("%s", wmframe::running(dpy) ? "under a window manager" : "without a window manager");
    windowtest::speakerAsDefaultSink();
}

// What another program reads of the window and one of its dialogs, once the
// server has what the client sent and the window manager has handled it.
struct Seen {
    bool above = false;
    bool dialogFocused = false;
    bool transient = false; // WM_TRANSIENT_FOR names the window
    Window focus = 0;
    QString text;
};

inline Seen readWindows(Display *dpy, WId window, WId dialog)
{
    XSync(QX11Info::display(), False);
    wmframe::caughtUp(dpy);
    Seen s;
    const int w = wmframe::stackIndex(dpy, Window(window));
    const int d = wmframe::stackIndex(dpy, Window(dialog));
    const bool wm = wmframe::running(dpy);
    const int lw = wm ? wmframe::listedStackIndex(dpy, Window(window)) : -1;
    const int ld = wm ? wmframe::listedStackIndex(dpy, Window(dialog)) : -1;
    s.focus = wmframe::inputFocus(dpy);
    s.above = w >= 0 && d > w && (!wm || (lw >= 0 && ld > lw));
    s.dialogFocused = s.focus == Window(dialog);
    const QVector<long> owner = wmframe::property32(dpy, Window(dialog), "WM_TRANSIENT_FOR", XA_WINDOW, 1);
    s.transient = owner.size() == 1 && owner[0] == long(window);
    s.text = QStringLiteral("window at %1, dialog at %2 (listed %3, %4)%8; focus 0x%5, window 0x%6, dialog 0x%7")
                 .arg(w)
                 .arg(d)
                 .arg(lw)
                 .arg(ld)
                 .arg(s.focus, 0, 16)
                 .arg(window, 0, 16)
                 .arg(dialog, 0, 16)
                 .arg(s.transient ? QString() : QStringLiteral(", not transient for the window"));
    if (const QWidget *focused = QWidget::find(WId(s.focus)))
        s.text += QStringLiteral(" (%1 %2)").arg(QLatin1String(focused->metaObject()->className()), focused->objectName());
    return s;
}

// Types text as a hand does, a key at a time (letters in small case: the
// address field takes them in capitals).
inline void typeText(TestKeyboard &keys, const QString &text)
{
    for (const QChar c : text)
        keys.type(c == QLatin1Char('.') ? QStringLiteral("period") : QString(c));
}

// One click on the widget, never taken for the second of a double click
// with the last. Done once the widget has had the release: the keyboard
// types on a connection of its own, whose keys the server could otherwise
// take before the click.
inline void clickOnce(QWidget *widget)
{
    static QElapsedTimer sinceLast;
    const int apart = QApplication::doubleClickInterval() + 100;
    if (sinceLast.isValid() && sinceLast.elapsed() < apart)
        QTest::qWait(int(apart - sinceLast.elapsed()));
    xmouse::EventCounter released(widget, QEvent::MouseButtonRelease);
    xmouse::click(widget->mapToGlobal(widget->rect().center()));
    XSync(QX11Info::display(), False);
    sinceLast.start();
    QTRY_VERIFY_WITH_TIMEOUT(released.count > 0, 10000);
}

// Whether the readings come to want and stay there for three more rounds of
// the window's events; why tells the first reading and the last.
inline bool settles(const std::function<Seen()> &read, const std::function<bool(const Seen &)> &want, QString *why)
{
    QDeadlineTimer bound(15000);
    Seen s = read();
    const QString first = s.text;
    while (!want(s)) {
        if (bound.hasExpired()) {
            *why = QStringLiteral("first ") + first + QStringLiteral(", last ") + s.text;
            return false;
        }
        QTest::qWait(20);
        s = read();
    }
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(20);
        s = read();
        if (!want(s)) {
            *why = QStringLiteral("came, then ") + s.text;
            return false;
        }
    }
    return true;
}

// The whole screen, kept for a look when NORTAVIA_SCREENSHOT_DIR is set.
inline void keepScreen(const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name);
}

// Another program's window, on a connection of its own. It takes the keys
// as a user gives them to it: through the window manager (as a task bar
// asks for it) or, without one, by setting the focus itself; and it counts
// the key presses that reach it.
class OtherProgram {
public:
    explicit OtherProgram(const QRect &at = QRect(1400, 40, 400, 300), const QByteArray &title = "Other program")
    {
        m_dpy = platform::x11::openDisplay();
        if (m_dpy) {
            m_window = helperwin::make(m_dpy, at, title, "OtherProgram");
            XSelectInput(m_dpy, m_window, KeyPressMask | FocusChangeMask);
            XSync(m_dpy, False);
        }
    }
    ~OtherProgram()
    {
        if (m_dpy) {
            XDestroyWindow(m_dpy, m_window);
            platform::x11::closeDisplay(m_dpy);
        }
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    Window window() const { return m_window; }
    Display *display() const { return m_dpy; }
    bool takeFocus()
    {
        if (!m_dpy)
            return false;
        QDeadlineTimer bound(20000);
        if (wmframe::running(m_dpy)) {
            while (wmframe::wmState(m_dpy, m_window) != 1) {
                if (bound.hasExpired())
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                XSync(m_dpy, False);
            }
            wmframe::activateAsUser(m_dpy, m_window);
        } else {
            XSetInputFocus(m_dpy, m_window, RevertToPointerRoot, CurrentTime);
        }
        XSync(m_dpy, False);
        while (wmframe::inputFocus(m_dpy) != m_window) {
            if (bound.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        forgetLosses();
        return true;
    }
    // The key presses that reached the window so far.
    int keysReceived()
    {
        drain();
        return m_keys;
    }
    // The times the keys left the window since the last call (or since it
    // took them): the server's own FocusOut events, however short the
    // theft. Those of a grab, of the pointer's window (under PointerRoot)
    // and of a child window are no loss.
    int keysLost()
    {
        drain();
        return std::exchange(m_losses, 0);
    }
    void forgetLosses()
    {
        drain();
        m_losses = 0;
    }

private:
    void drain()
    {
        XSync(m_dpy, False);
        // X's event names, which the Qt ones hide.
        const int keyPress = 2, focusOut = 10;
        XEvent e;
        while (XCheckWindowEvent(m_dpy, m_window, KeyPressMask | FocusChangeMask, &e)) {
            if (e.type == keyPress)
                ++m_keys;
            else if (e.type == focusOut && e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyInferior
                     && e.xfocus.detail != NotifyPointer)
                ++m_losses;
        }
    }
    Display *m_dpy = nullptr;
    Window m_window = 0;
    int m_keys = 0;
    int m_losses = 0;
};

// As the user picks the window in a task bar, and picks it again while it
// does not hold the keys: a window that has just mapped may be given them by
// the window manager after the first pick. Done once the window has held them
// for a moment.
inline void giveKeysTo(Display *dpy, QWidget *window)
{
    QDeadlineTimer bound(10000);
    QElapsedTimer sincePick;
    int held = 0;
    while (held < 10 && !bound.hasExpired()) {
        const bool has = wmframe::inputFocus(dpy) == Window(window->winId());
        held = has ? held + 1 : 0;
        if (!has && (!sincePick.isValid() || sincePick.elapsed() >= 500)) {
            if (wmframe::running(dpy))
                wmframe::activateAsUser(dpy, Window(window->winId()));
            else
                window->activateWindow();
            sincePick.start();
        }
        QTest::qWait(20);
    }
    QCOMPARE(wmframe::inputFocus(dpy), Window(window->winId()));
}

// Reads the input focus every 10 ms on a thread and a connection of its own,
// whatever the window's thread is doing, and counts the readings in which
// another window than expected had it, twice in a row.
class FocusWatch {
public:
    // alsoFine: another focus that counts as the expected one (PointerRoot,
    // while the pointer is over the expected window).
    explicit FocusWatch(Window expected, Window alsoFine = Window(-1))
        : m_thread([this, expected, alsoFine] { run(expected, alsoFine); })
    {
    }
    ~FocusWatch() { stop(); }
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_away;
    }
    int samples() const { return m_samples; }
    // The last focus seen away, for the message.
    unsigned long lastAway() const { return m_lastAway; }

private:
    void run(Window expected, Window alsoFine)
    {
        platform::x11::DisplayConnection dpy;
        bool awayBefore = false;
        while (dpy && !m_stop) {
            const Window now = wmframe::inputFocus(dpy.get());
            const bool away = now != expected && now != alsoFine;
            if (away && awayBefore) {
                ++m_away;
                m_lastAway = now;
            }
            awayBefore = away;
            ++m_samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_away{0};
    std::atomic<int> m_samples{0};
    std::atomic<unsigned long> m_lastAway{0};
    std::thread m_thread;
};

// A watch that found the keys away, in the words of a failure.
inline QString keysAwayText(int round, const FocusWatch &watch, int away)
{
    return QStringLiteral("round %1: the keys were elsewhere (0x%2) in %3 of %4 readings")
        .arg(round)
        .arg(watch.lastAway(), 0, 16)
        .arg(away)
        .arg(watch.samples());
}

// After every hide of one of the program's dialogs, once what the server sent
// meanwhile is handled (half a second, the window manager caught up): when
// the X focus is on the main window and no modal dialog is shown, the toolkit
// counts the main window active, and when it is on another program's window,
// the toolkit counts none of its windows active, at once or within two more
// seconds. And the toolkit never takes a window that is not shown for its
// focus window. Each breach is kept for the test to report.
class ActiveWatch : public QObject {
public:
    // window: the main window at the time of asking (tests make new ones).
    ActiveWatch(Display *dpy, std::function<QWidget *()> window) : m_dpy(dpy), m_window(std::move(window))
    {
        qApp->installEventFilter(this);
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
            if (now && !now->isVisible())
                m_breaches << QStringLiteral("the toolkit took a window not shown (%1) for its focus window")
                                  .arg(now->objectName().isEmpty() ? QString::number(now->winId(), 16)
                                                                   : now->objectName());
        });
    }
    ~ActiveWatch() override { qApp->removeEventFilter(this); }

    // Waits for the checks still pending; the breaches, one line each.
    QStringList breaches()
    {
        QDeadlineTimer bound(10000);
        while (!m_pending.isEmpty() && !bound.hasExpired())
            QTest::qWait(20);
        return m_breaches;
    }
    int hidesChecked() const { return m_checked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow()) {
                m_pending.append({dialog->objectName(), QElapsedTimer()});
                m_pending.last().since.start();
                m_poll.start();
            }
        }
        return false;
    }

private:
    struct Pending {
        QString dialog;
        QElapsedTimer since;
    };
    bool modalShown() const
    {
        const QWindow *modal = QGuiApplication::modalWindow();
        return modal && modal->isVisible();
    }
    static bool ownWindow(Window w)
    {
        for (const QWindow *window : QGuiApplication::allWindows())
            if (window->handle() && window->winId() == WId(w))
                return true;
        return false;
    }
    void poll()
    {
        if (m_pending.isEmpty() || m_pending.first().since.elapsed() < 500) {
            if (m_pending.isEmpty())
                m_poll.stop();
            return;
        }
        QWidget *window = m_window();
        if (!window || !window->windowHandle()) {
            m_pending.removeFirst();
            return;
        }
        XSync(QX11Info::display(), False);
        wmframe::caughtUp(m_dpy);
        QCoreApplication::processEvents();
        const Window focus = wmframe::inputFocus(m_dpy);
        const bool onWindow = focus == Window(window->winId());
        // Another program's window; not nobody's, nor the pointer's.
        const bool onOther = focus > 1 && focus != DefaultRootWindow(m_dpy) && !ownWindow(focus);
        const bool fine = onWindow ? modalShown() || QApplication::activeWindow() == window
                                   : !(onOther && QApplication::activeWindow());
        const Pending &p = m_pending.first();
        if (fine || p.since.elapsed() >= 2500) {
            if (!fine) {
                const QWidget *active = QApplication::activeWindow();
                const QWindow *focusWindow = QGuiApplication::focusWindow();
                m_breaches << QStringLiteral("after %1 hid: the X focus on %2, the toolkit's active window %3 "
                                             "(focus window %4)")
                                  .arg(p.dialog.isEmpty() ? QStringLiteral("a dialog") : p.dialog)
                                  .arg(onWindow ? QStringLiteral("the window") : QStringLiteral("another program"))
                                  .arg(active ? QLatin1String(active->metaObject()->className()) : QStringLiteral("none"))
                                  .arg(focusWindow ? QString::number(focusWindow->winId(), 16) : QStringLiteral("none"));
            }
            ++m_checked;
            m_pending.removeFirst();
        }
    }

    Display *m_dpy;
    std::function<QWidget *()> m_window;
    QTimer m_poll;
    QVector<Pending> m_pending;
    QStringList m_breaches;
    int m_checked = 0;
};

// Fails with the breaches kept so far, which are taken: each is reported once,
// in the test it happened in.
inline void verifyNoBreaches(QStringList &kept)
{
    const QStringList found = kept;
    kept.clear();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

} // namespace keystest
