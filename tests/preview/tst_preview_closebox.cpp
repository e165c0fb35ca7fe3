// The live preview under a window manager (run-with --wm), as on a desktop:
// the window manager frames the window, and a real click on the frame's
// close box ends the preview: the window is unmapped, frame and all, and the
// fake receiver's command port hears the stop. Upright receivers (a title bar
// without the maximise button) keep their close box.
#include "platform/paths.h"
#include "preview/VideoPreview.h"
#include "preview/desktop_preview_v2.h"
#include "preview/previewtimings.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"
#include "tests/support/xmouse.h"
#include "tests/support/wmframe.h"
#include "tests/support/previewtestutil.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QX11Info>
#include <QtTest>

namespace {
using previewtest::kStart;
using previewtest::kStop;
} // namespace

class TestPreviewCloseBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closeBoxEndsThePreview_data();
    void closeBoxEndsThePreview();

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
    QVERIFY(QTest::qWaitForWindowExposed(&w));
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

QTEST_MAIN(TestPreviewCloseBox)
#include "tst_preview_closebox.moc"
