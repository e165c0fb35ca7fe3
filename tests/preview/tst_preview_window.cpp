// The live preview window end to end under a real X server: the fake
// receiver is asked to mirror over its command port, connects back to the
// PC's RTSP and stream servers and streams a test pattern that the window
// shows; real pointer events on the window, its toolbar and its drawing
// layer come back to the receiver as commands; refusals, the close box, the
// receiver's own end and the loading time-out's reconnects.
#include "dialogs/DialogPublic.h"
#include "platform/paths.h"
#include "preview/PreviewDrawWidget.h"
#include "preview/ScribbleAreaV1.h"
#include "preview/VideoPreview.h"
#include "preview/VideoPreviewServer.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/desktop_preview_v2.h"
#include "preview/previewtimings.h"
#include "tests/support/hangbound.h"
#include "tests/support/xmouse.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/h264_tools.h"
#include "tests/support/logcapture.h"
#include "tests/support/previewtestutil.h"
#include "widgets/MyLineEdit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using fake::CommandPortSide;
using fake::ReverseRtspSide;
using fake::ReverseStreamSide;

namespace {
using previewtest::kStart;
using previewtest::kStop;

QPoint centreOf(const QWidget *w) { return w->mapToGlobal(w->rect().center()); }

} // namespace

class TestPreviewWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowSizes_data();
    void windowSizes();
    void previewShowsAndControlsTheReceiver();
    void receiverEndsThePreviewOnce();
    void barsRotationAndFullScreen();
    void timeOutsReconnectThenStop();

private:
    // What the receiver's command port got after the offset.
    QByteArray since(int offset) const { return m_port->allBytes().mid(offset); }
    int connections() const;
    // The receiver connects back and is told where to stream.
    void connectBack(ReverseRtspSide **out);
    void streamPattern(int frames);

    QTemporaryDir m_dir;
    LogCapture m_log;
    QTranslator m_english;
    fake::FakeReceiver *m_rx = nullptr;
    CommandPortSide *m_port = nullptr;
    int m_cseq = 1;
};

void TestPreviewWindow::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    previewtest::setReceiverIdentity(m_dir.path());
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    QCoreApplication::installTranslator(&m_english);
    m_rx = new fake::FakeReceiver;
    m_port = m_rx->make<CommandPortSide>();
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
}

int TestPreviewWindow::connections() const
{
    int n = 0;
    for (const fake::Record &r : m_port->events.all())
        n += r.what == QLatin1String("connect");
    return n;
}

void TestPreviewWindow::connectBack(ReverseRtspSide **out)
{
    previewtest::connectBack(m_rx, m_cseq++, out);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(fake::describePlist((*out)->responses()[0].body).contains(QStringLiteral("\"dataPort\": uint 51030")));
}

void TestPreviewWindow::streamPattern(int frames)
{
    previewtest::streamPattern(m_rx, frames);
}

void TestPreviewWindow::windowSizes_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1920 wide") << QSize(1920, 1080) << 0 << QSize(960, 540);
    QTest::newRow("narrower") << QSize(1366, 768) << 180 << QSize(960, 540);
    QTest::newRow("2560 x 1440") << QSize(2560, 1440) << 0 << QSize(1706, 959);
    QTest::newRow("upright receiver on 1080 high") << QSize(1920, 1080) << 270 << QSize(551, 980);
    QTest::newRow("upright receiver on 1440 high") << QSize(2560, 1440) << 90 << QSize(753, 1340);
}

void TestPreviewWindow::windowSizes()
{
    QFETCH(QSize, screen);
    QFETCH(int, rotation);
    QFETCH(QSize, expected);
    QCOMPARE(desktop_preview_v2::windowSizeFor(screen, rotation), expected);
}

