// The decode threads on real H.264 streams from the receiver's encoder, and
// the virtual camera feed with the in-process camera backend.
#include "mirror/virtual/virtualcamera.h"
#include "platform/clock.h"
#include "platform/fake/fake_camera.h"
#include "preview/CameraManager.h"
#include "preview/decoderThread.h"
#include "preview/i420.h"
#include "preview/previewtimings.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Camera pictures: Y, U and V of a packed 1280 x 720 I420 picture.
struct I420View {
    const uchar *p;
    int y(int x, int row) const { return p[row * 1280 + x]; }
    int u(int x, int row) const { return p[1280 * 720 + row * 640 + x]; }
    int v(int x, int row) const { return p[1280 * 720 + 640 * 360 + row * 640 + x]; }
};

using Devices = QList<QPair<QByteArray, bool>>; // name, takes pictures

} // namespace

class TestDecoderThreads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { CameraManager::instance()->stop(); } // a failed case leaves no camera open
    void screenDropsFiveAfterEachConfiguration();
    void screenFramesAreSpacedByThePacing();
    void cameraManagerChoosesTheVirtualCamera_data();
    void cameraManagerChoosesTheVirtualCamera();
    void cameraFrames_data();
    void cameraFrames();
    void cameraWithoutPicturesShowsNoCamera();
    void realVirtualCameraDevice();

private:
    LogCapture m_log;
    platform::InProcessCameraProvider m_cameras;
};

void TestDecoderThreads::initTestCase()
{
    platform::setCameraProvider(&m_cameras);
    avkit::VideoFrame::registerMetaType();
}

// The 1280 x 720 I420 picture as an image.
QImage cameraImage(const QByteArray &i420)
{
    avkit::VideoFrame f = avkit::VideoFrame::allocate(AV_PIX_FMT_YUV420P, 1280, 720);
    const auto *p = reinterpret_cast<const uchar *>(i420.constData());
    for (int y = 0; y < 720; ++y)
        memcpy(f.bits(0) + y * f.bytesPerLine(0), p + y * 1280, 1280);
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < 360; ++y)
            memcpy(f.bits(plane) + y * f.bytesPerLine(plane), p + 1280 * 720 + (plane - 1) * 640 * 360 + y * 640, 640);
    return f.to(AV_PIX_FMT_BGRA, 1280, 720).toImage().copy();
}

void TestDecoderThreads::screenDropsFiveAfterEachConfiguration()
{
    decoderThread t;
    QList<int> shown;
    QMutex mutex;
    connect(&t, &decoderThread::RenderFrame, this, [&](avkit::VideoFrame f) {
        const int n = fake::PatternEncoder::identify(f.to(AV_PIX_FMT_BGRA, 640, 360).toImage());
        QMutexLocker lock(&mutex);
        shown << n;
    }, Qt::DirectConnection);
    auto count = [&] {
        QMutexLocker lock(&mutex);
        return shown.size();
    };
    t.start();

    {
        fake::PatternEncoder enc(640, 360);
        QVERIFY(enc.isValid());
        m_log.mark();
        t.pushPacket(enc.config().constData(), enc.config().size(), kScreenCodecConfig);
        for (int n = 0; n < 12; ++n) {
            const QByteArray au = enc.frame(n);
            t.pushPacket(au.constData(), au.size(), kScreenFrame);
        }
        QTRY_COMPARE_WITH_TIMEOUT(count(), 7, 20000);
        QCOMPARE(m_log.count(QStringLiteral("AirPlay reset codec parameter")), 1);
    }
    QCOMPARE(shown, (QList<int>{5, 6, 7, 8, 9, 10, 11}));

    // A new stream: its configuration twice in a row resets twice, and five
    // frames are dropped again before the sixth is shown.
    fake::PatternEncoder enc(640, 360);
    m_log.mark();
    t.pushPacket(enc.config().constData(), enc.config().size(), kScreenCodecConfig);
    t.pushPacket(enc.config().constData(), enc.config().size(), kScreenCodecConfig);
    for (int n = 0; n < 8; ++n) {
        const QByteArray au = enc.frame(n + 100);
        t.pushPacket(au.constData(), au.size(), kScreenFrame);
    }
    QTRY_COMPARE_WITH_TIMEOUT(count(), 10, 20000);
    QCOMPARE(m_log.count(QStringLiteral("AirPlay reset codec parameter")), 2);
    QCOMPARE(shown.mid(7), (QList<int>{105, 106, 107}));
    QCOMPARE(m_log.count(QStringLiteral("drop frame ")), 5);

    t.stop(); // wakes the thread waiting on its empty queue
    QVERIFY(t.isFinished());
}

