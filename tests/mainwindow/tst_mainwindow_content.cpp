// What a cast from the main window shares: the mirror-content menu under the
// source button, the choices and their settings, the window picker opened
// from it, and one picked window cast to the fake receiver (its own
// namespace), which decodes that window's picture, also while another window
// covers it; closing the window ends the cast and goes back to the whole
// screen. The extended screen, chosen in the menu and cast: under a server
// whose screen may grow beside its output (run-with --x11room) the receiver
// decodes the added monitor's picture; under one that may not (plain --x11,
// tst_mainwindow_content_noroom) the choice falls back to the whole screen.
// Set NORTAVIA_SCREENSHOT_DIR to keep pictures of the page and menu.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "mainwindow/VimblyClientMain.h"
#include "mirror/picker/MirrorItem.h"
#include "mirror/picker/StartMirror.h"
#include "platform/osversion.h"
#include "platform/virtualdisplaydriver.h"
#include "platform/windowlist.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/castingreceiver.h"
#include "tests/support/casttestutil.h"
#include "tests/support/h264_tools.h"
#include "tests/support/logcapture.h"
#include "tests/support/x11room.h"
#include "tests/support/helperwindows.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

using sessiontest::matchOfLast;
using windowtest::keepScreenshot;

namespace {
const QRect kShared(120, 90, 800, 448);

QImage windowPicture(int seed) { return helperwin::picture(kShared.size(), seed); }

QList<HWND> listedInOrder(const StartMirror *picker)
{
    QMap<int, HWND> byOrder;
    const QMap<HWND, WindowInfo> windows = picker->listedWindows();
    for (const WindowInfo &i : windows)
        byOrder.insert(i.order, i.window);
    return byOrder.values();
}

int positionInStack(HWND w)
{
    const QList<platform::TopLevelWindow> all = platform::topLevelWindows();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).window == w)
            return i;
    return -1;
}

QAction *contentAction(VimblyClientMain &w, int index)
{
    return w.mirrorContentMenu()->actions().at(index);
}

QImage screenArea(Display *dpy, const QRect &r)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                            AllPlanes, ZPixmap);
    if (!img)
        return QImage();
    QImage out(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            out.setPixel(x, y, 0xFF000000u | quint32(XGetPixel(img, x, y)));
    XDestroyImage(img);
    return out;
}

// Large coloured blocks, which survive the stream's scaling.
void paintBlocks(Display *dpy, Window w, const QSize &size, int seed)
{
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    const int bw = size.width() / 8, bh = size.height() / 6;
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            XSetForeground(dpy, gc, ((bx * 37 + seed * 71) % 256) << 16 | ((by * 53 + seed * 29) % 256) << 8
                                        | ((bx * by * 29 + seed * 90) % 256));
            XFillRectangle(dpy, w, gc, bx * bw, by * bh, unsigned(bw), unsigned(bh));
        }
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}
} // namespace

class TstMainWindowContent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        // A server with room: one 1920 x 1080 output on a screen of that size,
        // which may grow. Where room is promised, a server without it fails here.
        if (fake::roomPromised())
            QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), QSize(1920, 1080)));
        QCOMPARE(fake::roomForAMonitor(), fake::roomPromised());
        m_dpy = XOpenDisplay(nullptr);
        QVERIFY(m_dpy);
        QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&m_english);
        saveClientName(QStringLiteral("Test PC"));
        windowtest::speakerAsDefaultSink();
    }
    void cleanupTestCase()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }

    void menuOpensUnderTheSourceButton();
    void choicesAndTheirSettings();
    void controlsFollowTheSystemVersion_data();
    void controlsFollowTheSystemVersion();
    void pickedWindowIsCast();
    void extendedScreenIsCast();

private:
    Display *m_dpy = nullptr;
    QTranslator m_english;
};

void TstMainWindowContent::menuOpensUnderTheSourceButton()
{
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    w.updateLayoutStatus(STATUS_CONNECTED);
    auto *button = w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select"));
    auto *text = w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select_text"));
    QVERIFY(button->isVisible());
    QVERIFY(text->isVisible());
    QVERIFY(w.findChild<QWidget *>(QStringLiteral("label_source"))->isVisible());
    QCOMPARE(text->text(), QStringLiteral("Share full screen"));
    QMenu *menu = w.mirrorContentMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("MirrorContent"));
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << a->text();
    QCOMPARE(entries, (QStringList{QStringLiteral("Share full screen"), QStringLiteral("Share app window"),
                                   QStringLiteral("Share extend screen")}));

    // The two buttons and the slot place the menu alike: right edges lined
    // up, its top 3 pixels below the button.
    const QRect b(button->mapToGlobal(QPoint(0, 0)), button->size());
    const std::function<void()> openers[] = {[button] { button->click(); }, [text] { text->click(); },
                                             [&w] { w.showMirrorSelect(); }};
    for (const auto &open : openers) {
        open();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), hang::kBoundMs);
        QCOMPARE(menu->geometry().right(), b.right());
        QCOMPARE(menu->geometry().top(), b.bottom() + 1 + 3);
        QCOMPARE(menu->font().pixelSize(), int(13 * w.scale()));
        QCOMPARE(menu->font().weight(), int(QFont::Normal));
        keepScreenshot(menu, QStringLiteral("content-menu.png"));
        menu->hide();
    }
    keepScreenshot(&w, QStringLiteral("content-connected.png"));
}

