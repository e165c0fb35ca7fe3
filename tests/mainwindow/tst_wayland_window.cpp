// One application window shared from the main window on a Wayland desktop
// (run-with --desktop=gnome|sway), through the real portal and the fake
// receiver on loopback. GNOME's portal offers window sources: "Share app
// window" asks the desktop's own picker for one (its dialog, not ours), and
// a cancelled one leaves the whole screen chosen, the refusal's message and
// nothing running. Under GNOME's shell (--desktop=gnome-shell; mutter alone
// lists no windows there) a native Wayland window picked in it is cast
// alone, and its end gives the whole screen back. sway's offers none: our
// picker lists the X11 programs' windows with its line on Wayland programs'
// windows, and the picked X11 window is cast as the compositor shows it.
#include "app/settings.h"
#include "app/windowgrant.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "mirror/picker/MirrorItem.h"
#include "mirror/picker/StartMirror.h"
#include "mirror/stream/mirrorstatus.h"
#include "session/ReceiverSession.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "tests/mainwindow/waylandrows.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/desktoprig.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/helperwindows.h"
#include "tests/support/logcapture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using windowtest::saw;
using wlrows::isGnome;
using wlrows::keepPicture;
using wlrows::leftovers;
using wlrows::nothingLeft;

namespace {

constexpr double kMatchDb = 35.0;

QAction *shareAppAction(VimblyClientMain &w)
{
    const QString text = QCoreApplication::translate("VimblyClientMain", "share appliction");
    for (QAction *a : w.mirrorContentMenu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// An X11 program's window of a fixed size (sway floats it, at its size).
Window fixedX11Window(Display *dpy, const QSize &size, const QByteArray &title)
{
    const Window win = helperwin::make(dpy, QRect(QPoint(200, 150), size), title, "Helper", false);
    XSizeHints *hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = size.width();
    hints->min_height = hints->max_height = size.height();
    XSetWMNormalHints(dpy, win, hints);
    XFree(hints);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    return win;
}

// Where the X server shows the window, in the layout's pixels.
QRect x11Geometry(Display *dpy, Window win)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a))
        return QRect();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

} // namespace

class TstWaylandWindow : public wlrows::WindowRows {
    Q_OBJECT
private:
    QTranslator m_english;
    int m_reverseBefore = 0;

