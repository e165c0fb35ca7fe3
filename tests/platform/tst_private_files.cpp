// The per-user data folder and what the client keeps in it (settings, the
// log with its rotated files) are the user's alone: 0700 and 0600, also when
// an older version left them open to others.
#include "kits/logger.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {
int modeOf(const QString &path)
{
    struct stat st;
    // The mask keeps only the nine permission bits, so 0100600 from a regular file becomes 0600. A
    // path that can't be read gives -1, which matches no expected mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
// Modes are compared as octal text so that a failed check prints 644 against 600, not 420 against
// 384.
QString octal(int mode) { return QString::number(mode, 8); }
} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient")); }

    void init()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).removeRecursively();
    }

    void files_data()
    {
        QTest::addColumn<int>("leftOpen"); // the mode an older version left, or 0 for none
        QTest::newRow("fresh") << 0;
        QTest::newRow("left open by an older version") << 0755;
    }
    void files()
    {
        QFETCH(int, leftOpen);
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/nortaviaClient");
        if (leftOpen) {
            QVERIFY(QDir().mkpath(dir));
            // The mode mkpath gives depends on the umask, so it is set outright; the same goes for
            // the files below.
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(leftOpen)) == 0);
            for (const char *name : {"/settings.ini", "/nortavia.ini", "/nortavia.txt"}) {
                QFile f(dir + QLatin1String(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("[General]\n");
                f.close();
                QVERIFY(::chmod(QFile::encodeName(f.fileName()).constData(), 0644) == 0);
            }
        }
        // This call comes before the mode check because in the fresh row nothing has made the
        // folder yet.
        QCOMPARE(platform::userDataDir(), dir);
        QCOMPARE(octal(modeOf(dir)), octal(0700));

        for (const QString &ini : {platform::settingsIniPath(), platform::nortaviaIniPath()}) {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("client_name"), QStringLiteral("Office PC"));
            // QSettings puts off its writing; without sync the file might not exist when its mode
            // is read.
            s.sync();
            QCOMPARE(s.status(), QSettings::NoError);
            QCOMPARE(octal(modeOf(ini)), octal(0600));
        }

        // The log, and each file it rotates into.
        nvlog::Logger &log = nvlog::Logger::instance();
        log.setDebugOutput(false);
        QVERIFY(log.setLogFile(platform::logFilePath(), 4096, 2));
        QCOMPARE(octal(modeOf(platform::logFilePath())), octal(0600));
        // Enough lines to rotate twice: fewer or shorter ones could leave no ".2" file, which the
        // loop below requires.
        for (int i = 0; i < 200; ++i)
            LOG_INFO() << "receiver 192.0.2.2 named Room 5 said" << i;
        // The logger is one shared instance, so it would otherwise still hold this row's file when
        // init() removes the folder for the next.
        log.closeLogFile();
        for (const QString &suffix : {QString(), QStringLiteral(".1"), QStringLiteral(".2")}) {
            const QString file = platform::logFilePath() + suffix;
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(octal(modeOf(file)), octal(0600));
        }
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