void TstMainWindowContent::choicesAndTheirSettings()
{
    LogCapture log;
    const HWND desktop = platform::desktopWindow();
    const Window other = helperwin::make(m_dpy, QRect(40, 40, 320, 200), "Notes", "Notes");
    VimblyClientMain w;
    w.show();
    w.updateLayoutStatus(STATUS_CONNECTED);
    auto *text = w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select_text"));
    QCOMPARE(w.sessionInfo().mirrorWindow, desktop);
    QVERIFY(!w.windowPicker());

    // Each choice: content, stored setting, shared window, the button's text.
    struct Row {
        int content;
        int extendSetting;
        QString shown;
    };
    const Row rows[] = {{VimblyClientMain::ExtendContent, 1, QStringLiteral("Share extend screen")},
                        {VimblyClientMain::ScreenContent, 0, QStringLiteral("Share full screen")}};
    for (const Row &r : rows) {
        w.setMirrorContent(r.content);
        QCOMPARE(w.mirrorContent(), r.content);
        QCOMPARE(readExtendScreenEnable(), r.extendSetting);
        QCOMPARE(w.sessionInfo().mirrorWindow, desktop);
        QCOMPARE(text->text(), r.shown);
    }
    // Values outside 0..2 change nothing.
    w.setMirrorContent(1);
    w.setMirrorContent(3);
    w.setMirrorContent(-1);
    QCOMPARE(w.mirrorContent(), int(VimblyClientMain::ExtendContent));
    QCOMPARE(readExtendScreenEnable(), 1);

    // The extended screen needs a monitor that can be added beside the
    // output; where none can, the menu's choice falls back to the whole screen.
    log.mark();
    contentAction(w, 2)->trigger();
    if (fake::roomPromised()) {
        QCOMPARE(w.mirrorContent(), int(VimblyClientMain::ExtendContent));
        QVERIFY(contentAction(w, 2)->isChecked());
        QCOMPARE(readExtendScreenEnable(), 1);
        QCOMPARE(text->text(), QStringLiteral("Share extend screen"));
        QVERIFY(!log.text().contains(QStringLiteral("Yeltopath")));
        contentAction(w, 0)->trigger();
        QCOMPARE(readExtendScreenEnable(), 0);
    } else {
        QCOMPARE(w.mirrorContent(), int(VimblyClientMain::ScreenContent));
        QVERIFY(contentAction(w, 0)->isChecked());
        QCOMPARE(readExtendScreenEnable(), 0);
        QCOMPARE(text->text(), QStringLiteral("Share full screen"));
        QVERIFY(log.text().contains(QStringLiteral("Yeltopath")));
    }

    // The application window: the picker opens window-only; the shared
    // window changes only once the picker reports one.
    contentAction(w, 1)->trigger();
    StartMirror *picker = w.windowPicker();
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), hang::kBoundMs);
    QVERIFY(picker->toolSection->isHidden());
    QCOMPARE(picker->tool(), AppWindow);
    QCOMPARE(text->text(), QStringLiteral("Share app window"));
    QCOMPARE(readExtendScreenEnable(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(w.sessionInfo().mirrorWindow == HWND(other), 10000);

    // Tool 1 changes only the picker's tool; 6 opens the picker with its tool tiles.
    w.castWindowSelect(ExpandScreen);
    QCOMPARE(picker->tool(), ExpandScreen);
    QCOMPARE(w.mirrorContent(), int(VimblyClientMain::WindowContent));
    QCOMPARE(w.sessionInfo().mirrorWindow, HWND(other));
    w.castWindowSelect(6);
    QVERIFY(!picker->toolSection->isHidden());
    QVERIFY(picker->isVisible());
    QCOMPARE(w.windowPicker(), picker);

    // Closing the window-only picker goes back to the whole screen; so does
    // the "share screen" choice after a window was picked.
    w.castWindowSelect(AppWindow);
    QVERIFY(picker->toolSection->isHidden());
    QMetaObject::invokeMethod(picker, "on_pushButton_close_clicked");
    QVERIFY(!picker->isVisible());
    QCOMPARE(w.mirrorContent(), int(VimblyClientMain::ScreenContent));
    QCOMPARE(w.sessionInfo().mirrorWindow, desktop);
    w.OnWindowMirrorSelected(HWND(other));
    contentAction(w, 0)->trigger();
    QCOMPARE(w.sessionInfo().mirrorWindow, desktop);
    QCOMPARE(readExtendScreenEnable(), 0);

    // A window that is gone is not brought forward, only logged.
    XDestroyWindow(m_dpy, other);
    XSync(m_dpy, False);
    log.mark();
    w.activateMirrorWindow(HWND(other));
    QVERIFY(log.text().contains(QStringLiteral("the HWND is no work")));
}

void TstMainWindowContent::controlsFollowTheSystemVersion_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("offered");
    QTest::newRow("10 build 15063") << 10 << 0 << 15063 << true;
    QTest::newRow("10 build 15062") << 10 << 0 << 15062 << false;
    QTest::newRow("8.1") << 6 << 3 << 9600 << false;
    // Only the build's low 16 bits count.
    QTest::newRow("build high bits") << 10 << 0 << int(0xF0000000u | 19045) << true;
}

