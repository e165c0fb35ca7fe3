// Settings and history files far larger than any the program writes: the
// readers take the defaults without reading them, the writers move them
// aside and start afresh, and the main window starts as on a first run.
// What the process reads of each file is counted at the read() call.
#include "app/settings.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/paths.h"
#include "tests/support/filereadcount.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStackedWidget>
#include <QtTest>

namespace {

const qint64 kMiB = 1024 * 1024;

// An ini file of exactly size bytes: the head's keys, then the filler
// repeated (the last piece cut) and a line feed.
bool writeIni(const QString &path, const QByteArray &head, qint64 size, const QByteArray &filler)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        return false;
    QByteArray block;
    while (block.size() < kMiB)
        block += filler;
    qint64 left = size - head.size() - 1;
    while (left > 0) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return f.write("\n", 1) == 1 && f.size() == size;
}

bool writeSettingsIni(qint64 size)
{
    return writeIni(platform::settingsIniPath(), "[General]\nHardwareEncode=0\n[other]\nvolume=7\n", size,
                    "; a comment line to make the file large\n");
}

// The connect history as one value of many records.
bool writeNortaviaIni(qint64 size)
{
    return writeIni(platform::nortaviaIniPath(), "[General]\nclient_name=Huge PC\nAspectRatio=2\n[other]\nipConnectData=",
                    size, "10.0.0.7&Room 7&1700000000000^");
}

QString readerWarning(const QString &path)
{
    return QStringLiteral("settings file %1 is larger than 1 MiB; using the defaults").arg(path);
}

QString moverWarning(const QString &path)
{
    return QStringLiteral("settings file %1 is larger than 1 MiB; moved aside to %1.too-big").arg(path);
}

} // namespace

class TestOversizedSettings : public QObject {
    Q_OBJECT

    LogCapture log;
    QString settingsIni;
    QString nortaviaIni;

    void watchBoth()
    {
        filereadcount::watch(settingsIni);
        filereadcount::watch(nortaviaIni);
        log.mark();
    }

private slots:
    void initTestCase()
    {
        settingsIni = platform::settingsIniPath();
        nortaviaIni = platform::nortaviaIniPath();
    }
    void init()
    {
        for (const QString &p : {settingsIni, nortaviaIni})
            QFile::remove(p + QStringLiteral(".too-big"));
    }
    void cleanupTestCase()
    {
        init();
        QFile::remove(settingsIni);
        QFile::remove(nortaviaIni);
    }

    // First, so that the window makes the history store itself.
    void windowStartsWithTheDefaults()
    {
        QVERIFY(writeSettingsIni(100 * 1000 * 1000));
        QVERIFY(writeNortaviaIni(62 * 1000 * 1000));
        watchBoth();
        VimblyClientMain w;
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0, hang::kBoundMs);
        QVERIFY(IPConnectDataHelper::instance()->getList().isEmpty());
        QCOMPARE(readVolumeSetting(), 100);
        QCOMPARE(readHardwareEncode(), 1);
        QCOMPARE(readClientName(), QHostInfo::localHostName().left(13));
        // The receiver hub outlives the window and stores its address from
        // the key's thread once its key is made: waited for, so that it does
        // not write while the later cases write these files.
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("ZerUrev start")), 60000);
        QVERIFY2(filereadcount::bytesRead(settingsIni) <= kMiB, qPrintable(QString::number(filereadcount::bytesRead(settingsIni))));
        QVERIFY2(filereadcount::bytesRead(nortaviaIni) <= kMiB, qPrintable(QString::number(filereadcount::bytesRead(nortaviaIni))));
        // Each is refused once to its readers and moved aside by the first writer.
        for (const QString &p : {settingsIni, nortaviaIni}) {
            QVERIFY2(log.count(readerWarning(p)) == 1, qPrintable(log.text()));
            QVERIFY2(log.count(moverWarning(p)) == 1, qPrintable(log.text()));
            QVERIFY(QFileInfo(p).size() < 64 * 1024);
        }
        QCOMPARE(QFileInfo(settingsIni + ".too-big").size(), qint64(100 * 1000 * 1000));
        QCOMPARE(QFileInfo(nortaviaIni + ".too-big").size(), qint64(62 * 1000 * 1000));
    }

    // Readers: defaults, nothing read, one WARN however often they ask. A
    // file at the limit is still read.
    void readersTakeTheDefaults()
    {
        QVERIFY(writeSettingsIni(3 * kMiB));
        QVERIFY(writeNortaviaIni(kMiB + 1));
        watchBoth();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(readHardwareEncode(), 1);
            QCOMPARE(readVolumeSetting(), 100);
            QCOMPARE(readClientName(), QString());
            QCOMPARE(readAspectRatio(), 0);
            IPConnectDataHelper::instance()->reload();
            QVERIFY(IPConnectDataHelper::instance()->getList().isEmpty());
        }
        QCOMPARE(filereadcount::bytesRead(settingsIni), 0);
        QCOMPARE(filereadcount::bytesRead(nortaviaIni), 0);
        QCOMPARE(log.count(readerWarning(settingsIni)), 1);
        QCOMPARE(log.count(readerWarning(nortaviaIni)), 1);
        QVERIFY(!QFile::exists(settingsIni + ".too-big"));

        QVERIFY(writeNortaviaIni(kMiB));
        QCOMPARE(readClientName(), QStringLiteral("Huge PC"));
        QCOMPARE(readAspectRatio(), 2);
        // Large again later: said once more.
        QVERIFY(writeNortaviaIni(2 * kMiB));
        QCOMPARE(readClientName(), QString());
        QCOMPARE(log.count(readerWarning(nortaviaIni)), 2);
    }

    // Writers: the file goes aside whole, and only the new value is in the
    // fresh one; the history starts empty and keeps what is added.
    void writersStartAfresh()
    {
        QVERIFY(writeSettingsIni(3 * kMiB));
        QVERIFY(writeNortaviaIni(3 * kMiB));
        watchBoth();
        saveVolumeSetting(30);
        QCOMPARE(QFileInfo(settingsIni + ".too-big").size(), 3 * kMiB);
        QCOMPARE(readVolumeSetting(), 30);
        QCOMPARE(readHardwareEncode(), 1);
        IPConnectDataHelper::instance()->reload();
        IPConnectDataHelper::instance()->add(QStringLiteral("10.0.0.9"), QStringLiteral("Room 9"));
        IPConnectDataHelper::instance()->reload();
        QCOMPARE(IPConnectDataHelper::instance()->getList().size(), 1);
        QCOMPARE(IPConnectDataHelper::instance()->getList().at(0).ip, QStringLiteral("10.0.0.9"));
        QCOMPARE(readClientName(), QString());
        QVERIFY(filereadcount::bytesRead(settingsIni) < 64 * 1024);
        QVERIFY(filereadcount::bytesRead(nortaviaIni) < 64 * 1024);
        QCOMPARE(log.count(moverWarning(settingsIni)), 1);
        QCOMPARE(log.count(moverWarning(nortaviaIni)), 1);
        QCOMPARE(log.count(readerWarning(settingsIni)), 0);
        // A second file too large replaces the one kept aside.
        QVERIFY(writeSettingsIni(2 * kMiB));
        saveVolumeSetting(40);
        QCOMPARE(QFileInfo(settingsIni + ".too-big").size(), 2 * kMiB);
        QCOMPARE(readVolumeSetting(), 40);
    }
};

QTEST_MAIN(TestOversizedSettings)
#include "tst_oversized_settings.moc"
