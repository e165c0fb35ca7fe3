// System audio end to end: a tone played into the test sound server is cast
// to the fake receiver (another host), whose audio sink decodes what arrives.
#include "mirror/audio/AudioDeviceMonitor.h"
#include "mirror/audio/aacencoder.h"
#include "mirror/audio/desktop_audio.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/logcapture.h"

#include <QSettings>
#include <QTest>

#include <algorithm>

namespace {

// Takes the decoder's configuration from a short-lived encoder made by the same function as the
// program's own, so the tests decode with the encoder's settings instead of a copy of them. It is
// read before the encoder is freed.
QByteArray decoderConfig()
{
    AacEncoderState *s = createAacEncoder();
    const QByteArray c = aacEncoderConfig(s);
    freeAacEncoder(s);
    return c;
}

// Writes one ini value and syncs it to disk before returning, so that a cast which is already
// running can pick it up from the file.
void setIni(const QString &path, const QString &key, const QVariant &value)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(key, value);
    ini.sync();
}

// The packets' clock.
uint32_t nowTick() { return platform::tickCount(); }

// Waits until no datagram has arrived for quietMs (bounded by timeoutMs).
bool waitQuiet(fake::Recorder &r, int quietMs, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    int seen = r.count();
    QElapsedTimer still;
    still.start();
    while (t.elapsed() < timeoutMs) {
        // Waits with the event loop running, so the count is looked at about every 50 ms.
        QTest::qWait(50);
        const int now = r.count();
        // Any new datagram starts the quiet period over. With quietMs 600, a datagram seen 500 ms
        // into the silence means another full 600 ms of waiting.
        if (now != seen) {
            seen = now;
            still.restart();
        } else if (still.elapsed() >= quietMs) {
            return true;
        }
    }
    // The stream never paused for long enough within timeoutMs.
    return false;
}

// The datagrams sent at or after tick (the send time is in each header).
QList<fake::Record> sentSince(const QList<fake::Record> &records, uint32_t tick)
{
    QList<fake::Record> out;
    for (const fake::Record &r : records) {
        const QByteArray &d = r.bytes;
        // Too short to hold the send time in bytes 4 to 7.
        if (d.size() < 8)
            continue;
        // The send time is stored with its highest byte first.
        const uint32_t sent = (uint32_t(quint8(d[4])) << 24) | (uint32_t(quint8(d[5])) << 16)
            | (uint32_t(quint8(d[6])) << 8) | quint8(d[7]);
        // The signed difference keeps the order right when the 32-bit clock wraps: with tick
        // 0xFFFFFFF0 and sent 0x00000010 it is 32, so the datagram is kept, where a plain
        // comparison would drop it. One tick too early gives -1 and is dropped.
        if (int32_t(sent - tick) >= 0)
            out << r;
    }
    return out;
}

// The median of short windows' levels: a gap in the tone (the player or the
// capture starved on a loaded machine) then leaves the level as it is.
double levelOf(const QList<fake::Record> &records)
{
    const fake::DecodedAudio d = fake::decodeAudioDatagrams(records, decoderConfig());
    const size_t window = 1024;
    std::vector<double> levels;
    // Skips the first 4096 samples and drops an incomplete last window. With 10000 samples the
    // windows start at 4096, 5120, 6144, 7168 and 8192, and the third smallest of the five levels
    // is returned.
    for (size_t from = 4096; from + window <= d.left.size(); from += window)
        levels.push_back(fake::rmsLevel(d.left, from, from + window));
    // Too little sound for one window counts as silence, which the callers' minimum level then
    // rejects.
    if (levels.empty())
        return 0;
    // Puts just the middle element in its sorted place, which is all that is needed; for an even
    // number of windows it is the upper of the two middle ones.
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

} // namespace

// Casts a tone from a null sink through desktop_audio to one receiver shared by all tests, then
// checks the datagrams that arrived or stayed away. init() resets sinks, settings and recorded
// datagrams before each test, so the tests do not build on each other.
class TestDesktopAudio : public QObject {
    Q_OBJECT
    LogCapture logs; // from the first line on
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    // Made by rx and not deleted here; use it only while rx exists.
    fake::AudioSink *sink = nullptr;

