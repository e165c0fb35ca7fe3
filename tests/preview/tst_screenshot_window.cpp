// The screenshot window under a real X server, fed by the fake receiver's
// screenshot side: a 1280 x 720 JPEG in 1,400-byte fragments is shown at the
// window's 960 x 540, a narrower one-fragment picture as it came; a picture
// that lost a fragment, one too large and ones in other formats leave the
// last picture on screen; "Loading..." after a restart; sizes, rotation and
// refusals. The receiver's command port hears nothing but the user's input
// (a click, typing). Full screen and back as another program sees it on the
// X server, with and without a window manager (tst_screenshot_window_wm).
#include "dialogs/DialogPublic.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/screenshotimage.h"
#include "tests/preview/screenshot_pictures.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_screenshot.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "widgets/MyLineEdit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QX11Info>
#include <QtTest>

#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "tests/support/helperwindows.h"
#include "tests/support/wmframe.h"
#include "tests/support/xmouse.h"
#include "tests/support/x11undef.h"

using fake::CommandPortSide;
using fake::ScreenshotSide;

class TestScreenshotWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void showsTheReceiversScreen();
    void damagedAndRefusedPicturesKeepTheLastOne();
    void restartShowsLoadingUntilThePicture();
    void rotationBarsAndRefusals();
    void fullScreenAndBack();

private:
    int connections() const;
    // Waits until the fake has sent picture `bytes` `times` times and the
    // fetcher has asked again since, then delivers what the fetcher emitted.
    bool waitServed(const QByteArray &bytes, int times);
    // Whether the label shows (a scaled copy of) this picture.
    static bool shows(const desktop_preview &w, const QByteArray &picture);

    LogCapture m_log;
    QTranslator m_english;
    fake::FakeReceiver *m_rx = nullptr;
    CommandPortSide *m_port = nullptr;
    ScreenshotSide *m_shots = nullptr;
};

void TestScreenshotWindow::initTestCase()
{
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    QCoreApplication::installTranslator(&m_english);
    m_rx = new fake::FakeReceiver;
    m_port = m_rx->make<CommandPortSide>();
    m_shots = m_rx->make<ScreenshotSide>();
    QVERIFY(m_shots->bound());
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
}

void TestScreenshotWindow::init()
{
    // Each case scripts the fake afresh, even after one that failed halfway.
    m_shots->setPicture(QByteArray());
    m_shots->skipFragment(-1);
}

int TestScreenshotWindow::connections() const
{
    int n = 0;
    for (const fake::Record &r : m_port->events.all())
        n += r.what == QLatin1String("connect");
    return n;
}