// The screen's decode thread spaces its pictures: a burst of quick frames
// comes out about 10 ms apart, not as fast as they decode. A frame that
// decodes in under a millisecond is not held back, so the bound allows
// half of them that; load only spreads them further.
void TestDecoderThreads::screenFramesAreSpacedByThePacing()
{
    decoderThread t;
    QMutex mutex;
    QList<qint64> at;
    connect(&t, &decoderThread::RenderFrame, this, [&](avkit::VideoFrame) {
        QMutexLocker lock(&mutex);
        at << platform::monotonicMs();
    }, Qt::DirectConnection);
    auto count = [&] {
        QMutexLocker lock(&mutex);
        return at.size();
    };
    t.start();
    fake::PatternEncoder enc(1920, 1080);
    QVERIFY(enc.isValid());
    QList<QByteArray> frames;
    for (int n = 0; n < 45; ++n)
        frames << enc.frame(n);
    t.pushPacket(enc.config().constData(), enc.config().size(), kScreenCodecConfig);
    for (const QByteArray &au : frames)
        t.pushPacket(au.constData(), au.size(), kScreenFrame);
    QTRY_COMPARE_WITH_TIMEOUT(count(), 40, 60000); // five dropped after the configuration
    QMutexLocker lock(&mutex);
    const qint64 span = at.last() - at.first();
    QVERIFY2(span >= 39 * 5, qPrintable(QString("40 pictures within %1 ms").arg(span)));
}

void TestDecoderThreads::cameraManagerChoosesTheVirtualCamera_data()
{
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("bound"); // index of the device bound, -1 none
    using D = Devices;
    QTest::newRow("no devices") << D{} << -1 << -1;
    QTest::newRow("only a webcam") << D{{"Webcam", false}, {"Capture", true}} << -2 << -1;
    QTest::newRow("the name on a node that takes no pictures") << D{{"Voro Vevivev", false}} << -2 << -1;
    QTest::newRow("webcam first, then the virtual camera") << D{{"Webcam", false}, {"Voro Vevivev", true}} << 0 << 1;
    QTest::newRow("two virtual cameras: the first") << D{{"Voro Vevivev", true}, {"Voro Vevivev 2", true}} << 0 << 0;
}

void TestDecoderThreads::cameraManagerChoosesTheVirtualCamera()
{
    QFETCH(Devices, devices);
    QFETCH(int, result);
    QFETCH(int, bound);
    m_cameras.clearDevices();
    QList<QByteArray> paths;
    for (const auto &d : devices)
        paths << m_cameras.addDevice(d.first, d.second);
    CameraManager *cam = CameraManager::instance();
    QCOMPARE(cam->setBuffer("x", 3840, 1280, 720, true), 0); // closed: ignored
    m_log.mark();
    QCOMPARE(cam->start(), result);
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(m_cameras.binds(paths[i]), i == bound ? 1 : 0);
    if (result != 0) {
        QVERIFY(!cam->isOpen());
        QCOMPARE(cam->stop(), 0);
        return;
    }
    QCOMPARE(cam->start(), 0);
    QCOMPARE(m_log.count(QStringLiteral("Camera is opened")), 1);
    QCOMPARE(m_cameras.binds(paths[bound]), 1);
    QByteArray grey(1382400, char(90));
    QCOMPARE(cam->setBuffer(grey.constData(), 3840, 1280, 720, true), 0);
    QCOMPARE(cam->setBuffer(grey.constData(), 3840, 640, 480, true), -3);
    QCOMPARE(cam->stop(), 0);
    QCOMPARE(cam->stop(), 0);
    const QList<QByteArray> frames = m_cameras.frames(paths[bound]);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0], grey);
    // The last picture the other programs see is black.
    QCOMPARE(frames[1].left(1280 * 720), QByteArray(1280 * 720, 0));
    QCOMPARE(frames[1].mid(1280 * 720), QByteArray(2 * 640 * 360, char(128)));
    QCOMPARE(m_cameras.releases(paths[bound]), 1);
}

