// Frameless windows with and without a compositing manager, on a desk of one
// colour (a plain X window of the test's own connection, below them all):
// every pixel of a window outside its design shows the desk (without a
// compositor exactly, with xcompmgr at most darkened by the soft shadow), the
// opaque frame stands in for the shadow where nothing composites, and a click
// outside the design reaches the desk in both cases. With NORTAVIA_SHOT_DIR
// set, each window is saved there to be looked at.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/RemoteDrawWindow.h"
#include "annotation/RemoteScribbleArea.h"
#include "app/startup.h"
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogCheckPort.h"
#include "dialogs/DialogGetShorCut.h"
#include "dialogs/DialogInstallDriver.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogSaveFile.h"
#include "dialogs/DialogShortcut.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/widget_voice.h"
#include "mirror/picker/StartMirror.h"
#include "platform/compositor.h"
#include "tests/support/hangbound.h"
#include "widgets/windowsurface.h"

#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QX11Info>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include "tests/support/x11undef.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

const QColor kDesk(30, 144, 200);

// The desk: a window of one colour over the whole screen, on a connection
// of its own so that no modal dialog of the program keeps its clicks.
class Desk {
public:
    Desk() : m_dpy(XOpenDisplay(nullptr))
    {
        if (!m_dpy)
            return;
        const int screen = DefaultScreen(m_dpy);
        m_window = XCreateSimpleWindow(m_dpy, RootWindow(m_dpy, screen), 0, 0, DisplayWidth(m_dpy, screen),
                                       DisplayHeight(m_dpy, screen), 0, 0, kDesk.rgb() & 0xffffff);
        XSelectInput(m_dpy, m_window, ButtonPressMask);
        // Under a window manager (run-with --wm) a desktop window: kept below
        // every other, neither framed nor moved.
        const Atom type = XInternAtom(m_dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom desktop = XInternAtom(m_dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(m_dpy, m_window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&desktop), 1);
        XMapWindow(m_dpy, m_window);
        XSync(m_dpy, False);
    }
    ~Desk()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool ok() const { return m_dpy != nullptr; }

    int presses()
    {
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            m_presses += ev.type == ButtonPress;
        }
        return m_presses;
    }

private:
    Display *m_dpy;
    Window m_window = 0;
    int m_presses = 0;
};

void click(const QPoint &p)
{
    Display *dpy = QX11Info::display();
    XTestFakeMotionEvent(dpy, -1, p.x(), p.y(), 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
}

// The input shapes of a window and of its parent (a window manager's frame),
// for a click that did not come through.
QString inputShapes(QWidget *w)
{
    Display *dpy = QX11Info::display();
    const Window client = Window(w->winId());
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, client, &root, &parent, &kids, &n))
        return QStringLiteral("no tree");
    if (kids)
        XFree(kids);
    QStringList out;
    for (const Window x : {client, parent}) {
        int count = 0, order = 0;
        XRectangle *r = XShapeGetRectangles(dpy, x, ShapeInput, &count, &order);
        QStringList rects;
        for (int i = 0; i < count; ++i)
            rects << QStringLiteral("%1,%2 %3x%4").arg(r[i].x).arg(r[i].y).arg(r[i].width).arg(r[i].height);
        if (r)
            XFree(r);
        out << QStringLiteral("%1 0x%2: %3")
                   .arg(x == client ? QStringLiteral("window") : x == root ? QStringLiteral("root") : QStringLiteral("frame"))
                   .arg(x, 0, 16)
                   .arg(rects.join(QStringLiteral(", ")));
    }
    return out.join(QStringLiteral("; "));
}

// A window of the test and what its design covers, in window coordinates.
struct Subject {
    QWidget *window = nullptr;
    QRegion design;    // what the window draws by design
    QRegion frame;     // the opaque frame's ring (framed windows)
    bool ownFrame = true; // the ring is the opaque frame (else the window's own shadow)
    // Beneath a compositor the shadow may blend its colour over the desk, by
    // at most this much: 15/255 of black (twice that where two shadows meet).
    QColor shadow = Qt::black;
    double shadowAlpha = 30.0 / 255.0;
    QPoint outside;    // a clear point of the window that must pass clicks on
    bool pointerGrab = false; // a popup: it keeps every click while open
};