bool TestScreenshotWindow::waitServed(const QByteArray &bytes, int times)
{
    const auto served = [&](const QList<fake::Record> &all) {
        int n = 0;
        for (const fake::Record &r : all)
            n += r.bytes == bytes;
        return n >= times;
    };
    if (!m_shots->pictures().waitFor(served, 20000))
        return false;
    const int asked = m_shots->requests().count();
    if (!m_shots->requests().waitForCount(asked + 1, 10000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

bool TestScreenshotWindow::shows(const desktop_preview &w, const QByteArray &picture)
{
    const QImage shown = w.imageLabel()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = screenshot::fitToWindow(screenshot::decode(picture), w.pictureSize())
                                .convertToFormat(QImage::Format_RGB32);
    return !shown.isNull() && shown.size() == expected.size() && fake::psnr(shown, expected) > 40.0;
}

void TestScreenshotWindow::showsTheReceiversScreen()
{
    desktop_preview w;
    QVERIFY(!w.isPreviewing());
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Stopping an idle window opens nothing and sends nothing.
    w.stopPreview();
    QVERIFY(!w.hasChannel());
    QCOMPARE(connections(), 0);

    const QByteArray screen = shots::jpeg(1280, 720, 1);
    QVERIFY(screen.size() > 20 * ScreenshotSide::kFragmentSize);
    m_shots->setPicture(screen);
    const int asked = m_shots->requests().count();
    w.setServerRotation(0);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    w.setControlEnabled(true);
    QVERIFY(w.isPreviewing());
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QCOMPARE(w.windowTitle(), QStringLiteral("Nortavia"));
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);
    QCOMPARE(w.pictureSize(), QSize(960, 540));
    QVERIFY(w.textField()->isVisible());
    QVERIFY(w.arrowButton()->isVisible());

    // The picture arrives scaled to the window.
    QTRY_VERIFY_WITH_TIMEOUT(shows(w, screen), 20000);
    QCOMPARE(w.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(960, 540));
    const QImage onScreen = w.imageLabel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), QSize(960, 540));
    QVERIFY(fake::psnr(onScreen, shots::picture(960, 540, 1)) > 25.0);
    w.grab().save(QDir::tempPath() + QStringLiteral("/screenshot_window.png"));
    const QList<fake::Record> requests = m_shots->requests().all().mid(asked);
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().peer, fake::pcAddress());

    // A second start while previewing opens nothing new.
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_COMPARE_WITH_TIMEOUT(connections(), 1, 10000);

    // A picture of one fragment, narrower than the window: set as it came,
    // stretched by the label.
    const QByteArray small = shots::flatPng(800, 450, qRgb(20, 160, 60));
    QVERIFY(small.size() <= ScreenshotSide::kFragmentSize);
    m_shots->setPicture(small);
    QTRY_COMPARE_WITH_TIMEOUT(w.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(800, 450), 20000);
    const QImage stretched = w.imageLabel()->grab().toImage();
    QCOMPARE(stretched.size(), QSize(960, 540));
    QCOMPARE(stretched.pixel(900, 500), qRgb(20, 160, 60));
    w.grab().save(QDir::tempPath() + QStringLiteral("/screenshot_window_small.png"));

    // Nothing has gone to the command port so far; a click goes as a touch.
    QCOMPARE(m_port->allBytes(), QByteArray());
    xmouse::click(w.mapToGlobal(QPoint(480, 270)));
    const QByteArray click = "MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\nMIRRORTOUCHEVENT\r\n1\r\n{640,360}\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(m_port->allBytes(), click, 10000);

    // Typing goes out as text and keys, logged under this window's own name.
    m_log.mark();
    QTest::keyClicks(w.textField(), QStringLiteral("ok"));
    QTest::keyClick(w.textField(), Qt::Key_Backspace);
    const QByteArray sent = click + "CONTENT\r\n1\r\n1 o\r\n\r\nCONTENT\r\n1\r\n1 k\r\n\r\nKEYEVENT\r\n67\r\n\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(m_port->allBytes(), sent, 10000);
    QVERIFY(w.textField()->text().isEmpty());
    QVERIFY2(m_log.lines().contains(QStringLiteral("DEBUG desktop_preview::inputStringEvent")), qPrintable(m_log.text()));
    QCOMPARE(m_log.count(QStringLiteral("desktop_preview_v2")), 0);

    // Stopping asks the receiver nothing and forgets the picture.
    w.stopPreview();
    QVERIFY(!w.isPreviewing());
    QVERIFY(!w.hasChannel());
    QVERIFY(!w.isVisible());
    QCOMPARE(w.imageLabel()->text(), QStringLiteral("Loading..."));
    QVERIFY(w.imageLabel()->pixmap(Qt::ReturnByValue).isNull());
    const int count = m_shots->requests().count();
    QVERIFY(!m_shots->requests().waitForCount(count + 1, 600));
    QCOMPARE(m_port->allBytes(), sent);
}

void TestScreenshotWindow::damagedAndRefusedPicturesKeepTheLastOne()
{
    desktop_preview w;
    const QByteArray first = shots::jpeg(1280, 720, 2);
    m_shots->setPicture(first);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_VERIFY_WITH_TIMEOUT(shows(w, first), 20000);

    // A picture without its fragment 3, every time it is sent.
    const QByteArray damaged = shots::jpeg(1280, 720, 3);
    m_shots->skipFragment(3, -1);
    m_shots->setPicture(damaged);
    QVERIFY(waitServed(damaged, 2));
    QVERIFY(shows(w, first));
    m_shots->skipFragment(-1);

    struct Refused {
        const char *what;
        QByteArray bytes;
    };
    const QImage img = shots::picture(640, 360, 4);
    const QList<Refused> refused = {
        {"too wide", shots::flatPng(screenshot::kMaxSide + 1, 16, qRgb(200, 0, 0))},
        {"bmp", shots::encode(img, "BMP")},
        {"ppm", shots::encode(img, "PPM")},
        {"not a picture", QByteArray(3000, 'x')},
    };
    for (const Refused &r : refused) {
        m_shots->setPicture(r.bytes);
        QVERIFY2(waitServed(r.bytes, 2), r.what);
        QVERIFY2(shows(w, first), r.what);
    }
    w.grab().save(QDir::tempPath() + QStringLiteral("/screenshot_window_kept.png"));

    // The next good picture replaces it.
    m_shots->setPicture(damaged);
    QTRY_VERIFY_WITH_TIMEOUT(shows(w, damaged), 20000);
    w.stopPreview();
}

