// The AAC encoder of system audio: every capture format it takes is read as
// what it is, resampled to 44100 Hz stereo and scaled by "/other/volume".
#include "mirror/audio/aacencoder.h"
#include "platform/paths.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/logcapture.h"

#include <QSettings>
#include <QTest>

#include <cmath>
#include <cstring>

using platform::audio::SampleFormat;
// Lets QTest keep the enum in its data tables and QFETCH read it back. It has to stand at global
// scope, ahead of the first addColumn<SampleFormat>.
Q_DECLARE_METATYPE(SampleFormat)

namespace {

// count frames of a tone in the given format, every channel alike.
std::vector<uint8_t> tone(SampleFormat fmt, int rate, int channels, double hz, int frames, double amplitude = 0.5)
{
    // Bytes per sample; S32, Float32 and Other all take 4.
    const int bytes = fmt == SampleFormat::S16 ? 2 : fmt == SampleFormat::U8 ? 1 : fmt == SampleFormat::S24 ? 3 : 4;
    std::vector<uint8_t> out(size_t(frames) * size_t(channels) * size_t(bytes));
    uint8_t *p = out.data();
    for (int i = 0; i < frames; ++i) {
        // Frames are interleaved, with the same value written to each channel. At the default
        // amplitude the S16 peak is 0.5 * 32767, cut to 16383.
        const double v = amplitude * std::sin(2 * M_PI * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (fmt == SampleFormat::S16) {
                const int16_t s = int16_t(v * 32767);
                std::memcpy(p, &s, 2);
            } else if (fmt == SampleFormat::S32) {
                const int32_t s = int32_t(v * 2147483647.0);
                std::memcpy(p, &s, 4);
            } else if (fmt == SampleFormat::Float32) {
                const float s = float(v);
                std::memcpy(p, &s, 4);
            } else {
                // Formats the encoder is expected to refuse get constant filler of the right size,
                // as their content is never meant to be decoded.
                std::memset(p, 0x40, size_t(bytes));
            }
            p += bytes;
        }
    }
    return out;
}

// Encodes pcm in capture-sized pieces and wraps each unit as a datagram record.
QList<fake::Record> encodeAll(AacEncoderState *s, const std::vector<uint8_t> &pcm, int piece, int rate,
                              int channels, SampleFormat fmt, int capacity = 65536, int *result = nullptr)
{
    QList<fake::Record> records;
    // The 16 extra bytes hold a known pattern behind the capacity the encoder is told about, so
    // that a write past the end shows up.
    std::vector<uint8_t> out(size_t(capacity) + 16, 0xee);
    // The last piece may be shorter than the others; piece must be above 0 or the loop would not
    // advance.
    for (size_t at = 0; at < pcm.size(); at += size_t(piece)) {
        const int n = int(std::min(pcm.size() - at, size_t(piece)));
        // Starts at a value no sum of units can equal, so the check below also demands that the
        // encoder sets len on every call: a refused call with no units has to report 0.
        int len = -7;
        std::vector<int> units;
        const int rc = encodeAac(s, pcm.data() + at, n, out.data(), capacity, &len, rate, channels, fmt, &units);
        if (result)
            *result = rc;
        // Nothing is ever written past the capacity given.
        for (int i = capacity; i < capacity + 16; ++i)
            if (out[size_t(i)] != 0xee)
                qFatal("encoder wrote past its output buffer");
        int off = 0;
        for (int u : units) {
            // Units lie back to back in out. Each is copied behind 12 zero bytes in place of the
            // datagram's header, which is why the tests take 12 off a record's size.
            QByteArray d(12, '\0');
            d.append(reinterpret_cast<const char *>(out.data()) + off, u);
            records.append({QStringLiteral("audio"), d, {}, 0, 0});
            off += u;
        }
        // qFatal is used because QVERIFY only works in functions that return void.
        if (off != len)
            qFatal("unit sizes do not add up to the output length");
    }
    return records;
}

// sync() puts the value on disk at once, where another QSettings object can read it. Call it
// before creating the encoder that should use the volume.
void setVolume(int v)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/other/volume"), v);
    ini.sync();
}

} // namespace

// Each test creates and frees its own encoder, while logs gathers lines across all of them. Tests
// that expect an exact number of lines therefore compare with an earlier count or rely on a line
// appearing once per process.
class TestAacEncoder : public QObject {
    Q_OBJECT
    LogCapture logs; // from the first line on
private slots:
    // Runs after each row, so a volume written by one row can't scale the next one's sound.
    void cleanup() { QFile::remove(platform::settingsIniPath()); }

