// Settings readers: no file, values, malformed or unreadable file, read anew
// at each call.
#include "app/settings.h"
#include "kits/logger.h"
#include "platform/paths.h"
#include "tests/support/filereadcount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {
// Puts the path into a known state before a test reads it: whatever stood there, file or folder,
// is removed first, then the content is written. A null QByteArray stops after the removal, so the
// test runs with no file at all, while QByteArray("") leaves an existing empty file. A failed
// check in here returns from this helper only, and the calling slot goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile::remove(path);
    // QFile::remove does not delete a folder. One can still be here when unreadableFile() stops at
    // a failed check before its own cleanup.
    QDir(path).removeRecursively();
    if (content.isNull())
        return;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
} // namespace

// Qt Test runs the slots in the order of their declaration, and they share the same two ini files
// on disk. A slot therefore has to set up the content it depends on and cannot count on what an
// earlier one left.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Done once before the first test, because badFileIsLogged() looks for the warning in the
        // file at this very path.
        nvlog::Logger::instance().setLogFile(platform::logFilePath());
    }

    void readers_data()
    {
        QTest::addColumn<QByteArray>("settingsIni");
        QTest::addColumn<QByteArray>("nortaviaIni");
        QTest::addColumn<QList<int>>("expected"); // hardware, extend, volume, virtual audio, aspect ratio
        QTest::addColumn<QString>("clientName");

        // A key that is absent must yield its number from this list, in the column's order:
        // hardware 1, extend 0, volume 100, virtual audio 1, aspect ratio 0.
        const QList<int> defaults{1, 0, 100, 1, 0};
        QTest::newRow("no files") << QByteArray() << QByteArray() << defaults << QString();
        QTest::newRow("empty files") << QByteArray("") << QByteArray("") << defaults << QString();
        QTest::newRow("values")
            << QByteArray("[General]\nHardwareEncode=0\nextend_screen_enable=1\nvirtual_audio_enable=0\n"
                          "[other]\nvolume=35\n")
            << QByteArray("[General]\nAspectRatio=2\nclient_name=Meeting PC\n") << QList<int>{0, 1, 35, 0, 2}
            << QStringLiteral("Meeting PC");
        // Keys above the first section header count as belonging to [General]. The keys left out
        // keep their defaults, here extend 0 and virtual audio 1. The bytes c3 a9 are the UTF-8
        // form of é.
        QTest::newRow("keys before any section")
            << QByteArray("HardwareEncode=0\n[other]\nvolume=7\n") << QByteArray("client_name=Salle P\xc3\xa9rou\n")
            << QList<int>{0, 0, 7, 1, 0} << QStringLiteral("Salle Pérou");
        // A value that is present but not numeric becomes 0, not the default: "yes" gives 0 where
        // a missing key gives 1, and "loud" gives 0 where a missing key gives 100.
        QTest::newRow("text that is not a number")
            << QByteArray("[General]\nHardwareEncode=yes\n[other]\nvolume=loud\n") << QByteArray("AspectRatio=wide\n")
            << QList<int>{0, 0, 0, 1, 0} << QString();
        // The missing bracket makes the readers ignore the whole file. If the lines after it were
        // still used, hardware would be 0 and extend 1, the opposite of the defaults expected
        // here.
        QTest::newRow("malformed section header")
            << QByteArray("[General\nHardwareEncode=0\nextend_screen_enable=1\n")
            << QByteArray("[General\nclient_name=x\nAspectRatio=3\n") << defaults << QString();
        // The lengths are passed explicitly because the first text holds a zero byte. Without the
        // 9, the array would end after its first two bytes.
        QTest::newRow("binary garbage")
            << QByteArray("\xff\xfe\x00\x01[\x80\n=\n", 9) << QByteArray("a\\\n", 3) << defaults << QString();
    }
    void readers()
    {
        QFETCH(QByteArray, settingsIni);
        QFETCH(QByteArray, nortaviaIni);
        QFETCH(QList<int>, expected);
        QFETCH(QString, clientName);
        writeFile(platform::settingsIniPath(), settingsIni);
        writeFile(platform::nortaviaIniPath(), nortaviaIni);
        // The order must match the "expected" column, since the two lists are compared position by
        // position.
        const QList<int> got{readHardwareEncode(), readExtendScreenEnable(), readVolumeSetting(),
                             readVirtualAudioEnable(), readAspectRatio()};
        QCOMPARE(got, expected);
        QCOMPARE(readClientName(), clientName);
    }

    void updateService()
    {
        // Nothing set: no check is made.
        writeFile(platform::settingsIniPath(), QByteArray());
        QCOMPARE(readUpdateUrl(), QString());
        QCOMPARE(readUpdateAppKey(), QString());
        // The blanks around the equals sign and at the end of the address are not part of the
        // value that comes back.
        writeFile(platform::settingsIniPath(),
                  QByteArray("update_url = https://updates.example/app_update.php \nupdate_app_key=Ab12Cd34\n"));
        QCOMPARE(readUpdateUrl(), QStringLiteral("https://updates.example/app_update.php"));
        QCOMPARE(readUpdateAppKey(), QStringLiteral("Ab12Cd34"));
    }

    void badFileIsLogged()
    {
        writeFile(platform::settingsIniPath(), QByteArray("[General\nHardwareEncode=0\n"));
        const QString log = platform::logFilePath();
        // Only text added after this point is examined. Malformed rows read by earlier slots may
        // already have put the same words into the log.
        const qint64 before = QFileInfo(log).size();
        QCOMPARE(readHardwareEncode(), 1);
        QCOMPARE(readHardwareEncode(), 1); // and again: no cached, partly parsed content
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        f.seek(before);
        const QByteArray added = f.readAll();
        QVERIFY2(added.contains("WARN ") && added.contains("malformed"), added.constData());
    }

    void unreadableFile()
    {
        // A folder in the file's place cannot be read as a file (also as root).
        // The paths are taken once: asking for them creates a missing file.
        const QString settingsIni = platform::settingsIniPath();
        const QString nortaviaIni = platform::nortaviaIniPath();
        writeFile(settingsIni, QByteArray());
        writeFile(nortaviaIni, QByteArray());
        // Creates a folder named like the ini file, so opening that path as a file fails whatever
        // the user's rights are.
        QVERIFY(QDir().mkpath(settingsIni));
        QVERIFY(QDir().mkpath(nortaviaIni));
        QCOMPARE(readHardwareEncode(), 1);
        QCOMPARE(readVolumeSetting(), 100);
        QCOMPARE(readAspectRatio(), 0);
        QCOMPARE(readClientName(), QString());
        QDir(settingsIni).removeRecursively();
        QDir(nortaviaIni).removeRecursively();
    }

    // The hot-key readers: a missing or empty chord is the default; "NONE"
    // (no hot key) and any other text come back as stored.
    void shortcutReaders_data()
    {
        QTest::addColumn<QByteArray>("nortaviaIni");
        QTest::addColumn<QString>("cast");
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QString>("mute");
        // The plain literals fit the QString columns because Qt Test converts a const char * in a
        // data row to QString.
        QTest::newRow("no file") << QByteArray() << "Ctrl+E" << "Ctrl+P" << "Ctrl+Alt+M";
        QTest::newRow("no keys") << QByteArray("client_name=PC\n") << "Ctrl+E" << "Ctrl+P" << "Ctrl+Alt+M";
        QTest::newRow("empty values") << QByteArray("[other]\nCastShortcut=\nPauseCastShortcut=\nMuteShortcut=\n")
                                      << "Ctrl+E" << "Ctrl+P" << "Ctrl+Alt+M";
        // The lower-case "none" must come back in lower case: the readers do not normalise what is
        // stored.
        QTest::newRow("none") << QByteArray("[other]\nCastShortcut=NONE\nPauseCastShortcut=none\nMuteShortcut=NONE\n")
                              << "NONE" << "none" << "NONE";
        QTest::newRow("chords")
            << QByteArray("[other]\nCastShortcut=Ctrl+Shift+K\nPauseCastShortcut=Alt+F9\nMuteShortcut=Shift+Q\n")
            << "Ctrl+Shift+K" << "Alt+F9" << "Shift+Q";
        QTest::newRow("malformed") << QByteArray("[other\nCastShortcut=Ctrl+K\n") << "Ctrl+E" << "Ctrl+P"
                                   << "Ctrl+Alt+M";
    }
    void shortcutReaders()
    {
        QFETCH(QByteArray, nortaviaIni);
        QFETCH(QString, cast);
        QFETCH(QString, pause);
        QFETCH(QString, mute);
        writeFile(platform::nortaviaIniPath(), nortaviaIni);
        QCOMPARE(getCastShortcut(), cast);
        QCOMPARE(getPauseCastShortcut(), pause);
        QCOMPARE(getMuteShortcut(), mute);
    }

    // Each writer stores its own key only; the shortcut path beside them.
    void shortcutWriters()
    {
        writeFile(platform::nortaviaIniPath(), QByteArray("client_name=PC\n"));
        saveCastShortcut(QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(getCastShortcut(), QStringLiteral("Ctrl+Shift+K"));
        // Still the default, so storing the cast chord did not create a value for its neighbour.
        QCOMPARE(getPauseCastShortcut(), QStringLiteral("Ctrl+P"));
        savePauseCastShortcut(QStringLiteral("NONE"));
        saveMuteShortcut(QStringLiteral("Alt+Q"));
        QCOMPARE(getCastShortcut(), QStringLiteral("Ctrl+Shift+K"));
        QCOMPARE(getPauseCastShortcut(), QStringLiteral("NONE"));
        QCOMPARE(getMuteShortcut(), QStringLiteral("Alt+Q"));
        QCOMPARE(getShortcutPath(), QString());
        setShortcutPath(QStringLiteral("/home/u/Desktop/Room 5.desktop"));
        QCOMPARE(getShortcutPath(), QStringLiteral("/home/u/Desktop/Room 5.desktop"));
        // This key was in the file before the four writes above and has to survive them.
        QCOMPARE(readClientName(), QStringLiteral("PC"));
    }

    // The client name is written where its reader reads it, beside the
    // file's other keys, and the file stays its owner's.
    void saveClientNameKeepsOtherKeys()
    {
        writeFile(platform::nortaviaIniPath(), QByteArray("AspectRatio=2\n[other]\nCastShortcut=Ctrl+K\n"));
        saveClientName(QStringLiteral("Salle Pérou 2"));
        QCOMPARE(readClientName(), QStringLiteral("Salle Pérou 2"));
        QCOMPARE(readAspectRatio(), 2);
        QCOMPARE(getCastShortcut(), QStringLiteral("Ctrl+K"));
        saveClientName(QStringLiteral("会议室"));
        QCOMPARE(readClientName(), QStringLiteral("会议室"));
        // Masks out the owner's bits and expects nothing to remain. Mode 0600 passes, while 0640
        // would leave ReadGroup and fail.
        QCOMPARE(QFile::permissions(platform::nortaviaIniPath()) & (QFile::ReadGroup | QFile::ReadOther
                                                                     | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void readAnewAtEachCall()
    {
        writeFile(platform::settingsIniPath(), QByteArray());
        QCOMPARE(readExtendScreenEnable(), 0);
        {
            // As the main window writes it.
            QSettings s(platform::settingsIniPath(), QSettings::IniFormat);
            // Stored as text, yet the reader has to return the number 1. QSettings writes its
            // pending changes when it is destroyed, so the block must close before the next read.
            s.setValue(QStringLiteral("extend_screen_enable"), QStringLiteral("1"));
            // QSettings drops the leading slash, so this lands as "volume" in the section [other].
            s.setValue(QStringLiteral("/other/volume"), 42);
        }
        QCOMPARE(readExtendScreenEnable(), 1);
        QCOMPARE(readVolumeSetting(), 42);
        {
            QSettings s(platform::nortaviaIniPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("client_name"), QStringLiteral("会议室 PC"));
        }
        QCOMPARE(readClientName(), QStringLiteral("会议室 PC"));
        writeFile(platform::settingsIniPath(), QByteArray("extend_screen_enable=0\n"));
        QCOMPARE(readExtendScreenEnable(), 0);
    }

    // The loops that read a setting many times a second: a file unchanged for
    // a while is not read again, and any change to it is seen at the next read.
    void settledFileReadOnce_data()
    {
        // The text selects the branch in settledFileReadOnce(). Its last branch takes whatever is
        // not named before it, so a new kind of change needs a branch of its own.
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten in place, same size") << "in place";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("removed") << "removed";
        QTest::newRow("stored by the client") << "stored";
    }
    void settledFileReadOnce()
    {
        QFETCH(QString, change);
        const QString path = platform::settingsIniPath();
        writeFile(path, QByteArray("extend_screen_enable=1\n[other]\nvolume=42\n"));
        platform::settingsIniPath(); // made the user's own: a change of its own
        filereadcount::watch(path);
        // A file changed within the last second or two is read at every call.
        QTest::qWait(2100);
        QCOMPARE(readExtendScreenEnable(), 1);
        QCOMPARE(readVolumeSetting(), 42);
        // Taken after the first reads, which may still load the file. It must be above zero, or
        // the comparison after the loop would also hold for a counter that sees nothing.
        const qint64 read = filereadcount::bytesRead(path);
        QVERIFY(read > 0);
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(readExtendScreenEnable(), 1);
            QCOMPARE(readVolumeSetting(), 42);
        }
        QCOMPARE(filereadcount::bytesRead(path), read);

        if (change == QLatin1String("in place")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Overwrites exactly the first 22 bytes, turning the 1 into 0. ReadWrite does not
            // truncate, so the rest of the file and its size stay the same.
            QCOMPARE(f.write("extend_screen_enable=0"), qint64(22));
        } else if (change == QLatin1String("replaced")) {
            const QString other = path + QStringLiteral(".new");
            writeFile(other, QByteArray("extend_screen_enable=0\n[other]\nvolume=42\n"));
            // std::rename replaces an existing target in one step, whereas QFile::rename refuses
            // when the target exists.
            QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else {
            QVERIFY(writeIniValue(path, QStringLiteral("extend_screen_enable"), 0));
        }
        QCOMPARE(readExtendScreenEnable(), 0);
        // With the file removed, 0 is also the default for extend, so it is the volume going from
        // 42 to 100 that shows the removal was noticed.
        QCOMPARE(readVolumeSetting(), change == QLatin1String("removed") ? 100 : 42);
    }

    // Two threads storing into a file too large at the same moment: it is
    // moved aside whole once, and both values are kept in the fresh one.
    void writersOnTwoThreads()
    {
        const QString path = platform::settingsIniPath();
        const QString aside = path + QStringLiteral(".too-big");
        // One long comment line makes the file well formed but large: 10 + 2097152 + 1 = 2097163
        // bytes.
        const QByteArray big = QByteArray("[General]\n") + QByteArray(2 * 1024 * 1024, ';') + '\n';
        for (int round = 0; round < 30; ++round) {
            writeFile(path, big);
            // A file left from the previous round would otherwise satisfy the size check below.
            QFile::remove(aside);
            std::atomic<int> ready{0};
            bool stored[2] = {false, false};
            auto writer = [&](int i) {
                // Each thread counts itself in and spins until both have arrived, so the two
                // writes start as close together as possible. The repeated rounds give the overlap
                // more chances to occur.
                ++ready;
                while (ready.load() < 2) {
                }
                stored[i] = writeIniValue(path, QStringLiteral("Receiver/key%1").arg(i), round);
            };
            std::thread a(writer, 0), b(writer, 1);
            // Both joins come before any check. A failing check returns from the slot, and
            // destroying a thread that is still joinable ends the program. They also make the
            // plain bool results readable here without a lock.
            a.join();
            b.join();
            QVERIFY2(stored[0] && stored[1], qPrintable(QString::number(round)));
            // The full original size shows that the large file was moved once. A second move would
            // have put the small fresh file in its place.
            QCOMPARE(QFileInfo(aside).size(), qint64(big.size()));
            QSettings s(path, QSettings::IniFormat);
            QCOMPARE(s.value(QStringLiteral("Receiver/key0")).toInt(), round);
            QCOMPARE(s.value(QStringLiteral("Receiver/key1")).toInt(), round);
        }
        QFile::remove(aside);
        QFile::remove(path);
    }
};

// A QCoreApplication is enough, as no window is opened. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
