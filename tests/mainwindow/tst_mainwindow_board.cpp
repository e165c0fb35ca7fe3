// The annotation overlay opened from the connected window's pen, saved
// through its board bar and the save-file dialog, as a user does it (XTest
// clicks and drags), read as another program reads the X server. Run under
// a window manager (openbox, xfwm4) and without one.
// - Rounds of: the pen clicked, a stroke drawn, the board's save button
//   clicked, the dialog's Save (or Cancel) clicked. Afterwards the board bar
//   is back, the overlay stands above the window in the server's stacking
//   (and in the window manager's list) and has the keys, and a stroke
//   dragged across the window's title bar lands on the canvas while the
//   window stays where it was.
// - Another program takes the keys while the dialog is open, and the dialog
//   ends: the keys stay with that program.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawPenStyleToolBar.h"
#include "annotation/RemoteDrawWindow.h"
#include "annotation/RemoteScribbleArea.h"
#include "app/settings.h"
#include "mainwindow/VimblyClientMain.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/hangbound.h"

#include <QDialogButtonBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Every X header before the support headers take Xlib's clashing names away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/mainwindow/keysrig.h"
#include "tests/support/xmouse.h"
#include "tests/support/x11undef.h"

#include <functional>
#include <memory>

namespace {

QPoint centreOf(const QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

// One click on the widget, never the second of a double click; done once the
// widget has had the release.
void clickOnce(QWidget *widget)
{
    static QElapsedTimer sinceLast;
    const int apart = QApplication::doubleClickInterval() + 100;
    if (sinceLast.isValid() && sinceLast.elapsed() < apart)
        QTest::qWait(int(apart - sinceLast.elapsed()));
    // Where the server shows the widget's window: a window still going, or
    // one the window manager has yet to restack, would take the click.
    Display *d = QX11Info::display();
    const QPoint at = centreOf(widget);
    const Window top = wmframe::frameOf(d, Window(widget->window()->winId()));
    QDeadlineTimer shown(hang::kBoundMs);
    for (;;) {
        XSync(d, False);
        if (wmframe::topLevelAt(d, at.x(), at.y()) == top || shown.hasExpired())
            break;
        QTest::qWait(20);
    }
    xmouse::EventCounter released(widget, QEvent::MouseButtonRelease);
    xmouse::click(at);
    XSync(d, False);
    sinceLast.start();
    QTRY_VERIFY2_WITH_TIMEOUT(released.count > 0,
                              qPrintable(QStringLiteral("the click at %1,%2 went to 0x%3, not 0x%4")
                                             .arg(at.x())
                                             .arg(at.y())
                                             .arg(wmframe::topLevelAt(d, at.x(), at.y()), 0, 16)
                                             .arg(top, 0, 16)),
                              hang::kBoundMs);
}

// A drag with the left button, in steps, as a hand draws.
void drag(const QPoint &from, const QPoint &to)
{
    xmouse::moveTo(from);
    xmouse::button(1, true);
    for (int i = 1; i <= 20; ++i) {
        xmouse::moveTo(from + (to - from) * i / 20);
        QTest::qWait(10);
    }
    xmouse::button(1, false);
    XSync(QX11Info::display(), False);
}

// The red pixels of the canvas's finished strokes on the row y, from x0 to x1.
int redOnRow(const QImage &canvas, int y, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        const QColor c = canvas.pixelColor(x, y);
        n += c.alpha() == 255 && c.red() > 200 && c.green() < 60;
    }
    return n;
}

enum Ending { Save, Cancel };

} // namespace

Q_DECLARE_METATYPE(Ending)

using windowtest::kProRoom;

class TstMainWindowBoard : public QObject {
    Q_OBJECT
private:
    Display *dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::JsonSessionSide *json = nullptr;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;
    QTemporaryDir pictures;

    QPushButton *pen() const { return w->findChild<QPushButton *>(QStringLiteral("btn_draw")); }
    static RemoteDrawWindow *overlay() { return RemoteDrawWindow::instance(); }
    static QPushButton *boardButton(const char *name)
    {
        return overlay()->boardToolBar()->findChild<QPushButton *>(QLatin1String(name));
    }

