// Which encoder a cast takes, through the real capture loop and the fake
// receiver: the hardware encoder when the probe allows it, the software one
// otherwise, and the fall-backs when the hardware encoder fails.
#include "encoder/core/FFEncoder.h"
#include "encoder/core/QSVEncoder.h"
#include "mirror/stream/desktop_namager.h"
#include "mirror/stream/streampacket.h"
#include "platform/paths.h"
#include "tests/support/logcapture.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"

#include <QSettings>
#include <QtTest>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

namespace {

// The code under test creates and deletes the scripted encoder itself, so tests script and observe
// it through these globals. They are atomic because a cast may call the encoder from a thread
// other than the test's.
std::atomic<int> gMade{0}, gClosed{0}, gDeleted{0}, gEncodes{0};
// 0 lets Init() run the software encoder's real one; any other value is returned as the error
// without starting anything.
std::atomic<int> gInitResult{0};
// Number of the Encode() call that fails, counted from 1. 0 means never, because gEncodes is
// raised before the comparison.
std::atomic<int> gFailAtFrame{0};

// Stands in for the hardware encoder: the software one underneath, with
// scripted failures.
class ScriptedHardwareEncoder : public FFEncoder {
public:
    ScriptedHardwareEncoder() { ++gMade; }
    ~ScriptedHardwareEncoder() override { ++gDeleted; }
    int Init(int w, int h, int s, int fps, int bitrate, int mw, int mh) override
    {
        if (gInitResult.load() != 0)
            return gInitResult.load();
        return FFEncoder::Init(w, h, s, fps, bitrate, mw, mh);
    }
    int Encode(const unsigned char *bgra, unsigned char *out, int *outLen, bool key) override
    {
        // Fails exactly one call: with gFailAtFrame 3, calls 1 and 2 encode, call 3 returns -17,
        // and a fourth would encode again. If the engine went on using this encoder, the error
        // alone would not stop it, which is why the tests also look for the switch in the log.
        if (++gEncodes == gFailAtFrame.load())
            return -17;
        return FFEncoder::Encode(bgra, out, outLen, key);
    }
    int Close() override
    {
        ++gClosed;
        return FFEncoder::Close();
    }
};

int decodedFrames(const QList<fake::VideoPacket> &ps)
{
    int n = 0;
    // Each comparison adds 0 or 1. Only screen frames with a picture number of 0 or more count, so
    // configuration packets and frames without a picture are left out.
    for (const auto &p : ps)
        n += p.type == kScreenFrame && p.picture >= 0;
    return n;
}

bool anyLineContains(const QStringList &lines, const QString &text)
{
    for (const QString &l : lines)
        if (l.contains(text))
            return true;
    return false;
}

void setHardwareEncode(int value)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("HardwareEncode"), value);
    // Writes the value to disk at once, so that code reading the file through its own settings
    // object sees it before the cast starts.
    ini.sync();
}

void paintRoot(Display *dpy)
{
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    // Eight stripes of 240 pixels cover a width of 1920. For i = 1 the stripe starts at x 240 in
    // colour 0x406080.
    for (int i = 0; i < 8; ++i) {
        XSetForeground(dpy, gc, 0x203040ul * (i + 1));
        XFillRectangle(dpy, root, gc, i * 240, 0, 240, 1080);
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}
// The real encoders, or a scripted hardware one behind a probe of the test's own.
class ScriptedEncoders : public EncoderFactory {
public:
    explicit ScriptedEncoders(int supported) : m_supported(supported) {}
    int quickSyncSupported() override { return m_supported; }
    // Hands over a bare pointer, so whoever receives the encoder has to delete it; gDeleted lets a
    // test confirm that this happened.
    IScreenEncoder *makeHardware() override { return new ScriptedHardwareEncoder; }

private:
    int m_supported;
};
} // namespace

// Tests the encoder choice in two ways. cast() runs the whole capture loop into a fake receiver
// and returns the log, from which the tests read the encoder taken; choiceRules() asks the factory
// directly, without a cast. The scripted hardware encoder reports through the global counters,
// which init() clears before every test and row.
class TestEncoderChoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // Has to stay the first test: on a machine without Quick Sync it expects the probe's INFO
    // line, which is logged by the first probe only, and any cast run earlier could have used it
    // up.
    void thisMachinesProbe();
    void hardwareCastDecodes60Frames();
    void castOnThisMachine();
    void choiceAndFallbacks_data();
    void choiceAndFallbacks();
    void choiceRules_data();
    void choiceRules();

private:
    // Casts until frames decoded frames arrived; the log lines of the cast.
    QStringList cast(int frames, const EngineFactories &factories = EngineFactories());
    Display *m_dpy = nullptr;
};