void TestScreenshotWindow::restartShowsLoadingUntilThePicture()
{
    desktop_preview w;
    const QByteArray first = shots::jpeg(1280, 720, 5);
    m_shots->setPicture(first);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_VERIFY_WITH_TIMEOUT(shows(w, first), 20000);

    // The close box stops the fetcher and the channel; the window stays usable.
    w.close();
    QVERIFY(!w.isPreviewing());
    QVERIFY(!w.hasChannel());
    QVERIFY(!w.isVisible());

    m_shots->setPicture(QByteArray());
    const int asked = m_shots->requests().count();
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QVERIFY(w.isPreviewing());
    QVERIFY(m_shots->requests().waitForCount(asked + 2, 10000));
    QCoreApplication::processEvents();
    QCOMPARE(w.imageLabel()->text(), QStringLiteral("Loading..."));
    QVERIFY(w.imageLabel()->pixmap(Qt::ReturnByValue).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry().size(), QSize(960, 540), hang::kBoundMs);
    w.grab().save(QDir::tempPath() + QStringLiteral("/screenshot_window_loading.png"));

    const QByteArray second = shots::jpeg(1280, 720, 6);
    m_shots->setPicture(second);
    QTRY_VERIFY_WITH_TIMEOUT(shows(w, second), 20000);
    w.stopPreview();
    QCOMPARE(m_port->allBytes().count("TVMirror"), 0);
}

void TestScreenshotWindow::rotationBarsAndRefusals()
{
    desktop_preview w;
    // A hidden window changes only its title-bar buttons.
    w.setServerRotation(270);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!w.isVisible());
    w.setServerRotation(0);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    // The bars stay offered even when asked to hide them.
    w.startPreview(m_rx->address(), fake::pcAddress(), true);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QVERIFY(w.arrowButton()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);

    // An upright receiver: sized now and again a second later.
    w.resetServerRotation(270);
    QCOMPARE(w.geometry(), QRect(684, 50, 551, 980));
    QCOMPARE(w.pictureSize(), QSize(551, 980));
    QVERIFY(!w.resizeButton()->isVisible());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    w.setGeometry(100, 100, 500, 400);
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(684, 50, 551, 980), hang::kBoundMs);
    w.resetServerRotation(0);
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);
    QVERIFY(w.resizeButton()->isVisible());

    // Full screen and back in the toolkit's own full-screen state (where the
    // server puts the window: fullScreenAndBack).
    w.toggleFullscreen();
    QVERIFY(w.isFullscreen());
    QVERIFY(w.windowState() & Qt::WindowFullScreen);
    QCOMPARE(w.resizeButton()->styleSheet(),
             QStringLiteral("QPushButton#btn_resize {border-image: url(:/res/menu_normal.png);}"));
    w.toggleFullscreen();
    QVERIFY(!w.isFullscreen());
    QVERIFY(!(w.windowState() & Qt::WindowFullScreen));
    QCOMPARE(w.resizeButton()->styleSheet(),
             QStringLiteral("QPushButton#btn_resize {border-image: url(:/res/menu_fullscreen.png);}"));
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);

    // Without control, home, back, drawing and erasing are refused and send nothing.
    const int sent = m_port->allBytes().size();
    w.setControlEnabled(false);
    for (int code : {int(PreviewMenuHome), int(PreviewMenuBack), int(PreviewMenuDrawOn), int(PreviewMenuClear)}) {
        w.onMenuClicked(code);
        QVERIFY(w.messageDialog() && w.messageDialog()->isVisible());
        QVERIFY(w.messageDialog()->findChildren<QLabel *>().size() > 0);
    }
    QVERIFY(!w.toolBar()->isDrawChecked());
    bool said = false;
    for (QLabel *l : w.messageDialog()->findChildren<QLabel *>())
        said |= l->text() == QStringLiteral("Receiver has disabled this feature!");
    QVERIFY(said);
    w.messageDialog()->reject();
    w.setControlEnabled(true);
    w.onMenuClicked(PreviewMenuHome);
    QTRY_COMPARE_WITH_TIMEOUT(m_port->allBytes().mid(sent), QByteArray("KEYEVENT\r\n3\r\n"), 10000);
    w.stopPreview();
}