void TestPreviewWindow::previewShowsAndControlsTheReceiver()
{
    preview::timings().loadingTimeoutMs = 30000;
    desktop_preview_v2 w;
    QVERIFY(!w.isPreviewing());
    // Stopping an idle window sends nothing and opens no channel.
    w.stopPreview();
    QVERIFY(!w.hasChannel());

    const int start = m_port->allBytes().size();
    const int connectsBefore = connections();
    w.setServerRotation(0);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    w.setControlEnabled(true);
    QVERIFY(w.isPreviewing());
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);
    QVERIFY(w.isLoadingShown());
    w.grab().save(QDir::tempPath() + QStringLiteral("/preview_window_loading.png"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Nortavia"));
    QVERIFY(w.textField()->isVisible());
    QVERIFY(w.arrowButton()->isVisible());
    QVERIFY(!w.toolBar()->isVisible());

    // A second start while previewing opens no second channel.
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart + kStart, 10000);
    QCOMPARE(connections(), connectsBefore + 1);

    // The receiver connects back and streams its screen; the window shows it.
    ReverseRtspSide *rtsp = nullptr;
    connectBack(&rtsp);
    if (QTest::currentTestFailed())
        return;
    streamPattern(120);
    if (QTest::currentTestFailed())
        return;
    auto *area = w.findChild<VideoPreview *>(QStringLiteral("imageLabel"));
    QVERIFY(area);
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(area->grab().toImage()), 119, 30000);
    QVERIFY(!w.isLoadingShown());
    const QImage shown = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(960, 540));
    QVERIFY(fake::psnr(shown, fake::PatternEncoder::pattern(960, 540, 119)) > 25.0);
    w.grab().save(QDir::tempPath() + QStringLiteral("/preview_window.png"));

    // A click in the middle is a touch at the middle of the receiver's frame.
    int mark = m_port->allBytes().size();
    xmouse::click(w.mapToGlobal(QPoint(480, 270)));
    QTRY_COMPARE_WITH_TIMEOUT(since(mark),
                              QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\nMIRRORTOUCHEVENT\r\n1\r\n{640,360}\r\n"),
                              10000);

    // Typing: each character goes out as its own text; Backspace as the receiver's key.
    mark = m_port->allBytes().size();
    QTest::keyClicks(w.textField(), QStringLiteral("ok"));
    QTest::keyClick(w.textField(), Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(since(mark),
                              QByteArray("CONTENT\r\n1\r\n1 o\r\n\r\nCONTENT\r\n1\r\n1 k\r\n\r\nKEYEVENT\r\n67\r\n\r\n"),
                              10000);
    QVERIFY(w.textField()->text().isEmpty());
    QVERIFY(m_log.lines().contains(QStringLiteral("DEBUG desktop_preview_v2::inputStringEvent")));

    // The arrow slides the toolbar in; home is the receiver's key 3.
    xmouse::click(centreOf(w.arrowButton()));
    QTRY_VERIFY_WITH_TIMEOUT(w.toolBar()->isVisible(), hang::kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.toolBar()->geometry(), QRect(885, 87, 75, 365), hang::kBoundMs);
    QVERIFY(!w.arrowButton()->isVisible());
    w.grab().save(QDir::tempPath() + QStringLiteral("/preview_window_toolbar.png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir::tempPath() + QStringLiteral("/preview_screen.png"));
    mark = m_port->allBytes().size();
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuHome)));
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuBack)));
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("KEYEVENT\r\n3\r\nKEYEVENT\r\n4\r\n"), 10000);

    // Drawing: on, a stroke with its pen style, clear, off.
    mark = m_port->allBytes().size();
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuDrawOn)));
    QTRY_VERIFY_WITH_TIMEOUT(w.drawLayer()->isVisible(), hang::kBoundMs);
    QVERIFY(w.toolBar()->isDrawChecked());
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("DRAW\r\n1\r\n\r\n"), 10000);
    ScribbleAreaV1 *canvas = w.drawLayer()->canvas();
    QCOMPARE(canvas->size(), QSize(960, 540));
    mark = m_port->allBytes().size();
    xmouse::moveTo(w.mapToGlobal(QPoint(240, 135)));
    xmouse::button(1, true);
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("PEN_STYLE\r\n-65536\r\n3\r\n\r\nPAINT_MSG\r\n0 320 180\r\n\r\n"),
                              10000);
    xmouse::moveTo(w.mapToGlobal(QPoint(300, 135)));
    QTRY_VERIFY_WITH_TIMEOUT(since(mark).endsWith("PAINT_MSG\r\n2 400 180\r\n\r\n"), 10000);
    xmouse::moveTo(w.mapToGlobal(QPoint(360, 200)));
    QTRY_VERIFY_WITH_TIMEOUT(since(mark).endsWith("PAINT_MSG\r\n2 480 266\r\n\r\n"), 10000);
    xmouse::button(1, false);
    QTRY_VERIFY_WITH_TIMEOUT(since(mark).endsWith("PAINT_MSG\r\n1 480 266\r\n\r\n"), 10000);
    QCOMPARE(since(mark).count("PAINT_MSG"), 4);
    // Drawn locally in red; wiped 2 s after the stroke, without telling the receiver.
    QCOMPARE(canvas->image().pixel(270, 135), QRgb(0xFFFF0000u));
    w.grab().save(QDir::tempPath() + QStringLiteral("/preview_window_drawing.png"));
    QVERIFY(canvas->isClearPending());
    QTRY_COMPARE_WITH_TIMEOUT(canvas->image().pixel(270, 135), ScribbleAreaV1::kEmptyColour, hang::kBoundMs);
    // A right-button drag on the layer draws nothing and sends nothing (the marker follows).
    mark = m_port->allBytes().size();
    xmouse::moveTo(w.mapToGlobal(QPoint(200, 300)));
    xmouse::button(3, true);
    xmouse::moveTo(w.mapToGlobal(QPoint(260, 320)));
    xmouse::button(3, false);
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuClear)));
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuDrawOff)));
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("CLEAR\r\ntrue\r\n\r\nDRAW\r\n0\r\n\r\n"), 10000);
    QVERIFY(!w.drawLayer()->isVisible());
    QCOMPARE(canvas->image().pixel(230, 310), ScribbleAreaV1::kEmptyColour);

    // Control withdrawn: home, back, draw and clear are refused and send nothing.
    w.setControlEnabled(false);
    mark = m_port->allBytes().size();
    xmouse::click(centreOf(w.toolBar()->button(PreviewMenuHome)));
    QTRY_VERIFY_WITH_TIMEOUT(w.messageDialog() && w.messageDialog()->isVisible(), hang::kBoundMs);
    auto *text = w.messageDialog()->findChild<QLabel *>(QStringLiteral("label_msg_msg"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Receiver has disabled this feature!"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir::tempPath() + QStringLiteral("/preview_refusal.png"));
    w.messageDialog()->reject();
    w.onMenuClicked(PreviewMenuDrawOn);
    QVERIFY(!w.toolBar()->isDrawChecked());
    QVERIFY(!w.drawLayer()->isVisible());
    w.messageDialog()->reject();
    w.onMenuClicked(PreviewMenuBack);
    w.onMenuClicked(PreviewMenuClear);
    w.messageDialog()->reject();
    // Touches still go; what came before them is what was sent.
    xmouse::click(w.mapToGlobal(QPoint(0, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(since(mark),
                              QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{0,0}\r\nMIRRORTOUCHEVENT\r\n1\r\n{0,0}\r\n"), 10000);

    // The receiver withdraws control while the layer is open: it closes with the refusal.
    w.setControlEnabled(true);
    mark = m_port->allBytes().size();
    w.onMenuClicked(PreviewMenuDrawOn);
    w.toolBar()->setDrawChecked(PreviewMenuDrawOn);
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("DRAW\r\n1\r\n\r\n"), 10000);
    w.setControlEnabled(false);
    mark = m_port->allBytes().size();
    w.closeDrawByServer();
    QVERIFY(!w.drawLayer()->isVisible());
    QVERIFY(!w.toolBar()->isDrawChecked());
    QVERIFY(w.messageDialog()->isVisible());
    w.messageDialog()->reject();
    w.closeDrawByServer(); // the layer is closed already: nothing
    QVERIFY(!w.messageDialog()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), QByteArray("DRAW\r\n0\r\n\r\n"), 10000);

    // The close box stops the preview and hides the window; it can start again.
    mark = m_port->allBytes().size();
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.hasChannel());
    QVERIFY(!w.isPreviewing());
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop, 10000);
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop + kStart, 10000);
    QCOMPARE(connections(), connectsBefore + 2);
    w.stopPreview();
    QTRY_COMPARE_WITH_TIMEOUT(since(mark), kStop + kStart + kStop, 10000);
}