    void restoreCastSink()
    {
        // Loads the sink only if it is missing, so repeated calls do not pile up duplicates. Being
        // called from init(), it also repairs the setup after a test that failed while the sink
        // was unloaded.
        if (pulsetest::moduleOfSink(QStringLiteral("cast_audio")).isEmpty())
            pulsetest::loadNullSink(QStringLiteral("cast_audio"), QStringLiteral("cast audio"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
        rx = std::make_unique<fake::FakeReceiver>();
        sink = rx->make<fake::AudioSink>();
        // The port is chosen at run time, and each test passes it on to desktop_audio.
        QVERIFY(sink->port() != 0);
    }
    void cleanupTestCase() { rx.reset(); }

    void init()
    {
        restoreCastSink();
        for (const QString &s : {QStringLiteral("cast_audio"), QStringLiteral("speaker")}) {
            pulsetest::pactl({QStringLiteral("set-sink-mute"), s, QStringLiteral("0")});
            pulsetest::pactl({QStringLiteral("set-sink-volume"), s, QStringLiteral("100%")});
        }
        // Starting from the speaker makes a switch to the cast sink, and the way back, visible.
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
        // Without the two ini files each test starts from the program's default settings, whatever
        // the test before it wrote.
        QFile::remove(platform::settingsIniPath());
        QFile::remove(platform::nortaviaIniPath());
        sink->datagrams.clear();
    }

    void castsToneWithHeaders()
    {
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        QVERIFY(logs.text().contains(QLatin1String("speaker monitor succeed!")));
        audio.startRecorder();
        QVERIFY(audio.isRunning());
        // The virtual device is the default output for the time of the cast.
        QTRY_COMPARE_WITH_TIMEOUT(pulsetest::defaultSink(), QStringLiteral("cast_audio"), hang::kBoundMs);
        // The wait also bounds the test: fewer than 150 datagrams in 15 seconds is a failure.
        QVERIFY(sink->datagrams.waitForCount(150, 15000));
        audio.stopRecorder();
        QVERIFY(!audio.isRunning());
        // Checked without waiting: the earlier default output must be back by the time
        // stopRecorder() returns.
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speaker"));

        const QList<fake::Record> got = sink->datagrams.all();
        // Taken after the last datagram was sent, so the unsigned difference below is each
        // datagram's age. A send time 5 ticks in the future would wrap to 4294967291 and fail.
        const uint32_t now = nowTick();
        for (int i = 0; i < got.size(); ++i) {
            const QByteArray &d = got.at(i).bytes;
            // The header takes 12 bytes, so anything longer carries sound data.
            QVERIFY(d.size() > 12 && d.size() <= 2048);
            QCOMPARE(quint8(d[0]), quint8(0x80));
            QCOMPARE(quint8(d[1]), quint8(0x60));
            const int seq = (quint8(d[2]) << 8) | quint8(d[3]);
            // Numbering starts at 0 for a new cast and rises by one, so a lost, repeated or
            // reordered datagram fails here.
            QCOMPARE(seq, i);
            const uint32_t tick = (uint32_t(quint8(d[4])) << 24) | (uint32_t(quint8(d[5])) << 16)
                | (uint32_t(quint8(d[6])) << 8) | quint8(d[7]);
            QVERIFY(now - tick < 60000u);
            QCOMPARE(d.mid(8, 4), QByteArray::fromHex("01000000"));
            QCOMPARE(got.at(i).peer, fake::pcAddress());
        }
        const fake::DecodedAudio decoded = fake::decodeAudioDatagrams(got, decoderConfig());
        QCOMPARE(decoded.failed, 0);
        QCOMPARE(decoded.sampleRate, 44100);
        QCOMPARE(decoded.channels, 2);
        QCOMPARE(fake::dominantFrequency(decoded.left, 44100), 1000.0);
        QCOMPARE(fake::dominantFrequency(decoded.right, 44100), 1000.0);
    }

    void volumeSettingLowersLevel()
    {
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        // Written before the recorder starts, so that the reference level is measured at a stated
        // 100.
        setIni(platform::settingsIniPath(), QStringLiteral("/other/volume"), 100);
        audio.startRecorder();
        QVERIFY(sink->datagrams.waitForCount(100, 15000));
        // Leaves out the first 20 datagrams, where the stream is still starting.
        const double full = levelOf(sink->datagrams.all().mid(20));
        // Changed in the middle of the cast: the setting has to take effect without a restart.
        setIni(platform::settingsIniPath(), QStringLiteral("/other/volume"), 50);
        // Datagrams sent at full volume can still reach the sink after the
        // change when its thread lags: only those sent afterwards count.
        const uint32_t changed = nowTick();
        sink->datagrams.clear();
        QVERIFY(sink->datagrams.waitFor(
            [changed](const QList<fake::Record> &r) { return sentSince(r, changed).size() >= 100; }, 15000));
        // The first 20 are left out again, which gives the cast time to notice the new setting.
        const double half = levelOf(sentSince(sink->datagrams.all(), changed).mid(20));
        audio.stopRecorder();
        // Comes before the division, so a silent recording fails here and not with a meaningless
        // ratio.
        QVERIFY2(full > 0.2, qPrintable(QString::number(full)));
        const double ratio = half / full;
        // Volume 50 means 15 dB less and not half the amplitude: 10 to the power -0.75 is about
        // 0.178, so ratios from about 0.148 to 0.208 pass and 0.5 does not.
        QVERIFY2(std::fabs(ratio - std::pow(10.0, -0.75)) < 0.03, qPrintable(QString::number(ratio)));
    }

    void soundDisabledSendsNothing()
    {
        setIni(platform::nortaviaIniPath(), QStringLiteral("sound_enable"), 0);
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        audio.startRecorder();
        // Passes only when the full two seconds go by without a single datagram.
        QVERIFY(!sink->datagrams.waitForCount(1, 2000));
        // The capture kept running: switching sound on again lets it through.
        setIni(platform::nortaviaIniPath(), QStringLiteral("sound_enable"), 1);
        QVERIFY(sink->datagrams.waitForCount(10, 10000));
        audio.stopRecorder();
    }

    void mutingWatchedSinkStopsStream()
    {
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        QVERIFY(!audio.isMuted());
        audio.startRecorder();
        QVERIFY(sink->datagrams.waitForCount(20, 15000));
        pulsetest::pactl({QStringLiteral("set-sink-mute"), QStringLiteral("cast_audio"), QStringLiteral("1")});
        // The mute reaches the cast through a notification, so it has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(audio.isMuted(), hang::kBoundMs);
        // Datagrams already on their way may still arrive; the count taken next is a fair baseline
        // only once they have.
        QVERIFY(waitQuiet(sink->datagrams, 600, hang::kBoundMs));
        const int stopped = sink->datagrams.count();
        pulsetest::pactl({QStringLiteral("set-sink-mute"), QStringLiteral("cast_audio"), QStringLiteral("0")});
        QVERIFY(sink->datagrams.waitForCount(stopped + 20, hang::kBoundMs));
        // Volume 0 counts as muted too.
        pulsetest::pactl({QStringLiteral("set-sink-volume"), QStringLiteral("cast_audio"), QStringLiteral("0%")});
        QTRY_VERIFY_WITH_TIMEOUT(audio.isMuted(), hang::kBoundMs);
        pulsetest::pactl({QStringLiteral("set-sink-volume"), QStringLiteral("cast_audio"), QStringLiteral("100%")});
        QTRY_VERIFY_WITH_TIMEOUT(!audio.isMuted(), hang::kBoundMs);
        audio.stopRecorder();
    }

    void mutedAtStartSendsNothing()
    {
        pulsetest::pactl({QStringLiteral("set-sink-mute"), QStringLiteral("cast_audio"), QStringLiteral("1")});
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        // No waiting here: the sink was muted before the cast was built, so its state must be
        // known from the constructor on.
        QVERIFY(audio.isMuted());
        audio.startRecorder();
        QVERIFY(!sink->datagrams.waitForCount(1, 1500));
        audio.stopRecorder();
    }

    void pauseDropsAndResumes()
    {
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        audio.startRecorder();
        QVERIFY(sink->datagrams.waitForCount(20, 15000));
        audio.pause();
        QVERIFY(waitQuiet(sink->datagrams, 600, hang::kBoundMs));
        // Taken after the stream went quiet, so late datagrams from before the pause do not use up
        // the limit of 60 below.
        const int paused = sink->datagrams.count();
        QTest::qWait(1000);
        audio.resume();
        QVERIFY(sink->datagrams.waitForCount(paused + 10, hang::kBoundMs));
        // Nothing of the paused second is sent afterwards: the stream goes on at its own pace.
        QTest::qWait(500);
        QVERIFY(sink->datagrams.count() - paused < 60);
        audio.stopRecorder();
    }

    // A pause at once after the start holds: the start returns only once the
    // encoder that the pause reaches exists.
    void pauseRightAfterStartHolds()
    {
        auto tone = pulsetest::playTone(QStringLiteral("cast_audio"));
        desktop_audio audio(rx->address(), sink->port());
        audio.startRecorder();
        audio.pause();
        // A pause that got lost during the start would let the tone through within this time.
        QVERIFY(!sink->datagrams.waitForCount(1, 1500));
        audio.resume();
        QVERIFY(sink->datagrams.waitForCount(10, 15000));
        audio.stopRecorder();
    }

    void withoutCastSinkCaptureIsNotSilenced_data()
    {
        QTest::addColumn<bool>("mutedBefore");
        QTest::newRow("speaker unmuted") << false;
        QTest::newRow("speaker already muted") << true;
    }
    void withoutCastSinkCaptureIsNotSilenced()
    {
        QFETCH(bool, mutedBefore);
        // Has to happen before desktop_audio is built, which looks for the sink to watch in its
        // constructor.
        pulsetest::pactl({QStringLiteral("unload-module"), pulsetest::moduleOfSink(QStringLiteral("cast_audio"))});
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
        pulsetest::pactl({QStringLiteral("set-sink-mute"), QStringLiteral("speaker"), mutedBefore ? "1" : "0"});
        auto tone = pulsetest::playTone(QStringLiteral("speaker"));
        desktop_audio audio(rx->address(), sink->port());
        QVERIFY(logs.text().contains(QLatin1String("speaker monitor failed!")));
        // Holds for the muted speaker too: with no watched sink, the speaker's own mute does not
        // count.
        QVERIFY(!audio.isMuted());
        audio.startRecorder();
        if (!mutedBefore) {
            QVERIFY(sink->datagrams.waitForCount(100, 15000));
            // Muting the speaker would have silenced the very monitor being recorded.
            QVERIFY(!pulsetest::sinkMuted(QStringLiteral("speaker")));
            const fake::DecodedAudio d = fake::decodeAudioDatagrams(sink->datagrams.all(), decoderConfig());
            QCOMPARE(fake::dominantFrequency(d.left, 44100), 1000.0);
            QVERIFY(fake::rmsLevel(d.left, 4096) > 0.2);
        } else {
            // With the speaker muted beforehand only the flow of datagrams is checked, not what
            // can be heard in them.
            QVERIFY(sink->datagrams.waitForCount(20, 15000));
        }
        audio.stopRecorder();
        // The cast must leave the speaker's mute as it found it, in both rows.
        QCOMPARE(pulsetest::sinkMuted(QStringLiteral("speaker")), mutedBefore);
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speaker"));
        restoreCastSink();
    }

    void sixChannels24BitIsConverted()
    {
        // An output whose format the encoder cannot read: the capture asks
        // the server for 16-bit instead and sends the first two channels.
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("six"), QStringLiteral("Surround"),
                                         QStringLiteral("format=s24le channels=6 rate=48000"))
                     .isEmpty());
        // Keeps the cast from making the virtual device the default, so the recording comes from
        // the six-channel output.
        setIni(platform::settingsIniPath(), QStringLiteral("virtual_audio_enable"), 0);
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("six")});
        auto tone = pulsetest::playTone(QStringLiteral("six"));
        desktop_audio audio(rx->address(), sink->port());
        audio.startRecorder();
        QVERIFY(sink->datagrams.waitForCount(100, 15000));
        // virtual_audio_enable 0: the default output was left alone.
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("six"));
        audio.stopRecorder();
        const QString log = logs.text();
        QVERIFY(log.contains(QLatin1String("Initialize error AUDCLNT_E_UNSUPPORTED_FORMAT")));
        // Only the sample size differs from what the sink was loaded with: six channels and 48000
        // Hz stay, 24 bits become 16.
        QVERIFY(log.contains(QLatin1String("AudioRecorder::nChannels 6, nSamplesPerSec 48000 , wBitsPerSample 16")));
        const fake::DecodedAudio d = fake::decodeAudioDatagrams(sink->datagrams.all(), decoderConfig());
        QCOMPARE(d.sampleRate, 44100);
        // Also proves the rate conversion: 48000 Hz samples merely labelled 44100 would play the
        // tone at 918.75 Hz.
        QCOMPARE(fake::dominantFrequency(d.left, 44100), 1000.0);
        QVERIFY(fake::rmsLevel(d.left, 4096) > 0.2);
        pulsetest::pactl({QStringLiteral("unload-module"), pulsetest::moduleOfSink(QStringLiteral("six"))});
    }

    void stopWithoutStartAndTwice()
    {
        desktop_audio audio(rx->address(), sink->port());
        // Stopping a cast that never started, or one that has already stopped, must do nothing and
        // return.
        audio.stopRecorder();
        audio.startRecorder();
        audio.stopRecorder();
        audio.stopRecorder();
        QVERIFY(!audio.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestDesktopAudio)
#include "tst_desktop_audio.moc"
