// The live preview under a window manager (run-with --wm), as on a desktop:
// the window manager frames the window, and a real click on the frame's
// close box ends the preview: the window is unmapped, frame and all, and the
// fake receiver's command port hears the stop. Upright receivers (a title bar
// without the maximise button) keep their close box. The window manager's
// own view is checked too: the title buttons it allows for each rotation, and
// that the return from full screen leaves the window shown normal.
#include "platform/paths.h"
#include "preview/airplay/airplay_settings.h"
#include "preview/VideoPreview.h"
#include "preview/desktop_preview_v2.h"
#include "preview/previewtimings.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/xmouse.h"
#include "tests/support/wmframe.h"
#include "tests/support/previewtestutil.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QX11Info>
#include <QtTest>

namespace {
using previewtest::kStart;
using previewtest::kStop;

// _MOTIF_WM_HINTS' bits.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kMwmFuncMinimize = 8, kMwmFuncMaximize = 16, kMwmFuncClose = 32;
constexpr long kMwmDecorTitle = 8, kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

using wmframe::atomsOf;
using wmframe::hasAtom;
using wmframe::motifHints;
using wmframe::wmState;

// Shown normal as the window manager sees it: mapped, neither iconic nor
// hidden nor full screen, at that rectangle.
bool shownNormal(Display *dpy, Window client, const QRect &at, QString *why)
{
    XSync(dpy, False);
    const QVector<Atom> states = atomsOf(dpy, client, "_NET_WM_STATE");
    const QRect r = wmframe::onScreen(dpy, client);
    *why = QStringLiteral("mapped %1, WM_STATE %2, hidden %3, full screen %4, at %5,%6 %7x%8")
               .arg(wmframe::isMapped(dpy, client))
               .arg(wmState(dpy, client))
               .arg(hasAtom(dpy, states, "_NET_WM_STATE_HIDDEN"))
               .arg(hasAtom(dpy, states, "_NET_WM_STATE_FULLSCREEN"))
               .arg(r.x())
               .arg(r.y())
               .arg(r.width())
               .arg(r.height());
    return wmframe::isMapped(dpy, client) && wmframe::isMapped(dpy, wmframe::frameOf(dpy, client))
           && wmState(dpy, client) == 1 && !hasAtom(dpy, states, "_NET_WM_STATE_HIDDEN")
           && !hasAtom(dpy, states, "_NET_WM_STATE_FULLSCREEN") && r == at;
}

} // namespace

class TestPreviewCloseBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closeBoxEndsThePreview_data();
    void closeBoxEndsThePreview();
    void titleButtonsFollowTheRotation_data();
    void titleButtonsFollowTheRotation();
    void fullScreenAndBack();

private:
    QByteArray since(int offset) const { return m_port->allBytes().mid(offset); }
    // The frame's close box once the window manager has framed the window.
    QRect closeBoxOf(QWidget *w);

    QTemporaryDir m_dir;
    QTranslator m_english;
    fake::FakeReceiver *m_rx = nullptr;
    fake::CommandPortSide *m_port = nullptr;
    int m_cseq = 1;
};

void TestPreviewCloseBox::initTestCase()
{
    QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
    QVERIFY2(wmframe::running(QX11Info::display()), "no window manager (run-with --wm starts openbox)");
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    previewtest::setReceiverIdentity(m_dir.path());
    // The receiver's key made first: the RTSP server then listens as soon as a preview starts.
    QVERIFY(!airplaysettings::readOrCreateKey().isEmpty());
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    QCoreApplication::installTranslator(&m_english);
    m_rx = new fake::FakeReceiver;
    m_port = m_rx->make<fake::CommandPortSide>();
    preview::timings().loadingTimeoutMs = 60000;
}

QRect TestPreviewCloseBox::closeBoxOf(QWidget *w)
{
    Display *dpy = QX11Info::display();
    const Window client = Window(w->winId());
    QRect box;
    // Framing, placing and mapping are the window manager's, in its own time.
    auto framed = [&] {
        XSync(dpy, False);
        if (!wmframe::isMapped(dpy, wmframe::frameOf(dpy, client)))
            return false;
        box = wmframe::closeBox(dpy, client);
        return !box.isEmpty() && QGuiApplication::primaryScreen()->geometry().contains(box);
    };
    [&] { QTRY_VERIFY_WITH_TIMEOUT(framed(), 20000); }();
    return box;
}

void TestPreviewCloseBox::closeBoxEndsThePreview_data()
{
    QTest::addColumn<int>("rotation");
    QTest::newRow("landscape") << 0;
    QTest::newRow("upright") << 90;
    QTest::newRow("upright, other way") << 270;
}

