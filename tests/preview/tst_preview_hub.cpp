// The reverse stream end to end: the fake receiver streams its screen, its
// camera and its microphone back to the PC's servers; the hub decodes them
// into a video area (checked on the grabbed picture), the virtual camera
// (in-process backend) and the local audio port; the receiver ends the
// preview with TEARDOWN.
#include "platform/fake/fake_camera.h"
#include "platform/paths.h"
#include "preview/CameraManager.h"
#include "preview/VideoPreview.h"
#include "preview/VideoPreviewServer.h"
#include "preview/decoderThread.h"
#include "preview/previewtimings.h"
#include "tests/support/fake_reverseaudio.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/previewtestutil.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <cmath>

using fake::ReverseAudioSide;
using fake::ReverseRtspSide;
using fake::ReverseStreamSide;

namespace {

QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

QByteArray tone(int samples, int start)
{
    QByteArray pcm(samples * 2, 0);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < samples; ++i)
        s[i] = qint16(6000 * std::sin(2 * M_PI * 441.0 * (start + i) / 22050.0));
    return pcm;
}

} // namespace

class TestPreviewHub : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screenReachesTheVideoArea();
    void cameraAndMicrophone();
    void cameraThatDoesNotOpenStaysOff();
    void otherTypesOnlyFromThePreviewedReceiver();
    void oldReceiverNoLongerActs();
    void teardownStopsEveryArea();

private:
    ReverseRtspSide *rtsp();

    QTemporaryDir m_dir;
    LogCapture m_log;
    platform::InProcessCameraProvider m_cameras;
    fake::FakeReceiver *m_rx = nullptr;
    QWidget *m_window = nullptr;
    VideoPreview *m_area = nullptr;
    ReverseRtspSide *m_rtsp = nullptr;
    int m_cseq = 1;
};

void TestPreviewHub::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    previewtest::setReceiverIdentity(m_dir.path());
    platform::setCameraProvider(&m_cameras);
    preview::timings().loadingTimeoutMs = 4000;

    m_rx = new fake::FakeReceiver;
    // A plain window holding the area, as the live window will.
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("preview"));
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new VideoPreview(m_window);
    layout->addWidget(m_area);
    m_window->resize(640, 360);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, hang::kBoundMs));
    VideoPreviewServer::instance()->setPreviewPeer(m_rx->address());
    // The RTSP server listens once the first key is made, away from this thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QTcpSocket probe;
            probe.connectToHost(fake::pcAddress(), 51040);
            return probe.waitForConnected(hang::kBoundMs);
        }(),
        60000);
    // The hub's folder is the user's own.
    QCOMPARE(QFile(platform::userDataDir()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup
                                                             | QFile::WriteGroup),
             QFile::Permissions());
    QCOMPARE(VideoPreviewServer::readVezeLogOut(), 1);
}

ReverseRtspSide *TestPreviewHub::rtsp()
{
    if (!m_rtsp) {
        m_rtsp = m_rx->make<ReverseRtspSide>();
        if (!m_rtsp->connectTo(fake::pcAddress(), 51040))
            return nullptr;
    }
    return m_rtsp;
}