    void openConnected()
    {
        openConnectedWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
    }
    void receiverAt(const QSize &size)
    {
        r->rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody(QByteArray::number(size.width()),
                                                                           QByteArray::number(size.height()), "20",
                                                                           "1"),
                                     {},
                                     0,
                                     false,
                                     false});
    }

    // Share app window with the native window on top: the desktop's picker
    // answered where it shows (*dialog), until the window's cast runs with
    // no reverse input.
    void shareWindowPicked(bool *dialog)
    {
        r->video->clear();
        states->clear();
        m_reverseBefore = reverseConnections();
        QAction *app = shareAppAction(*w);
        QVERIFY(app);
        app->trigger();
        *dialog = false;
        QVERIFY(QTest::qWaitFor([&] {
            if (saw(*states, STATUS_MIRROR_SUCCESS) && decoded(1))
                return true;
            *dialog = desk::dialogShowing();
            return *dialog;
        }, hang::kBoundMs));
        if (*dialog) {
            const QImage picture = desk::monitorPicture(0);
            keepPicture(picture, QStringLiteral("wayland-shell-window-dialog"));
            qInfo("the desktop's window picker: %s", qPrintable(desk::describeDialog(picture)));
            QVERIFY2(desk::answerWindowDialog(), qPrintable(desk::lastError()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(decoded(1), hang::kBoundMs);
        QVERIFY(w->sessionInfo().mirrorWindow == platform::kWindowPickedOnDesktop);
        QVERIFY(!readScreenCastWindowToken().isEmpty());
    }
    int reverseConnections() const
    {
        int n = 0;
        for (const fake::Record &e : r->reverse->events.all())
            n += e.what == QLatin1String("connected");
        return n;
    }
    // The receiver's latest picture is the window alone: as the compositor
    // showed it where nothing was over it, and its own known picture
    // throughout (where over is given, not what covers it on the screen).
    void windowCastMatches(const QImage &shown, const QRect &visible, const QImage &known, const QRect &over, int seed)
    {
        double db = 0, whole = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     const QList<QImage> pictures = r->video->pictures();
                     if (pictures.isEmpty() || pictures.last().size() != shown.size())
                         return false;
                     db = wlrows::areaDb(pictures.last(), shown, visible);
                     whole = wlrows::areaDb(pictures.last(), known, known.rect());
                     return db >= kMatchDb && whole >= kMatchDb
                         && (over.isNull() || wlrows::areaDb(pictures.last(), known, over) >= kMatchDb);
                 }, hang::kBoundMs),
                 qPrintable(QStringLiteral("%1 dB against the compositor's picture, %2 dB against the known one").arg(db).arg(whole)));
        qInfo("the Wayland window (seed %d): %.1f dB against the compositor's picture of it, %.1f dB against its known picture",
              seed, db, whole);
        // A window's cast takes no input from the receiver: no reverse-input
        // connection by the time its pictures came (a screen's is made at once).
        QCOMPARE(reverseConnections(), m_reverseBefore);
        keepPicture(r->video->pictures().last(), QStringLiteral("wayland-shell-window-cast-%1").arg(seed));
    }
    // The native window closed during its cast: the cast goes on with the
    // whole screen (a window over it shows), no dialog, no reconnect.
    void windowClosedGivesTheScreen(desk::WaylandWindow &native, LogCapture &log, Display *dpy, const QRect &over)
    {
        const QString gone = QStringLiteral("the window picked on the desktop has gone");
        const int ends = log.count(gone);
        native.process().closeWriteChannel();
        QVERIFY(native.process().waitForFinished(hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(log.count(gone), ends + 1, hang::kBoundMs);
        const Window cover = helperwin::cover(dpy, over, 0x00ff00);
        double db = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     const QImage screen = desk::monitorPicture(0);
                     const QList<QImage> pictures = r->video->pictures();
                     if (pictures.isEmpty() || pictures.last().size() != QSize(1920, 1080))
                         return false;
                     db = wlrows::areaDb(pictures.last(), screen, screen.rect());
                     return db >= kMatchDb && wlrows::areaDb(pictures.last(), screen, over) >= kMatchDb;
                 }, hang::kBoundMs),
                 qPrintable(QStringLiteral("%1 dB").arg(db)));
        qInfo("after the window closed, the whole screen: %.1f dB", db);
        keepPicture(r->video->pictures().last(), QStringLiteral("wayland-shell-screen-after"));
        XDestroyWindow(dpy, cover);
        XSync(dpy, False);
        QVERIFY(w->isMirroring());
        QVERIFY(!desk::dialogShowing());
        QVERIFY(!w->reconnectDialog()->isVisible());
        QCOMPARE(w->sessionInfo().mirrorWindow, platform::desktopWindow());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&m_english);
        QVERIFY(platform::screenThroughDesktop());
        saveClientName(QStringLiteral("Test PC"));
    }
    void init()
    {
        saveScreenCastToken(QString());
        saveScreenCastWindowToken(QString());
        r.reset(new CastingReceiver);
        receiverAt(QSize(1920, 1080));
    }
    void cleanup()
    {
        states.reset();
        w.reset();
        r.reset();
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
    }

    // GNOME: "Share app window" opens the desktop's own picker (the portal
    // asked for a window), not ours; cancelled, it leaves the refusal's
    // message, the whole screen chosen and nothing running.
    void appWindowAsksTheDesktop()
    {
        QVERIFY(isGnome());
        LogCapture log;
        openConnected();
        QAction *app = shareAppAction(*w);
        QVERIFY(app);
        app->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(!w->windowPicker() || !w->windowPicker()->isVisible(), "our picker opened");
        QTRY_VERIFY_WITH_TIMEOUT(desk::dialogShowing(), hang::kBoundMs);
        QCOMPARE(log.count(QStringLiteral("screen cast: asking the desktop for a window")), 1);
        QCOMPARE(log.count(QStringLiteral("screen cast: asking the desktop for the screen")), 0);
        keepPicture(desk::monitorPicture(0), QStringLiteral("wayland-window-dialog"));
        qInfo("the desktop's picker: %s", qPrintable(desk::describeDialog(desk::monitorPicture(0))));
        QVERIFY2(desk::cancelScreenCastDialog(), qPrintable(desk::lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!message().isEmpty(), hang::kBoundMs);
        QCOMPARE(message(), QStringLiteral("The desktop did not let the screen be shared."));
        QVERIFY(!w->isMirroring());
        QCOMPARE(w->sessionInfo().mirrorWindow, platform::desktopWindow());
        QCOMPARE(button("btn_mirror_select_text")->text(),
                 QCoreApplication::translate("VimblyClientMain", "share screen"));
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        QCOMPARE(r->rtsp->events.count(), 0);
        QVERIFY(readScreenCastWindowToken().isEmpty());
        QVERIFY(readScreenCastToken().isEmpty());
    }

    // GNOME: the whole screen by its stored grant alone, as after a picked
    // window's end: none stored is refused without a dialog; the stored one
    // starts the cast with no dialog.
    void screenByTheStoredGrantAlone()
    {
        QVERIFY(isGnome());
        ReceiverSession session;
        QList<int> codes;
        connect(&session, &ReceiverSession::castStatus, this, [&codes](int code) { codes << code; });
        const QString ip = fake::receiverAddress();
        auto refusedWithoutDialog = [&](const char *what) {
            codes.clear();
            QVERIFY(session.startCast(ip, platform::desktopWindow(), false, false, true));
            QTRY_VERIFY2_WITH_TIMEOUT(codes.contains(MirrorScreenRefused), what, hang::kBoundMs);
            QVERIFY2(!codes.contains(MirrorFirstFrameSent), what);
            session.stopCast();
            QVERIFY2(!desk::dialogShowing(), what);
            QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        };
        refusedWithoutDialog("no grant stored");
        if (QTest::currentTestFailed())
            return;
        // A grant of the desktop's, from a Share with its dialog.
        saveScreenCastToken(QString());
        codes.clear();
        QVERIFY(session.startCast(ip, platform::desktopWindow(), false));
        QVERIFY2(desk::answerScreenCastDialog(), qPrintable(desk::lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(codes.contains(MirrorFirstFrameSent), hang::kBoundMs);
        session.stopCast();
        QVERIFY(!readScreenCastToken().isEmpty());
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        codes.clear();
        r->video->clear();
        QVERIFY(session.startCast(ip, platform::desktopWindow(), false, false, true));
        QTRY_VERIFY_WITH_TIMEOUT(codes.contains(MirrorFirstFrameSent), hang::kBoundMs);
        QVERIFY(!desk::dialogShowing());
        QTRY_VERIFY_WITH_TIMEOUT(r->decodedPictures(1, 0), hang::kBoundMs);
        QCOMPARE(r->video->pictures().first().size(), QSize(1920, 1080));
        session.stopCast();
    }

    // GNOME's shell: the desktop's picker lists the session's windows; the
    // native Wayland window picked there is cast alone, as the compositor
    // shows it, with no input from the receiver. Shared again after a Stop,
    // and again once opened anew, the desktop's dialog comes only where it
    // does not honour the window's grant. Closed during the cast, the cast
    // goes on with the whole screen by the screen's stored grant: no dialog,
    // no reconnect.
    void waylandWindowPickedAndCast()
    {
        QVERIFY(desk::gnomeShell());
        LogCapture log;
        openConnected();
        // The screen's grant first, from a Share with its dialog (and its
        // reverse-input connection).
        share(true);
        waitCasting();
        QVERIFY(r->reverse->waitForClient(hang::kBoundMs));
        stopFromWindow();
        QVERIFY(!readScreenCastToken().isEmpty());
        QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const QRect over(900, 300, 500, 400);
        bool againDialog = false, reopenedDialog = false;
        for (int seed : {5, 6}) {
            desk::WaylandWindow native(seed);
            QVERIFY2(native.waitShown(), qPrintable(desk::lastError()));
            const QImage known = desk::knownPicture(native.size(), seed);
            // The compositor's own picture of the full-screen window, where
            // our main window is not over it, nor the shell's banners at the
            // top (its "is ready" for a window that asked for the focus
            // stays while no user is active).
            const QRect visible = QRect(QPoint(0, 0), native.size())
                                      .intersected(QRect(QPoint(w->frameGeometry().right() + 20, 120), native.size()));
            QVERIFY(visible.width() >= 600);
            QImage shown;
            const bool onTop = QTest::qWaitFor([&] {
                shown = desk::monitorPicture(0);
                return wlrows::areaDb(shown, known, visible) >= kMatchDb;
            }, hang::kBoundMs);
            if (!onTop)
                keepPicture(shown, QStringLiteral("wayland-shell-window-hidden"));
            QVERIFY2(onTop, "the compositor does not show the native window");
            receiverAt(native.size());
            bool dialog = false;
            shareWindowPicked(&dialog);
            if (QTest::currentTestFailed())
                break;
            if (seed == 5) {
                QVERIFY2(dialog, "no dialog for the first window");
                // Something over the window: on the screen, not in the window's cast.
                const Window cover = helperwin::cover(dpy, over, 0x00ff00);
                QTRY_VERIFY_WITH_TIMEOUT(wlrows::areaDb(desk::monitorPicture(0), shown, over) < 20, hang::kBoundMs);
                windowCastMatches(shown, visible, known, over, seed);
                XDestroyWindow(dpy, cover);
                XSync(dpy, False);
                if (QTest::currentTestFailed())
                    break;
                // Stopped and shared again, the window still open.
                stopFromWindow();
                QVERIFY2(nothingLeft(), qPrintable(leftovers()));
                shareWindowPicked(&againDialog);
                if (QTest::currentTestFailed())
                    break;
            } else {
                reopenedDialog = dialog;
            }
            windowCastMatches(shown, visible, known, QRect(), seed);
            if (QTest::currentTestFailed())
                break;
            windowClosedGivesTheScreen(native, log, dpy, over);
            if (QTest::currentTestFailed())
                break;
            stopFromWindow();
            QVERIFY2(nothingLeft(), qPrintable(leftovers()));
        }
        XCloseDisplay(dpy);
        if (QTest::currentTestFailed())
            return;
        qInfo("Share app window again after a Stop: %s", againDialog ? "the desktop asked again" : "no dialog (the window's grant honoured)");
        qInfo("Share app window for the window opened anew: %s",
              reopenedDialog ? "the desktop asked again" : "no dialog (the window's grant honoured)");
    }

    // sway: our picker lists the X11 window the test opens (with the line on
    // Wayland programs' windows) and casts it as the compositor shows it.
    void x11WindowPickedAndCast()
    {
        QVERIFY(!isGnome());
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const QSize size(800, 448);
        const Window shared = fixedX11Window(dpy, size, "Shared X11 window");
        helperwin::paint(dpy, shared, size.width(), size.height(), 3);
        receiverAt(size);
        openConnected();

        QAction *app = shareAppAction(*w);
        QVERIFY(app);
        app->trigger();
        StartMirror *picker = w->windowPicker();
        QVERIFY(picker);
        QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), hang::kBoundMs);
        // The line is checked once the cast ran: its row says apart what it lacks.
        auto *line = picker->findChild<QLabel *>(QStringLiteral("label_wayland_windows"));
        const bool lineShown = line && line->isVisible();
        const QString lineText = line ? line->text() : QString();
        QTRY_VERIFY_WITH_TIMEOUT(picker->listedWindows().contains(HWND(shared)), hang::kBoundMs);
        QVERIFY(!picker->listedWindows().contains(HWND(w->winId())));
        auto *list = picker->findChild<QListWidget *>(QStringLiteral("window_list"));
        MirrorItem *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (int i = 0; i < list->count(); ++i)
                                         if (auto *t = qobject_cast<MirrorItem *>(list->itemWidget(list->item(i))))
                                             if (t->window() == HWND(shared))
                                                 tile = t;
                                     return tile != nullptr;
                                 }()),
                                 hang::kBoundMs);
        QTest::qWait(300);
        windowtest::keepScreenshot(picker, QStringLiteral("wayland-picker.png"));
        auto *preview = tile->findChild<QWidget *>(QStringLiteral("widget_window_preview"));
        QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, preview->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(w->sessionInfo().mirrorWindow, HWND(shared), hang::kBoundMs);

        picker->startButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(fake::waitForPictures(r->video, 1, 0), hang::kBoundMs);
        // Painted again: the compositor's picture and the cast's from now on.
        helperwin::paint(dpy, shared, size.width(), size.height(), 3);
        XSync(dpy, False);
        QTest::qWait(500);
        const QRect where = x11Geometry(dpy, shared);
        QCOMPARE(where.size(), size);
        const QImage shown = desk::areaPicture(where);
        QVERIFY2(!shown.isNull(), qPrintable(desk::lastError()));
        double db = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     const QList<QImage> pictures = r->video->pictures();
                     if (pictures.isEmpty() || pictures.last().size() != size)
                         return false;
                     db = fake::psnr(pictures.last().convertToFormat(QImage::Format_RGB32),
                                     shown.convertToFormat(QImage::Format_RGB32));
                     return db >= kMatchDb;
                 }, hang::kBoundMs),
                 qPrintable(QStringLiteral("%1 dB").arg(db)));
        qInfo("the X11 window: %.1f dB against the compositor's picture of it", db);
        keepPicture(r->video->pictures().last(), QStringLiteral("wayland-x11-window-cast"));
        stopFromWindow();
        XDestroyWindow(dpy, shared);
        XCloseDisplay(dpy);
        QVERIFY2(lineShown, "no line on Wayland programs' windows");
        QCOMPARE(lineText,
                 QStringLiteral("Windows of Wayland programs cannot be picked here; only those of X11 programs are listed."));
    }
};

WAYLAND_ROWS_MAIN(TstWaylandWindow)
#include "tst_wayland_window.moc"
