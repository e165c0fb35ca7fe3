/*
 * Drives the virtual camera functions from device listing to frame delivery, mostly against an
 * in-process provider that records binds, releases and frames. Each test gets a fresh provider,
 * adds devices, calls CameraInit to list them, binds one by its path with SetDevice and passes
 * pictures to SetBuffer. The listing and the bound device are state shared by these free
 * functions, so cleanup has to undo them between tests. Printed messages are compared exactly, as
 * part of the behaviour. Two tests can turn to the machine's own V4L2 nodes instead and skip
 * themselves when the machine does not suit.
 */
#include "mirror/virtual/virtualcamera.h"
#include "platform/fake/fake_camera.h"
#include "platform/virtualcamera.h"
#include "tests/support/stdoutcapture.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {
const char kVirtualCamera[] = "Voro Vevivev";

// An empty result stands for a failed lookup, so comparing it with a real device path fails.
QByteArray pathAt(int index)
{
    char buf[600] = {};
    if (GetDevicePath(index, buf, int(sizeof buf)) != 1)
        return QByteArray();
    return QByteArray(buf);
}

// A packed picture whose rows are stride bytes apart, the bytes beyond 3,840 marked.
std::vector<unsigned char> packedFrame(int stride)
{
    // A row of 1280 pixels at 3 bytes takes 3840 bytes. Whatever the stride adds keeps the 0xab
    // mark and would show in the output if padding were copied.
    std::vector<unsigned char> f(size_t(stride) * 720, 0xab);
    for (int r = 0; r < 720; ++r)
        for (int i = 0; i < 3840; ++i)
            f[size_t(r) * stride + i] = (unsigned char)(r * 7 + i * 13);
    return f;
}
} // namespace

class TestVirtualCamera : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noDeviceFails_data();
    void noDeviceFails();
    void devicesAreListedUpToTheLimit();
    void indexAndBufferChecks_data();
    void indexAndBufferChecks();
    void packedFrameLandsByteForByte_data();
    void packedFrameLandsByteForByte();
    void planarFrameIgnoresStride();
    void refusedSizesAndNoDevice_data();
    void refusedSizesAndNoDevice();
    void bindingRules();
    void loopbackNode();

private:
    // Owned by the test: created in init and deleted in cleanup, after it has been taken out of
    // use.
    platform::InProcessCameraProvider *m_provider = nullptr;
};

void TestVirtualCamera::init()
{
    m_provider = new platform::InProcessCameraProvider;
    platform::setCameraProvider(m_provider);
}

void TestVirtualCamera::cleanup()
{
    // The order matters: CameraUnInit releases a binding through the provider, so the provider
    // must still be installed and alive. It is detached before being deleted so that no dangling
    // pointer stays behind.
    CameraUnInit();
    platform::setCameraProvider(nullptr);
    delete m_provider;
    m_provider = nullptr;
}

void TestVirtualCamera::noDeviceFails_data()
{
    QTest::addColumn<bool>("inProcess");
    QTest::newRow("no device in the provider") << true;
    // This machine's own V4L2 nodes, when it has none.
    QTest::newRow("no V4L2 node") << false;
}

void TestVirtualCamera::noDeviceFails()
{
    QFETCH(bool, inProcess);
    if (!inProcess) {
        // With no provider set, cameraProvider() falls back to the machine's own devices. The
        // failure can be tested only if there are none.
        platform::setCameraProvider(nullptr);
        QList<platform::CameraDeviceInfo> nodes;
        if (platform::cameraProvider()->enumerate(&nodes))
            QSKIP("this machine has video devices");
    }
    QByteArray printed;
    int r = 0;
    {
        fake::StdoutCapture out;
        r = CameraInit();
        // Read while the capture still exists; the comparisons come after the block.
        printed = out.text();
    }
    QCOMPARE(r, -1);
    QCOMPARE(printed, QByteArray("EnumerateDevicePaths failed!!!\n"));
    QCOMPARE(GetNumDevices(), 0);
}

void TestVirtualCamera::devicesAreListedUpToTheLimit()
{
    QList<QByteArray> paths;
    // One device more than the 32 that are listed. Only number 5 gets the flag that puts "camera"
    // into its path, which the last two checks rely on.
    for (int i = 0; i < 33; ++i)
        paths << m_provider->addDevice("Camera " + QByteArray::number(i), i == 5);
    QByteArray printed;
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
        printed = out.text();
    }
    QCOMPARE(printed, QByteArray("EnumerateDevices index 32\nInit success!!!\n"));
    QCOMPARE(GetNumDevices(), 32);
    for (int i = 0; i < 32; ++i)
        QCOMPARE(pathAt(i), paths[i]);
    char name[256] = {};
    QCOMPARE(GetDeviceFriendlyName(31, name, 256), 1);
    QCOMPARE(QByteArray(name), QByteArray("Camera 31"));
    // The 33rd is not listed, and cannot be bound by its path either.
    QCOMPARE(GetDevicePath(32, name, 256), -1);
    QCOMPARE(SetDevice(paths[32].constData()), 0);
    QVERIFY(paths[5].contains("65e8773d-8f56-11d0-a3b9-00a0c9223196") && paths[5].contains("camera"));
    QVERIFY(!paths[4].contains("camera"));
}