void TestDecoderThreads::cameraFrames_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("upright 720 x 1280: between black bars") << QSize(720, 1280);
    QTest::newRow("640 x 480: stretched") << QSize(640, 480);
}

void TestDecoderThreads::cameraFrames()
{
    QFETCH(QSize, size);
    m_cameras.clearDevices();
    const QByteArray path = m_cameras.addDevice("Voro Vevivev");
    QCOMPARE(CameraManager::instance()->start(), 0);
    const int before = m_cameras.frames(path).size();

    CameraH264Thread t;
    t.start();
    fake::PatternEncoder enc(size.width(), size.height());
    QVERIFY(enc.isValid());
    t.pushPacket(enc.config().constData(), enc.config().size(), kCameraCodecConfig);
    for (int n = 0; n < 10; ++n) {
        const QByteArray au = enc.frame(n);
        t.pushPacket(au.constData(), au.size(), kCameraFrame);
    }
    // The camera drops nothing: every frame reaches the device.
    QTRY_COMPARE_WITH_TIMEOUT(m_cameras.frames(path).size() - before, 10, 20000);
    const QByteArray last = m_cameras.frames(path).last();
    QCOMPARE(last.size(), 1382400);
    const QImage picture = cameraImage(last);
    picture.save(QDir::tempPath() + QStringLiteral("/camera_%1x%2.png").arg(size.width()).arg(size.height()));
    const I420View v{reinterpret_cast<const uchar *>(last.constData())};
    if (size.width() < size.height()) {
        // 405 x 720 from x = 437 (chroma 219); black elsewhere.
        for (int row : {10, 120, 700}) { // outside the band of blocks: the pattern's blue
            QCOMPARE(v.y(0, row), 0);
            QCOMPARE(v.y(436, row), 0);
            QCOMPARE(v.y(437 + 405, row), 0);
            QCOMPARE(v.y(1279, row), 0);
            QVERIFY(v.y(440, row) > 20);
            QVERIFY(v.y(437 + 400, row) > 20);
        }
        for (int row : {5, 350}) {
            QCOMPARE(v.u(218, row), 128);
            QCOMPARE(v.v(0, row), 128);
            QCOMPARE(v.u(219 + 202, row), 128);
            QVERIFY(qAbs(v.u(230, row) - 128) > 10); // the pattern's blue
        }
        QCOMPARE(fake::PatternEncoder::identify(picture.copy(437, 0, 405, 720)), 9);
    } else {
        QCOMPARE(fake::PatternEncoder::identify(picture), 9);
        QVERIFY(v.y(0, 0) > 20 && v.y(1279, 719) > 20); // no bars
    }
    t.stop();
    CameraManager::instance()->stop();
}