void TestPreviewHub::screenReachesTheVideoArea()
{
    // The first picture must come within the loading time-out: here the
    // product's own, since beside a loaded machine the setup and the stream
    // have taken longer than the shortened one. The pictures are made before
    // the area starts, so that the time-out counts none of the rig's encoding.
    fake::PatternEncoder enc(640, 360);
    QVERIFY(enc.isValid());
    QByteArray bytes = ReverseStreamSide::packet(0x100, enc.config());
    for (int n = 0; n < 120; ++n)
        bytes += ReverseStreamSide::packet(0x101, enc.frame(n));
    const int shortened = preview::timings().loadingTimeoutMs;
    preview::timings().loadingTimeoutMs = preview::Timings().loadingTimeoutMs;
    QSignalSpy status(m_area, &VideoPreview::VideoLoadingStatus);
    m_area->setPlaying(true);
    QCOMPARE(statuses(status), QList<int>{1});

    // The receiver is told where to stream, then streams its screen.
    ReverseRtspSide *r = rtsp();
    QVERIFY(r);
    r->write(ReverseRtspSide::setup(m_cseq++, ReverseRtspSide::streamsBody(110)));
    QVERIFY(r->waitForResponses(1, 10000));
    QVERIFY(fake::describePlist(r->responses()[0].body).contains(QStringLiteral("\"dataPort\": uint 51030")));

    auto *stream = m_rx->make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), 51030));
    stream->write(bytes, 16384);

    QTRY_COMPARE_WITH_TIMEOUT(statuses(status), (QList<int>{1, 2}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(m_area->grab().toImage()), 119, 30000);
    const QImage shot = m_window->grab().toImage();
    shot.save(QDir::tempPath() + QStringLiteral("/preview_area.png"));
    QCOMPARE(shot.size(), QSize(640, 360));
    QVERIFY(fake::psnr(shot, fake::PatternEncoder::pattern(640, 360, 119)) > 25.0);

    // The loading time-out passes without a loss report.
    QTest::qWait(preview::timings().loadingTimeoutMs + 1000);
    QCOMPARE(statuses(status), (QList<int>{1, 2}));
    QVERIFY(m_log.text().contains(QStringLiteral("AVC Decode")));
    preview::timings().loadingTimeoutMs = shortened;

    // A start and a stop before any frame: loading, stopped, never a time-out.
    QWidget other;
    VideoPreview second(&other);
    QSignalSpy secondStatus(&second, &VideoPreview::VideoLoadingStatus);
    second.setPlaying(true);
    second.setPlaying(false);
    QTest::qWait(preview::timings().loadingTimeoutMs + 500);
    QCOMPARE(statuses(secondStatus), (QList<int>{1, 3}));
}

void TestPreviewHub::cameraAndMicrophone()
{
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::LocalHost, VideoPreviewServer::kLocalAudioPort));
    ReverseRtspSide *r = rtsp();
    QVERIFY(r);
    const int before = r->responses().size();
    r->write(ReverseRtspSide::setup(m_cseq++, ReverseRtspSide::streamsBody(96, {{"audioFormat", 0x1000}})));
    QVERIFY(r->waitForResponses(before + 1, 10000));
    const QRegularExpressionMatch ports = QRegularExpression(QStringLiteral("\"dataPort\": uint (\\d+)"))
                                              .match(fake::describePlist(r->responses()[before].body));
    QVERIFY(ports.hasMatch());
    const quint16 dataPort = quint16(ports.captured(1).toUInt());
    auto *audio = m_rx->make<ReverseAudioSide>();
    quint16 seq = 1;

    // Without the camera switched on the microphone goes nowhere.
    for (int i = 0; i < 5; ++i)
        audio->sendRtp(fake::pcAddress(), dataPort, seq++, tone(352, i * 352));
    QTest::qWait(1500);
    QCOMPARE(listener.pendingDatagramSize(), qint64(-1));

    const QByteArray device = m_cameras.addDevice("Voro Vevivev");
    QVERIFY(m_area->setCameraEnable(m_rx->address(), true));
    QVERIFY(m_area->isCameraEnabled());
    QVERIFY(VideoPreviewServer::instance()->isCameraReady());

    // The microphone: PCM at 22,050 Hz mono out as 44,100 Hz stereo (8 bytes per sample), in
    // datagrams of at most 1,152 bytes.
    const int packets = 20;
    for (int i = 0; i < packets; ++i)
        audio->sendRtp(fake::pcAddress(), dataPort, seq++, tone(352, i * 352));
    int total = 0, datagrams = 0, largest = 0;
    QByteArray pcm;
    QDeadlineTimer deadline(15000);
    while (total < packets * 352 * 8 - 2048 && !deadline.hasExpired()) {
        if (!listener.hasPendingDatagrams() && !listener.waitForReadyRead(200))
            continue;
        while (listener.hasPendingDatagrams()) {
            QByteArray d(int(listener.pendingDatagramSize()), 0);
            listener.readDatagram(d.data(), d.size());
            ++datagrams;
            total += d.size();
            largest = qMax(largest, d.size());
            pcm += d;
        }
    }
    QVERIFY2(total >= packets * 352 * 8 - 2048 && total <= packets * 352 * 8, qPrintable(QString::number(total)));
    QVERIFY(largest <= 1152);
    QVERIFY(datagrams >= total / 1152);
    // Stereo with the tone on both channels.
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    int loud = 0;
    for (int i = 0; i + 1 < pcm.size() / 2; i += 2) {
        QCOMPARE(s[i], s[i + 1]);
        loud += qAbs(s[i]) > 3000;
    }
    QVERIFY(loud > pcm.size() / 40);

    // The camera: an upright stream reaches the virtual camera between black bars.
    fake::PatternEncoder cam(720, 1280);
    auto *stream = m_rx->make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), 51030));
    QByteArray bytes = ReverseStreamSide::packet(0x200, cam.config());
    for (int n = 0; n < 10; ++n)
        bytes += ReverseStreamSide::packet(0x201, cam.frame(n));
    stream->write(bytes, 16384);
    QTRY_VERIFY_WITH_TIMEOUT(m_cameras.frames(device).size() >= 10, 20000);
    const QByteArray last = m_cameras.frames(device).last();
    QCOMPARE(int(uchar(last[100 * 1280 + 436])), 0);
    QVERIFY(int(uchar(last[100 * 1280 + 600])) > 20); // the pattern's blue, above its blocks

    // Silent camera and microphone are asked for again by the watchdog.
    preview::timings().cameraCheckMs = 500;
    preview::timings().cameraSilenceMs = 400;
    QSignalSpy again(m_area, &VideoPreview::VezeRequestAgain);
    VideoPreviewServer::instance()->setCameraReady(true);
    QVERIFY(again.wait(hang::kBoundMs));

    // Off: the device is left black and released; the answer is true.
    QVERIFY(m_area->setCameraEnable(m_rx->address(), false));
    QVERIFY(!VideoPreviewServer::instance()->isCameraReady());
    QCOMPARE(m_cameras.frames(device).last().left(1280 * 720), QByteArray(1280 * 720, 0));
    preview::timings() = preview::Timings();
    preview::timings().loadingTimeoutMs = 4000;
}

