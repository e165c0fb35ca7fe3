// Default-output handling around the virtual audio cable, against a real
// sound server with the run's "cast audio" sink and two ordinary outputs.
#include "mirror/audio/AudioUtils.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/logcapture.h"

#include <QTest>

class TestAudioUtils : public QObject {
    Q_OBJECT
    LogCapture logs; // from the first line on
private slots:
    void initTestCase()
    {
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speakers_a"), QStringLiteral("Speakers A")).isEmpty());
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speakers_b"), QStringLiteral("Speakers B")).isEmpty());
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("vac"), QStringLiteral("Virtual Audio Cable 1")).isEmpty());
    }

    void instanceIsOne() { QCOMPARE(AudioUtils::instance(), AudioUtils::instance()); }

    void switchToNoVimblyAudio_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("virtual default: last real output wins") << "cast_audio" << "speakers_b";
        QTest::newRow("ordinary speaker: unchanged") << "speakers_a" << "speakers_a";
        QTest::newRow("virtual audio cable: unchanged") << "vac" << "vac";
    }
    void switchToNoVimblyAudio()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        pulsetest::pactl({QStringLiteral("set-default-sink"), before});
        QCOMPARE(pulsetest::defaultSink(), before);
        const int returned = logs.count(QStringLiteral(" current no the virtual audio return"));
        const int set = logs.count(QStringLiteral("set Audio output device name is "));
        AudioUtils::instance()->switchToNoVimblyAudio();
        QCOMPARE(pulsetest::defaultSink(), after);
        if (before == after) {
            QCOMPARE(logs.count(QStringLiteral(" current no the virtual audio return")), returned + 1);
        } else {
            // Every real output is made default in turn, not only the last.
            QCOMPARE(logs.count(QStringLiteral("set Audio output device name is ")), set + 2);
        }
    }

    void hasCastAudioDevice()
    {
        QVERIFY(AudioUtils::instance()->hasCastAudioDevice());
        const QString module = pulsetest::moduleOfSink(QStringLiteral("cast_audio"));
        QVERIFY(!module.isEmpty());
        pulsetest::pactl({QStringLiteral("unload-module"), module});
        const bool without = AudioUtils::instance()->hasCastAudioDevice();
        pulsetest::loadNullSink(QStringLiteral("cast_audio"), QStringLiteral("cast audio"));
        QVERIFY(!without);
    }

    void waitEndsAtOnceWhenDeviceExists()
    {
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers_a")});
        AudioUtils *u = AudioUtils::instance();
        u->checkIntervalMs = 1000;
        const int checks = logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+"));
        u->startDeaultAudio();
        QTRY_VERIFY_WITH_TIMEOUT(!u->isWaiting(), hang::kBoundMs);
        // The first check found the device: no pause was made.
        QCOMPARE(logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+")) - checks, 1);
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speakers_a"));
        QVERIFY(logs.text().contains(QLatin1String("AudioUtils::doSetDeaultAudio  end !")));
    }

    void installedDeviceGivesDefaultBack()
    {
        // The default moves during the wait, as the cable's installer moves it,
        // and the cable appears: the remembered default is given back.
        pulsetest::pactl({QStringLiteral("unload-module"), pulsetest::moduleOfSink(QStringLiteral("cast_audio"))});
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers_a")});
        AudioUtils *u = AudioUtils::instance();
        u->checkIntervalMs = 1000;
        const int checks = logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+"));
        u->startDeaultAudio();
        // After the first (failed) check the next one is a second away.
        QTRY_COMPARE_WITH_TIMEOUT(logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+")), checks + 1,
                                  hang::kBoundMs);
        // The default moves before the cable is there: no check can fall
        // between the load and the move and find the cable too early.
        pulsetest::loadNullSink(QStringLiteral("installer_out"), QStringLiteral("installer output"));
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("installer_out")});
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("installer_out"));
        pulsetest::loadNullSink(QStringLiteral("cast_audio"), QStringLiteral("cast audio"));
        QTRY_VERIFY_WITH_TIMEOUT(!u->isWaiting(), hang::kBoundMs);
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speakers_a"));
        pulsetest::pactl({QStringLiteral("unload-module"), pulsetest::moduleOfSink(QStringLiteral("installer_out"))});
    }

    void waitGivesUpAfter61Checks()
    {
        const QString module = pulsetest::moduleOfSink(QStringLiteral("cast_audio"));
        pulsetest::pactl({QStringLiteral("unload-module"), module});
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers_b")});
        AudioUtils *u = AudioUtils::instance();
        u->checkIntervalMs = 20;
        const int checks = logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+"));
        u->startDeaultAudio();
        QVERIFY(u->isWaiting());
        // The earlier default is remembered on the wait's own thread: let it be read first.
        QTRY_VERIFY_WITH_TIMEOUT(logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+")) > checks, 10000);
        // A second request while the wait runs is ignored.
        const int starts = logs.count(QStringLiteral("AudioUtils::startDeaultAudio"));
        u->startDeaultAudio();
        QCOMPARE(logs.count(QStringLiteral("AudioUtils::startDeaultAudio")), starts);
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers_a")});
        QTRY_VERIFY_WITH_TIMEOUT(!u->isWaiting(), 10000);
        u->checkIntervalMs = 1000;
        pulsetest::loadNullSink(QStringLiteral("cast_audio"), QStringLiteral("cast audio"));
        QCOMPARE(logs.countMatches(QStringLiteral("doSetDeaultAudio \\d+")) - checks, 61);
        // The remembered output is made default anyway.
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speakers_b"));
    }
};

QTEST_GUILESS_MAIN(TestAudioUtils)
#include "tst_audioutils.moc"