void TestPreviewWindow::receiverEndsThePreviewOnce()
{
    preview::timings().loadingTimeoutMs = 30000;
    desktop_preview_v2 w;
    // The main window's second live window, never shown, holds the camera switch.
    desktop_preview_v2 camera;
    QSignalSpy stopped(&w, &desktop_preview_v2::previewStopByServerSignal);
    QSignalSpy cameraStopped(&camera, &desktop_preview_v2::previewStopByServerSignal);
    QSignalSpy cameraArea(camera.findChild<VideoPreview *>(QStringLiteral("imageLabel")),
                          &VideoPreview::VideoLoadingStatus);
    const int start = m_port->allBytes().size();
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart, 10000);
    ReverseRtspSide *r = nullptr;
    connectBack(&r);
    if (QTest::currentTestFailed())
        return;
    r->write(ReverseRtspSide::teardown(m_cseq++, ReverseRtspSide::streamsBody(119)));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), hang::kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart + kStop, 10000);
    // Every area hears the receiver's end; a window that shows no preview is not stopped by it.
    QTRY_VERIFY_WITH_TIMEOUT(!cameraArea.isEmpty() && cameraArea.last().at(0).toInt() == 4, 10000);
    QCOMPARE(cameraStopped.count(), 0);
    QCOMPARE(stopped.count(), 1);
}