    void volumeFactor_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("factor");
        QTest::newRow("100 unscaled") << 100 << 1.0;
        // Each point below 100 takes off 0.3 dB: 50 points make -15 dB, a factor of about 0.178,
        // and 33 gives 67 * 0.3 = 20.1 dB. 0 and below leave this line and drop to -144 dB instead
        // of -30.
        QTest::newRow("50 is -15 dB") << 50 << std::pow(10.0, -0.75);
        QTest::newRow("33 is -20.1 dB") << 33 << std::pow(10.0, -20.1 / 20.0);
        QTest::newRow("0 is -144 dB") << 0 << std::pow(10.0, -7.2);
        QTest::newRow("negative is -144 dB") << -5 << std::pow(10.0, -7.2);
    }
    void volumeFactor()
    {
        QFETCH(int, volume);
        QFETCH(double, factor);
        // The tolerance is relative because the factors run from 1 down to about 6.3e-8, where a
        // fixed one would accept anything.
        QVERIFY2(std::fabs(aacVolumeFactor(volume) - factor) <= factor * 1e-5,
                 qPrintable(QString::number(aacVolumeFactor(volume))));
    }

    void encodesToneInEveryFormat_data()
    {
        QTest::addColumn<SampleFormat>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("float 48 kHz stereo") << SampleFormat::Float32 << 48000 << 2;
        QTest::newRow("s16 44.1 kHz stereo") << SampleFormat::S16 << 44100 << 2;
        QTest::newRow("s16 48 kHz mono") << SampleFormat::S16 << 48000 << 1;
        QTest::newRow("s32 96 kHz stereo") << SampleFormat::S32 << 96000 << 2;
    }
    void encodesToneInEveryFormat()
    {
        QFETCH(SampleFormat, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        AacEncoderState *s = createAacEncoder();
        QVERIFY(s);
        const std::vector<uint8_t> pcm = tone(format, rate, channels, 1000, rate * 2);
        // Whole frames in bytes: 48 kHz float stereo gives 480 * 2 * 4 = 3840.
        const int piece = (rate / 100) * channels * (format == SampleFormat::S16 ? 2 : 4); // 10 ms packets
        const QList<fake::Record> units = encodeAll(s, pcm, piece, rate, channels, format);
        // The decoder needs the encoder's configuration, so this has to come before
        // freeAacEncoder.
        const fake::DecodedAudio d = fake::decodeAudioDatagrams(units, aacEncoderConfig(s));
        freeAacEncoder(s);
        QCOMPARE(d.failed, 0);
        QCOMPARE(d.sampleRate, 44100);
        QCOMPARE(d.channels, 2);
        QVERIFY(d.left.size() > 44100);
        // Shows that the rate was really converted: 96 kHz samples passed on as 44.1 kHz would
        // come out at about 459 Hz.
        QCOMPARE(fake::dominantFrequency(d.left, 44100), 1000.0);
        QCOMPARE(fake::dominantFrequency(d.right, 44100), 1000.0);
        // A 0.5 sine has an RMS of 0.354 (mono goes to both sides at -3 dB);
        // 16-bit read as float would be noise or silence.
        const double expected = channels == 1 ? 0.25 : 0.354;
        const double level = fake::rmsLevel(d.left, 8192);
        QVERIFY2(std::fabs(level - expected) < 0.04, qPrintable(QString::number(level)));
    }

    void refusesFormatsItCannotRead_data()
    {
        QTest::addColumn<SampleFormat>("format");
        QTest::newRow("u8") << SampleFormat::U8;
        QTest::newRow("s24 packed") << SampleFormat::S24;
        QTest::newRow("other") << SampleFormat::Other;
    }
    void refusesFormatsItCannotRead()
    {
        QFETCH(SampleFormat, format);
        AacEncoderState *s = createAacEncoder();
        const std::vector<uint8_t> pcm = tone(format, 44100, 2, 1000, 44100);
        int rc = 0;
        // Earlier rows have already logged this line, so only the increase counts. The whole tone
        // goes in as one piece, which makes one call and so exactly one new line.
        const int before = logs.count(QStringLiteral("refuses the capture format"));
        const QList<fake::Record> units = encodeAll(s, pcm, int(pcm.size()), 44100, 2, format, 65536, &rc);
        freeAacEncoder(s);
        QCOMPARE(rc, -1);
        QVERIFY(units.isEmpty());
        QCOMPARE(logs.count(QStringLiteral("refuses the capture format")), before + 1);
    }

    void longPacketsStayInBounds()
    {
        // Ten seconds in one call: more than any fixed FIFO or resample buffer holds.
        AacEncoderState *s = createAacEncoder();
        const std::vector<uint8_t> pcm = tone(SampleFormat::Float32, 48000, 2, 1000, 480000);
        // The 1 MiB output leaves ample room, so that a shortfall in units would not come from a
        // full buffer.
        const QList<fake::Record> units =
            encodeAll(s, pcm, int(pcm.size()), 48000, 2, SampleFormat::Float32, 1 << 20);
        const fake::DecodedAudio d = fake::decodeAudioDatagrams(units, aacEncoderConfig(s));
        const int perUnit = aacFrameSamples(s);
        freeAacEncoder(s);
        // Ten seconds are 441000 samples after resampling: at 480 per unit at least 918 - 3 = 915
        // units, at 1024 at least 430 - 3 = 427. The three spare units allow for samples still
        // held back when the input ends.
        QVERIFY(units.size() >= 441000 / perUnit - 3);
        // Together with the 12 header bytes, each record stays within 2048 bytes.
        for (const fake::Record &r : units)
            QVERIFY(r.bytes.size() - 12 <= 2036);
        QCOMPARE(fake::dominantFrequency(d.left, 44100), 1000.0);
    }

    void smallOutputDropsWholeUnits()
    {
        // An output buffer that holds fewer units than one call makes: the
        // rest is dropped with a log line, never written past the end.
        AacEncoderState *s = createAacEncoder();
        const std::vector<uint8_t> pcm = tone(SampleFormat::S16, 44100, 2, 1000, 44100);
        // One second in a single call makes dozens of units for only 1200 bytes of room. encodeAll
        // itself checks the bytes behind the buffer and that the reported units add up to the
        // output length.
        const QList<fake::Record> units = encodeAll(s, pcm, int(pcm.size()), 44100, 2, SampleFormat::S16, 1200);
        freeAacEncoder(s);
        QVERIFY(!units.isEmpty());
        int total = 0;
        for (const fake::Record &r : units)
            total += r.bytes.size() - 12;
        QVERIFY(total <= 1200);
        QVERIFY(logs.count(QStringLiteral("output buffer full")) > 0);
    }

    void volumeSettingScalesLevel_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("ratio");
        QTest::newRow("50") << 50 << std::pow(10.0, -0.75);
        QTest::newRow("0 silent") << 0 << 0.0;
        QTest::newRow("200 clipped, not wrapped") << 200 << 1.0 / 0.354;
    }
    void volumeSettingScalesLevel()
    {
        QFETCH(int, volume);
        QFETCH(double, ratio);
        // Writes the volume first, then encodes two seconds in 10 ms pieces (441 frames of 4 bytes
        // are 1764) and returns the decoded left channel's level.
        auto levelAt = [](int v) {
            setVolume(v);
            AacEncoderState *s = createAacEncoder();
            const std::vector<uint8_t> pcm = tone(SampleFormat::S16, 44100, 2, 1000, 88200);
            const fake::DecodedAudio d =
                fake::decodeAudioDatagrams(encodeAll(s, pcm, 1764, 44100, 2, SampleFormat::S16), aacEncoderConfig(s));
            freeAacEncoder(s);
            return fake::rmsLevel(d.left, 8192);
        };
        // Measuring at 100 through the same path cancels the codec's own effect on the level,
        // leaving just the volume's share in the ratio.
        const double full = levelAt(100);
        const double scaled = levelAt(volume);
        if (volume == 200) {
            // +30 dB of a 0.5 sine: clipped to a near-square wave (RMS near 1), not wrapped around (RMS ~0.58).
            QVERIFY2(scaled > 0.85, qPrintable(QString::number(scaled)));
        } else if (ratio == 0.0) {
            // A lossy codec need not return exact zeros, so silence means below 0.001.
            QVERIFY2(scaled < 1e-3, qPrintable(QString::number(scaled)));
        } else {
            // Within 10 percent of the expected ratio; for 50 that is 0.178 give or take 0.018.
            QVERIFY2(std::fabs(scaled / full - ratio) < ratio * 0.1,
                     qPrintable(QString::number(scaled / full)));
        }
    }

    void configMatchesEncoderChoice()
    {
        // Creating an encoder once beforehand shows that a second one doesn't repeat the fallback
        // warning: the count below must be 1, not 2.
        freeAacEncoder(createAacEncoder());
        AacEncoderState *s = createAacEncoder();
        QVERIFY(s);
        // One WARN line in the process when the fallback is used, none otherwise.
        QCOMPARE(logs.count(QStringLiteral("the audio stream is AAC-LC")), aacEncoderIsEld(s) ? 0 : 1);
        // Which encoder is available depends on the machine, so either outcome passes as long as
        // frame size and configuration agree with it.
        if (aacEncoderIsEld(s)) {
            QCOMPARE(aacFrameSamples(s), 480);
        } else {
            QCOMPARE(aacFrameSamples(s), 1024);
            // LC, 44100 Hz, two channels (an SBR signalling extension may follow).
            QCOMPARE(aacEncoderConfig(s).left(2), fake::aacLcStereo44100Config());
        }
        freeAacEncoder(s);
    }
};

// No windows are needed, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestAacEncoder)
#include "tst_aacencoder.moc"