void TestEncoderChoice::initTestCase()
{
    // Xlib requires this before any other Xlib call in the process when several threads will use
    // it.
    XInitThreads();
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    paintRoot(m_dpy);
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Video/fps"), 30);
    ini.sync();
}

void TestEncoderChoice::cleanupTestCase()
{
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

void TestEncoderChoice::init()
{
    setHardwareEncode(1);
    // QtTest calls init() before every data row too, so the counts a row checks are its own and no
    // scripted failure carries over.
    gMade = gClosed = gDeleted = gEncodes = 0;
    gInitResult = 0;
    gFailAtFrame = 0;
}

QStringList TestEncoderChoice::cast(int frames, const EngineFactories &factories)
{
    // Capture begins before the engine is built, so messages from its start are in the returned
    // lines.
    LogCapture log;
    fake::FakeReceiver rx;
    auto *sink = rx.make<fake::FakeVideoSink>();
    // Declared after the receiver, so it is destroyed first and its peer is still there. It is
    // also gone by the time cast() returns, which makes the deletion counts final for the caller.
    std::unique_ptr<desktop_namager> e(new desktop_namager(rx.address(), factories));
    e->setDrawCursor(false);
    e->setIdrInterval(1000);
    e->startMirror();
    const bool arrived = sink->waitFor([frames](const QList<fake::VideoPacket> &ps) {
        return decodedFrames(ps) >= frames;
    }, 30000);
    // Stops before either failure return below, so no path leaves a cast running.
    e->stopMirror();
    // Failure is returned as a single line, for example "only 7 frames decoded". Callers detect it
    // by asking for more than one line or for a log text the message does not contain.
    if (!arrived)
        return {QStringLiteral("only %1 frames decoded").arg(decodedFrames(sink->packets()))};
    if (sink->decodeErrors() != 0)
        return {QStringLiteral("%1 decode errors").arg(sink->decodeErrors())};
    return log.lines();
}

void TestEncoderChoice::thisMachinesProbe()
{
    LogCapture log;
    const int first = isQuickSyncSupported();
    const QStringList lines = log.lines();
    // Sets aside what the first probe logged, so that the empty log below proves the second call
    // answered from a stored result and did not probe again.
    log.mark();
    QCOMPARE(isQuickSyncSupported(), first);
    QCOMPARE(isQuickSyncAvailable(), first == 1);
    QVERIFY(log.lines().isEmpty());
    if (first == 1) {
        QVERIFY(quickSyncUnavailableReason().isEmpty());
        return;
    }
    // One line, naming what failed.
    QStringList infos;
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("INFO")))
            infos << l;
    QCOMPARE(infos.size(), 1);
    QVERIFY2(infos[0].startsWith(QStringLiteral("INFO Quick Sync unavailable: no hardware session (impl 0x404: ")),
             qPrintable(infos[0]));
    QVERIFY(!quickSyncUnavailableReason().isEmpty());
}

void TestEncoderChoice::hardwareCastDecodes60Frames()
{
    // Skips rather than fails where the hardware is missing; castOnThisMachine() covers such a
    // machine.
    if (isQuickSyncSupported() != 1)
        QSKIP(qPrintable(QStringLiteral("Quick Sync unavailable: ") + quickSyncUnavailableReason()));
    const QStringList lines = cast(60);
    QVERIFY2(anyLineContains(lines, QStringLiteral("useHWEncoder")), qPrintable(lines.join('\n')));
    QVERIFY(!anyLineContains(lines, QStringLiteral("Use FFEncoder")));
}

void TestEncoderChoice::castOnThisMachine()
{
    const bool hardware = isQuickSyncSupported() == 1;
    const QStringList lines = cast(10);
    QVERIFY2(lines.size() > 1, qPrintable(lines.join('\n')));
    // Both messages must appear exactly when the probe says no, so this one test holds on machines
    // with and without Quick Sync.
    QCOMPARE(anyLineContains(lines, QStringLiteral("Use FFEncoder")), !hardware);
    QCOMPARE(anyLineContains(lines, QStringLiteral("other Encoder")), !hardware);
}