void TstMainWindowContent::controlsFollowTheSystemVersion()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(bool, offered);
    platform::OsVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    platform::setOsVersionForTests(v);
    VimblyClientMain w;
    w.show();
    w.updateLayoutStatus(STATUS_CONNECTED);
    QCOMPARE(VimblyClientMain::isExtendScreenSupported(), offered);
    // One output on this display, whatever the version.
    QVERIFY(!VimblyClientMain::hasMultipleMonitors());
    for (const char *name : {"btn_mirror_select", "btn_mirror_select_text", "label_source"})
        QVERIFY2(w.findChild<QWidget *>(QLatin1String(name))->isVisible() == offered, name);
    platform::resetOsVersionForTests();
}

void TstMainWindowContent::pickedWindowIsCast()
{
    // Three windows, the last one made topmost.
    QList<Window> helpers;
    const QByteArray titles[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        helpers << helperwin::make(m_dpy, kShared.translated(60 * i, 40 * i), titles[i], "Helper");
        helperwin::paint(m_dpy, helpers.last(), kShared.width(), kShared.height(), i + 1);
    }
    const Window shared = helpers.at(1);

    CastingReceiver r;
    windowtest::forgetReceivers();
    VimblyClientMain w;
    windowtest::probeTestNetwork(w);
    QSignalSpy states(&w.session(), &SessionStateMachine::entered);
    auto seen = [&states](int s) { return windowtest::saw(states, s); };
    windowtest::connectByCommandLine(w, states, r);
    if (QTest::currentTestFailed())
        return;

    // The picker lists the three windows topmost first, none of the client's.
    w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.mirrorContentMenu()->isVisible(), hang::kBoundMs);
    contentAction(w, 1)->trigger();
    w.mirrorContentMenu()->hide();
    StartMirror *picker = w.windowPicker();
    QVERIFY(picker);
    QTRY_COMPARE_WITH_TIMEOUT(listedInOrder(picker),
                              (QList<HWND>{HWND(helpers[2]), HWND(helpers[1]), HWND(helpers[0])}), 10000);
    QVERIFY(!picker->listedWindows().contains(HWND(w.winId())));
    QVERIFY(!picker->listedWindows().contains(HWND(picker->winId())));
    auto *list = picker->findChild<QListWidget *>(QStringLiteral("window_list"));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, hang::kBoundMs);
    QTest::qWait(300);
    keepScreenshot(picker, QStringLiteral("content-picker.png"));

    // Pick the middle one and share it.
    MirrorItem *tile = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (auto *t = qobject_cast<MirrorItem *>(list->itemWidget(list->item(i))))
            if (t->window() == HWND(shared))
                tile = t;
    QVERIFY(tile);
    auto *preview = tile->findChild<QWidget *>(QStringLiteral("widget_window_preview"));
    QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, preview->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(w.sessionInfo().mirrorWindow, HWND(shared), hang::kBoundMs);
    QVERIFY(positionInStack(HWND(shared)) > positionInStack(HWND(helpers[2])));
    picker->startButton->click();
    QVERIFY(!picker->isVisible());
    QVERIFY(seen(STATUS_START_MIRROR));
    QVERIFY(w.isMirroring());
    // Brought forward, above the window that was topmost.
    QVERIFY(positionInStack(HWND(shared)) < positionInStack(HWND(helpers[2])));
    QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_MIRROR_SUCCESS), 20000);
    // Painted again now that the grabber keeps the window's picture apart.
    helperwin::paint(m_dpy, shared, kShared.width(), kShared.height(), 2);
    const QImage want = windowPicture(2);
    QTRY_VERIFY_WITH_TIMEOUT(matchOfLast(r.video, want) >= 30.0, 20000);

    // Covered by another window: the receiver still sees the shared one.
    const Window over = helperwin::cover(m_dpy, kShared.adjusted(-20, -20, 20, 20), 0x00ff00);
    const int seen0 = r.video->pictures().size();
    QTRY_VERIFY_WITH_TIMEOUT(r.decodedPictures(seen0 + 10, 0), 20000);
    const double covered = matchOfLast(r.video, want);
    QVERIFY2(covered >= 30.0, qPrintable(QStringLiteral("%1 dB").arg(covered)));
    QCOMPARE(r.video->decodeErrors(), 0);

    // Closing it ends the cast; the next one shares the whole screen.
    states.clear();
    XDestroyWindow(m_dpy, shared);
    XSync(m_dpy, False);
    QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_MIRROR_ERROR), 15000);
    QVERIFY(!w.isMirroring());
    QCOMPARE(w.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex(), 2);
    QVERIFY(!w.findChild<QWidget *>(QStringLiteral("widget_connectedPage_main_bottom"))->isHidden());
    QCOMPARE(w.mirrorContent(), int(VimblyClientMain::ScreenContent));
    QCOMPARE(w.sessionInfo().mirrorWindow, platform::desktopWindow());
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select_text"))->text(),
             QStringLiteral("Share full screen"));
    QVERIFY(!seen(STATUS_MIRROR_RECONNECT));
    QTRY_VERIFY_WITH_TIMEOUT(r.rtsp->requests.waitFor(
                                 [](const QList<fake::Record> &l) { return hasLineWith(l, "TEARDOWN"); }, 0),
                             10000);
    XDestroyWindow(m_dpy, over);
    for (Window h : {helpers[0], helpers[2]})
        XDestroyWindow(m_dpy, h);
    XSync(m_dpy, False);
}