    // The overlay open from the window's pen, its board bar shown. The pen
    // closes what it opened at its next click, so a board closed since is
    // opened by the second.
    void openBoard()
    {
        for (int i = 0; i < 2 && !overlay()->isVisible(); ++i)
            clickOnce(pen());
        QTRY_VERIFY_WITH_TIMEOUT(overlay()->isVisible() && overlay()->boardToolBar()->isVisible(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(overlay(), hang::kBoundMs));
        XSync(QX11Info::display(), False);
        wmframe::caughtUp(dpy);
    }

    // The board's save button clicked; answer ends the save dialog once it
    // is shown, from within the dialog's own event loop. Returns once the
    // board bar is back.
    void saveThroughBoard(const std::function<void(QFileDialog *)> &answer)
    {
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                return;
            poll.stop();
            XSync(QX11Info::display(), False);
            wmframe::caughtUp(dpy);
            QCoreApplication::processEvents();
            answered = true;
            answer(dialog);
        });
        poll.start();
        clickOnce(boardButton("btn_save"));
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(overlay()->boardToolBar()->isVisible(), 30000);
        QVERIFY(!overlay()->penStyleToolBar()->isVisible() && !overlay()->eraserToolBar()->isVisible());
    }

    // The window and the overlay as another program reads them, once the
    // window manager has handled what the client sent: above when the
    // overlay stands above the window in the server's stacking and in the
    // window manager's list; focus the X input focus.
    keystest::Seen read() const
    {
        XSync(QX11Info::display(), False);
        wmframe::caughtUp(dpy);
        const Window window = Window(w->winId()), board = Window(overlay()->winId());
        const bool wm = wmframe::running(dpy);
        const int m = wmframe::stackIndex(dpy, window);
        const int o = wmframe::stackIndex(dpy, board);
        const int lm = wm ? wmframe::listedStackIndex(dpy, window) : -1;
        const int lo = wm ? wmframe::listedStackIndex(dpy, board) : -1;
        keystest::Seen s;
        s.focus = wmframe::inputFocus(dpy);
        s.above = m >= 0 && o > m && (!wm || (lm >= 0 && lo > lm));
        s.dialogFocused = s.focus == board;
        s.text = QStringLiteral("window at %1, overlay at %2 (listed %3, %4); focus 0x%5, window 0x%6, overlay 0x%7")
                     .arg(m)
                     .arg(o)
                     .arg(lm)
                     .arg(lo)
                     .arg(s.focus, 0, 16)
                     .arg(window, 0, 16)
                     .arg(board, 0, 16);
        return s;
    }
    // The keys are with the overlay; without a window manager, at least not
    // on the window it covers (the server's focus may go back to the root,
    // and then the keys go where the pointer is).
    bool keysWithOverlay(const keystest::Seen &s) const
    {
        return s.dialogFocused || (!wmframe::running(dpy) && s.focus != Window(w->winId()));
    }
    QRect windowOnScreen() const { return wmframe::onScreen(dpy, wmframe::frameOf(dpy, Window(w->winId()))); }