void TestPreviewHub::cameraThatDoesNotOpenStaysOff()
{
    CameraManager::instance()->stop();
    m_cameras.clearDevices();
    QVERIFY(!m_area->setCameraEnable(m_rx->address(), true));
    QVERIFY(!m_area->isCameraEnabled());
    QVERIFY(!VideoPreviewServer::instance()->isCameraReady());
    QVERIFY(m_area->setCameraEnable(m_rx->address(), false));
}

void TestPreviewHub::otherTypesOnlyFromThePreviewedReceiver()
{
    // The camera of another receiver is on (the PC's own address stands for it).
    VideoPreviewServer *hub = VideoPreviewServer::instance();
    const QByteArray device = m_cameras.addDevice("Voro Vevivev");
    QVERIFY(m_area->setCameraEnable(fake::pcAddress(), true));
    std::atomic<int> decoded{0};
    // Camera off and no more counting however the test ends.
    struct Undo {
        TestPreviewHub *t;
        QMetaObject::Connection counting;
        ~Undo()
        {
            QObject::disconnect(counting);
            t->m_area->setCameraEnable(fake::pcAddress(), false);
            t->m_cameras.clearDevices();
        }
    } undo{this, connect(hub->m_screenDecoder, &decoderThread::RenderFrame, this,
                         [&decoded](avkit::VideoFrame) { ++decoded; }, Qt::DirectConnection)};
    m_area->setPlaying(true);

    fake::PatternEncoder screen(640, 360);
    auto *own = m_rx->make<ReverseStreamSide>();
    QVERIFY(own->connectTo(fake::pcAddress(), 51030));
    QByteArray bytes = ReverseStreamSide::packet(0x100, screen.config());
    for (int n = 0; n < 10; ++n)
        bytes += ReverseStreamSide::packet(0x101, screen.frame(n));
    own->write(bytes, 16384);
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(m_area->grab().toImage()), 9, 30000);
    const int before = decoded;

    // The camera's receiver sends whole pictures as types other than its own,
    // then camera packets: once those reach the camera, the others were taken
    // (and are behind it in the screen decoder's queue if it got them).
    fake::PatternEncoder foreign(640, 360);
    const QByteArray picture = foreign.config() + foreign.frame(0);
    QTcpSocket camera;
    camera.connectToHost(fake::pcAddress(), 51030);
    QVERIFY(camera.waitForConnected(10000));
    QByteArray other;
    for (quint16 type : {quint16(0x102), quint16(0x300), quint16(0x102), quint16(0x7fff), quint16(0x8001), quint16(0x100), quint16(0x101)})
        other += ReverseStreamSide::packet(type, picture);
    fake::PatternEncoder cam(720, 1280);
    other += ReverseStreamSide::packet(0x200, cam.config());
    for (int n = 0; n < 3; ++n)
        other += ReverseStreamSide::packet(0x201, cam.frame(n));
    const int cameraFrames = m_cameras.frames(device).size();
    camera.write(other);
    QTRY_VERIFY_WITH_TIMEOUT(m_cameras.frames(device).size() >= cameraFrames + 3, 20000);

    // The previewed receiver goes on, once with an unknown type: each of its
    // frames is decoded and shown, and nothing else.
    QByteArray more;
    for (int n = 10; n < 15; ++n)
        more += ReverseStreamSide::packet(0x101, screen.frame(n));
    more += ReverseStreamSide::packet(0x102, screen.frame(15));
    own->write(more, 16384);
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(m_area->grab().toImage()), 15, 30000);
    QCOMPARE(decoded - before, 6);
    QCOMPARE(camera.state(), QAbstractSocket::ConnectedState);

}