void TestScreenshotWindow::fullScreenAndBack()
{
    // The server's answers on a connection of the test's own, as another
    // program reads them, never the toolkit's idea of the window.
    // Closing it also takes away the window it made.
    const std::unique_ptr<Display, void (*)(Display *)> connection(platform::x11::openDisplay(),
                                                                 platform::x11::closeDisplay);
    Display *dpy = connection.get();
    QVERIFY(dpy);
    const bool wm = wmframe::running(dpy);
    const QRect screen(0, 0, 1920, 1080);
    desktop_preview w;
    m_shots->setPicture(shots::jpeg(1280, 720, 7));
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    const Window client = Window(w.winId());
    // Another program's plain window over a part of the preview.
    const Window other = helperwin::make(dpy, QRect(300, 200, 500, 400), "Other program", "OtherProgram");

    QString why;
    QRect f; // the frame's, at the last read
    auto read = [&] {
        XSync(QX11Info::display(), False);
        wmframe::caughtUp(dpy);
        const QRect c = wmframe::onScreen(dpy, client);
        f = wmframe::onScreen(dpy, wmframe::frameOf(dpy, client));
        why = QStringLiteral("preview at %1,%2 %3x%4 (frame %5,%6 %7x%8), mapped %9, stacked %10 (the other program %11)")
                  .arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())
                  .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())
                  .arg(wmframe::isMapped(dpy, client))
                  .arg(wmframe::stackIndex(dpy, client))
                  .arg(wmframe::stackIndex(dpy, other));
        return c;
    };
    auto above = [&] { return wmframe::stackIndex(dpy, client) > wmframe::stackIndex(dpy, other); };
    // The centred 960 x 540 window. Under openbox its frame may stand at the
    // centred place instead of the client itself, as the program showed it
    // at a first start.
    auto normal = [&] {
        const QRect c = read();
        const QPoint place(480, 270);
        return wmframe::isMapped(dpy, client) && c.size() == QSize(960, 540)
               && (c.topLeft() == place || (wm && f.topLeft() == place));
    };
    auto fullScreen = [&] { return wmframe::isMapped(dpy, client) && read() == screen && above(); };
    // The button's own press, as a user's, at its place on the server.
    // Once the window has taken the size the server gives it and moved the
    // button along, as far from its right edge as at the start (a busy
    // machine handles the resize late).
    int buttonFromRight = 0;
    auto press = [&] {
        XSync(QX11Info::display(), False);
        const QRect c = wmframe::onScreen(dpy, client);
        QTRY_VERIFY_WITH_TIMEOUT(
            w.width() == c.width() && w.resizeButton()->x() == w.width() - buttonFromRight, 10000);
        xmouse::click(c.topLeft() + w.resizeButton()->geometry().center());
    };
    const QString normalSheet = QStringLiteral("QPushButton#btn_resize {border-image: url(:/res/menu_normal.png);}");
    const QString fullSheet = QStringLiteral("QPushButton#btn_resize {border-image: url(:/res/menu_fullscreen.png);}");

    QTRY_VERIFY2_WITH_TIMEOUT(normal(), qPrintable(why), 20000);
    // Without a window manager the other window is on top (so the preview
    // has to rise); under one it stays below the stay-on-top preview.
    if (!wm)
        QVERIFY2(!above(), qPrintable(why));
    // The start places the window again 100 ms on; this is past it.
    QTest::qWait(300);
    QCOMPARE(w.resizeButton()->styleSheet(), fullSheet);
    buttonFromRight = w.width() - w.resizeButton()->x();

    for (int round = 0; round < 2; ++round) {
        press();
        QTRY_VERIFY_WITH_TIMEOUT(w.isFullscreen(), 10000);
        QCOMPARE(w.resizeButton()->styleSheet(), normalSheet);
        QTRY_VERIFY2_WITH_TIMEOUT(fullScreen(), qPrintable(why), 20000);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir::tempPath() + QStringLiteral("/screenshot_window_fullscreen%1.png").arg(wm ? "_wm" : ""));

        press();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isFullscreen(), 10000);
        QCOMPARE(w.resizeButton()->styleSheet(), fullSheet);
        QTRY_VERIFY2_WITH_TIMEOUT(normal(), qPrintable(why), 20000);
        // It is placed again 100 ms after it leaves full screen: past that, still there.
        QTest::qWait(300);
        QVERIFY2(normal(), qPrintable(why));
        QVERIFY(w.isVisible());
        QVERIFY(!(w.windowState() & Qt::WindowFullScreen));
    }
    w.stopPreview();
}

QTEST_MAIN(TestScreenshotWindow)
#include "tst_screenshot_window.moc"