void TestPreviewWindow::barsRotationAndFullScreen()
{
    preview::timings().loadingTimeoutMs = 30000;
    desktop_preview_v2 w;
    const int start = m_port->allBytes().size();
    // Receiver and PC at one address: no text field. No bars asked for: neither arrow nor toolbar.
    w.startPreview(m_rx->address(), m_rx->address(), true);
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QVERIFY(!w.textField()->isVisible());
    QVERIFY(!w.arrowButton()->isVisible());
    QVERIFY(!w.toolBar()->isVisible());
    w.resize(900, 500);
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), QSize(900, 500), hang::kBoundMs);
    QVERIFY(!w.arrowButton()->isVisible());

    // Full screen: frameless, one pixel taller than the screen; back to the centred window after 100 ms.
    w.showNormalWindow();
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);
    QVERIFY(w.resizeButton()->isVisible());
    w.resizeButton()->click();
    QVERIFY(w.isFullscreen());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(0, 0, 1920, 1081), hang::kBoundMs);
    QCOMPARE(w.resizeButton()->geometry().topLeft(), QPoint(1920 - 42, 10));
    w.resizeButton()->click();
    QVERIFY(!w.isFullscreen());
    QVERIFY(!(w.windowFlags() & Qt::FramelessWindowHint));
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect(480, 270, 960, 540), hang::kBoundMs);
    QVERIFY(w.isVisible());

    // An upright receiver: minimize button only, a tall window without the full-screen button.
    w.setServerRotation(270);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.isVisible());
    w.showNormalWindow();
    QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), QRect((1920 - 551) / 2, 50, 551, 980), hang::kBoundMs);
    QVERIFY(!w.resizeButton()->isVisible());
    w.setServerRotation(0);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    w.stopPreview();
    QVERIFY(!w.isVisible());
    // The stop reaches the receiver here, not in the next test's bytes.
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart + kStop, 10000);
}

void TestPreviewWindow::timeOutsReconnectThenStop()
{
    // The receiver never streams: each time-out makes a new channel, the third stops the preview.
    preview::timings().loadingTimeoutMs = 1500;
    desktop_preview_v2 w;
    const int start = m_port->allBytes().size();
    const int connectsBefore = connections();
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart + kStart + kStart + kStop, 10000);
    QCOMPARE(connections(), connectsBefore + 3);
    QVERIFY(!w.hasChannel());

    // A new preview gets its reconnects again.
    w.startPreview(m_rx->address(), fake::pcAddress(), false);
    QTRY_COMPARE_WITH_TIMEOUT(connections(), connectsBefore + 5, 20000);
    QVERIFY(w.isVisible());
    QCOMPARE(w.reconnectCount(), 1);
    w.stopPreview();
    QTRY_COMPARE_WITH_TIMEOUT(since(start), kStart + kStart + kStart + kStop + kStart + kStart + kStop, 10000);
    preview::timings() = preview::Timings();
}

QTEST_MAIN(TestPreviewWindow)
#include "tst_preview_window.moc"