// A window's clear pixels that do not show the desk (beneath a compositor,
// the desk under the window's shadow).
QStringList faultsOf(const Subject &s, bool composited, QImage *shot)
{
    const QRect area = s.window->geometry();
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    if (shot)
        *shot = img;
    QStringList faults;
    // The window itself must be on the screen before its margins say anything.
    const QPoint middle = s.design.boundingRect().center();
    if (img.pixelColor(middle) == kDesk)
        faults << QStringLiteral("not drawn yet");
    // Each channel between the desk's and the most the shadow can make of it.
    auto far = [&s](int got, int want, int shade, bool composited) {
        const int most = composited ? int(std::lround(want + (shade - want) * s.shadowAlpha)) : want;
        return got < qMin(want, most) - 1 || got > qMax(want, most) + 1 || (!composited && got != want);
    };
    int bad = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QPoint p(x, y);
            if (s.design.contains(p) || s.frame.contains(p))
                continue;
            const QColor c = img.pixelColor(x, y);
            if (far(c.red(), kDesk.red(), s.shadow.red(), composited)
                || far(c.green(), kDesk.green(), s.shadow.green(), composited)
                || far(c.blue(), kDesk.blue(), s.shadow.blue(), composited)) {
                if (++bad <= 5)
                    faults << QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(c.name());
            }
        }
    }
    if (bad > 5)
        faults << QStringLiteral("%1 pixels in all").arg(bad);
    if (!composited && s.ownFrame) {
        for (const QRect &r : s.frame) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (img.pixelColor(x, y) != windowsurface::frameColor() && faults.size() < 10)
                        faults << QStringLiteral("frame (%1,%2) is %3").arg(x).arg(y).arg(img.pixelColor(x, y).name());
        }
    }
    return faults;
}