void TestDecoderThreads::cameraWithoutPicturesShowsNoCamera()
{
    m_cameras.clearDevices();
    const QByteArray path = m_cameras.addDevice("Voro Vevivev");
    QCOMPARE(CameraManager::instance()->start(), 0);
    const int period = 400;
    preview::timings().cameraNoFrameMs = period;

    CameraH264Thread t;
    // When each request was seen (on the thread's own clock, just after it
    // was made): the i-th can come no sooner than i periods after the timer
    // started, however slowly the packets get through.
    QMutex mutex;
    QList<qint64> seenAt;
    connect(&t, &CameraH264Thread::signal_request_veze, this, [&] {
        QMutexLocker lock(&mutex);
        seenAt << platform::monotonicMs();
    }, Qt::DirectConnection);
    auto requests = [&] {
        QMutexLocker lock(&mutex);
        return seenAt.size();
    };
    const qint64 started = platform::monotonicMs();
    t.start();
    t.restartFrameTimer();
    // Packets that never make a picture, until three periods have asked.
    const QByteArray junk(300, char(0x5a));
    for (QDeadlineTimer hang(60000); requests() < 3 && !hang.hasExpired();) {
        t.pushPacket(junk.constData(), junk.size(), kCameraFrame);
        QTest::qWait(40); // the sender's pace, not a wait for anything
    }
    QVERIFY(requests() >= 3);
    // What was queued drains; then one no-camera picture per request.
    QTRY_COMPARE_WITH_TIMEOUT(m_cameras.frames(path).size(), requests(), hang::kBoundMs);
    {
        QMutexLocker lock(&mutex);
        for (int i = 0; i < seenAt.size(); ++i)
            QVERIFY2(seenAt.at(i) - started >= qint64(i + 1) * period,
                     qPrintable(QString("request %1 after %2 ms").arg(i + 1).arg(seenAt.at(i) - started)));
    }
    const QList<QByteArray> frames = m_cameras.frames(path);
    // The no-camera picture: the dark background, the grey camera in the middle.
    const I420View v{reinterpret_cast<const uchar *>(frames.last().constData())};
    QVERIFY(qAbs(v.y(10, 10) - 40) < 12);
    QVERIFY(v.y(480, 360) > 120);
    cameraImage(frames.last()).save(QDir::tempPath() + QStringLiteral("/no_camera_feed.png"));

    // Pictures again: once one came, no more no-camera picture until the next restart.
    fake::PatternEncoder enc(640, 480);
    t.pushPacket(enc.config().constData(), enc.config().size(), kCameraCodecConfig);
    const QByteArray first = enc.frame(0);
    t.pushPacket(first.constData(), first.size(), kCameraFrame);
    QTRY_VERIFY_WITH_TIMEOUT(fake::PatternEncoder::identify(cameraImage(m_cameras.frames(path).last())) == 0,
                             hang::kBoundMs);
    const qint64 pictureSeen = platform::monotonicMs();
    const int asked = requests();
    // Frame by frame, each shown before the next goes: one that went two
    // periods after the first picture proves the thread made its checks since.
    bool lastWasLate = false;
    for (int n = 1; !lastWasLate; ++n) {
        QVERIFY2(n < 2000, "the pictures stopped coming");
        lastWasLate = platform::monotonicMs() - pictureSeen >= 2 * period;
        const QByteArray au = enc.frame(n);
        t.pushPacket(au.constData(), au.size(), kCameraFrame);
        QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(cameraImage(m_cameras.frames(path).last())), n % 256,
                                  hang::kBoundMs);
    }
    QCOMPARE(requests(), asked);

    t.stop();
    CameraManager::instance()->stop();
    preview::timings() = preview::Timings();
}

void TestDecoderThreads::realVirtualCameraDevice()
{
    // The system's own devices: a v4l2loopback output node labelled as the virtual camera.
    platform::setCameraProvider(nullptr);
    CameraManager *cam = CameraManager::instance();
    const int started = cam->start();
    if (started != 0) {
        platform::setCameraProvider(&m_cameras);
        QSKIP("no v4l2loopback output device labelled \"Voro Vevivev\" on this machine");
    }
    QByteArray picture(1382400, char(128));
    fillBlackI420(reinterpret_cast<uchar *>(picture.data()), 1280, 720);
    QCOMPARE(cam->setBuffer(picture.constData(), 3840, 1280, 720, true), 0);
    QCOMPARE(cam->stop(), 0);
    platform::setCameraProvider(&m_cameras);
}

QTEST_MAIN(TestDecoderThreads)
#include "tst_preview_decoders.moc"
