// The process-wide log: line format, level test before the message is built,
// rotation by size, and the printf-style helper's cut.
#include "kits/logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdarg>

namespace {
// Splitting "a\n" gives "a" and an empty piece, which is dropped so that the size counts real
// lines. A file that cannot be opened gives an empty list, just like an empty file. Most tests
// call this while the log is still open, so they also require each line to have reached the file
// when the write returns.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns a variable argument list into the va_list that vwrite() takes, as a module's own
// printf-style helper would.
void writef(nvlog::Level level, const char *prefix, std::size_t capacity, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    nvlog::vwrite(level, prefix, capacity, format, args);
    va_end(args);
}

// Counts how often a Costly was really streamed; a test must reset it before relying on it.
int built = 0;
struct Costly {};
QDebug operator<<(QDebug d, const Costly &)
{
    ++built;
    return d << "costly";
}
} // namespace

// Drives the one process-wide logger and reads its file back. Because level and file belong to
// that shared object and outlast a test, init() sets them anew before each test function and each
// data row, and cleanup() closes the file afterwards, even when the test failed.
class TestLogger : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    nvlog::Logger &log = nvlog::Logger::instance();

private slots:
    void init()
    {
        path = dir.filePath(QStringLiteral("nortavia.txt"));
        // Rotated files go as well as the current one, since the tests count lines and list the
        // directory. This must come before the log is opened, or the new file would be deleted
        // under it.
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        log.setDebugOutput(false);
        // Needed on every run because two tests raise the level to InfoLevel and do not put it
        // back.
        log.setLevel(nvlog::TraceLevel);
        QVERIFY(log.setLogFile(path));
    }
    void cleanup() { log.closeLogFile(); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("trace") << int(nvlog::TraceLevel) << "TRACE";
        QTest::newRow("debug") << int(nvlog::DebugLevel) << "DEBUG";
        // Names of four letters are padded to five, which keeps the columns after them aligned.
        QTest::newRow("info") << int(nvlog::InfoLevel) << "INFO ";
        QTest::newRow("warn") << int(nvlog::WarnLevel) << "WARN ";
        QTest::newRow("error") << int(nvlog::ErrorLevel) << "ERROR";
        QTest::newRow("fatal") << int(nvlog::FatalLevel) << "FATAL";
    }
    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        log.write(nvlog::Level(level), QStringLiteral("héllo wörld"));
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 1);
        const QRegularExpression re(QStringLiteral("^(.{5}) (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
        const QRegularExpressionMatch m = re.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m.captured(1), name);
        // The pattern checks only the digits' layout; a month of 13 would match it, but is no
        // valid date.
        QVERIFY(QDateTime::fromString(m.captured(2), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).isValid());
        QCOMPARE(m.captured(3), QStringLiteral("héllo wörld")); // written as UTF-8
    }

    void streamedMessage()
    {
        LOG_INFO() << "connect" << 3;
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 1);
        // The stream puts one space between its items, and the line must be in the file as soon as
        // the statement ends.
        QVERIFY2(lines.first().endsWith(QLatin1String(" connect 3")), qPrintable(lines.first()));
    }

    void levelTestedBeforeBuilding()
    {
        built = 0;
        log.setLevel(nvlog::InfoLevel);
        LOG_DEBUG() << Costly();
        LOG_TRACE() << Costly();
        QCOMPARE(built, 0);
        // The counterpart at an enabled level: without it, a counter that never moved would pass
        // the check above.
        LOG_WARN() << Costly();
        QCOMPARE(built, 1);
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QLatin1String("WARN ")));
    }

    void rotationKeepsTwoOlderFiles()
    {
        log.closeLogFile();
        // init() has already opened this path without these limits, so it is closed and opened
        // again with 1000 bytes per file and two older files.
        QVERIFY(log.setLogFile(path, 1000, 2));
        // A line takes 40 bytes: 5 for the level, 23 for the time, two spaces, 9 of text and the
        // line feed. So 200 lines make 8000 bytes, far more than three files of about 1000 can
        // keep.
        const int total = 200;
        for (int i = 0; i < total; ++i)
            log.write(nvlog::InfoLevel, QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0')));
        log.closeLogFile();

        QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        // The exact list also proves that no third older file is left behind.
        QCOMPARE(files, QStringList({"nortavia.txt", "nortavia.txt.1", "nortavia.txt.2"}));

        // Oldest first: .2, .1, current; together the newest lines, in order, none missing.
        QStringList all;
        for (const QString &f : {path + ".2", path + ".1", path}) {
            // The 64 bytes of slack let a file pass the limit by one line of 40 bytes.
            QVERIFY(QFileInfo(f).size() <= 1000 + 64);
            all += readLines(f);
        }
        QVERIFY(!all.isEmpty());
        QVERIFY(all.size() < total); // the oldest were dropped
        // Four padded digits end each line, so the oldest line kept gives the number from which
        // all the others must count up without a gap.
        const int first = all.first().right(4).toInt();
        for (int i = 0; i < all.size(); ++i)
            QVERIFY2(all.at(i).endsWith(QStringLiteral("line %1").arg(first + i, 4, 10, QLatin1Char('0'))),
                     qPrintable(all.at(i)));
        QVERIFY(all.last().endsWith(QStringLiteral("line %1").arg(total - 1, 4, 10, QLatin1Char('0'))));
    }

    void debugPrintfCut()
    {
        const QByteArray longText(5000, 'x');
        debugPrintf("%s", longText.constData());
        // A second, short call shows that the cut text ended its own line and left the next one
        // whole.
        debugPrintf("frame %d of %s", 7, "desktop");
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QLatin1String("DEBUG ")));
        const QString text = lines.at(0).mid(lines.at(0).indexOf(QLatin1String("debug: ")));
        QCOMPARE(text, QStringLiteral("debug: ") + QString(4094, QLatin1Char('x')));
        QVERIFY(lines.at(1).endsWith(QLatin1String(" debug: frame 7 of desktop")));
    }

    // The shared printf-style writer that the modules' helpers are made of:
    // the cut falls at capacity - 1 bytes, after the prefix.
    void printfWriter_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("kept");
        // Of the 16 bytes one goes to the terminating zero, so 15 characters fit and the sixteenth
        // is lost.
        QTest::newRow("fits exactly") << 16 << 15 << "" << 15;
        QTest::newRow("one over") << 16 << 16 << "" << 15;
        QTest::newRow("prefix not counted") << 16 << 40 << "mod: " << 15;
        // One byte holds just the terminating zero: the text vanishes, yet a line with the prefix
        // is still written.
        QTest::newRow("room for nothing") << 1 << 5 << "p " << 0;
        QTest::newRow("empty text") << 16 << 0 << "p " << 0;
    }
    void printfWriter()
    {
        QFETCH(int, capacity);
        QFETCH(int, length);
        QFETCH(QString, prefix);
        QFETCH(int, kept);
        // Both temporary byte arrays live until the end of this full expression, so the pointers
        // stay valid throughout the call.
        writef(nvlog::WarnLevel, prefix.toUtf8().constData(), std::size_t(capacity), "%s",
               QByteArray(length, 'z').constData());
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QLatin1String("WARN ")));
        // The message starts at column 30: 5 for the level, a space, 23 for the time and a space.
        QCOMPARE(lines.first().mid(30), prefix + QString(kept, QLatin1Char('z')));
    }

    void debugPrintfBelowLevel()
    {
        log.setLevel(nvlog::InfoLevel);
        debugPrintf("%s", "hidden");
        // The file was opened by init() but must stay empty, without even a prefix.
        QCOMPARE(readLines(path), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