private slots:
    void initTestCase()
    {
        keystest::openTestDisplay(dpy);
        QVERIFY(pictures.isValid());
    }
    void cleanupTestCase()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    void init()
    {
        saveClientName(QStringLiteral("Test PC"));
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
        QVERIFY(rx->make<fake::FakeDiscovery>(kProRoom)->bound());
        fake::CastSides sides;
        sides.makeOn(*rx);
        json = sides.json;
        windowtest::openWindow(w, states, true);
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), hang::kBoundMs));
        keystest::giveKeysTo(dpy, w.get());
        windowtest::connectListed(*w, *states, json, "1");
    }
    void cleanup()
    {
        if (overlay()->isVisible())
            overlay()->LocalShowDrawBoard(false);
        states.reset();
        w.reset();
        rx.reset();
    }

    void overlayStaysAboveAfterTheSave_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::newRow("Save") << Save;
        QTest::newRow("Cancel") << Cancel;
    }
    void overlayStaysAboveAfterTheSave()
    {
        QFETCH(Ending, ending);
        QStringList failed;
        const int n = keystest::rounds(5);
        const QPoint home = w->pos();
        for (int round = 1; round <= n; ++round) {
            // Where a drag of an earlier round may have taken it.
            if (w->pos() != home) {
                w->move(home);
                XSync(QX11Info::display(), False);
                wmframe::caughtUp(dpy);
            }
            openBoard();
            QString why;
            QVERIFY2(keystest::settles([&] { return read(); }, [](const keystest::Seen &s) { return s.above; }, &why),
                     qPrintable(QStringLiteral("round %1, opened: %2").arg(round).arg(why)));
            RemoteScribbleArea *canvas = overlay()->scribbleArea();
            // A stroke beside the window, so that the picture has one.
            drag(QPoint(100, 100), QPoint(300, 100));
            QTRY_VERIFY_WITH_TIMEOUT(redOnRow(canvas->committedCanvas(), 100, 100, 300) > 100, 30000);

            const QString target = pictures.filePath(QStringLiteral("board-%1-%2.jpg").arg(int(ending)).arg(round));
            saveThroughBoard([&](QFileDialog *dialog) {
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QPushButton *end =
                    buttons ? buttons->button(ending == Save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel) : nullptr;
                QVERIFY(end && name);
                if (ending == Save)
                    name->setText(target);
                clickOnce(end);
            });
            QCOMPARE(QFile::exists(target), ending == Save);

            QStringList wrong;
            if (!keystest::settles([&] { return read(); }, [](const keystest::Seen &s) { return s.above; }, &why))
                wrong << QStringLiteral("the window above the overlay: ") + why;
            const keystest::Seen after = read();
            if (!keysWithOverlay(after))
                wrong << QStringLiteral("the keys not with the overlay: ") + after.text;

            // Across the window's title bar, left of its buttons, as the user
            // goes on drawing.
            const QRect before = windowOnScreen();
            const int y = before.top() + 25;
            const int x0 = before.left() + 40, x1 = before.left() + before.width() / 2;
            {
                // Wherever the release goes, once it is handled.
                xmouse::EventCounter released(qApp, QEvent::MouseButtonRelease);
                drag(QPoint(x0, y), QPoint(x1, y));
                QTRY_VERIFY_WITH_TIMEOUT(released.count > 0, 30000);
            }
            XSync(QX11Info::display(), False);
            wmframe::caughtUp(dpy);
            const int red = redOnRow(canvas->committedCanvas(), y, x0, x1);
            if (red < (x1 - x0) / 2)
                wrong << QStringLiteral("the stroke across the window left %1 of %2 pixels on the canvas")
                             .arg(red)
                             .arg(x1 - x0 + 1);
            const QRect now = windowOnScreen();
            if (now != before)
                wrong << QStringLiteral("the window moved from %1,%2 to %3,%4")
                             .arg(before.x())
                             .arg(before.y())
                             .arg(now.x())
                             .arg(now.y());
            if (!wrong.isEmpty())
                failed << QStringLiteral("round %1: %2").arg(round).arg(wrong.join(QStringLiteral("; ")));

            clickOnce(boardButton("btn_close"));
            QTRY_VERIFY_WITH_TIMEOUT(overlay()->isHidden(), 30000);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed\n").arg(failed.size()).arg(n)
                                              + failed.join(QLatin1Char('\n'))));
    }

    // Rounds of: another program takes the keys while the save dialog is
    // open, and the dialog ends without a click of the user's (a click on
    // it would give it the keys first): the keys stay with that program, and
    // what is typed reaches it.
    void keysStayWithAnotherProgram()
    {
        TestKeyboard keys;
        QVERIFY(keys.ok());
        keystest::OtherProgram other(QRect(1400, 40, 400, 300));
        QVERIFY(other.window());
        QStringList failed;
        const int n = keystest::rounds(3);
        for (int round = 1; round <= n; ++round) {
            openBoard();
            drag(QPoint(100, 100), QPoint(300, 100));
            bool tookFocus = false;
            saveThroughBoard([&](QFileDialog *dialog) {
                tookFocus = other.takeFocus();
                dialog->reject();
            });
            QVERIFY(tookFocus);
            const keystest::Seen after = read();
            const int typed = other.keysReceived();
            keys.type(QStringLiteral("a"));
            QDeadlineTimer bound(30000);
            while (other.keysReceived() == typed && !bound.hasExpired())
                QTest::qWait(20);
            if (after.focus != other.window() || other.keysReceived() == typed)
                failed << QStringLiteral("round %1: %2; the other program 0x%3, %4 keys reached it")
                              .arg(round)
                              .arg(after.text)
                              .arg(other.window(), 0, 16)
                              .arg(other.keysReceived() - typed);
            clickOnce(boardButton("btn_close"));
            QTRY_VERIFY_WITH_TIMEOUT(overlay()->isHidden(), 30000);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds failed\n").arg(failed.size()).arg(n)
                                              + failed.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TstMainWindowBoard)
#include "tst_mainwindow_board.moc"