void TestVirtualCamera::indexAndBufferChecks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("first") << 0 << 256 << 1 << QByteArray("Front");
    QTest::newRow("index -1") << -1 << 256 << -1 << QByteArray("untouched");
    QTest::newRow("index = count") << 2 << 256 << -1 << QByteArray("untouched");
    // An empty name counts as success, yet nothing is written, not even a terminator. A caller
    // must therefore clear its buffer beforehand.
    QTest::newRow("empty name leaves the buffer") << 1 << 256 << 1 << QByteArray("untouched");
    // "Front" needs 6 bytes with its terminator. With 5 the call fails and, unlike a bad index,
    // leaves an empty string in the buffer.
    QTest::newRow("buffer too small") << 0 << 5 << -1 << QByteArray("");
}

void TestVirtualCamera::indexAndBufferChecks()
{
    QFETCH(int, index);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QByteArray, text);
    m_provider->addDevice("Front");
    m_provider->addDevice("");
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    char buf[256];
    // The known text tells a buffer left alone from one that was emptied.
    std::strcpy(buf, "untouched");
    QCOMPARE(GetDeviceFriendlyName(index, buf, size), result);
    QCOMPARE(QByteArray(buf), text);
}

void TestVirtualCamera::packedFrameLandsByteForByte_data()
{
    QTest::addColumn<int>("stride");
    QTest::newRow("rows 3840 apart") << 3840;
    // Bytes beyond 3,840 in each source row are dropped.
    QTest::newRow("rows 4000 apart") << 4000;
}

void TestVirtualCamera::packedFrameLandsByteForByte()
{
    QFETCH(int, stride);
    // Listed ahead of the target, so the frame arrives only if binding goes by path and not by
    // position.
    m_provider->addDevice("Desk camera", false);
    const QByteArray path = m_provider->addDevice(kVirtualCamera);
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    QCOMPARE(SetDevice(path.constData(), path.size()), 1);
    const std::vector<unsigned char> frame = packedFrame(stride);
    QCOMPARE(SetBuffer(frame.data(), stride, 1280, 720, false), 1);
    const QList<QByteArray> got = m_provider->frames(path);
    QCOMPARE(got.size(), 1);
    // 1280 * 720 * 3: the stored picture has no padding, whatever the source stride.
    QCOMPARE(got[0].size(), 2764800);
    for (int r = 0; r < 720; ++r) {
        // Stored rows are 3840 bytes apart and source rows are stride apart. At a stride of 4000,
        // row 1 is compared from byte 3840 of the result and byte 4000 of the source.
        QVERIFY2(std::memcmp(got[0].constData() + r * 3840, frame.data() + size_t(r) * stride, 3840) == 0,
                 qPrintable(QString("row %1").arg(r)));
    }
}

void TestVirtualCamera::planarFrameIgnoresStride()
{
    const QByteArray path = m_provider->addDevice(kVirtualCamera);
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    QCOMPARE(SetDevice(path.constData()), 1);
    // I420 takes 1280 * 720 bytes of luma and half as many of chroma, 1382400 in all.
    std::vector<unsigned char> i420(1382400);
    for (size_t i = 0; i < i420.size(); ++i)
        i420[i] = (unsigned char)(i * 31 + 3);
    // A stride of 3840 does not fit planar rows of 1280 bytes. The picture must still arrive as
    // one unbroken copy, so the stride plays no part when the last argument is true.
    QCOMPARE(SetBuffer(i420.data(), 3840, 1280, 720, true), 1);
    const QList<QByteArray> got = m_provider->frames(path);
    QCOMPARE(got.size(), 1);
    QVERIFY(got[0] == QByteArray(reinterpret_cast<const char *>(i420.data()), int(i420.size())));
}