void TestPreviewHub::oldReceiverNoLongerActs()
{
    // The PC's own address stands for a receiver previewed before.
    VideoPreviewServer *hub = VideoPreviewServer::instance();
    hub->setPreviewPeer(fake::pcAddress());
    QTcpSocket old;
    old.connectToHost(fake::pcAddress(), 51040);
    QVERIFY(old.waitForConnected(10000));
    old.write(ReverseRtspSide::setup(1, ReverseRtspSide::streamsBody(110)));
    QTRY_VERIFY_WITH_TIMEOUT(old.bytesAvailable() > 0 || old.waitForReadyRead(100), 10000);
    old.readAll();
    QTcpSocket oldStream;
    oldStream.connectToHost(fake::pcAddress(), 51030);
    QVERIFY(oldStream.waitForConnected(10000));

    // A new preview of another receiver starts: the old receiver's
    // connections are closed, so its TEARDOWN cannot end the new preview.
    QSignalSpy status(m_area, &VideoPreview::VideoLoadingStatus);
    hub->setPreviewPeer(m_rx->address());
    old.write(ReverseRtspSide::teardown(2, ReverseRtspSide::streamsBody(119)));
    QTRY_VERIFY_WITH_TIMEOUT(old.state() == QAbstractSocket::UnconnectedState, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(oldStream.state() == QAbstractSocket::UnconnectedState, 15000);
    QVERIFY(!old.readAll().contains("RTSP/1.0 200"));
    QVERIFY(!statuses(status).contains(4));
    // The fake receiver lost its own connection while it was off the list.
    m_rtsp = nullptr;
}

void TestPreviewHub::teardownStopsEveryArea()
{
    QWidget hidden;
    VideoPreview stillHidden(&hidden);
    QSignalSpy shown(m_area, &VideoPreview::VideoLoadingStatus);
    QSignalSpy notShown(&stillHidden, &VideoPreview::VideoLoadingStatus);
    ReverseRtspSide *r = rtsp();
    QVERIFY(r);
    r->write(ReverseRtspSide::teardown(m_cseq++, ReverseRtspSide::streamsBody(119)));
    QTRY_COMPARE_WITH_TIMEOUT(statuses(shown), QList<int>{4}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(statuses(notShown), QList<int>{4}, 10000);
}

QTEST_MAIN(TestPreviewHub)
#include "tst_preview_hub.moc"
