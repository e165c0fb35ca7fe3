// The virtual audio cable on a private sound server: made when the PC has
// none, kept for the server's next start in the user's start-up file, used by
// a cast instead of muting the speaker, and taken away again without touching
// anything else.
#include "mirror/audio/AudioUtils.h"
#include "mirror/audio/desktop_audio.h"
#include "mirror/virtual/virtualaudiocable.h"
#include "platform/castaudio.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_audiosink.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sinks described "cast audio" and the modules behind them.
QStringList castSinkModules()
{
    QStringList out;
    const QStringList lines = pulsetest::pactl({QStringLiteral("list"), QStringLiteral("short"),
                                                QStringLiteral("modules")})
                                  .split(QLatin1Char('\n'));
    for (const QString &l : lines)
        if (l.contains(QLatin1String("module-null-sink")) && l.contains(QLatin1String("cast")))
            out << l.section(QLatin1Char('\t'), 0, 0);
    return out;
}

} // namespace

class TestVirtualAudioCable : public QObject {
    Q_OBJECT
    const QString system = QStringLiteral("/etc/pulse/default.pa");

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        // A PC with a speaker and no cable.
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
        pulsetest::pactl({QStringLiteral("unload-module"), pulsetest::moduleOfSink(QStringLiteral("cast_audio"))});
        pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
        AudioUtils::instance()->checkIntervalMs = 100;
    }

    void startupFileAdd_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<bool>("existed");
        QTest::addColumn<QByteArray>("kept"); // what must still be there, in this order
        QTest::newRow("new file includes the server's own") << QByteArray() << false
                                                            << QByteArray(".include /etc/pulse/default.pa\n");
        QTest::newRow("user's own file kept") << QByteArray("load-module module-echo-cancel\n") << true
                                              << QByteArray("load-module module-echo-cancel\n");
        QTest::newRow("no final line feed") << QByteArray(".include /etc/pulse/default.pa\nset-default-sink x")
                                            << true
                                            << QByteArray(".include /etc/pulse/default.pa\nset-default-sink x\n");
    }
    void startupFileAdd()
    {
        QFETCH(QByteArray, current);
        QFETCH(bool, existed);
        QFETCH(QByteArray, kept);
        const QByteArray added = platform::audio::startupWithCastAudio(current, existed, system);
        QVERIFY(added.contains(kept));
        QVERIFY(added.endsWith(QByteArray("load-module module-null-sink ") + platform::audio::kCastAudioModuleArgs
                               + "\n"));
        QCOMPARE(added.count("load-module module-null-sink"), 1);
        // Once is enough.
        QCOMPARE(platform::audio::startupWithCastAudio(added, true, system), added);
        // Taking it out gives back what was there; a file we made goes.
        bool nothingLeft = false;
        const QByteArray removed = platform::audio::startupWithoutCastAudio(added, &nothingLeft);
        QCOMPARE(nothingLeft, !existed);
        if (existed)
            QCOMPARE(removed, kept);
    }

    void startupFileRemoveKeepsOthers()
    {
        const QByteArray mine = platform::audio::startupWithCastAudio(QByteArray(), false, system);
        // The user added a line of their own after ours.
        const QByteArray edited = mine + "load-module module-null-sink sink_name=mine\n";
        bool nothingLeft = true;
        const QByteArray removed = platform::audio::startupWithoutCastAudio(edited, &nothingLeft);
        QVERIFY(!nothingLeft);
        QCOMPARE(removed, QByteArray(".include /etc/pulse/default.pa\nload-module module-null-sink sink_name=mine\n"));
    }

    void installCastThenRemove()
    {
        const QString startup = platform::audio::userSoundServerStartupFile();
        QVERIFY(!QFile::exists(startup));
        QVERIFY(!AudioUtils::instance()->hasCastAudioDevice());
        // Someone else's sink of the same look, not ours to remove.
        const QString foreign = pulsetest::loadNullSink(QStringLiteral("other_cable"), QStringLiteral("other"));
        QVERIFY(!foreign.isEmpty());

        QVERIFY(installVirtualAudio());
        QVERIFY(AudioUtils::instance()->hasCastAudioDevice());
        QVERIFY(!pulsetest::moduleOfSink(QStringLiteral("cast_audio")).isEmpty());
        // The user's output stays the default once the switch is done.
        QTRY_VERIFY_WITH_TIMEOUT(!AudioUtils::instance()->isWaiting(), 10000);
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speaker"));
        if (QFile::exists(system)) {
            const QByteArray written = readFile(startup);
            QVERIFY(written.contains(".include " + system.toUtf8()));
            QVERIFY(written.contains(platform::audio::kCastAudioModuleArgs));
        }
        // There is one now: nothing more is made.
        QVERIFY(!installVirtualAudio());
        QCOMPARE(castSinkModules().size(), 1);

        // A cast plays into the cable and leaves the speaker as it was.
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::AudioSink>();
        {
            auto tone = pulsetest::playTone(QStringLiteral("speaker"));
            desktop_audio audio(rx.address(), sink->port());
            audio.startRecorder();
            QTRY_COMPARE_WITH_TIMEOUT(pulsetest::defaultSink(), QStringLiteral("cast_audio"), 10000);
            QVERIFY(sink->datagrams.waitForCount(20, 15000));
            QVERIFY(!pulsetest::sinkMuted(QStringLiteral("speaker")));
            audio.stopRecorder();
        }
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speaker"));
        QVERIFY(!pulsetest::sinkMuted(QStringLiteral("speaker")));

        QVERIFY(removeVirtualAudio());
        QVERIFY(!AudioUtils::instance()->hasCastAudioDevice());
        QVERIFY(castSinkModules().isEmpty());
        QVERIFY(!pulsetest::moduleOfSink(QStringLiteral("other_cable")).isEmpty());
        QVERIFY(!QFile::exists(startup));
        QCOMPARE(pulsetest::defaultSink(), QStringLiteral("speaker"));

        // The switch has run once in this process: no second install.
        QVERIFY(!installVirtualAudio());
        QVERIFY(!AudioUtils::instance()->hasCastAudioDevice());
    }
};

QTEST_GUILESS_MAIN(TestVirtualAudioCable)
#include "tst_virtualaudiocable.moc"