void TestPreviewCloseBox::closeBoxEndsThePreview()
{
    QFETCH(int, rotation);
    Display *dpy = QX11Info::display();
    desktop_preview_v2 w;
    w.setServerRotation(rotation);
    const int start = m_port->allBytes().size();
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart, 10000);

    // The receiver connects back and streams: a preview that runs.
    fake::ReverseRtspSide *rtsp = nullptr;
    previewtest::connectBack(m_rx, m_cseq++, &rtsp);
    if (QTest::currentTestFailed())
        return;
    previewtest::streamPattern(m_rx, 10);
    if (QTest::currentTestFailed())
        return;
    auto *area = w.findChild<VideoPreview *>(QStringLiteral("imageLabel"));
    QVERIFY(area);
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(area->grab().toImage()), 9, 30000);

    const QRect box = closeBoxOf(&w);
    if (QTest::currentTestFailed())
        return;
    const Window client = Window(w.winId());
    const Window frame = wmframe::frameOf(dpy, client);
    QVERIFY2(frame != client, "the window manager put no frame around the preview");
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir::tempPath() + QStringLiteral("/preview_closebox_%1.png").arg(QTest::currentDataTag()).replace(
            QLatin1Char(' '), QLatin1Char('_')));

    const int mark = m_port->allBytes().size();
    xmouse::click(box.center());
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 10000);
    QVERIFY(!w.isPreviewing());
    QVERIFY(!w.hasChannel());
    // Unmapped on the server, the window and the frame the window manager drew around it.
    auto unmapped = [&] {
        XSync(dpy, False);
        return !wmframe::isMapped(dpy, client) && !wmframe::isMapped(dpy, frame);
    };
    QTRY_VERIFY_WITH_TIMEOUT(unmapped(), 10000);
    QCOMPARE(since(mark), kStop);
}

void TestPreviewCloseBox::titleButtonsFollowTheRotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("maximise");
    QTest::newRow("landscape") << 0 << true;
    QTest::newRow("upright") << 90 << false;
    QTest::newRow("upright, other way") << 270 << false;
    QTest::newRow("landscape, other way") << 180 << true;
}

void TestPreviewCloseBox::titleButtonsFollowTheRotation()
{
    QFETCH(int, rotation);
    QFETCH(bool, maximise);
    Display *dpy = QX11Info::display();
    desktop_preview_v2 w;
    w.setServerRotation(rotation);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    closeBoxOf(&w);
    if (QTest::currentTestFailed())
        return;
    const Window client = Window(w.winId());
    // What the window manager lets the user do with the window, from the hints it read.
    QVector<Atom> actions;
    auto allowed = [&] {
        XSync(dpy, False);
        actions = atomsOf(dpy, client, "_NET_WM_ALLOWED_ACTIONS");
        return hasAtom(dpy, actions, "_NET_WM_ACTION_CLOSE") && hasAtom(dpy, actions, "_NET_WM_ACTION_MINIMIZE");
    };
    QTRY_VERIFY_WITH_TIMEOUT(allowed(), 20000);
    QVERIFY(wmframe::caughtUp(dpy));
    actions = atomsOf(dpy, client, "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY(hasAtom(dpy, actions, "_NET_WM_ACTION_CLOSE"));
    QVERIFY(hasAtom(dpy, actions, "_NET_WM_ACTION_MINIMIZE"));
    // The buttons and functions the window asks its frame for. openbox keeps
    // its maximise action whatever these say (it lets no hint take a button
    // away); window managers that follow them drop the button.
    const QVector<long> mwm = motifHints(dpy, client);
    QCOMPARE(mwm.size(), 5);
    QVERIFY(mwm[0] & kMwmHintsFunctions);
    QVERIFY(mwm[0] & kMwmHintsDecorations);
    QVERIFY(mwm[1] & kMwmFuncMinimize);
    QVERIFY(mwm[1] & kMwmFuncClose);
    QVERIFY(mwm[2] & kMwmDecorTitle);
    QVERIFY(mwm[2] & kMwmDecorMinimize);
    QCOMPARE(bool(mwm[1] & kMwmFuncMaximize), maximise);
    QCOMPARE(bool(mwm[2] & kMwmDecorMaximize), maximise);
    w.stopPreview();
    QVERIFY(!w.isVisible());
}

void TestPreviewCloseBox::fullScreenAndBack()
{
    Display *dpy = QX11Info::display();
    desktop_preview_v2 w;
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    closeBoxOf(&w);
    if (QTest::currentTestFailed())
        return;
    const QRect normal((1920 - 960) / 2, (1080 - 540) / 2, 960, 540);
    const Window client = Window(w.winId());
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(shownNormal(dpy, client, normal, &why), qPrintable(why), 20000);

    // A few rounds: how the window manager's steps interleave with ours varies.
    for (int round = 0; round < 3; ++round) {
        w.resizeButton()->click();
        QVERIFY(w.isFullscreen());
        auto fullScreen = [&] {
            XSync(dpy, False);
            const QRect r = wmframe::onScreen(dpy, client);
            why = QStringLiteral("mapped %1 at %2,%3 %4x%5, top frame %6")
                      .arg(wmframe::isMapped(dpy, client))
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height())
                      .arg(wmframe::frameExtents(dpy, client).value(2))
                  + QStringLiteral(", Qt %1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height());
            return wmframe::isMapped(dpy, client) && wmframe::onScreen(dpy, client) == QRect(0, 0, 1920, 1081)
                   && wmframe::frameExtents(dpy, client) == QVector<long>(4, 0);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fullScreen(), qPrintable(why), 20000);

        w.resizeButton()->click();
        QVERIFY(!w.isFullscreen());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isChangingFullscreen(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(shownNormal(dpy, client, normal, &why), qPrintable(why), 20000);
        // Whatever the window manager still had to do is done, and the window stays shown.
        QVERIFY(wmframe::caughtUp(dpy));
        QVERIFY2(shownNormal(dpy, client, normal, &why), qPrintable(why));
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QVERIFY(!(w.windowFlags() & Qt::FramelessWindowHint));
    }
    w.stopPreview();
}

QTEST_MAIN(TestPreviewCloseBox)
#include "tst_preview_closebox.moc"