void TstMainWindowContent::extendedScreenIsCast()
{
    const bool room = fake::roomPromised();
    const QRect output(0, 0, 1920, 1080);
    // Right of the output, in the mode the receiver asked for.
    const QRect monitor(1920, 0, 1280, 720);
    // A plain desktop and a window of the user's over most of the output.
    XSetWindowBackground(m_dpy, DefaultRootWindow(m_dpy), 0x204060);
    XClearWindow(m_dpy, DefaultRootWindow(m_dpy));
    const QRect big(100, 100, 1600, 840);
    const Window onOutput = helperwin::make(m_dpy, big, "Report", "Helper");
    paintBlocks(m_dpy, onOutput, big.size(), 4);

    CastingReceiver r;
    windowtest::forgetReceivers();
    VimblyClientMain w;
    windowtest::probeTestNetwork(w);
    QSignalSpy states(&w.session(), &SessionStateMachine::entered);
    auto seen = [&states](int s) { return windowtest::saw(states, s); };
    windowtest::connectByCommandLine(w, states, r);
    if (QTest::currentTestFailed())
        return;

    // Chosen in the source menu, then shared.
    w.findChild<QPushButton *>(QStringLiteral("btn_mirror_select"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.mirrorContentMenu()->isVisible(), hang::kBoundMs);
    contentAction(w, 2)->trigger();
    w.mirrorContentMenu()->hide();
    QCOMPARE(w.mirrorContent(), int(room ? VimblyClientMain::ExtendContent : VimblyClientMain::ScreenContent));
    w.findChild<QPushButton *>(QStringLiteral("btn_screen_share"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(seen(STATUS_MIRROR_SUCCESS), 20000);
    auto &driver = platform::VirtualDisplayDriver::instance();
    Window onMonitor = 0;
    QRect shared = output;
    if (room) {
        // The monitor is added right of the output, and a window moved onto it.
        QTRY_COMPARE_WITH_TIMEOUT(driver.rect(), monitor, 10000);
        const QRect notes(monitor.x() + 80, 60, 1100, 600);
        onMonitor = helperwin::make(m_dpy, notes, "Notes", "Helper");
        paintBlocks(m_dpy, onMonitor, notes.size(), 5);
        QVERIFY(fake::psnr(screenArea(m_dpy, monitor), screenArea(m_dpy, monitor.translated(-monitor.x(), 0)))
                < 20.0);
        shared = monitor;
    }
    // What the receiver decodes is that area of the screen, as it is now.
    QTRY_VERIFY_WITH_TIMEOUT(matchOfLast(r.video, screenArea(m_dpy, shared)) >= 30.0, 20000);
    QCOMPARE(driver.isPlugged(), room);
    QCOMPARE(r.video->decodeErrors(), 0);
    if (onMonitor)
        XDestroyWindow(m_dpy, onMonitor);
    XDestroyWindow(m_dpy, onOutput);
    XSync(m_dpy, False);
}

QTEST_MAIN(TstMainWindowContent)
#include "tst_mainwindow_content.moc"