void TestVirtualCamera::refusedSizesAndNoDevice_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("1920x1080") << true << 1920 << 1080 << QByteArray("SetBuffer width is error 1920x1080(1280x720)\n");
    // Has as many pixels as 1280x720, so a check of the area alone would let it through.
    QTest::newRow("720x1280") << true << 720 << 1280 << QByteArray("SetBuffer width is error 720x1280(1280x720)\n");
    // The width is right here; a wrong height is reported with the same text.
    QTest::newRow("1280x719") << true << 1280 << 719 << QByteArray("SetBuffer width is error 1280x719(1280x720)\n");
    // The size is accepted in this row, which leaves the absent binding as the only reason for the
    // failure.
    QTest::newRow("nothing bound") << false << 1280 << 720 << QByteArray("setbuffer error activeDevice null\n");
}

void TestVirtualCamera::refusedSizesAndNoDevice()
{
    QFETCH(bool, bound);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, printed);
    const QByteArray path = m_provider->addDevice(kVirtualCamera);
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    if (bound)
        QCOMPARE(SetDevice(path.constData()), 1);
    // Larger than any row needs, the biggest being 1920 * 1080 * 3 bytes, so one buffer serves
    // them all.
    const std::vector<unsigned char> frame(size_t(1920) * 1280 * 4, 0);
    QByteArray text;
    int r = 0;
    {
        fake::StdoutCapture out;
        r = SetBuffer(frame.data(), width * 3, width, height, false);
        text = out.text();
    }
    QCOMPARE(r, -1);
    QCOMPARE(text, printed);
    QVERIFY(m_provider->frames(path).isEmpty());
}

void TestVirtualCamera::bindingRules()
{
    const QByteArray plain = m_provider->addDevice("Desk camera", false);
    const QByteArray first = m_provider->addDevice(kVirtualCamera);
    const QByteArray second = m_provider->addDevice("Voro Vevivev 2");
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    QCOMPARE(SetDevice(first.constData()), 1);
    QCOMPARE(m_provider->activeBindings(), 1);
    // Another device: the first is released before the second is bound.
    QCOMPARE(SetDevice(second.constData(), second.size()), 1);
    QCOMPARE(m_provider->releases(first), 1);
    QCOMPARE(m_provider->activeBindings(), 1);
    // A device that takes no pictures is released again; an unknown path binds nothing.
    QCOMPARE(SetDevice(plain.constData()), 0);
    QCOMPARE(m_provider->binds(plain), 1);
    QCOMPARE(m_provider->activeBindings(), 0);
    // One byte short, the path no longer equals a listed one. The length argument decides here,
    // not the terminator.
    QCOMPARE(SetDevice(second.constData(), second.size() - 1), 0);
    // Well formed but not among the listed devices, so its shape alone is not enough.
    QCOMPARE(SetDevice("/dev/video9#camera#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"), 0);
    QCOMPARE(m_provider->activeBindings(), 0);
    {
        fake::StdoutCapture out;
        const std::vector<unsigned char> frame(2764800, 0);
        QCOMPARE(SetBuffer(frame.data(), 3840, 1280, 720, false), -1);
        QCOMPARE(out.text(), QByteArray("setbuffer error activeDevice null\n"));
    }
    // DestroyDevice and CameraUnInit release what is bound.
    QCOMPARE(SetDevice(first.constData()), 1);
    DestroyDevice();
    QCOMPARE(m_provider->activeBindings(), 0);
    // Works without another CameraInit: DestroyDevice drops the binding but keeps the device list.
    QCOMPARE(SetDevice(first.constData()), 1);
    // cleanup calls this again after the test, so a second call with nothing bound has to be
    // harmless.
    QCOMPARE(CameraUnInit(), 1);
    QCOMPARE(m_provider->activeBindings(), 0);
}

void TestVirtualCamera::loopbackNode()
{
    platform::setCameraProvider(nullptr);
    QList<platform::CameraDeviceInfo> nodes;
    // The result is not needed: an empty list leaves path empty and leads to the skip below. With
    // several matching nodes the last one is used.
    platform::cameraProvider()->enumerate(&nodes);
    QByteArray path;
    for (const auto &n : nodes)
        if (n.path.contains("#camera#"))
            path = n.path;
    if (path.isEmpty())
        QSKIP("no v4l2loopback node on this machine");
    {
        fake::StdoutCapture out;
        QCOMPARE(CameraInit(), 0);
    }
    QCOMPARE(SetDevice(path.constData()), 1);
    // 0x80 in all three planes is a plain mid grey. What the node shows is not read back; only the
    // return values are checked.
    std::vector<unsigned char> i420(1382400, 0x80);
    QCOMPARE(SetBuffer(i420.data(), 3840, 1280, 720, true), 1);
    DestroyDevice();
}

QTEST_GUILESS_MAIN(TestVirtualCamera)
#include "tst_virtualcamera.moc"