void send(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QColor onScreen(const QPoint &p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The ring just outside a body of margin pixels.
QRegion ringOf(const QSize &size, int margin)
{
    const QRect body(margin, margin, size.width() - 2 * margin, size.height() - 2 * margin);
    return QRegion(body.adjusted(-1, -1, 1, 1)) - QRegion(body);
}

Subject framed(QWidget *window)
{
    Subject s;
    s.window = window;
    s.design = QRegion(window->rect().adjusted(10, 10, -10, -10));
    s.frame = ringOf(window->size(), 10);
    s.outside = QPoint(3, window->height() / 2);
    return s;
}

// A window shaped by its picture: the design is every pixel the picture
// covers at all, scaled to the window.
Subject pictured(QWidget *window, const QString &picture)
{
    const QImage scaled = QImage(picture).convertToFormat(QImage::Format_ARGB32).scaled(
        window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Subject s;
    s.window = window;
    for (int y = 0; y < scaled.height(); ++y)
        for (int x = 0; x < scaled.width(); ++x)
            if (qAlpha(scaled.pixel(x, y)) > 0)
                s.design += QRect(x, y, 1, 1);
    s.outside = QPoint(1, 1);
    return s;
}

using Factory = std::function<Subject(VimblyClientMain *main)>;

template <class D>
Factory dialog()
{
    return [](VimblyClientMain *) {
        auto *d = new D(nullptr);
        d->setModal(false);
        d->move(300, 200);
        d->show();
        return framed(d);
    };
}

} // namespace

Q_DECLARE_METATYPE(Factory)

class TestNoCompositor : public QObject {
    Q_OBJECT

    std::unique_ptr<Desk> desk;
    std::unique_ptr<VimblyClientMain> main;
    QProcess compositor;

    void setCompositor(bool on)
    {
        if (on && compositor.state() == QProcess::NotRunning) {
            compositor.start(QStringLiteral("xcompmgr"), QStringList());
            QVERIFY2(compositor.waitForStarted(10000), "xcompmgr (scripts/install-deps installs it)");
        } else if (!on && compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            QVERIFY(compositor.waitForFinished(10000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(platform::compositingManagerRunning(), on, 20000);
    }

    void check(const QString &name, const Subject &s, bool composited)
    {
        QVERIFY(QTest::qWaitForWindowExposed(s.window, hang::kBoundMs));
        QCOMPARE(windowsurface::seesThrough(s.window), composited);
        QStringList faults;
        const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
        auto look = [&] {
            QImage shot;
            faults = faultsOf(s, composited, &shot);
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
            }
            return faults.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(look(), qPrintable(name + QStringLiteral(": ") + faults.join(QStringLiteral("; "))),
                                  10000);
        if (s.pointerGrab)
            return;
        // A click on the clear margin reaches the desk; a click on the desk
        // itself afterwards shows that the first one has been delivered.
        // The bound only ends a hang (a loaded machine has taken over ten
        // seconds here); a failure tells which click was lost and where the
        // window and its frame take clicks.
        const int before = desk->presses();
        const QPoint outside = s.window->mapToGlobal(s.outside);
        click(outside);
        click(QPoint(2, QGuiApplication::primaryScreen()->geometry().height() - 3));
        QTRY_VERIFY2_WITH_TIMEOUT(desk->presses() >= before + 2,
                                  qPrintable(QStringLiteral("%1 of the 2 clicks reached the desk, the first at %2,%3; %4")
                                                 .arg(desk->presses() - before)
                                                 .arg(outside.x())
                                                 .arg(outside.y())
                                                 .arg(inputShapes(s.window))),
                                  30000);
        QCOMPARE(desk->presses(), before + 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
        desk = std::make_unique<Desk>();
        QVERIFY(desk->ok());
        // Five addresses: the popup then hangs below the panel, over the strip.
        for (int i = 1; i <= 5; ++i)
            IPConnectDataHelper::instance()->add(QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("Room %1").arg(i));
        loadStyleSheet(QStringLiteral("blue")); // as the program starts: the menus' round corners
        main = std::make_unique<VimblyClientMain>();
        // The first start's name dialog would lie over the main window.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<DialogChangeName *>(w))
                w->hide();
    }

    void cleanupTestCase()
    {
        setCompositor(false);
        main.reset();
    }

    void windows_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::addColumn<Factory>("factory");
        const QList<QPair<QString, Factory>> windows{
            {QStringLiteral("main"),
             [](VimblyClientMain *w) {
                 w->move(100, 60);
                 w->show();
                 Subject s;
                 s.window = w;
                 const QSize size = w->size();
                 s.design = QRegion(QRect(10, 10, size.width() - 20, size.height() - 170));
                 s.frame = QRegion(QRect(9, 9, size.width() - 18, size.height() - 168)) - s.design;
                 s.outside = QPoint(size.width() / 2, size.height() - 40); // the strip below the panel
                 return s;
             }},
            {QStringLiteral("main-history"),
             [](VimblyClientMain *w) {
                 w->move(100, 60);
                 w->show();
                 w->showIPConnectHistoryEvent(QString());
                 auto *popup = w->findChild<IPConnectHistoryWidget *>();
                 Subject s;
                 s.window = w;
                 const QSize size = w->size();
                 const QRect panel(10, 10, size.width() - 20, size.height() - 170);
                 const QRect card = popup->geometry().adjusted(10, 10, -10, -10);
                 s.design = QRegion(panel) + QRegion(card);
                 s.frame = (QRegion(panel.adjusted(-1, -1, 1, 1)) + QRegion(card.adjusted(-1, -1, 1, 1))) - s.design;
                 s.outside = QPoint(20, size.height() - 40);
                 return s;
             }},
            {QStringLiteral("password"), dialog<DialogPassword>()},
            {QStringLiteral("public"), dialog<DialogPublic>()},
            {QStringLiteral("loading"), dialog<DialogLoading>()},
            {QStringLiteral("reconnect"), dialog<DialogReconnect>()},
            {QStringLiteral("changename"), dialog<DialogChangeName>()},
            {QStringLiteral("about"), dialog<DialogAbout>()},
            {QStringLiteral("savefile"), dialog<DialogSaveFile>()},
            {QStringLiteral("shortcut"), dialog<DialogShortcut>()},
            {QStringLiteral("getshortcut"), dialog<DialogGetShorCut>()},
            {QStringLiteral("checkport"), dialog<DialogCheckPort>()},
            {QStringLiteral("installdriver"), dialog<DialogInstallDriver>()},
            {QStringLiteral("volume"),
             [](VimblyClientMain *w) {
                 widget_voice *v = w->voiceWidget();
                 v->move(700, 300);
                 v->show();
                 Subject s = pictured(v, QStringLiteral(":/res/ui/connected_volume_background.png"));
                 s.pointerGrab = true;
                 return s;
             }},
            {QStringLiteral("settingsmenu"),
             [](VimblyClientMain *w) {
                 QMenu *menu = w->settingsMenu();
                 menu->popup(QPoint(900, 300));
                 Subject s;
                 s.window = menu;
                 // Only the corners' outer pixels are clear for sure; the
                 // style sheet draws the rest of the round edge.
                 s.design = QRegion(menu->rect());
                 const QSize m = menu->size();
                 for (const QPoint &c : {QPoint(0, 0), QPoint(m.width() - 2, 0), QPoint(0, m.height() - 2),
                                         QPoint(m.width() - 2, m.height() - 2)})
                     s.design -= QRegion(QRect(c, QSize(2, 2)));
                 s.pointerGrab = true;
                 return s;
             }},
            {QStringLiteral("picker"),
             [](VimblyClientMain *) {
                 auto *p = new StartMirror(nullptr);
                 p->show();
                 Subject s;
                 s.window = p;
                 const QWidget *body = p->findChild<QWidget *>(QStringLiteral("widget_start_mirror_background"));
                 const QRect bodyRect(body->mapTo(p, QPoint()), body->size());
                 s.design = windowsurface::roundedShape(bodyRect, 12); // as its sheet rounds it
                 // Its shadow's first ring, and the round corners' smoothed edge.
                 s.frame = windowsurface::roundedShape(bodyRect.adjusted(-2, -2, 2, 2), 14) - s.design;
                 s.ownFrame = false;
                 s.shadow = Qt::gray; // a blurred grey shadow of its own
                 s.shadowAlpha = 1.0;
                 s.outside = QPoint(1, p->height() / 2);
                 return s;
             }},
            {QStringLiteral("ball"),
             [](VimblyClientMain *) {
                 DrawSuspendBall *ball = DrawSuspendBall::instance();
                 ball->show();
                 return pictured(ball, QStringLiteral(":/res/icon_slices/btn_desktop_pen.png"));
             }},
        };
        for (bool composited : {false, true})
            for (const auto &w : windows)
                QTest::newRow(qPrintable(w.first + (composited ? QStringLiteral("/xcompmgr") : QStringLiteral("/plain"))))
                    << composited << w.second;
    }

    void windows()
    {
        QFETCH(bool, composited);
        QFETCH(Factory, factory);
        setCompositor(composited);
        const Subject s = factory(main.get());
        QVERIFY(s.window);
        check(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('_')), s,
              composited);
        if (s.window == main.get()) {
            main->hideIPConnectHistoryEvent();
            main->hide();
        } else if (s.window == DrawSuspendBall::instance() || s.window->parent()) {
            s.window->hide();
        } else {
            delete s.window;
        }
    }

    // The annotation overlay shows the desk beneath its strokes either way:
    // through itself with a compositor, over a picture of the screen taken
    // as it opened without one; the saved picture is what the user saw.
    void overlay_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("plain") << false;
        QTest::newRow("xcompmgr") << true;
    }

    void overlay()
    {
        QFETCH(bool, composited);
        setCompositor(composited);
        RemoteDrawWindow *overlay = RemoteDrawWindow::instance();
        RemoteScribbleArea *canvas = overlay->scribbleArea();
        overlay->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(overlay, hang::kBoundMs));
        QCOMPARE(canvas->backdrop().isNull(), composited);
        send(canvas, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i)
            send(canvas, QEvent::MouseMove, QPoint(300 + 40 * i, 300), Qt::NoButton, Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, QPoint(700, 300), Qt::LeftButton, Qt::NoButton);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(QPoint(500, 300)), QColor(255, 0, 0), hang::kBoundMs);
        // The canvas's clear pixels are black at alpha 1: a shade at most.
        QTRY_VERIFY2_WITH_TIMEOUT(near(onScreen(QPoint(500, 500)), kDesk, 2), qPrintable(onScreen(QPoint(500, 500)).name()),
                                  hang::kBoundMs);

        const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
        if (!dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                dir + QStringLiteral("/overlay_%1.png").arg(composited ? "xcompmgr" : "plain"));

        QTemporaryDir tmp;
        const QString target = tmp.path() + QStringLiteral("/board.jpg");
        bool answered = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || answered)
                return;
            answered = true;
            dlg->selectFile(target);
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        });
        poll.start(20);
        overlay->boardToolBar()->findChild<QPushButton *>(QStringLiteral("btn_save"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(overlay->boardToolBar()->isVisible(), hang::kBoundMs);
        const QImage picture(target);
        QVERIFY(!picture.isNull());
        const QColor desk = picture.pixelColor(500, 500); // JPEG: near the colour
        QVERIFY2(near(desk, kDesk, 12), qPrintable(desk.name()));
        const QColor red = picture.pixelColor(500, 300);
        QVERIFY2(red.red() > 200 && red.green() < 60 && red.blue() < 60, qPrintable(red.name()));

        overlay->boardToolBar()->findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
        QVERIFY(overlay->isHidden());
        DrawSuspendBall::instance()->hide();
    }

    // The Connecting page (the loading page) is painted as the other pages
    // are, white behind its text: not the desk through it, nor black.
    void loadingPageIsPainted_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("plain") << false;
        QTest::newRow("xcompmgr") << true;
    }
    void loadingPageIsPainted()
    {
        QFETCH(bool, composited);
        setCompositor(composited);
        main->move(100, 60);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get(), hang::kBoundMs));
        main->updateLoading(QStringLiteral("Connecting..."));
        auto *stack = main->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        auto *label = main->findChild<QLabel *>(QStringLiteral("label_loading"));
        QVERIFY(stack && label && label->isVisible());
        // Back to the no-receiver page, where the other cases show the window.
        const auto back = qScopeGuard([&] {
            stack->setCurrentIndex(0);
            main->hide();
        });
        const QRect page(stack->mapToGlobal(QPoint()), stack->size());
        // The text and a margin round it, centred in the label.
        const QRect text = label->fontMetrics().boundingRect(label->text());
        QRect words(QPoint(), text.size() + QSize(40, 40));
        words.moveCenter(QRect(label->mapToGlobal(QPoint()), label->size()).center());
        QStringList faults;
        QImage shot;
        auto look = [&] {
            faults.clear();
            shot = QGuiApplication::primaryScreen()
                       ->grabWindow(0, page.x(), page.y(), page.width(), page.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
            int bad = 0;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    if (words.contains(page.topLeft() + QPoint(x, y)))
                        continue;
                    const QColor c = shot.pixelColor(x, y);
                    if (c != QColor(Qt::white) && ++bad <= 5)
                        faults << QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(c.name());
                }
            }
            if (bad > 5)
                faults << QStringLiteral("%1 pixels in all").arg(bad);
            return faults.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(look(), qPrintable(faults.join(QStringLiteral("; "))), 10000);
        // The text itself is drawn on it.
        bool dark = false;
        for (int y = words.top() - page.top(); y <= words.bottom() - page.top() && !dark; ++y)
            for (int x = words.left() - page.left(); x <= words.right() - page.left() && !dark; ++x)
                dark = shot.valid(x, y) && shot.pixelColor(x, y).lightness() < 128;
        QVERIFY2(dark, "no text on the page");
        const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                dir + QStringLiteral("/loadingpage_%1.png").arg(composited ? "xcompmgr" : "plain"));
        }
    }

    // The strip follows the history popup: shown, the card takes clicks and
    // shows; hidden again, the strip is clear once more.
    void stripFollowsPopup()
    {
        setCompositor(false);
        main->move(100, 60);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get(), hang::kBoundMs));
        auto *popup = main->findChild<IPConnectHistoryWidget *>();
        main->showIPConnectHistoryEvent(QString());
        QVERIFY(popup->isVisible());
        const QRect card = popup->geometry().adjusted(10, 10, -10, -10);
        const QPoint below = main->mapToGlobal(QPoint(card.center().x(), card.bottom() - 3));
        QVERIFY(below.y() > main->mapToGlobal(QPoint(0, main->height() - 160)).y()); // over the strip
        QTRY_VERIFY_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, below.x(), below.y(), 1, 1).toImage().pixelColor(0, 0)
                == QColor(Qt::white),
            hang::kBoundMs);
        main->hideIPConnectHistoryEvent();
        QTRY_VERIFY_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0, below.x(), below.y(), 1, 1).toImage().pixelColor(0, 0) == kDesk,
            hang::kBoundMs);
        const int before = desk->presses();
        click(below);
        QTRY_COMPARE_WITH_TIMEOUT(desk->presses(), before + 1, 10000);
        main->hide();
    }
};

QTEST_MAIN(TestNoCompositor)
#include "tst_nocompositor.moc"