void TestEncoderChoice::choiceAndFallbacks_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("supported");
    QTest::addColumn<int>("initResult");
    QTest::addColumn<int>("failAtFrame");
    // Expected number of scripted encoders created, closed and deleted in the cast. "logged" and
    // "absent" hold texts that must and must not appear somewhere in its log.
    QTest::addColumn<int>("made");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("hardware encoder works") << 1 << 1 << 0 << 0 << 1 << QStringList{"useHWEncoder"}
                                            << QStringList{"Use FFEncoder"};
    QTest::newRow("setting forbids it") << 0 << 1 << 0 << 0 << 0
                                        << QStringList{"useFFEncoder", " getHardwareEncode ", "Use FFEncoder"}
                                        << QStringList{"useHWEncoder"};
    QTest::newRow("no Quick Sync") << 1 << 0 << 0 << 0 << 0 << QStringList{"other Encoder", "Use FFEncoder"}
                                   << QStringList{"useHWEncoder"};
    // The hardware encoder is made although it never starts, so made is 1 and both encoder
    // messages are logged.
    QTest::newRow("hardware Init fails") << 1 << 1 << -3 << 0 << 1
                                         << QStringList{"useHWEncoder", "Use FFEncoder"} << QStringList{};
    // The third Encode() call fails in mid-cast. Twelve frames must still be decoded with no
    // decode error, so the change to the software encoder may not break the stream.
    QTest::newRow("hardware Encode fails") << 1 << 1 << 0 << 3 << 1
                                           << QStringList{"useHWEncoder", "Encoder error", "Use FFEncoder"}
                                           << QStringList{};
}

void TestEncoderChoice::choiceAndFallbacks()
{
    QFETCH(int, setting);
    QFETCH(int, supported);
    QFETCH(int, initResult);
    QFETCH(int, failAtFrame);
    QFETCH(int, made);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, absent);
    setHardwareEncode(setting);
    gInitResult = initResult;
    gFailAtFrame = failAtFrame;
    EngineFactories f;
    f.encoders = std::make_shared<ScriptedEncoders>(supported);

    const QStringList lines = cast(12, f);
    QVERIFY2(lines.size() > 1, qPrintable(lines.join('\n')));
    for (const QString &text : logged)
        QVERIFY2(anyLineContains(lines, text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!anyLineContains(lines, text), qPrintable(text));
    // A failed hardware encoder is closed and deleted, and never chosen again in the cast.
    QCOMPARE(gMade.load(), made);
    QCOMPARE(gDeleted.load(), made);
    QCOMPARE(gClosed.load(), made);
}

// The factory's own rules, one choice at a time: Quick Sync only when the
// setting allows it, no failure is recorded, the height is not 1824 and the
// probe says yes; each way ends with an encoder that has started.
void TestEncoderChoice::choiceRules_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("failedBefore");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("supported");
    QTest::addColumn<int>("made");
    QTest::addColumn<QString>("logged");
    QTest::newRow("all allow it") << 1 << false << 1080 << 1 << 1 << "useHWEncoder";
    QTest::newRow("setting 0") << 0 << false << 1080 << 1 << 0 << "useFFEncoder";
    QTest::newRow("a recorded failure") << 1 << true << 1080 << 1 << 0 << "useFFEncoder";
    QTest::newRow("height 1824") << 1 << false << 1824 << 1 << 0 << "useFFEncoder";
    // Paired with the row above: 1822 still gets the hardware encoder, so the exclusion is for
    // exactly 1824 and not for a range.
    QTest::newRow("another height near it") << 1 << false << 1822 << 1 << 1 << "useHWEncoder";
    QTest::newRow("probe says no") << 1 << false << 1080 << 0 << 0 << "other Encoder";
}

void TestEncoderChoice::choiceRules()
{
    QFETCH(int, setting);
    QFETCH(bool, failedBefore);
    QFETCH(int, height);
    QFETCH(int, supported);
    QFETCH(int, made);
    QFETCH(QString, logged);
    setHardwareEncode(setting);
    ScriptedEncoders encoders(supported);
    EncoderFactory::Request r;
    r.sourceWidth = 1920;
    r.sourceHeight = height;
    r.frameRate = 30;
    // Stands for a failure earlier in the cast; with it set, the hardware encoder must not be made
    // even though setting and probe allow it.
    r.hardwareFailed = failedBefore;
    LogCapture log;
    std::unique_ptr<IScreenEncoder> e(encoders.create(r));
    QVERIFY(e);
    // The height is read from the encoder and not from the request, which shows that create()
    // returned one already set up for this source.
    QCOMPARE(e->GetSourceHeight(), height);
    const QStringList lines = log.lines();
    QVERIFY2(anyLineContains(lines, logged), qPrintable(lines.join('\n')));
    // The software encoder's own message must appear in every row where no hardware encoder was
    // made, and in no other.
    QCOMPARE(anyLineContains(lines, QStringLiteral("Use FFEncoder")), made == 0);
    QCOMPARE(gMade.load(), made);
    e->Close();
}

QTEST_MAIN(TestEncoderChoice)
#include "tst_encoder_choice.moc"
